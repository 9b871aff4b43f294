/*
 * Decides how a chosen channel plays and records what plays. A node without options is a directory
 * page and is sent to the pane; any other goes to the line player with all its lines, after
 * Caption, Number and Head fill the caption state that the line player's callback adds to each
 * entry it plays. Catch-up is delegated to the owned controller, which is forgotten on every live
 * play. Each successful play ends in Watched, which sets `playing_` and raises Played.
 */
#include "app/playback_controller.h"

#include <utility>

#include "channels/gbk.h"
#include "channels/source_list.h"

namespace qelvu {

TPlaybackController::TPlaybackController(TPanePort& pane, TTreeChannels& channels,
                                         TStatusLine& status)
    : pane_(pane),
      channels_(channels),
      lines_([this](const TPlaylistEntry& entry) {
        // The fields are read at play time, so each entry shows the state set by the last Play or
        // back-to-live, e.g. "012 News" when Number gave "012".
        TPlaylistEntry shown = entry;
        shown.programme = play_programme_;
        shown.tags = play_head_.tags;
        shown.guide_icon = play_head_.guide_icon;
        if (!play_number_.empty()) shown.name = play_number_ + " " + shown.name;
        pane_.PlayStream(shown);
      }),
      catchup_(pane, status) {
  // With no RankLine every line ranks 0.
  lines_.SetRanking([this](const std::string& url) { return RankLine ? RankLine(url) : 0; });
}

std::vector<TListChannel> TPlaybackController::LinesOf(TreeNode channel) const {
  std::vector<TListChannel> lines;
  for (const TreeNode node : channels_.LinesFor(channel))
    lines.push_back(channels_.ChannelAt(node));
  return lines;
}

void TPlaybackController::Play(TreeNode channel, std::optional<size_t> line) {
  if (MayPlay && !MayPlay(channel)) return;
  TListChannel watched = channels_.ChannelAt(channel);
  // A live play always ends any catch-up in progress.
  catchup_.Forget();
  if (watched.options.empty()) {
    pane_.Navigate(TBrowserPane::wb1, channels_.AddressOf(channel));
  } else {
    std::vector<TListChannel> lines = LinesOf(channel);
    // The watch lists keep a list channel as its first line, so that each holds it once.
    if (!channel.IsPinned()) watched = lines.front();
    // These are set before lines_.Play because its callback reads them for the entry it starts.
    play_programme_ = Caption ? Caption(channel) : std::string();
    play_number_ = Number ? Number(channel) : std::string();
    if (Head) Head(channel, play_head_);
    lines_.Play(channels_.CategoryOf(channel), std::move(lines), line);
  }
  Watched(channel, watched);
}

void TPlaybackController::Watched(TreeNode channel, const TListChannel& watched) {
  // Set before Played is raised, so a handler reading playing() sees the new channel.
  playing_ = watched;
  if (Played) Played(channel, watched);
}

void TPlaybackController::ShowAndPlay(TreeNode channel) {
  // A closed category opens only once its code is typed.
  if (MayPlay && !MayPlay(channel)) return;
  TChannelTree& tree = channels_.tree();
  // The check above comes first so that a locked category is not expanded.
  tree.Expand(tree.NodeParent(channel));
  tree.Select(channel);
  Play(channel);
}

void TPlaybackController::SelectAndPlay(TreeNode channel) {
  ShowAndPlay(channel);
  channels_.tree().SetFocus();
}

void TPlaybackController::PlaySelected() {
  const TreeNode node = channels_.tree().Selected();
  // A selected node without data, or no selection, plays nothing.
  if (node != nullptr && channels_.tree().NodeData(node) != nullptr) Play(node);
}

void TPlaybackController::SelectPlayingWhenShown() {
  if (!playing_) return;
  TChannelTree& tree = channels_.tree();
  const int categories = tree.CategoryCount();
  for (int row = 0; row < categories; ++row) {
    const TreeNode category = TreeNode::Category(row);
    // Collapsed categories are skipped; the first match found is selected, and the selection stays
    // as it is when there is none.
    if (!tree.IsExpanded(category)) continue;
    const int count = tree.ChannelCount(category);
    for (int i = 0; i < count; ++i) {
      const TreeNode channel = TreeNode::Channel(row, i);
      if (!IsSameChannel(channels_.ChannelAt(channel), *playing_)) continue;
      tree.Select(channel);
      return;
    }
  }
}

bool TPlaybackController::StepLine(int step) {
  // Another line is the channel live.
  if (!lines_.Step(step)) return false;
  // Only a line actually changed ends the catch-up.
  catchup_.Forget();
  return true;
}

std::vector<std::string> TPlaybackController::LineMenu(TreeNode channel) const {
  if (!channels_.IsPlayable(channel)) return {};
  const std::string* options = channels_.tree().NodeOptions(channel);
  if (options == nullptr || options->empty()) return {};
  const std::vector<TreeNode> lines = channels_.LinesFor(channel);
  // Directory pages and channels of a single line get no menu.
  if (lines.size() < 2) return {};
  std::vector<std::string> menu;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string address = channels_.AddressOf(lines[i]);
    const std::string* line_options = channels_.tree().NodeOptions(lines[i]);
    const std::string label =
        line_options != nullptr ? DecodeChannelOptions(*line_options).label : std::string();
    // Each entry is the line's menu text with its index, address and label, followed by
    // DescribeLine's words when that query is set.
    menu.push_back(LineMenuText(i, address, label) + (DescribeLine ? DescribeLine(address) : ""));
  }
  return menu;
}

