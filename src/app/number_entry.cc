/*
 * Numbers the tree's channels, shows those numbers, and turns typed digits into a play. ListShown
 * reads the kept numbers once, asks TChannelNumbers to assign one to each channel's first line,
 * and rebuilds two tables: `numbers_`, indexed by category and row, and `channels_by_number_`,
 * sorted by number. NumberOf, Commit and Step read only those tables, so they reflect the last
 * ListShown. Digit, Enter, Escape and Timer share `typed_` and the port's one timer, which also
 * clears an announcement.
 */
#include "app/number_entry.h"

#include <QSettings>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/settings_file.h"
#include "app/ui_text.h"
#include "channels/atomic_file.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"

namespace qelvu {
namespace {

// "显示频道号" in the settings file; a file from before it has none, which reads as off.
constexpr char kShownKey[] = "numbers/shown";

}  // namespace

TNumberEntry::TNumberEntry(TNumberPort& port, TTreeChannels& channels, std::string file,
                           std::string settings_file)
    : port_(port),
      channels_(channels),
      file_(std::move(file)),
      settings_file_(std::move(settings_file)) {}

void TNumberEntry::Load() {
  const QSettings settings(QString::fromStdString(settings_file_), QSettings::IniFormat);
  // A missing key reads as false.
  shown_ = settings.value(QLatin1String(kShownKey), false).toBool();
}

void TNumberEntry::SetShown(bool shown) {
  shown_ = shown;
  // The rows are redrawn before the setting is written, so the view changes even if the write
  // fails.
  port_.NumbersChanged();
  WriteSettings(settings_file_, [shown](QSettings& settings) {
    settings.setValue(QLatin1String(kShownKey), shown);
  });
}

void TNumberEntry::ListShown() {
  if (!loaded_) {
    // Set before reading, so a file that fails is not tried again on the next list.
    loaded_ = true;
    // Numbers are a convenience: a file that cannot be read numbers the list afresh.
    DropFailure(lcList(), "Reading the channel numbers",
                [this] { kept_ = TChannelNumbers::Parse(ReadFileBytes(file_, 16 << 20)); });
  }
  const TChannelTree& tree = channels_.tree();
  std::vector<TNumberedChannel> named;
  std::vector<TreeNode> nodes;
  named.reserve(static_cast<size_t>(channels_.tree().NodeCount()));
  nodes.reserve(named.capacity());
  // Every row starts at 0; only first lines are filled in below, so the other lines keep 0.
  numbers_.assign(static_cast<size_t>(tree.CategoryCount()), {});
  for (int category = 0; category < tree.CategoryCount(); ++category) {
    const int count = tree.ChannelCount(TreeNode::Category(category));
    numbers_[static_cast<size_t>(category)].assign(static_cast<size_t>(count), 0);
    for (int row = 0; row < count; ++row) {
      const TreeNode node = TreeNode::Channel(category, row);
      // A channel's other lines share its first line's number.
      if (tree.FirstLine(node) != row) continue;
      const std::string* options = tree.NodeOptions(node);
      // Each name goes in as UTF-8 with the channel's `tvg-chno` value, empty when the node has no
      // options.
      named.push_back(
          {GbkToUtf8(tree.NodeText(node)),
           options == nullptr ? std::string() : DecodeChannelPair(*options, "tvg-chno")});
      nodes.push_back(node);
    }
  }
  // One number per entry of `named`, in the same order, so `numbers[i]` belongs to `nodes[i]`.
  const std::vector<int> numbers = kept_.Assign(named);
  channels_by_number_.clear();
  channels_by_number_.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    numbers_[static_cast<size_t>(nodes[i].CategoryRow())]
            [static_cast<size_t>(nodes[i].ChannelRow())] = numbers[i];
    // Only positive numbers go into the lookup, so 0 is never found there.
    if (numbers[i] > 0) channels_by_number_.emplace_back(numbers[i], nodes[i]);
  }
  // Numbers are all different: by number alone.
  std::sort(channels_by_number_.begin(), channels_by_number_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (kept_.changed()) {
    DropFailure(lcList(), "Keeping the channel numbers", [this] {
      std::error_code ignored;
      // A failure to create the directory is ignored here; the write below then reports its own
      // failure.
      std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), ignored);
      WriteFileReplacing(file_, kept_.Text());
      // Reached only after the write returns, so a write that throws does not mark the numbers
      // written.
      kept_.MarkWritten();
    });
  }
  port_.NumbersChanged();
}

