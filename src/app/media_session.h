// TMediaSession: the window logic's account of what plays, for the desktop's media controls:
// the channel chosen last (its names and address) and where it was chosen, so that "next" and
// "previous" find their way from it. TMain owns it, tells it each play and asks it for the
// neighbours. Window thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_tree.h"

namespace qelvu {

struct TListChannel;

// The channel playing, as the desktop shows it. UTF-8.
struct TNowPlaying {
  std::string name;
  std::string category;
  // The stream's address, or the directory channel's page.
  std::string address;
  // A playlist channel in the player page; false for a directory channel's web page.
  bool stream = false;
  // Counts the plays of this run (from 1): a play of the same channel again is a new one.
  int play = 0;
};

class TMediaSession {
 public:
  // `channel` (a node of `tree`, maybe pinned) starts playing as `now`; `favourites` names the
  // pinned category it may come from.
  void Played(const TChannelTree& tree, TreeNode channel, TNowPlaying now,
              const std::string& favourites_category);
  const std::optional<TNowPlaying>& Now() const { return now_; }

  // The channel `step` places from the one playing (1 the next, -1 the previous, 0 itself),
  // wrapping round: among `matches` (the search's, in order) when there are any; else among
  // the favourites when it was chosen there (`favourites` as the first pinned category shows
  // them); else within its category of the list. Nothing (nullptr) before the first play or
  // when the channel is no longer where it was.
  TreeNode Step(const TChannelTree& tree, const std::vector<TreeNode>& matches,
                const std::vector<TListChannel>& favourites, int step) const;

 private:
  bool IsPlaying(const TChannelTree& tree, TreeNode node) const;
  // The list's node of the channel playing, or nullptr.
  TreeNode InList(const TChannelTree& tree) const;

  std::optional<TNowPlaying> now_;
  enum class TFrom { List, Favourites, Recent } from_ = TFrom::List;
  // The node texts and the target (GBK), as the tree holds them.
  std::string category_text_;
  std::string channel_text_;
  std::string target_;
};

}  // namespace qelvu