void TPlaybackController::PlayLine(TreeNode channel, size_t line) {
  if (channels_.IsPlayable(channel)) Play(channel, line);
}

void TPlaybackController::PlayerFailed(const std::string& reason) {
  // The catch-up controller sees the failure first; when it takes it, the live lines do not move
  // to the next line.
  if (catchup_.Refused(reason)) return;
  lines_.LineFailed();
}

void TPlaybackController::PlayerStarted() {
  // An archive's answer says nothing of the channel's live lines.
  if (!catchup_.Playing()) lines_.LineStarted();
}

void TPlaybackController::PlayProgramme(TreeNode channel, const TProgramme& programme) {
  switch (catchup_.ActionFor(channels_.TagsOf(channel), programme)) {
    case EProgrammeAction::kLive:
      Play(channel);
      break;
    case EProgrammeAction::kCatchup:
      PlayCatchup(channel, programme);
      break;
    case EProgrammeAction::kNone:
      break;
  }
}

std::string TPlaybackController::Mark(TreeNode channel, const TProgramme& programme) const {
  return catchup_.Mark(channels_.TagsOf(channel), programme);
}

bool TPlaybackController::PlayCatchup(TreeNode channel, const TProgramme& programme) {
  if (!channels_.IsPlayable(channel)) return false;
  // The archive is reached through the first line's address and options; a line without options
  // has no catch-up.
  const TreeNode line = channels_.LinesFor(channel).front();
  const TListChannel live = channels_.ChannelAt(line);
  if (live.options.empty()) return false;
  const TChannelOptions options = DecodeChannelOptions(live.options);
  TPlaylistEntry entry{GbkToUtf8(live.name), channels_.CategoryOf(channel),
                       channels_.AddressOf(line), options.request};
  if (Caption) entry.programme = Caption(channel);
  if (Head) Head(channel, entry);
  // Back to live the channel plays as a choice in the tree would play it, its lines and all.
  const auto play_live = [this, lines = LinesOf(channel), head = entry] {
    play_programme_ = head.programme;
    play_head_ = head;
    lines_.Play(head.category, lines);
  };
  const auto after = [this, channel](const TProgramme& played) {
    return ProgrammeAfter ? ProgrammeAfter(channel, played) : std::nullopt;
  };
  if (!catchup_.Play(entry, options.tags, programme, play_live, after)) return false;
  // The watch lists and the desktop keep the channel as it plays live.
  Watched(channel, channel.IsPinned() ? channels_.ChannelAt(channel) : live);
  return true;
}

}  // namespace qelvu
