#include "channels/channel_numbers.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "channels/channel_names.h"

namespace qelvu {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string FormatChannelNumber(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits;
}

int ParseChannelNumber(std::string_view chno) {
  chno = TrimBlanks(chno);
  if (chno.empty() || chno.size() > 9) return 0;
  int number = 0;
  const auto [end, error] = std::from_chars(chno.data(), chno.data() + chno.size(), number);
  if (error != std::errc() || end != chno.data() + chno.size()) return 0;
  return number >= 1 && number <= kMaxChannelNumber ? number : 0;
}

TChannelNumbers TChannelNumbers::Parse(std::string_view text) {
  TChannelNumbers numbers;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const int number = ParseChannelNumber(line.substr(0, tab));
    const std::string_view key = TrimBlanks(line.substr(tab + 1));
    if (number > 0 && !key.empty()) numbers.kept_.emplace(key, TKept{number, 0});
  }
  return numbers;
}

std::string TChannelNumbers::Text() const {
  std::vector<std::pair<int, const std::string*>> by_number;
  by_number.reserve(kept_.size());
  for (const auto& [key, kept] : kept_) by_number.emplace_back(kept.number, &key);
  std::sort(by_number.begin(), by_number.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, *a.second) < std::tie(b.first, *b.second);
  });
  std::string text;
  for (const auto& [number, key] : by_number) {
    text.append(std::to_string(number)).append("\t").append(*key).append("\n");
  }
  return text;
}

bool TChannelNumbers::SameNames(const std::vector<TNumberedChannel>& channels) const {
  return channels.size() == last_names_.size() &&
         std::equal(channels.begin(), channels.end(), last_names_.begin(),
                    [](const TNumberedChannel& channel, const std::string& name) {
                      return channel.name == name;
                    });
}

void TChannelNumbers::MakeKeys(const std::vector<TNumberedChannel>& channels) {
  std::vector<std::string>& keys = last_keys_;
  keys.clear();
  keys.reserve(channels.size());
  for (const TNumberedChannel& channel : channels) {
    std::string key = NormalizeChannelName(channel.name);
    // A key never holds a line break or a tab, which end the file's fields.
    std::replace_if(
        key.begin(), key.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    keys.push_back(std::move(key));
  }
  // Repeats are counted by views of the keys, which stay put until all are counted.
  std::vector<int> repeats(keys.size(), 1);
  {
    std::unordered_map<std::string_view, int> seen;
    seen.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) repeats[i] = ++seen[keys[i]];
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (repeats[i] > 1) keys[i] += "#" + std::to_string(repeats[i]);
  }
}

std::vector<int> TChannelNumbers::Assign(const std::vector<TNumberedChannel>& channels) {
  // Lists run to hundreds of thousands of channels, numbered at every list shown, mostly the
  // same channels again: the kept numbers are updated where they are, not made anew, and which
  // are present is marked on them rather than gathered into a set of its own.
  ++round_;
  // Normalising the names and finding their records is most of the cost, and a list is mostly
  // shown again with the same names: their keys and records are the last call's. Until this
  // call ends nothing counts as the last call's, so that one cut short leaves the next to start
  // afresh.
  const bool same = SameNames(channels) && last_found_.size() == channels.size();
  std::vector<std::string> names = std::move(last_names_);
  last_names_.clear();
  if (!same) {
    MakeKeys(channels);
    names.clear();
    names.reserve(channels.size());
    for (const TNumberedChannel& channel : channels) names.push_back(channel.name);
  }
  const std::vector<std::string>& keys = last_keys_;
  std::vector<int> numbers(channels.size(), 0);
  // By number: held by a channel shown, or waiting for an absent one.
  std::vector<bool> taken(kMaxChannelNumber + 2, false);
  const auto take = [&taken](int number) {
    if (taken[static_cast<size_t>(number)]) return false;
    taken[static_cast<size_t>(number)] = true;
    return true;
  };
  // The list's own numbers first, the first channel in the tree's order winning a number two
  // channels claim.
  for (size_t i = 0; i < channels.size(); ++i) {
    const int number = ParseChannelNumber(channels[i].chno);
    if (number > 0 && take(number)) numbers[i] = number;
  }
  // Then the numbers kept for the channels present. Keys are unique within a list, so each kept
  // record is found for one channel at most; a map's records stay where they are as it grows.
  std::vector<TKept*> found = same ? std::move(last_found_) : std::vector<TKept*>();
  if (!same) {
    found.assign(channels.size(), nullptr);
    for (size_t i = 0; i < channels.size(); ++i) {
      const auto kept = kept_.find(keys[i]);
      if (kept != kept_.end()) found[i] = &kept->second;
    }
  }
  size_t found_count = 0;
  for (TKept* kept : found) {
    if (kept == nullptr) continue;
    kept->round = round_;
    ++found_count;
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    if (numbers[i] == 0 && found[i] != nullptr && take(found[i]->number)) {
      numbers[i] = found[i]->number;
    }
  }
  // The numbers of absent channels wait for them, as far as they are kept. The same channels
  // again, the usual case, leave no record absent and no walk over them all.
  const size_t absent_count = kept_.size() - found_count;
  std::vector<std::pair<int, std::pair<const std::string, TKept>*>> absent;
  for (auto& entry : kept_) {
    if (absent.size() == absent_count) break;
    if (entry.second.round != round_ && !taken[static_cast<size_t>(entry.second.number)])
      absent.emplace_back(entry.second.number, &entry);
  }
  std::sort(absent.begin(), absent.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second->first) < std::tie(b.first, b.second->first);
  });
  if (absent.size() > kMaxAbsentKept) absent.resize(kMaxAbsentKept);
  std::vector<bool> reserved(kMaxChannelNumber + 2, false);
  for (const auto& [number, entry] : absent) {
    reserved[static_cast<size_t>(number)] = true;
    entry->second.round = round_;
  }
  // Past the last number, a channel has none to take: 0, shown without one.
  size_t next = 1;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (numbers[i] != 0) continue;
    while (next <= static_cast<size_t>(kMaxChannelNumber) && (taken[next] || reserved[next]))
      ++next;
    if (next > static_cast<size_t>(kMaxChannelNumber)) break;
    numbers[i] = static_cast<int>(next);
    taken[next] = true;
  }
  // Keep what was given, and the absent channels' numbers kept above; a present channel left
  // without a number keeps none.
  size_t dropped = absent_count - absent.size();
  for (size_t i = 0; i < channels.size(); ++i) {
    if (numbers[i] == 0) {
      if (found[i] != nullptr) {
        found[i]->round = 0;
        ++dropped;
      }
    } else if (found[i] != nullptr) {
      changed_ = changed_ || found[i]->number != numbers[i];
      found[i]->number = numbers[i];
    } else {
      found[i] = &kept_.emplace(keys[i], TKept{numbers[i], round_}).first->second;
      changed_ = true;
    }
  }
  if (dropped > 0) {
    std::erase_if(kept_, [this](const auto& entry) { return entry.second.round != round_; });
    changed_ = true;
  }
  // Each channel's record for the next call; one let go of above (no number) is none.
  for (size_t i = 0; i < channels.size(); ++i) {
    if (numbers[i] == 0) found[i] = nullptr;
  }
  last_found_ = std::move(found);
  last_names_ = std::move(names);
  return numbers;
}

}  // namespace qelvu
