// Playlist bytes under a base address, read as a source is (M3U, a TXT list or a live-source
// configuration, as its content tells): whatever the input, every name, category, address and
// request option comes out without control bytes, no address is over its bound, and what comes
// out is bounded by what went in. A configuration names at most its bound of lists, each an
// absolute address (a file only beside a file), and its defaults, given to a small list's
// channels, keep them within the same rules. The input's first line is the base address (a
// server picks it through its redirects), the rest the playlist.
//
// A first line "account" makes the rest a provider panel's three answers (the account's state,
// its categories and its channels, split at 0x01 bytes): whatever they hold, they are read or
// refused with the interface's failures, and each channel keeps the same rules, its address on
// the account's server.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channels/playlist.h"
#include "channels/provider_account.h"
#include "channels/tvbox_config.h"
#include "channels/txt_list.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Clean(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Checks each channel as it comes and keeps only sizes.
class TCheckingSink final : public qelvu::TPlaylistSink {
 public:
  // A byte of input may become three of output (U+FFFD for a broken sequence, U+FF5C for '|',
  // a GB18030 character's UTF-8), and an entry without a title is named by its address.
  explicit TCheckingSink(size_t input) : longest_text_(3 * input + qelvu::kMaxChannelUrl) {}

  void AddCategory(std::string_view name) override {
    Require(Clean(name) && name.find('|') == std::string_view::npos);
    Require(name.size() <= longest_text_);
    ++categories_;
    kept_ += name.size();
  }
  void AddChannel(size_t category, std::string_view name, std::string url,
                  const qelvu::TRequestOptions& options, const qelvu::TChannelTags& tags) override {
    Require(category < categories_);
    for (const std::string* text :
         {&tags.tvg_id, &tags.tvg_name, &tags.tvg_logo, &tags.catchup, &tags.catchup_source,
          &tags.catchup_days, &tags.catchup_correction, &tags.tvg_shift}) {
      Require(Clean(*text));
    }
    Require(tags.tvg_logo.size() <= qelvu::kMaxChannelUrl);
    Require(Clean(name) && name.find('|') == std::string_view::npos && Clean(url));
    Require(Clean(options.user_agent) && Clean(options.referer) && Clean(options.origin) &&
            Clean(options.cookie));
    Require(url.size() <= qelvu::kMaxChannelUrl && name.size() <= longest_text_);
    ++channels_;
    kept_ += name.size() + url.size() + options.TextSize() + tags.TextSize();
  }

  void AddLabelledChannel(size_t category, std::string_view name, std::string url,
                          const qelvu::TRequestOptions& options, const qelvu::TChannelTags& tags,
                          std::string_view label) override {
    Require(!label.empty() && Clean(label) && label.size() <= longest_text_);
    kept_ += label.size();
    AddChannel(category, name, std::move(url), options, tags);
  }

  size_t channels() const { return channels_; }
  size_t kept() const { return kept_; }

 private:
  const size_t longest_text_;
  size_t categories_ = 0;
  size_t channels_ = 0;
  size_t kept_ = 0;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsWeb(std::string_view url) {
  std::string scheme(url.substr(0, 8));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return StartsWith(scheme, "http://") || StartsWith(scheme, "https://");
}

void CheckConfig(std::string_view bytes, std::string_view base, size_t input) {
  std::vector<qelvu::TConfigEntry> entries;
  try {
    entries = qelvu::ReadTvboxConfig(bytes, base);
  } catch (const qelvu::EPlaylistTooLarge&) {
    return;
  }
  Require(entries.size() <= qelvu::kMaxConfigEntries);
  const bool from_file = StartsWith(base, "file:") || StartsWith(base, "FILE:");
  for (const qelvu::TConfigEntry& entry : entries) {
    Require(Clean(entry.name) && Clean(entry.location) && Clean(entry.epg) && Clean(entry.logo));
    Require(!entry.location.empty() && entry.location.size() <= qelvu::kMaxChannelUrl);
    Require(entry.location.front() == '/' ? from_file : IsWeb(entry.location));
    Require((entry.epg.empty() || IsWeb(entry.epg)) && (entry.logo.empty() || IsWeb(entry.logo)));
    for (const auto& [name, value] : entry.headers) Require(Clean(name));
    // The entry's defaults on a list of its own: the channels keep every rule.
    TCheckingSink sink(input);
    qelvu::TConfigEntrySink defaults(entry, sink);
    try {
      qelvu::ReadChannelText("\xE5\x8F\xB0|1,http://s/1\n#EXTINF:-1,x\n", base, defaults);
    } catch (const qelvu::EPlaylistTooLarge&) {
    }
  }
}

void CheckAccount(std::string_view bytes, size_t input) {
  const size_t first = std::min(bytes.find('\x01'), bytes.size());
  const std::string_view rest = bytes.substr(std::min(first + 1, bytes.size()));
  const size_t second = std::min(rest.find('\x01'), rest.size());
  const qelvu::TProviderAccount account{"http://panel.test:8080", "u", "p"};
  qelvu::TProviderAccountInfo info;
  try {
    info = qelvu::ReadProviderAccountInfo(bytes.substr(0, first));
    Require(Clean(info.status) && Clean(info.time_zone));
    Require(info.utc_offset > -86400 && info.utc_offset < 86400);
  } catch (const qelvu::EProviderRefused&) {
  } catch (const qelvu::EProviderAnswer&) {
  }
  TCheckingSink sink(input);
  try {
    qelvu::ReadProviderLiveStreams(rest.substr(0, second),
                                   rest.substr(std::min(second + 1, rest.size())), account, info,
                                   sink);
  } catch (const qelvu::EProviderAnswer&) {
  } catch (const qelvu::EPlaylistTooLarge&) {
  }
  Require(sink.channels() <= qelvu::kMaxPlaylistChannels);
  Require(sink.kept() <= qelvu::kMaxPlaylistText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  const std::string_view base = input.substr(0, line_end);
  const std::string_view bytes =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  if (base == "account") {
    CheckAccount(bytes, size);
    return 0;
  }
  if (qelvu::SniffChannelText(bytes) == qelvu::TChannelTextKind::Config) {
    CheckConfig(bytes, base, size);
    return 0;
  }
  TCheckingSink sink(size);
  try {
    const qelvu::TPlaylistSummary summary = qelvu::ReadChannelText(bytes, base, sink);
    // Each channel and each entry refused takes a line of its own.
    Require(sink.channels() + summary.refused <= bytes.size());
  } catch (const qelvu::EPlaylistTooLarge&) {
    // Refused whole; what the sink took before is within the bounds all the same.
  }
  Require(sink.channels() <= qelvu::kMaxPlaylistChannels);
  Require(sink.kept() <= qelvu::kMaxPlaylistText);
  Require(sink.channels() <= bytes.size());
  return 0;
}
