#include "channels/channel_numbers.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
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
    if (number > 0 && !key.empty()) numbers.kept_.emplace(key, number);
  }
  return numbers;
}

std::string TChannelNumbers::Text() const {
  std::vector<std::pair<int, const std::string*>> by_number;
  by_number.reserve(kept_.size());
  for (const auto& [key, number] : kept_) by_number.emplace_back(number, &key);
  std::sort(by_number.begin(), by_number.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, *a.second) < std::tie(b.first, *b.second);
  });
  std::string text;
  for (const auto& [number, key] : by_number) {
    text.append(std::to_string(number)).append("\t").append(*key).append("\n");
  }
  return text;
}

std::vector<std::string> TChannelNumbers::Keys(const std::vector<TNumberedChannel>& channels) {
  std::vector<std::string> keys;
  keys.reserve(channels.size());
  std::unordered_map<std::string, int> seen;
  for (const TNumberedChannel& channel : channels) {
    std::string key = NormalizeChannelName(channel.name);
    // A key never holds a line break or a tab, which end the file's fields.
    std::replace_if(
        key.begin(), key.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    const int repeat = ++seen[key];
    if (repeat > 1) key += "#" + std::to_string(repeat);
    keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<int> TChannelNumbers::Assign(const std::vector<TNumberedChannel>& channels) {
  const std::vector<std::string> keys = Keys(channels);
  std::vector<int> numbers(channels.size(), 0);
  // By number: held by a channel shown, or waiting for an absent one. Lists run to hundreds of
  // thousands of channels, numbered at every refresh on the window's thread: flat tables.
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
  // Then the numbers kept for the channels present.
  const std::unordered_set<std::string_view> present(keys.begin(), keys.end());
  for (size_t i = 0; i < channels.size(); ++i) {
    if (numbers[i] != 0) continue;
    const auto kept = kept_.find(keys[i]);
    if (kept != kept_.end() && take(kept->second)) numbers[i] = kept->second;
  }
  // The numbers of absent channels wait for them, as far as they are kept.
  std::vector<std::pair<int, std::string>> absent;
  for (auto& [key, number] : kept_) {
    if (!present.contains(key) && !taken[static_cast<size_t>(number)])
      absent.emplace_back(number, key);
  }
  std::sort(absent.begin(), absent.end());
  if (absent.size() > kMaxAbsentKept) absent.resize(kMaxAbsentKept);
  std::vector<bool> reserved(kMaxChannelNumber + 2, false);
  for (const auto& [number, key] : absent) reserved[static_cast<size_t>(number)] = true;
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
  // Keep what was given, and the absent channels' numbers no present channel holds.
  kept_.clear();
  kept_.reserve(keys.size() + absent.size());
  for (auto& [number, key] : absent) kept_.emplace(std::move(key), number);
  for (size_t i = 0; i < channels.size(); ++i) {
    if (numbers[i] != 0) kept_[keys[i]] = numbers[i];
  }
  return numbers;
}

}  // namespace qelvu
