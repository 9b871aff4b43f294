// Where channels come from: the channel directory site and playlists, M3U/M3U8 or TXT lists
// or live-source configurations naming such lists, told apart by their content (local files or
// http/https URLs), the user's list of them in the
// settings file, and the one way a source is read into its channels, shared by the program's
// refresh and by `qelvu-list`.
//
// `TSources` is a plain value; Load and Save touch the settings file (a QSettings INI file) and
// may run on any thread, one at a time per file. ReadChannelSource blocks its thread.
#pragma once

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_scraper.h"
#include "channels/provider_account.h"
#include "channels/source_list.h"

namespace qelvu {

struct TChannelSource {
  enum class TKind { Directory, Playlist };

  TKind kind = TKind::Directory;
  // A playlist's absolute file path or its http/https URL; empty for the directory site, whose
  // address is the program's directory base URL.
  std::string location;
  // What a playlist's text was found to be at its first read (ContentName): a later read that
  // finds it something else fails, and the source keeps its channels, rather than taking an
  // error page or another server's answer for a list of another kind. Empty until then.
  std::string content{};
  // A provider account's password (the location is its interface address with the user name
  // alone): kept in the desktop's secret store, or where there is none in the settings file
  // beside it; never in the location, the list's cache or a failure's text. Empty for any other
  // source.
  std::string secret{};
  // Loaded from a settings file that says the secret store keeps the password; with `secret`
  // empty the store did not give it, and the account cannot be read until the user gives it
  // again.
  bool secret_kept = false;
  // The User-Agent a provider account's requests carry, when the user chose one (else the
  // account's default); empty for any other source.
  std::string user_agent{};

  static TChannelSource Directory() { return {}; }
  // A playlist as the user names it: an http or https URL (scheme in any letter case) as it
  // stands, anything else a file path, made absolute against the working folder. A provider's
  // `get.php` or `player_api.php` address with a user name and password is its account
  // (Account).
  static TChannelSource Playlist(std::string_view given);
  // A provider account: its key (ProviderAccountKey), its password and User-Agent.
  static TChannelSource Account(const TProviderAccount& account);
  // The account a source is, with its password and User-Agent; nullopt for any other source.
  std::optional<TProviderAccount> ProviderAccount() const;

  bool IsDirectory() const { return kind == TKind::Directory; }
  bool IsWebAddress() const;
  // What a playlist channel's options record as its source: the location (empty for the
  // directory site, whose channels record none).
  const std::string& Key() const { return location; }

  // Which source it is; what it was found to hold is no part of that.
  friend bool operator==(const TChannelSource& a, const TChannelSource& b) {
    return a.kind == b.kind && a.location == b.location;
  }
};

// "m3u", "txt" or "config": what a source's text is by its content (SniffChannelText; a text
// that is neither TXT nor a configuration is read as M3U).
std::string ContentName(std::string_view bytes);

// True for "http://..." and "https://..." in any letter case.
bool IsWebAddress(std::string_view text);

// Where provider passwords go instead of the settings file: the desktop's secret store, keyed
// by the account's location. Each call may wait on the store, never past a bound of its own.
class TSecretKeeper {
 public:
  virtual ~TSecretKeeper() = default;
  // False when the store did not take it (none answers, it is locked): the file keeps it then.
  virtual bool Keep(const std::string& location, const std::string& secret) = 0;
  // Nullopt when the store has none for `location` or did not answer.
  virtual std::optional<std::string> Find(const std::string& location) = 0;
  virtual void Forget(const std::string& location) = 0;
};

// The user's sources in the order the list shows them, never the same source twice, and the
// programme guides the user added beside those the playlists name.
class TSources {
 public:
  // The list without any configuration: the directory site alone.
  TSources() : items_{TChannelSource::Directory()} {}

  // The sources the settings file lists; the directory site alone when the file does not
  // exist or has no source list. Entries it cannot make sense of are skipped. Passwords the file
  // says are in the secret store are asked of `keeper` (none without one: secret_kept).
  static TSources Load(const std::string& settings_file, TSecretKeeper* keeper = nullptr);
  // Writes the list into the settings file (creating its folder), keeping the file's other
  // settings; without guides of the user's the file has no guide list at all, as before there
  // were any. Passwords go to `keeper` where it takes them, else into the file, which is then
  // the user's alone; those of accounts the file listed and the list no longer has are
  // forgotten. Throws std::runtime_error naming the file when it cannot be written.
  void Save(const std::string& settings_file, TSecretKeeper* keeper = nullptr) const;

  const std::vector<TChannelSource>& Items() const { return items_; }
  bool Contains(const TChannelSource& source) const;
  // Appends `source` unless it is already there; true when it was added.
  bool Add(const TChannelSource& source);
  // Out-of-range indexes change nothing.
  void Remove(size_t index);
  // Puts `source` in the place of the one at `index` (an account whose password changed, say),
  // unless another source is `source`; true when it was put there.
  bool Replace(size_t index, const TChannelSource& source);
  // Records what `source` was found to hold, when it is listed and had no content yet; true
  // when that changed the list.
  bool KnowContent(const TChannelSource& source, const std::string& content);
  // Moves the source at `from` to the place `to`, the others keeping their order.
  void Move(size_t from, size_t to);

