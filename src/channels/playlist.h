// The M3U/M3U8 playlist reader: turns a playlist's bytes into the channel list the program
// shows, and the two address helpers it rests on.
//
// A playlist is UTF-8 text (a leading byte-order mark is skipped; bytes that are not UTF-8 read
// as U+FFFD) cut into lines at LF, CR LF or CR. `#EXTINF:` lines name the next entry
// (duration, `key="value"` or `key=value` attributes, a comma outside quotes, the title);
// `#EXTGRP:` and the `#EXTVLCOPT:` user agent and referrer apply to the next entry only, as the
// `|User-Agent=…&Referer=…&Origin=…&Cookie=…` headers after an entry's URL apply to it; an
// `#EXTM3U` line's attributes name the programme guides and give every later entry the
// catch-up and time-shift values it does not give itself; every other `#` line is a comment;
// any other line is an entry's URL and ends that entry. Relative URLs are resolved against the
// playlist's own address.
//
// A playlist is untrusted input. Its base address is chosen by whoever serves it, and every
// relative entry repeats it, so a small file could otherwise fill the memory: what one playlist
// may give is bounded (kMaxPlaylistChannels, kMaxPlaylistText), and an entry whose address is
// longer than kMaxChannelUrl or holds a control byte is skipped. Names keep no control byte.
//
// Everything here is pure, keeps no state and may be called from any thread. No Qt.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelvu {

// The category of channels whose playlist names none. The list keeps this text (the cache, the
// search, a later source's channels of the same category); the tree shows it translated.
inline constexpr char kUncategorized[] = QT_TRANSLATE_NOOP("Playlist", "未分类");

// The most one playlist may give. A bigger one is refused whole (EPlaylistTooLarge): it is no
// channel list a person reads, and its list, cache and search keys would take gigabytes.
inline constexpr size_t kMaxPlaylistChannels = 200000;
// Every name, category, address and request option kept, in bytes.
inline constexpr size_t kMaxPlaylistText = size_t{64} << 20;
// A longer address is no stream a server answers; its entry is skipped.
inline constexpr size_t kMaxChannelUrl = 8192;

// A playlist over kMaxPlaylistChannels or kMaxPlaylistText; the text says which.
class EPlaylistTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a channel's stream must be requested with; empty fields send the program's defaults.
struct TRequestOptions {
  std::string user_agent;
  std::string referer;
  std::string origin{};
  // The Cookie header's pairs ("a=1; b=2") the list gives for its address's host.
  std::string cookie{};

  // The bytes of text the options keep.
  size_t TextSize() const {
    return user_agent.size() + referer.size() + origin.size() + cookie.size();
  }
  friend bool operator==(const TRequestOptions&, const TRequestOptions&) = default;
};

// What a channel's attributes say for the programme guide and catch-up, UTF-8 as written
// (trimmed), empty where nothing is said. The playlist header's catch-up values and `tvg-shift`
// stand in for those the channel leaves out.
struct TChannelTags {
  std::string tvg_id;
  std::string tvg_name;
  // Absolute: resolved against the playlist's address like the stream's.
  std::string tvg_logo;
  // `catchup` or its alias `catchup-type`; "shift" when only the legacy `timeshift` or
  // `tvg-rec` switches catch-up on.
  std::string catchup;
  std::string catchup_source;
  // `catchup-days`, else the legacy `timeshift` or `tvg-rec` count.
  std::string catchup_days;
  std::string catchup_correction;
  std::string tvg_shift;
  // The channel's number (`tvg-chno`), as written.
  std::string tvg_chno{};
  // The code a list puts on the channel's category (a TXT heading `名称_1234`): the category
  // shows only once it is typed.
  std::string list_pin{};

  bool empty() const { return *this == TChannelTags(); }
  // The bytes of text the tags keep.
  size_t TextSize() const {
    return tvg_id.size() + tvg_name.size() + tvg_logo.size() + catchup.size() +
           catchup_source.size() + catchup_days.size() + catchup_correction.size() +
           tvg_shift.size() + tvg_chno.size() + list_pin.size();
  }
  friend bool operator==(const TChannelTags&, const TChannelTags&) = default;
};

// A past stretch of a channel played instead of its live stream (catch-up).
struct TCatchupPlay {
  // The channel's live address, to go back to; empty when the entry plays live.
  std::string live_url;
  // The programme's span, Unix seconds.
  int64_t start = 0;
  int64_t stop = 0;
  // The title of the programme after it, which the player offers at its end; empty for none.
  std::string next_title;

