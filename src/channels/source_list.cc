#include "channels/source_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "channels/channel_list.h"
#include "channels/key_value_pairs.h"

namespace qelvu {
namespace {

constexpr char kSourceKey[] = "source";
constexpr char kUserAgentKey[] = "user-agent";
constexpr char kRefererKey[] = "referer";
constexpr char kOriginKey[] = "origin";
constexpr char kCookieKey[] = "cookie";
constexpr char kLabelKey[] = "label";

// The tags' keys, in the order they are written.
constexpr struct {
  const char* key;
  std::string TChannelTags::*field;
} kTagKeys[] = {
    {"tvg-id", &TChannelTags::tvg_id},
    {"tvg-name", &TChannelTags::tvg_name},
    {"tvg-logo", &TChannelTags::tvg_logo},
    {"catchup", &TChannelTags::catchup},
    {"catchup-source", &TChannelTags::catchup_source},
    {"catchup-days", &TChannelTags::catchup_days},
    {"catchup-correction", &TChannelTags::catchup_correction},
    {"tvg-shift", &TChannelTags::tvg_shift},
    {"tvg-chno", &TChannelTags::tvg_chno},
    {"list-pin", &TChannelTags::list_pin},
};

// The bytes an options field keeps as they are, by value: every channel's field is encoded.
constexpr std::array<bool, 256> kKeptAsIs = [] {
  std::array<bool, 256> kept{};
  for (int c = 0; c < 256; ++c) {
    kept[c] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~:/@!$'()*+,;").find(static_cast<char>(c)) != std::string_view::npos;
  }
  return kept;
}();

void AppendEncoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Every channel's field is encoded: the bytes kept as they are go in runs, not one by one.
  while (!text.empty()) {
    size_t kept = 0;
    while (kept < text.size() && kKeptAsIs[static_cast<unsigned char>(text[kept])]) ++kept;
    out.append(text.substr(0, kept));
    if (kept == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[kept]);
    const char escape[] = {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
    out.append(escape, sizeof escape);
    text.remove_prefix(kept + 1);
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void AppendPair(std::string& out, const char* key, std::string_view value) {
  if (value.empty()) return;
  if (!out.empty()) out += '&';
  out.append(key).append("=");
  AppendEncoded(out, value);
}

// The options field's source as it is written: "source=" and the encoded key, to be compared
// without decoding every channel's field.
std::string SourcePrefix(std::string_view source_key) {
  std::string prefix;
  AppendPair(prefix, kSourceKey, source_key);
  return prefix;
}

// True when `rest`, what follows a source's key in a channel's key, names one of its entries:
// '#' (as written, or encoded) and the entry's absolute address. Encoding keeps every byte this
// looks at but '#'.
bool NamesEntry(std::string_view rest, std::string_view hash) {
  if (!rest.starts_with(hash)) return false;
  rest.remove_prefix(hash.size());
  const auto starts = [rest](std::string_view scheme) {
    return rest.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), rest.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
           });
  };
  return rest.starts_with('/') || starts("http://") || starts("https://");
}

bool FromSource(const TListChannel& channel, std::string_view source_prefix) {
  if (source_prefix.empty()) return channel.options.empty();
  const std::string_view options = channel.options;
  if (!options.starts_with(source_prefix)) return false;
  const std::string_view rest = options.substr(source_prefix.size());
  return rest.empty() || rest.front() == '&' || NamesEntry(rest, "%23");
}

}  // namespace

std::string EncodeChannelOptions(const TChannelOptions& options) {
  std::string field;
  field.reserve(128);
  AppendPair(field, kSourceKey, options.source);
  AppendPair(field, kUserAgentKey, options.request.user_agent);
  AppendPair(field, kRefererKey, options.request.referer);
  AppendPair(field, kOriginKey, options.request.origin);
  AppendPair(field, kCookieKey, options.request.cookie);
  for (const auto& tag : kTagKeys) AppendPair(field, tag.key, options.tags.*tag.field);
  AppendPair(field, kLabelKey, options.label);
  return field;
}

