// `TLayoutController`: how the user arranged the channel list - categories and channels hidden
// and moved from the tree's menus or in "管理频道…" - kept in layout.txt and applied wherever a
// list reaches the tree: the cache at the start, the directory's scrape, each refresh (whose
// worker arranges the list), and every edit at once. The tree shows the arranged list, so the
// search, next and previous never meet a hidden channel; the list whole, hidden channels
// included, is kept here while the layout changes anything, for the refreshes and the cache.
// Owned by `TMain`. Window thread only.
#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_view.h"
#include "app/status_line.h"
#include "channels/channel_layout.h"
#include "channels/refresh_worker.h"

namespace qelvu {

class TLayoutController {
  Q_DECLARE_TR_FUNCTIONS(TLayoutController)

 public:
  TLayoutController(TTreePort& tree, TLayoutPort& dialogs, TStatusLine& status)
      : tree_(tree), dialogs_(dialogs), status_(status) {}

  // Reads layout.txt; a file that cannot be read leaves the list as its sources give it.
  void Load();
  const TChannelLayout& layout() const { return layout_; }

  // The cache's list as it goes into the tree: kept whole, given back arranged.
  TChannelList Arrange(TChannelList whole);
  // The directory's scrape filled the tree with its list whole: it is arranged now.
  void Scraped();
  // What a refresh starts from (see TRefreshJob::layout and ::whole).
  std::pair<TChannelLayout, std::shared_ptr<const TChannelList>> Basis();
  // A refresh's result, before its list goes into the tree: the list whole is kept, and when the
  // layout changed since the refresh started, the result comes back arranged anew.
  std::shared_ptr<const TRefreshResult> Arrived(std::shared_ptr<const TRefreshResult> result);
  // Around every change of the tree's list: an edit made meanwhile is shown once it is over.
  void ListChanging() { applying_ = true; }
  void ListChanged();

  // "隐藏" on a category or a channel of the list; "上移" (-1) and "下移" (1). Pinned nodes and
  // none are ignored.
  void Hide(TreeNode node);
  void Move(TreeNode node, int step);
  // A node dragged in the tree and dropped on `place`: a category onto another category, a
  // channel onto another channel of its category; it takes that place. Anything else, pinned
  // nodes included, is ignored.
  void MoveTo(TreeNode node, TreeNode place);
  // "管理频道…".
  void Manage();

  // Shows `result` in the tree at once (TListApply::ApplyNow through the view); set by the owner.
  std::function<void(std::shared_ptr<const TRefreshResult>)> Show;

 private:
  // The list whole: what is kept, or the tree's while the layout changes nothing.
  std::shared_ptr<const TChannelList> Whole() const;
  // The layout changed: it is saved and the tree shows the list it gives.
  void Changed(std::shared_ptr<const TChannelList> whole);
  void Rearrange(std::shared_ptr<const TChannelList> whole);
  // The category's and the channel's names (GB18030) of a node of the list.
  std::pair<std::string, std::string> NamesOf(TreeNode node) const;

  TTreePort& tree_;
  TLayoutPort& dialogs_;
  TStatusLine& status_;
  TChannelLayout layout_;
  // Null while the tree shows the list whole.
  std::shared_ptr<const TChannelList> whole_;
  // Counts the tree's arrangements, so that a refresh knows whether its own is still the one.
  uint64_t generation_ = 0;
  uint64_t refresh_generation_ = 0;
  // The refresh going into the tree, until it is there.
  std::shared_ptr<const TRefreshResult> arriving_;
  bool applying_ = false;
  bool pending_ = false;
};

}  // namespace qelvu