  friend bool operator==(const TCatchupPlay&, const TCatchupPlay&) = default;
};

// One channel as the list shows it. All fields are UTF-8; name and category hold no `|`
// (turned into U+FF5C), no tab or line break (turned into spaces) and no other control byte
// (left out); the address and the request options hold no control byte either.
struct TPlaylistEntry {
  std::string name;
  std::string category;
  // Absolute: resolved against the playlist's address.
  std::string url;
  TRequestOptions options;
  TChannelTags tags{};
  // What is on now and next, as the player's caption names it; empty when no guide tells.
  std::string programme{};
  // The icon address the guide gives the channel, its logo when it has no tvg-logo; empty when
  // no guide tells.
  std::string guide_icon{};
  // Set when `url` is a catch-up address; the list's own entries never have it.
  TCatchupPlay catchup{};
};

// A category and its channels in file order.
struct TPlaylistCategory {
  std::string name;
  std::vector<TPlaylistEntry> channels;
};

// Reads `bytes` as a playlist found at `base_url` (for a download, the address it was finally
// read from; for a local file, FileUrl of its path). Categories come in the order in which each
// first appears, channels in file order within theirs; duplicates are kept. Any text within the
// bounds gives a list, possibly empty; beyond them it throws EPlaylistTooLarge. With `guides`,
// the programme guides' addresses the header names are appended to it (see
// TPlaylistSink::AddGuide).
std::vector<TPlaylistCategory> ParsePlaylist(std::string_view bytes, std::string_view base_url,
                                             std::vector<std::string>* guides = nullptr);

// Takes a playlist's channels as they are read, for a list that keeps them in a form of its own.
class TPlaylistSink {
 public:
  virtual ~TPlaylistSink() = default;
  // A category met for the first time; categories are numbered from 0 in this order.
  virtual void AddCategory(std::string_view name) = 0;
  // The next channel in file order, of the category numbered `category`. `name` (cleaned as
  // TPlaylistEntry's) is valid only during the call.
  virtual void AddChannel(size_t category, std::string_view name, std::string url,
                          const TRequestOptions& options, const TChannelTags& tags) = 0;
  // AddChannel for a line the list names (a TXT list's `$电信`): `label` is that name, valid only
  // during the call. A sink that keeps no line names takes it as any other channel.
  virtual void AddLabelledChannel(size_t category, std::string_view name, std::string url,
                                  const TRequestOptions& options, const TChannelTags& tags,
                                  std::string_view /*label*/) {
    AddChannel(category, name, std::move(url), options, tags);
  }
  // A programme guide's address from the header's `x-tvg-url`, `url-tvg` or `tvg-url` (each a
  // comma-separated list), resolved against the playlist's; each address once: a header's
  // `x-tvg-url` list first, then `url-tvg`'s, then `tvg-url`'s, and the headers in file order.
  virtual void AddGuide(std::string) {}
};

// What a reading left out.
struct TPlaylistSummary {
  // Entries skipped because their address held a control byte or was over kMaxChannelUrl.
  size_t refused = 0;
};

// ParsePlaylist's reading, each channel handed to `sink` instead of being gathered. Throws
// EPlaylistTooLarge as soon as a bound is passed (the sink has then received part of the list).
TPlaylistSummary ReadPlaylist(std::string_view bytes, std::string_view base_url,
                              TPlaylistSink& sink);

// The target of `reference` seen from `base` by RFC 3986 reference resolution (strict: a
// reference with a scheme keeps it, dot segments are removed). Works on the text as written:
// nothing is added, removed or percent-encoded, so any text resolves, meaningful or not.
std::string ResolveReference(std::string_view base, std::string_view reference);

// The `file:` URL of a local path: "file://" and the absolute path (made absolute against the
// working folder, not otherwise changed). Only `%`, `?`, `#` and control characters are
// percent-encoded, the ones that would change what the URL names or break a line of text;
// everything else, non-ASCII and spaces included, stays as it is.
std::string FileUrl(std::string_view path);

// Rewrites `bytes` as valid UTF-8: each maximal invalid subpart (as the Unicode standard's
// "best practice" defines it) becomes one U+FFFD; valid text is returned unchanged.
std::string RepairUtf8(std::string_view bytes);

}  // namespace qelvu