  // The programme guides the user added, in the order added: absolute file paths and http or
  // https URLs (GuideLocation).
  const std::vector<std::string>& Guides() const { return guides_; }
  // Appends the guide `given` names unless it is there already (or empty); true when it was
  // added.
  bool AddGuide(std::string_view given);
  // Out-of-range indexes change nothing.
  void RemoveGuide(size_t index);

  friend bool operator==(const TSources&, const TSources&) = default;

 private:
  std::vector<TChannelSource> items_;
  std::vector<std::string> guides_;
};

// A programme guide as the user names it, as a playlist is named: an http or https URL as it
// stands, anything else a file path made absolute against the working folder.
std::string GuideLocation(std::string_view given);

// The settings file: qelvu/qelvu.conf under $XDG_CONFIG_HOME, or ~/.config when that is unset
// or empty.
std::string GetSettingsFileName();

// A source that could not be read, its text naming the source and the reason.
class ESourceFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ESourceFailed(const std::string& message, std::exception_ptr cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  // The failure that stopped the read (the HTTP client's, a file's), for a caller that words
  // it itself; null when the text is all there is.
  const std::exception_ptr& Cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// A local playlist is read with the size limit of a downloaded one.
inline constexpr size_t kMaxPlaylistFile = size_t{64} << 20;

// The bytes of the local playlist at `path`: a regular file of at most kMaxPlaylistFile bytes,
// opened without waiting (a FIFO or a device is refused, never read). Throws
// std::runtime_error naming the file and the reason.
std::string ReadPlaylistFile(const std::string& path);

// A playlist's entries (ReadChannelText: a TXT list or M3U) as list categories, their texts in
// GB18030, each channel's options naming `source_key`. Entries skipped for their address are
// counted in "qelvu.refresh"; a playlist over the reader's bounds throws EPlaylistTooLarge. With
// `guides`, it is set to the programme guides' addresses the playlist's header names.
TChannelList PlaylistChannels(std::string_view bytes, std::string_view base_url,
                              std::string_view source_key,
                              std::vector<std::string>* guides = nullptr);

// Throws ESourceFailed naming `source_name` when `list` holds no channel at all: an empty
// answer is no reason to forget a source's channels.
void RequireChannels(const TChannelList& list, const std::string& source_name);

// One list a source gave: a playlist's own, or one that a configuration (TVBox-style) names.
struct TSourcePart {
  // What its channels record as their source: the playlist's key, or the entry's (EntryKey).
  std::string key;
  // A configuration's entry: its name (UTF-8; may be empty) and the list's address; both empty
  // for a playlist.
  std::string name;
  std::string location;
  TChannelList list;
  // The programme guides it names (an entry's guide interface first).
  std::vector<std::string> guides;
  // What the source's text was (ContentName), the same for each of a configuration's parts.
  std::string content;
  // What a provider account's panel said of it.
  std::optional<TProviderAccountInfo> account{};
  // Empty when it was read; otherwise why not (an entry alone; `list` is empty then) and what
  // stopped it (never null then).
  std::string failure;
  std::exception_ptr cause;
};

// Reads `source` as ReadChannelSource does, a configuration's lists one part each, in its
// order: a list that cannot be read or gives no channel is a part with its failure, the others
// read all the same; what they give together is held to one playlist's bounds. Throws
// ESourceFailed when the source itself cannot be read, or when none of the lists it names can.
std::vector<TSourcePart> ReadSourceParts(const TChannelSource& source,
                                         const std::string& directory_base_url, TPageSource& pages);

// Reads `source` through `pages` (the directory site at `directory_base_url`: its two pages,
// without redirects; a web playlist following redirects; a file playlist from disk). Throws
// ESourceFailed when it cannot be read, is over a playlist's bounds or gives no channel
// (RequireChannels); the text names the source. With `guides`, it is set to the programme
// guides' addresses a playlist names (the directory site names none). A configuration gives the
// channels of the lists it names that could be read, joined as sources are (ComposeList).
TChannelList ReadChannelSource(const TChannelSource& source, const std::string& directory_base_url,
                               TPageSource& pages, std::vector<std::string>* guides = nullptr);

// The provider accounts among `sources` by their guide's key (ProviderGuideKey), for the guide
// update to fetch each with its password.
std::map<std::string, TProviderAccount> AccountGuides(const std::vector<TChannelSource>& sources);

// The programme guides a source's channels name.
struct TSourceGuides {
  // The source's key (TChannelSource::Key).
  std::string source;
  std::vector<std::string> urls;

  friend bool operator==(const TSourceGuides&, const TSourceGuides&) = default;
};

}  // namespace qelvu