int TNumberEntry::NumberOf(TreeNode node) const {
  if (!channels_.IsPlayable(node)) return 0;
  if (node.IsPinned()) {
    const std::vector<TreeNode> lines = channels_.LinesFor(node);
    // A pinned node takes its list channel's number; with no lines, or when the first line is
    // itself pinned, it has none.
    if (lines.empty() || lines.front().IsPinned()) return 0;
    node = lines.front();
  }
  const auto category = static_cast<size_t>(node.CategoryRow());
  // Stale or out-of-range rows read as 0 rather than indexing past the tables.
  if (category >= numbers_.size()) return 0;
  const std::vector<int>& rows = numbers_[category];
  // Any line of a channel reads the number stored at its first line's row.
  const auto row = static_cast<size_t>(channels_.tree().FirstLine(node));
  return row < rows.size() ? rows[row] : 0;
}

std::string TNumberEntry::Label(TreeNode node) const {
  if (!shown_) return {};
  const int number = NumberOf(node);
  return number > 0 ? FormatChannelNumber(number) : std::string();
}

bool TNumberEntry::Digit(int digit) {
  // Rejects a seventh digit, so at most kMaxDigits are typed; each digit taken restarts the timer.
  if (digit < 0 || digit > 9 || typed_.size() >= kMaxDigits) return false;
  // A leading zero says nothing, but is shown as typed.
  typed_ += static_cast<char>('0' + digit);
  port_.ShowNumberEntry(typed_);
  port_.StartNumberTimer(kEntryMs);
  return true;
}

bool TNumberEntry::Enter() {
  if (typed_.empty()) return false;
  Commit();
  return true;
}

bool TNumberEntry::Escape() {
  if (typed_.empty()) return false;
  typed_.clear();
  port_.ShowNumberEntry({});
  return true;
}

void TNumberEntry::Timer() {
  // The same timer ends an announcement: with nothing typed, its expiry only clears the display.
  if (typed_.empty()) {
    port_.ShowNumberEntry({});
    return;
  }
  Commit();
}

void TNumberEntry::Commit() {
  const int number = ParseChannelNumber(typed_);
  // The digits are cleared before the lookup, so a digit typed afterwards starts a new number.
  const std::string typed = std::exchange(typed_, {});
  const auto found = ChannelOfNumber(number);
  if (found == channels_by_number_.end()) {
    port_.ShowNumberEntry({});
    // The note quotes the digits as typed, leading zeros included.
    if (Note) Note(Utf8(tr("没有 %1 号频道").arg(Qt8(typed))));
    return;
  }
  if (Play) Play(found->second);
}

void TNumberEntry::Announce(TreeNode channel) {
  const int number = NumberOf(channel);
  if (number == 0) {
    port_.ShowNumberEntry({});
    return;
  }
  port_.ShowNumberEntry(FormatChannelNumber(number) + "  " +
                        GbkToUtf8(channels_.tree().NodeText(channel)));
  port_.StartNumberTimer(kShownMs);
}

void TNumberEntry::StepPlaying(int step) {
  // Without a `Playing` query, or with nothing playing, Step starts from the first or last number.
  const TreeNode next = Step(Playing ? Playing() : TreeNode(), step);
  if (next && Play) Play(next);
}

std::vector<std::pair<int, TreeNode>>::const_iterator TNumberEntry::ChannelOfNumber(
    int number) const {
  const auto at = std::lower_bound(channels_by_number_.begin(), channels_by_number_.end(), number,
                                   [](const auto& entry, int n) { return entry.first < n; });
  // lower_bound needs the vector sorted by number, which ListShown ensures; anything but an exact
  // match gives end.
  return at != channels_by_number_.end() && at->first == number ? at : channels_by_number_.end();
}

TreeNode TNumberEntry::Step(TreeNode from, int step) const {
  // Step 0 returns nullptr rather than the channel itself.
  if (channels_by_number_.empty() || step == 0) return nullptr;
  const int number = from ? NumberOf(from) : 0;
  auto at = ChannelOfNumber(number);
  if (at == channels_by_number_.end()) {
    return step > 0 ? channels_by_number_.begin()->second : channels_by_number_.rbegin()->second;
  }
  // Example: numbers 1, 5 and 9, from 1 with step -2: begin wraps to end and back to 9, then 5.
  for (int i = 0; i < std::abs(step); ++i) {
    if (step > 0) {
      if (++at == channels_by_number_.end()) at = channels_by_number_.begin();
    } else {
      if (at == channels_by_number_.begin()) at = channels_by_number_.end();
      --at;
    }
  }
  return at->second;
}

}  // namespace qelvu
