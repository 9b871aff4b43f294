// The lines of the channel that plays, and which of them plays: the channel menu's lines, the
// `[` and `]` keys, and the caption that names the line ("线路 2/3").
//
// `TMain` owns it and hands it each playlist channel it plays, with its lines as the list has
// them (see channel_lines.h). Window thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/main_view.h"
#include "channels/source_list.h"

namespace qelvu {

// "线路 2/3": the second of three lines (`line` counts from 0).
std::string LineCaption(size_t line, size_t count);
// A line as the channel menu lists it: "线路 1  host" (`line` counts from 0).
std::string LineMenuText(size_t line, const std::string& url);

class TLinePlayer {
 public:
  explicit TLinePlayer(TMainView& view) : view_(view) {}

  // Plays line `line` of `lines`, one channel's lines in list order (playlist channels, GB18030
  // as the tree holds them) of `category` (UTF-8).
  void Play(std::string category, std::vector<TListChannel> lines, size_t line);
  // Moves to the line before (-1) or after (+1) the one playing, round the channel's lines;
  // false when no channel of several lines plays.
  bool Step(int delta);

  size_t Count() const { return lines_.size(); }
  // The line playing, counted from 0.
  size_t Current() const { return current_; }

 private:
  void PlayCurrent();

  TMainView& view_;
  std::string category_;
  std::vector<TListChannel> lines_;
  size_t current_ = 0;
};

}  // namespace qelvu
