// `TNumberEntry`: channel numbers in the window, as on a television. It numbers the tree's
// channels each time a list is shown (TChannelNumbers, kept in
// $XDG_DATA_HOME/qelvu/channel_numbers.txt), gives the tree's rows and the player's caption
// their numbers when the user has them shown (a setting, off at first), and takes the digits
// typed: they show over the channel pane's corner, and the channel of that number plays 1.5 s
// after the last one, or at once on Enter; Escape forgets them. It also finds the next and
// previous numbers for Page Up and Page Down.
//
// Owned by `TMain`, which forwards the keys and the timer and sets `Play`. Window thread only.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_view.h"
#include "app/tree_channels.h"
#include "channels/channel_numbers.h"
#include "channels/channel_sources.h"
#include "channels/watch_lists.h"

namespace qelvu {

class TNumberEntry {
  Q_DECLARE_TR_FUNCTIONS(TNumberEntry)

 public:
  // After the last digit, the channel plays.
  static constexpr int kEntryMs = 1500;
  // The number and name of the channel a number started stay this long.
  static constexpr int kShownMs = 2500;
  // Digits beyond these are not taken.
  static constexpr size_t kMaxDigits = 6;

  TNumberEntry(TNumberPort& port, TTreeChannels& channels,
               std::string file = GetDataFileName("channel_numbers.txt"),
               std::string settings_file = GetSettingsFileName());

  // Reads the setting.
  void Load();
  // The tree shows a new list: its channels are numbered and the numbers kept.
  void ListShown();

  // The number of a channel of the list, or of the list's channel a pinned one keeps; 0 for
  // none.
  int NumberOf(TreeNode node) const;
  // "001" for a channel while numbers are shown, else "".
  std::string Label(TreeNode node) const;
  bool shown() const { return shown_; }
  // Kept in the settings file; the tree's rows are drawn again.
  void SetShown(bool shown);

  // A digit typed: true when taken.
  bool Digit(int digit);
  // Digits are being typed.
  bool Typing() const { return !typed_.empty(); }
  // Enter plays the number typed, Escape forgets it; false when nothing was typed.
  bool Enter();
  bool Escape();
  // The port's timer ran out.
  void Timer();
  // The channel `step` numbers from `from` (1 the next number, -1 the previous), round from the
  // last to the first; the first (or last) number when `from` has none; nullptr for no numbers.
  TreeNode Step(TreeNode from, int step) const;
  // Shows the number and name of `channel`, which a number or a step started.
  void Announce(TreeNode channel);
  // Page Up (-1) and Page Down (1): plays the previous or next number from the channel playing.
  void StepPlaying(int step);

  // Plays a channel of the tree's list.
  std::function<void(TreeNode channel)> Play;
  // A query of the owner: the channel playing (nullptr for none).
  std::function<TreeNode()> Playing;
  // Says that no channel has the number typed.
  std::function<void(const std::string& text)> Note;

 private:
  void Commit();
  // The entry of `number` in channels_by_number_, or its end.
  std::vector<std::pair<int, TreeNode>>::const_iterator ChannelOfNumber(int number) const;

  TNumberPort& port_;
  TTreeChannels& channels_;
  const std::string file_;
  const std::string settings_file_;
  TChannelNumbers kept_;
  bool loaded_ = false;
  bool shown_ = false;
  // By the list's category row and channel row (0: none, as for the lines after a channel's
  // first), and the channel of each number.
  std::vector<std::vector<int>> numbers_;
  // By number.
  std::vector<std::pair<int, TreeNode>> channels_by_number_;
  std::string typed_;
};

}  // namespace qelvu
