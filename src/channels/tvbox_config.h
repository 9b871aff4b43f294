// The TVBox-style configuration reader: a JSON file, published at one address that many users
// keep, naming the live-source lists a player reads. Its `lives` array lists
//   {"name": …, "url": …, "epg": …, "logo": …, "ua": …, "referer": …, "header": {…}}
// and older files the form
//   {"group": "redirect", "channels": [{"name": …, "urls": ["proxy://do=live&type=txt&ext=…"]}]}
// whose `ext` is the list's address in base64 (either alphabet). Everything else in the file is
// about other media and is ignored. The JSON may carry `//` and `/* */` comments and a comma
// before a closing `}` or `]`, as the players that read it allow.
//
// A configuration is untrusted input: the file is bounded as a playlist is (kMaxPlaylistText),
// it names at most kMaxConfigEntries lists, each address once, every address resolved against
// the configuration's own and held to kMaxChannelUrl without control bytes. A configuration on
// the web names web lists only, never this machine's files.
//
// Pure functions and a sink adapter; any thread. Qt Core (its JSON reader).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/playlist.h"

namespace qelvu {

// The most lists one configuration names; those after are left out.
inline constexpr size_t kMaxConfigEntries = 100;

// One list a configuration names.
struct TConfigEntry {
  // As the configuration names it (UTF-8, cleaned as a category is); may be empty.
  std::string name;
  // An http or https URL, or for a configuration read from a file, also an absolute file path.
  std::string location;
  // The per-channel guide interface (holding `{name}` and usually `{date}`), an http or https
  // URL; empty for none.
  std::string epg;
  // A logo address holding `{name}`; empty for none.
  std::string logo;
  // The request headers its channels are sent with unless a line says otherwise, as
  // (name, value) pairs, only headers that are request options.
  std::vector<std::pair<std::string, std::string>> headers;

  friend bool operator==(const TConfigEntry&, const TConfigEntry&) = default;
};

// A text that is no configuration (no JSON object with a `lives` array).
class ENotConfig : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `text` without its comments and the commas before a closing bracket, strings left as they
// are (a "http://" in one is no comment).
std::string StripJsonComments(std::string_view text);

// True when `bytes` is a configuration: a JSON object, comments allowed, with a `lives` array.
// Cheap for a text that does not open with `{`.
bool IsTvboxConfig(std::string_view bytes);

// The lists the configuration at `base_url` (a download's final address, or FileUrl of a file)
// names, in order. Entries without a usable address are skipped. Throws EPlaylistTooLarge
// over kMaxPlaylistText, ENotConfig for a text that is no configuration.
std::vector<TConfigEntry> ReadTvboxConfig(std::string_view bytes, std::string_view base_url);

// `logo` with each `{name}` replaced by `channel`, percent-encoded as UTF-8.
std::string LogoAddress(std::string_view logo, std::string_view channel);

// Hands a list's channels on to `target` with an entry's defaults: its headers where a line
// sets none of its own, its logo where a channel has no `tvg-logo`. The text it adds is
// bounded as a list's own (EPlaylistTooLarge past kMaxPlaylistText).
class TConfigEntrySink final : public TPlaylistSink {
 public:
  TConfigEntrySink(const TConfigEntry& entry, TPlaylistSink& target)
      : entry_(entry), target_(target) {}

  void AddCategory(std::string_view name) override { target_.AddCategory(name); }
  void AddChannel(size_t category, std::string_view name, std::string url,
                  const TRequestOptions& options, const TChannelTags& tags) override {
    AddLabelledChannel(category, name, std::move(url), options, tags, {});
  }
  void AddLabelledChannel(size_t category, std::string_view name, std::string url,
                          const TRequestOptions& options, const TChannelTags& tags,
                          std::string_view label) override;
  void AddGuide(std::string url) override { target_.AddGuide(std::move(url)); }

 private:
  const TConfigEntry& entry_;
  TPlaylistSink& target_;
  size_t added_ = 0;
};

}  // namespace qelvu