TChannelOptions DecodeChannelOptions(std::string_view field) {
  TChannelOptions options;
  ForEachKeyValuePair(field, [&options](std::string_view key, std::string_view encoded) {
    std::string value = Decoded(encoded);
    if (key == kSourceKey) {
      options.source = std::move(value);
    } else if (key == kUserAgentKey) {
      options.request.user_agent = std::move(value);
    } else if (key == kRefererKey) {
      options.request.referer = std::move(value);
    } else if (key == kOriginKey) {
      options.request.origin = std::move(value);
    } else if (key == kCookieKey) {
      options.request.cookie = std::move(value);
    } else if (key == kLabelKey) {
      options.label = std::move(value);
    } else {
      for (const auto& tag : kTagKeys) {
        if (key == tag.key) options.tags.*tag.field = std::move(value);
      }
    }
  });
  return options;
}

std::string DecodeChannelPair(std::string_view field, std::string_view key) {
  // Keys are written as they are, so a field that does not hold the key's text has no such
  // pair; most fields lack the rarer keys.
  if (field.find(key) == std::string_view::npos) return {};
  std::string_view last;
  ForEachKeyValuePair(field, [&](std::string_view name, std::string_view encoded) {
    if (name == key) last = encoded;
  });
  return Decoded(last);
}

bool IsPlaylistOptions(std::string_view field) {
  // Asked of every channel a tree takes in, so the field is not decoded: a value decodes to
  // nothing only when it is written as nothing, and the last source pair is the one that counts.
  constexpr std::string_view kPair = "&source=";
  size_t value = std::string_view::npos;
  if (field.starts_with(kPair.substr(1))) value = kPair.size() - 1;
  for (size_t at = field.find(kPair); at != std::string_view::npos;
       at = field.find(kPair, at + 1)) {
    value = at + kPair.size();
  }
  return value < field.size() && field[value] != '&';
}

std::string ComposeCacheText(const TChannelList& list, size_t* left_out) {
  std::string text;
  size_t unwritable = 0;
  for (const TListCategory& category : list) {
    for (const TListChannel& channel : category.channels) {
      if (!AppendCacheLine(text, category.name, channel.name, channel.target, channel.options)) {
        ++unwritable;
      }
    }
  }
  if (left_out != nullptr) *left_out = unwritable;
  return text;
}

TChannelList ListFromTree(const TChannelTree& tree) {
  TChannelList list;
  const int count = tree.NodeCount();
  for (int i = 0; i < count; ++i) {
    const TreeNode node = tree.NodeAt(i);
    if (!node.IsChannel()) {
      list.push_back({tree.NodeText(node), {}});
      continue;
    }
    const std::string* options = tree.NodeOptions(node);
    list.back().channels.push_back(
        {tree.NodeText(node), *tree.NodeData(node), options ? *options : std::string()});
  }
  return list;
}

std::string EntryKey(std::string_view source_key, std::string_view entry_location) {
  std::string key;
  key.reserve(source_key.size() + 1 + entry_location.size());
  return key.append(source_key).append("#").append(entry_location);
}

bool IsOfSource(std::string_view channel_key, std::string_view source_key) {
  if (source_key.empty()) return channel_key.empty();
  if (!channel_key.starts_with(source_key)) return false;
  const std::string_view rest = channel_key.substr(source_key.size());
  return rest.empty() || NamesEntry(rest, "#");
}

TChannelList ChannelsOf(const TChannelList& list, std::string_view source_key) {
  const std::string prefix = SourcePrefix(source_key);
  TChannelList own;
  for (const TListCategory& category : list) {
    TListCategory* kept = nullptr;
    for (const TListChannel& channel : category.channels) {
      if (!FromSource(channel, prefix)) continue;
      if (kept == nullptr) kept = &own.emplace_back(TListCategory{category.name, {}});
      kept->channels.push_back(channel);
    }
  }
  return own;
}

