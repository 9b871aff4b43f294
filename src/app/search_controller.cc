#include "app/search_controller.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

#include "app/programme_search.h"
#include "app/ui_text.h"
#include "channels/gbk.h"

namespace qelvu {
namespace {

// The box asks for programmes, or for nothing: the tree is not filtered.
bool ForProgrammes(const std::string& text) {
  return text.empty() || TProgrammeSearch::IsProgrammeQuery(GbkToUtf8(text));
}

}  // namespace

TreeNode TSearchController::First(std::string_view text) const {
  if (text.empty() || !keys_) return nullptr;
  const std::vector<int> matches = keys_->index()->Find(GbkToUtf8(text));
  return matches.empty() ? TreeNode() : keys_->NodeOf(matches.front());
}

TreeNode TSearchController::Next() {
  const std::string text = box_.EditText();
  if (text != text_) Apply(text);
  if (ForProgrammes(text) || list_changing_ || !keys_) return nullptr;
  const std::vector<int>& matches = filter_.Matches();
  if (matches.empty()) return nullptr;
  TChannelTree& tree = tree_.tv1();
  // A channel is one match, whichever of its lines matched: its later lines are passed over.
  TreeNode node;
  for (size_t tried = 0; tried < matches.size(); ++tried) {
    match_ = (match_ + 1) % static_cast<int>(matches.size());
    node = keys_->NodeOf(matches[static_cast<size_t>(match_)]);
    if (node && tree.FirstLine(node) == node.ChannelRow()) break;
    node = nullptr;
  }
  return node;
}

void TSearchController::Clear() {
  box_.SetEditText("");
  Apply("");
}

void TSearchController::ListChanging() {
  list_changing_ = true;
  keys_.reset();
  filter_.Reset(nullptr);
  TChannelTree& tree = tree_.tv1();
  // The tree changes under a filter only as a whole; the search is put back on the new list.
  if (tree.Filtered()) {
    searched_selection_ = KeyOf(tree, tree.Selected());
    tree.ShowAll();
  }
}

void TSearchController::ListChangeEnding() {
  // A refresh is no edit of the search: Enter goes on after the match it played last, which
  // the refresh keeps selected.
  cycling_ = match_ >= 0;
  list_changing_ = false;
}

void TSearchController::ListChangeEnded() {
  TChannelTree& tree = tree_.tv1();
  if (const std::optional<TNodeKey> selected = std::exchange(searched_selection_, std::nullopt);
      selected && tree.Filtered()) {
    tree.Select(FindNode(tree, *selected));
  }
  if (!std::exchange(cycling_, false) || !keys_ || !tree.Filtered()) return;
  const std::vector<int>& matches = filter_.Matches();
  const TreeNode played = tree.Selected();
  const auto found = std::find_if(matches.begin(), matches.end(),
                                  [&](int channel) { return keys_->NodeOf(channel) == played; });
  if (found != matches.end()) match_ = static_cast<int>(found - matches.begin());
}

void TSearchController::SetKeys(std::shared_ptr<const TListKeys> keys) {
  keys_ = std::move(keys);
  filter_.Reset(keys_ ? keys_->index() : nullptr);
}

void TSearchController::ApplyAgain() {
  const std::string text = std::exchange(text_, std::string());
  if (!text.empty()) Apply(text);
}

void TSearchController::Apply(const std::string& text) {
  text_ = text;
  match_ = -1;
  if (list_changing_) return;  // applied once the new list is in
  TChannelTree& tree = tree_.tv1();
  // A search for programmes leaves the tree whole.
  if (ForProgrammes(text)) {
    tree.ShowAll();
    if (before_search_) RestoreTreeState(tree, *before_search_);
    before_search_.reset();
    ShowHintWhenEmpty(tree_);
    return;
  }
  if (!before_search_) before_search_ = CaptureTreeState(tree);
  const std::vector<TreeNode> matches = NodesOf(filter_.Update(GbkToUtf8(text)));
  tree.ShowOnly(matches);
  if (matches.empty()) {
    tree_.SetTreeHint(Utf8(QCoreApplication::translate("TListView", kNoMatchHint)));
    return;
  }
  ShowHintWhenEmpty(tree_);
  // The view may have been scrolled far down the whole list: the matches start at the top.
  tree.ScrollToTop(matches.front().CategoryNode());
}

TTreeState TSearchController::StateAsLeft() const {
  return before_search_ ? *before_search_ : CaptureTreeState(tree_.tv1());
}

bool TSearchController::Searching() const {
  return tree_.tv1().Filtered() && keys_ && !list_changing_;
}

std::vector<TreeNode> TSearchController::Matches() const {
  return Searching() ? NodesOf(filter_.Matches()) : std::vector<TreeNode>();
}

void TSearchController::GoOnFrom(TreeNode node, const std::vector<TreeNode>& matches) {
  match_ = static_cast<int>(std::find(matches.begin(), matches.end(), node) - matches.begin());
}

std::vector<TreeNode> TSearchController::NodesOf(const std::vector<int>& channels) const {
  std::vector<TreeNode> nodes;
  if (!keys_) return nodes;
  nodes.reserve(channels.size());
  for (const int channel : channels) {
    if (const TreeNode node = keys_->NodeOf(channel)) nodes.push_back(node);
  }
  return nodes;
}

}  // namespace qelvu
