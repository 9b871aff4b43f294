/*
 * Builds the captions and menu text for a channel's lines, the record of the line that worked last
 * per channel, and the player that picks lines. Play fixes the order in which one request tries
 * the lines: a rotation from a chosen line, or a stable sort by rank with the last working line
 * put first. PlayCurrent hands the current line to the play callback. LineFailed moves along that
 * order and forgets a recorded line that failed, while LineStarted records the current line as
 * working. The record is loaded on first use and saved after each change; a failed save is only
 * logged.
 */
#include "channels/line_player.h"

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <limits>

#include "channels/atomic_file.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/watch_lists.h"

namespace qelvu {
// `line` counts from 0 but is shown from 1: LineCaption(1, 3) gives "线路 2/3".
std::string LineCaption(size_t line, size_t count) {
  return QCoreApplication::translate("TLinePlayer", "线路 %1/%2")
      .arg(line + 1)
      .arg(count)
      .toStdString();
}

std::string LineMenuText(size_t line, const std::string& url, std::string_view label) {
  if (!label.empty()) {
    return QCoreApplication::translate("TLinePlayer", "线路 %1  %2")
        .arg(line + 1)
        .arg(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())))
        .toStdString();
  }
  std::string host = url;
  const size_t scheme = host.find("://");
  if (scheme != std::string::npos) host.erase(0, scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  return QCoreApplication::translate("TLinePlayer", "线路 %1  %2")
      .arg(line + 1)
      .arg(QString::fromStdString(host))
      .toStdString();
}

const TWorkingLines::TLine* TWorkingLines::Find(const std::string& category,
                                                const std::string& name) const {
  const auto found = lines_.find({category, name});
  return found == lines_.end() ? nullptr : &found->second;
}

void TWorkingLines::Put(const std::string& category, const std::string& name, TLine line) {
  lines_[{category, name}] = std::move(line);
}

void TWorkingLines::Forget(const std::string& category, const std::string& name) {
  lines_.erase({category, name});
}

// One line per channel, in the map's order, so the text comes sorted by category and then by name.
std::string TWorkingLines::Compose() const {
  std::string text;
  for (const auto& [channel, line] : lines_) {
    text.append(channel.first).append("\t").append(channel.second).append("\t");
    text.append(line.url).append("\t").append(std::to_string(line.at)).append("\n");
  }
  return text;
}

TWorkingLines TWorkingLines::Parse(std::string_view text) {
  TWorkingLines working;
  for (std::string_view line : SplitCacheLines(text)) {
    std::vector<std::string_view> fields;
    while (fields.size() < 3) {
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    int64_t at = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), at);
    if (fields.size() < 3 || fields[2].empty() || error != std::errc() ||
        end != line.data() + line.size()) {
      continue;
    }
    working.Put(std::string(fields[0]), std::string(fields[1]), {std::string(fields[2]), at});
  }
  return working;
}

TWorkingLines TWorkingLines::Load(const std::string& path) {
  std::error_code ignored;
  // A missing file is the usual first run and gives an empty record without a log line; only a
  // read or parse failure is logged.
  if (!std::filesystem::exists(path, ignored)) return {};
  try {
    return Parse(ReadFileBytes(path));
  } catch (...) {
    // Without it every channel starts at its first line, as it did before any worked.
    LogDroppedFailure(lcList(), "Reading the working lines", std::current_exception());
    return {};
  }
}

void TWorkingLines::Save(const std::string& path) const { WriteFileReplacing(path, Compose()); }

std::string GetWorkingLinesFileName() { return GetDataFileName("lines.txt"); }