TChannelList ComposeList(std::vector<TChannelList> per_source) {
  TChannelList list;
  // The first category of each name among the sources already joined.
  std::unordered_map<std::string, size_t> earlier;
  for (TChannelList& source : per_source) {
    std::unordered_map<std::string, size_t> own;
    for (TListCategory& category : source) {
      const auto found = earlier.find(category.name);
      if (found == earlier.end()) {
        own.emplace(category.name, list.size());
        list.push_back(std::move(category));
        continue;
      }
      std::vector<TListChannel>& channels = list[found->second].channels;
      channels.insert(channels.end(), std::make_move_iterator(category.channels.begin()),
                      std::make_move_iterator(category.channels.end()));
    }
    earlier.merge(own);
  }
  return list;
}

TChannelList ListFromCacheText(std::string_view text) {
  TChannelList list;
  std::string previous;
  for (std::string_view line : SplitCacheLines(text)) {
    std::string category = GetField(line, "|", 1);
    if (category != previous) {
      list.push_back({category, {}});
      previous = std::move(category);
    }
    if (list.empty()) continue;
    std::string options = GetField(line, "|", 4);
    if (!IsPlaylistOptions(options)) options.clear();
    list.back().channels.push_back(
        {GetField(line, "|", 2), GetField(line, "|", 3), std::move(options)});
  }
  return list;
}

namespace {

// The positions of the longest strictly increasing run (not necessarily contiguous) in
// `values`, in order.
std::vector<size_t> LongestIncreasing(const std::vector<int>& values) {
  // tails[k]: the position ending the best run of length k + 1 found so far.
  std::vector<size_t> tails;
  std::vector<size_t> before(values.size(), SIZE_MAX);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto place = std::lower_bound(tails.begin(), tails.end(), values[i],
                                        [&](size_t t, int v) { return values[t] < v; });
    if (place != tails.begin()) before[i] = *(place - 1);
    if (place == tails.end()) {
      tails.push_back(i);
    } else {
      *place = i;
    }
  }
  std::vector<size_t> run(tails.size());
  size_t at = tails.empty() ? SIZE_MAX : tails.back();
  for (size_t k = run.size(); k-- > 0; at = before[at]) run[k] = at;
  return run;
}

}  // namespace

TListChange DiffLists(const TChannelList& shown, const TChannelList& list) {
  TListChange change;
  change.shown_categories = shown.size();
  for (const TListCategory& category : shown) change.shown_channels += category.channels.size();
  change.categories.resize(list.size());

  // The n-th category of a name in the new list pairs with the n-th of that name shown.
  std::unordered_map<std::string_view, std::vector<int>> by_name;
  for (size_t j = shown.size(); j-- > 0;) by_name[shown[j].name].push_back(static_cast<int>(j));
  std::vector<size_t> paired;  // new categories with a partner, in order
  std::vector<int> partners;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto found = by_name.find(list[i].name);
    if (found == by_name.end() || found->second.empty()) continue;
    paired.push_back(i);
    partners.push_back(found->second.back());
    found->second.pop_back();
  }
  // Nodes only stay where their order stays; a category that moved is made anew.
  std::vector<bool> kept(shown.size(), false);
  for (size_t k : LongestIncreasing(partners)) {
    const size_t i = paired[k];
    const int j = partners[k];
    kept[static_cast<size_t>(j)] = true;
    const std::vector<TListChannel>& before = shown[static_cast<size_t>(j)].channels;
    const std::vector<TListChannel>& after = list[i].channels;
    const size_t common = std::min(before.size(), after.size());
    size_t head = 0;
    while (head < common && before[head] == after[head]) ++head;
    size_t tail = 0;
    while (tail < common - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
      ++tail;
    }
    change.categories[i] = {j, head, tail};
  }
  for (size_t j = 0; j < shown.size(); ++j) {
    if (!kept[j]) change.removed.push_back(static_cast<int>(j));
  }
  return change;
}

}  // namespace qelvu
