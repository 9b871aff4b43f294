// Playing a channel of several lines: which line plays, `[` and `]` to the neighbours, the next
// line at once when one fails, and the line that worked last, tried first next time.
//
// A play request tries each of the channel's lines at most once: from a line chosen round the
// others in list order; otherwise the line that worked last first, then the others as the
// ranking puts them (the channel check's: lines that worked, fastest first, then unchecked
// ones, then failed ones; list order among equals). A later request starts over. The caption that
// goes with each line names it ("线路 2/3") or the switch ("线路 1 无法播放，切换到线路 2/3…"). The
// lines that worked are kept per channel (category and name) with their time in
// $XDG_DATA_HOME/qelvu/lines.txt; one that fails is forgotten. No Qt but the log a failed save goes
// to; one thread (the window's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/source_list.h"

namespace qelvu {

// "线路 2/3": the second of three lines (`line` counts from 0).
std::string LineCaption(size_t line, size_t count);
// A line as the channel menu lists it: "线路 1  host", or "线路 1  电信" for a line the list
// names `label` (`line` counts from 0).
std::string LineMenuText(size_t line, const std::string& url, std::string_view label = {});

// The line of each channel that worked last: "category TAB name TAB address TAB time" lines.
class TWorkingLines {
 public:
  struct TLine {
    std::string url;
    // Seconds since the epoch.
    int64_t at = 0;
  };

  const TLine* Find(const std::string& category, const std::string& name) const;
  void Put(const std::string& category, const std::string& name, TLine line);
  void Forget(const std::string& category, const std::string& name);

  std::string Compose() const;
  // Lines that do not read as one are skipped; never fails.
  static TWorkingLines Parse(std::string_view text);
  // A missing or unreadable file gives none; never throws.
  static TWorkingLines Load(const std::string& path);
  void Save(const std::string& path) const;

 private:
  std::map<std::pair<std::string, std::string>, TLine> lines_;
};

// The file of the working lines, in "qelvu" under $XDG_DATA_HOME.
std::string GetWorkingLinesFileName();

// A ranking's answer for a line that is not to be tried: the channel plays its other lines (all
// of them, when every line is left out).
inline constexpr int64_t kLineLeftOut = std::numeric_limits<int64_t>::max();

class TLinePlayer {
 public:
  // Plays one line's stream; `entry.name` is the caption the player shows.
  using TPlay = std::function<void(const TPlaylistEntry& entry)>;

  // Orders lines by their UTF-8 address, lower first (kLineLeftOut: not at all).
  using TRanking = std::function<int64_t(const std::string& url)>;

  explicit TLinePlayer(TPlay play) : play_(std::move(play)) {}

  void SetRanking(TRanking ranking) { ranking_ = std::move(ranking); }

  // A play request for `lines`, one channel's in list order (GB18030 as the tree holds them), of
  // `category` (UTF-8): from `line`, or without one from the line that worked last.
  void Play(std::string category, std::vector<TListChannel> lines,
            std::optional<size_t> line = std::nullopt);
  // A new request at the line before (-1) or after (+1) the one playing, round the channel's
  // lines; false when no channel of several lines plays.
  bool Step(int delta);
  // The line playing failed, before its first frame or after it (a stall the player could not
  // recover from): the next one not tried in this request plays at once; false when every line
  // was tried (the player's failure stands).
  bool LineFailed();
  // The line playing shows its first frame: the channel's working line from now on.
  void LineStarted();

  size_t Count() const { return lines_.size(); }
  // The line playing, counted from 0 in list order.
  size_t Current() const { return current_; }

 private:
  void PlayCurrent(const std::string& caption);
  std::string ChannelName() const;
  TWorkingLines& Working();
  void SaveWorking();

  TPlay play_;
  TRanking ranking_;
  std::string category_;
  std::vector<TListChannel> lines_;
  size_t current_ = 0;
  // The lines in the order this request tries them, and how many it has tried.
  std::vector<size_t> order_;
  size_t tried_ = 0;
  bool started_ = false;
  std::optional<TWorkingLines> working_;
};

}  // namespace qelvu
