// `TPlaybackController`: what plays in the channel pane - a directory channel's page, or a
// playlist channel's stream with its lines (the line menu, `[` and `]`, the switch to the next
// line when one fails), and a programme caught up from its archive (it owns the catch-up). Each
// play is raised as `Played`; the guide's words for the caption and the check's ranking of the
// lines are queries the owner gives. Owned by `TMain`. Window thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/catchup_controller.h"
#include "app/tree_channels.h"
#include "channels/line_player.h"

namespace qelvu {

class TPlaybackController {
 public:
  TPlaybackController(TPanePort& pane, TTreeChannels& channels, TStatusLine& status);

  // Plays the channel: its page, or its lines from `line` on.
  void Play(TreeNode channel, std::optional<size_t> line = std::nullopt);
  // Shows the channel where it sits (its category expanded, the focus in the tree) and plays it.
  void SelectAndPlay(TreeNode channel);
  // Shows the channel where it sits (its category expanded, selected) and plays it; the focus
  // stays where it is.
  void ShowAndPlay(TreeNode channel);
  // Plays the tree's selected node when it is a channel.
  void PlaySelected();
  // Selects the channel that plays when its category is expanded in the list.
  void SelectPlayingWhenShown();

  // The previous (-1) or next (1) line of the channel that plays; false when there is none.
  bool StepLine(int step);
  // The channel's lines as its menu lists them ("线路 1  host", ...); empty for a channel of one
  // line. PlayLine plays the line at `line` of them.
  std::vector<std::string> LineMenu(TreeNode channel) const;
  void PlayLine(TreeNode channel, size_t line);
  // From the player: the line that plays failed with `reason`, or showed its first frame.
  void PlayerFailed(const std::string& reason);
  void PlayerStarted();

  // A programme of `channel` chosen in the programme list: the one on now plays the channel
  // live, a past one within its catch-up window from its start.
  void PlayProgramme(TreeNode channel, const TProgramme& programme);
  // `programme` of `channel` from its start at its catch-up address; false when it cannot be.
  bool PlayCatchup(TreeNode channel, const TProgramme& programme);
  // The mark the programme list shows beside `programme` of `channel`.
  std::string Mark(TreeNode channel, const TProgramme& programme) const;
  bool BackToLive() { return catchup_.BackToLive(); }
  bool CatchupNext() { return catchup_.PlayNext(); }

  // The channel the pane plays (or last played), as the watch lists keep it.
  const std::optional<TListChannel>& playing() const { return playing_; }
  const TLinePlayer& lines() const { return lines_; }

  // Queries of the owner: the caption's words for a stream starting on a node, what the caption
  // takes the node's logo from, the programme after one in the node's guide, a line's last
  // check as the line menu adds it, and the order lines are tried in (lower first).
  std::function<std::string(TreeNode)> Caption;
  std::function<void(TreeNode, TPlaylistEntry&)> Head;
  std::function<std::optional<TProgramme>(TreeNode, const TProgramme&)> ProgrammeAfter;
  std::function<std::string(const std::string& url)> DescribeLine;
  std::function<int64_t(const std::string& url)> RankLine;
  // Whether the channel may play (the lock may ask for its code first), and the number the
  // caption puts before its name ("" for none).
  std::function<bool(TreeNode)> MayPlay;
  std::function<std::string(TreeNode)> Number;
  // A channel started playing, live or caught up: `watched` as the watch lists keep it.
  std::function<void(TreeNode channel, const TListChannel& watched)> Played;

 private:
  std::vector<TListChannel> LinesOf(TreeNode channel) const;
  void Watched(TreeNode channel, const TListChannel& watched);

  TPanePort& pane_;
  TTreeChannels& channels_;
  std::optional<TListChannel> playing_;
  // The programme on now of the channel whose lines play, and what its logo is taken from, for
  // the player's caption.
  std::string play_programme_;
  TPlaylistEntry play_head_;
  std::string play_number_;
  TLinePlayer lines_;
  TCatchupController catchup_;
};

}  // namespace qelvu
