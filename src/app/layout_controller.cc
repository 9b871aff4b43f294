/*
 * Keeps the user's channel layout and the whole list, and turns each list that reaches the tree
 * into its arranged form. Every arrangement raises generation_. Basis records that generation when
 * a refresh starts, and Arrived compares against it to decide whether the worker's arrangement
 * still holds or must be rebuilt against the tree. ListChanging and ListChanged bracket each
 * apply: an edit that comes in between only sets pending_, and ListChanged rearranges once
 * afterwards. whole_ stays null while the layout is empty, so Whole falls back to the arriving
 * result's list or the tree's.
 */
#include "app/layout_controller.h"

#include <utility>

#include "app/ui_text.h"
#include "channels/dropped_failure.h"

namespace qelvu {

void TLayoutController::Load() {
  // layout_ is assigned only when TChannelLayout::Load returns, so a throw leaves the layout as it
  // was.
  DropFailure(lcList(), "Reading the channel layout",
              [this] { layout_ = TChannelLayout::Load(TChannelLayout::FileName()); });
}

TChannelList TLayoutController::Arrange(TChannelList whole) {
  // Raised even when the layout is empty, so a refresh started earlier no longer matches in
  // Arrived.
  ++generation_;
  if (layout_.Empty()) {
    whole_ = nullptr;
    return whole;
  }
  // The whole list is moved into shared storage, and the tree gets the arranged copy that Apply
  // makes from it.
  auto kept = std::make_shared<const TChannelList>(std::move(whole));
  whole_ = kept;
  return layout_.Apply(*kept);
}

void TLayoutController::Scraped() {
  ++generation_;
  whole_ = nullptr;
  // With whole_ cleared, Whole reads the scraped list from the tree, where it sits unarranged.
  if (!layout_.Empty()) Rearrange(Whole());
}

std::pair<TChannelLayout, std::shared_ptr<const TChannelList>> TLayoutController::Basis() {
  refresh_generation_ = generation_;
  return {layout_, whole_};
}

std::shared_ptr<const TRefreshResult> TLayoutController::Arrived(
    std::shared_ptr<const TRefreshResult> result) {
  // An unchanged result carries no list to keep, so it passes through and the generation stays.
  if (!result->changed) return result;
  // Equal generations mean nothing was arranged since Basis, so the worker's list, whole and
  // difference stand as they are.
  if (generation_ == refresh_generation_) {
    whole_ = result->whole;
    ++generation_;
    arriving_ = result;
    return result;
  }
  // The tree was arranged anew while the sources were read: the worker's arrangement and its
  // difference to the tree no longer hold.
  auto fresh = std::make_shared<TRefreshResult>(*result);
  // A result without a whole list has its list treated as the whole one.
  const TChannelList& whole = result->whole ? *result->whole : result->list;
  fresh->whole = layout_.Empty() ? nullptr : std::make_shared<const TChannelList>(whole);
  fresh->list = layout_.Apply(whole);
  // The difference is taken against the tree as it is now, not as it was when the refresh began.
  fresh->change = DiffLists(ListFromTree(tree_.tv1()), fresh->list);
  fresh->keys = TListKeys::Build(fresh->list);
  whole_ = fresh->whole;
  ++generation_;
  arriving_ = fresh;
  return fresh;
}

void TLayoutController::ListChanged() {
  // Cleared before the pending rearrange, because Rearrange would otherwise only set pending_
  // again.
  applying_ = false;
  arriving_ = nullptr;
  if (!pending_) return;
  pending_ = false;
  Rearrange(Whole());
}

std::shared_ptr<const TChannelList> TLayoutController::Whole() const {
  if (whole_) return whole_;
  // Half-way through an apply the tree holds neither list.
  return std::make_shared<const TChannelList>(arriving_ ? arriving_->list
                                                        : ListFromTree(tree_.tv1()));
}

std::pair<std::string, std::string> TLayoutController::NamesOf(TreeNode node) const {
  const TChannelTree& tree = tree_.tv1();
  return {tree.NodeText(node.CategoryNode()), node.IsChannel() ? tree.NodeText(node) : ""};
}

void TLayoutController::Hide(TreeNode node) {
  if (!node || node.IsPinned()) return;
  const auto [category, channel] = NamesOf(node);
  const std::shared_ptr<const TChannelList> whole = Whole();
  layout_.Hide(*whole, category, channel);
  Changed(whole);
}

void TLayoutController::Move(TreeNode node, int step) {
  if (!node || node.IsPinned()) return;
  const auto [category, channel] = NamesOf(node);
  const std::shared_ptr<const TChannelList> whole = Whole();
  if (!layout_.Move(*whole, category, channel, step)) return;
  // The tree keeps its selection by names: the moved node stays selected where it went.
  Changed(whole);
}

void TLayoutController::MoveTo(TreeNode node, TreeNode place) {
  // For example, dragging a channel onto a category is neither case, so the drop is ignored.
  const bool categories = !node.IsChannel() && !place.IsChannel();
  const bool siblings =
      node.IsChannel() && place.IsChannel() && node.CategoryNode() == place.CategoryNode();
  if (!node || !place || node.IsPinned() || place.IsPinned() || node == place ||
      !(categories || siblings)) {
    return;
  }
  const auto [category, channel] = NamesOf(node);
  const std::string target = tree_.tv1().NodeText(place);
  const std::shared_ptr<const TChannelList> whole = Whole();
  if (!layout_.MoveTo(*whole, category, channel, target)) return;
  Changed(whole);
}

void TLayoutController::Manage() {
  const std::shared_ptr<const TChannelList> whole = Whole();
  // The dialog edits an outline built from the whole list, hidden entries included; cancelling
  // changes nothing.
  const std::optional<TLayoutOutline> edited = dialogs_.ArrangeChannels(layout_.Outline(*whole));
  if (!edited) return;
  layout_.Take(*whole, *edited);
  Changed(whole);
}

void TLayoutController::Changed(std::shared_ptr<const TChannelList> whole) {
  DropFailure(lcList(), "Saving the channel layout", [this] {
    try {
      layout_.Save(TChannelLayout::FileName());
    } catch (const std::exception& failure) {
      // The user sees the failure on the status line before the exception goes on to DropFailure.
      status_.Outcome(Utf8(tr("无法保存频道布局：%1").arg(Qt8(failure.what()))));
      throw;
    }
  });
  Rearrange(std::move(whole));
}

void TLayoutController::Rearrange(std::shared_ptr<const TChannelList> whole) {
  // The tree is in the middle of a change, so the edit waits for ListChanged.
  if (applying_) {
    pending_ = true;
    return;
  }
  // Raising the generation makes a refresh in flight rebuild its result in Arrived.
  ++generation_;
  whole_ = layout_.Empty() ? nullptr : whole;
  auto result = std::make_shared<TRefreshResult>();
  result->changed = true;
  result->list = layout_.Apply(*whole);
  result->whole = whole_;
  result->change = DiffLists(ListFromTree(tree_.tv1()), result->list);
  result->keys = TListKeys::Build(result->list);
  if (Show) Show(std::move(result));
}

}  // namespace qelvu
