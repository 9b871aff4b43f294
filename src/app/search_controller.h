// `TSearchController`: the search box over the channel tree - typing filters the tree to the
// matching channels (by name, pinyin or initials), Enter and Down go through the matches in
// turn, Escape gives the tree back as it was before the search, and a refreshed list is
// filtered again with the selection kept. A text that asks for programmes (TProgrammeSearch)
// leaves the tree whole. What a match plays is the owner's. Owned by `TMain`.
// Window thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/list_view.h"
#include "app/main_view.h"
#include "channels/list_keys.h"
#include "channels/search_index.h"

namespace qelvu {

class TSearchController {
 public:
  TSearchController(TTreePort& tree, TSearchPort& box) : tree_(tree), box_(box) {}

  // The first channel (pre-order) whose name matches `text` (GBK bytes); nullptr for none.
  TreeNode First(std::string_view text) const;
  // The search's next match (the first after an edit), wrapping round; nullptr when there is
  // none. The box's text is applied first when it changed.
  TreeNode Next();
  // The user edited the box.
  void Edited() { Apply(box_.EditText()); }
  // Escape: the box emptied and the tree as it was before the search.
  void Clear();

  // A refreshed list comes in: the tree is shown whole until it is there.
  void ListChanging();
  // The refreshed list is in: before the owner shows it, and after.
  void ListChangeEnding();
  void ListChangeEnded();
  // The tree shows a list with these keys (null: none); ApplyAgain then filters it by the box.
  void SetKeys(std::shared_ptr<const TListKeys> keys);
  void ApplyAgain();

  // The tree is filtered by the search, with the keys of the list it shows.
  bool Searching() const;
  // The search's matches in order while Searching(); empty otherwise.
  std::vector<TreeNode> Matches() const;
  // Enter goes on from `node`, one of Matches().
  void GoOnFrom(TreeNode node, const std::vector<TreeNode>& matches);
  // What the user left of the tree: under a search, what it showed before it.
  TTreeState StateAsLeft() const;

 private:
  // Filters the tree by `text` (GBK bytes), or shows it as before the search.
  void Apply(const std::string& text);
  std::vector<TreeNode> NodesOf(const std::vector<int>& channels) const;

  TTreePort& tree_;
  TSearchPort& box_;
  // The search keys of the list the tree shows (null while a refreshed list comes in).
  std::shared_ptr<const TListKeys> keys_;
  TSearchFilter filter_;
  bool list_changing_ = false;
  // The box's text the tree is filtered by (GBK bytes; empty: not filtered).
  std::string text_;
  // What the tree showed before the search began; set while it is filtered.
  std::optional<TTreeState> before_search_;
  // The selection among the matches while a refreshed list comes in.
  std::optional<TNodeKey> searched_selection_;
  // Which match Enter played last (-1: none since the last edit).
  int match_ = -1;
  // Enter went through the matches when the refreshed list came in.
  bool cycling_ = false;
};

}  // namespace qelvu