void TLinePlayer::Play(std::string category, std::vector<TListChannel> lines,
                       std::optional<size_t> line) {
  category_ = std::move(category);
  lines_ = std::move(lines);
  order_.clear();
  if (line && *line < lines_.size()) {
    for (size_t i = 0; i < lines_.size(); ++i) order_.push_back((*line + i) % lines_.size());
  } else {
    std::vector<int64_t> ranks;
    for (size_t i = 0; i < lines_.size(); ++i) {
      order_.push_back(i);
      // Without a ranking every rank is 0, so the stable sort keeps list order.
      ranks.push_back(ranking_ ? ranking_(GbkToUtf8(lines_[i].target)) : 0);
    }
    // The recorded working line gets the lowest rank and sorts first, unless the ranking left it
    // out.
    if (const TWorkingLines::TLine* working = Working().Find(category_, ChannelName())) {
      for (size_t i = 0; i < lines_.size(); ++i) {
        if (GbkToUtf8(lines_[i].target) == working->url && ranks[i] != kLineLeftOut)
          ranks[i] = std::numeric_limits<int64_t>::min();
      }
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [&ranks](size_t a, size_t b) { return ranks[a] < ranks[b]; });
    // The lines left out come last; unless every line is, they are not tried.
    while (order_.size() > 1 && ranks[order_.back()] == kLineLeftOut &&
           ranks[order_.front()] != kLineLeftOut) {
      order_.pop_back();
    }
  }
  // order_ is empty only when there are no lines, and then PlayCurrent plays nothing. tried_
  // starts at 1 because the first line in the order is played now.
  current_ = order_.empty() ? 0 : order_.front();
  tried_ = 1;
  PlayCurrent(lines_.size() > 1 ? LineCaption(current_, lines_.size()) : std::string());
}

bool TLinePlayer::Step(int delta) {
  if (lines_.size() < 2) return false;
  const auto count = static_cast<int>(lines_.size());
  // Adding count before the second modulo keeps a negative sum in range: current 0, delta -1 and 3
  // lines give (-1 % 3 + 3) % 3 = 2.
  const auto next =
      static_cast<size_t>(((static_cast<int>(current_) + delta) % count + count) % count);
  // lines_ is moved into Play's parameter, and Play moves it back.
  Play(category_, std::move(lines_), next);
  return true;
}

bool TLinePlayer::LineFailed() {
  if (lines_.empty()) return false;
  const std::string name = ChannelName();
  // Only a failure of the recorded line forgets it; a failing other line leaves the record as it
  // is.
  if (const TWorkingLines::TLine* working = Working().Find(category_, name);
      working != nullptr && working->url == GbkToUtf8(lines_[current_].target)) {
    Working().Forget(category_, name);
    SaveWorking();
  }
  // When every line in the order has been played in this request, nothing is left to switch to.
  if (tried_ >= order_.size()) return false;
  const size_t failed = current_;
  current_ = order_[tried_++];
  PlayCurrent(QCoreApplication::translate("TLinePlayer", "线路 %1 无法播放，切换到%2…")
                  .arg(failed + 1)
                  .arg(QString::fromStdString(LineCaption(current_, lines_.size())))
                  .toStdString());
  return true;
}

void TLinePlayer::LineStarted() {
  // PlayCurrent clears started_, so each line played is recorded once, however often its first
  // frame is reported.
  if (lines_.empty() || started_) return;
  started_ = true;
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Working().Put(category_, ChannelName(), {GbkToUtf8(lines_[current_].target), now});
  SaveWorking();
}

void TLinePlayer::PlayCurrent(const std::string& caption) {
  if (lines_.empty()) return;
  started_ = false;
  const TListChannel& line = lines_[current_];
  std::string name = ChannelName();
  if (!caption.empty()) name += "  " + caption;
  play_({name, category_, GbkToUtf8(line.target), DecodeChannelOptions(line.options).request});
}

std::string TLinePlayer::ChannelName() const {
  // Every line of a request carries the channel's name, so the first line's name stands for all of
  // them.
  return lines_.empty() ? std::string() : GbkToUtf8(lines_.front().name);
}

TWorkingLines& TLinePlayer::Working() {
  // Read at the first play, so that the data folder is the one in force then.
  if (!working_) working_ = TWorkingLines::Load(GetWorkingLinesFileName());
  return *working_;
}

void TLinePlayer::SaveWorking() {
  // Only called after Working(), so working_ is already loaded.
  DropFailure(lcList(), "Saving the working lines",
              [this] { working_->Save(GetWorkingLinesFileName()); });
}

}  // namespace qelvu
