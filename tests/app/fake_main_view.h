// An in-memory main window for the window logic's tests: a two-level tree and a record of what
// the logic asked of the view.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_services.h"
#include "app/main_view.h"
#include "channels/channel_lines.h"
#include "channels/source_list.h"

namespace qelvu::test {

// Keeps the ordinary categories and the pinned ones in two vectors. Nodes are addressed through
// TreeNode by category row and channel row. An optional list of shown channels stands for the
// tree's filter.
class FakeChannelTree : public TChannelTree {
 public:
  // suffix is what NodeData hands back for a channel; options are the playlist channel's options,
  // empty for others.
  struct Channel {
    std::string text;
    std::string suffix;
    std::string options;
  };
  // expanded starts false and is changed only by Expand, ShowOnly, ShowAll and SetPinned.
  struct Category {
    std::string text;
    std::vector<Channel> channels;
    bool expanded = false;
  };

  // Counts only the ordinary categories and their channels; pinned categories never appear in the
  // pre-order walk.
  int NodeCount() const override { return static_cast<int>(PreOrder().size()); }
  // at() throws on an index outside the pre-order, so a test walking past the end fails loudly.
  TreeNode NodeAt(int index) const override { return PreOrder().at(index); }
  std::string NodeText(TreeNode node) const override {
    return node.IsChannel() ? ChannelOf(node).text : CategoryOf(node).text;
  }
  // Categories carry no data, so callers get a null pointer for them.
  const std::string* NodeData(TreeNode node) const override {
    return node.IsChannel() ? &ChannelOf(node).suffix : nullptr;
  }
  const std::string* NodeOptions(TreeNode node) const override {
    return node.IsChannel() ? &ChannelOf(node).options : nullptr;
  }
  // A category has no parent and gets a null node; a channel's parent is its category, pinned or
  // not.
  TreeNode NodeParent(TreeNode node) const override {
    return node.IsChannel() ? node.CategoryNode() : nullptr;
  }
  // A pinned channel is its own first line. For others, every channel from row 0 through this one
  // goes to a fresh TLineGrouper in order, and the value Add returns for this row is the answer.
  // Rows after it cannot change the result.
  int FirstLine(TreeNode channel) const override {
    if (channel.IsPinned()) return channel.ChannelRow();
    const std::vector<Channel>& channels = CategoryOf(channel).channels;
    TLineGrouper grouper;
    int first = channel.ChannelRow();
    for (int row = 0; row <= channel.ChannelRow(); ++row) {
      const Channel& line = channels[static_cast<size_t>(row)];
      first = grouper.Add(line.text, line.options, row);
    }
    return first;
  }
  // Appends at the end through InsertCategory, so it also ends any filter and marks the pre-order
  // stale.
  TreeNode AddCategory(std::string_view text) override { return InsertCategory(RootCount(), text); }
  // Appends after the category's last channel through InsertChannels, so inserted_channels counts
  // it too.
  TreeNode AddChannel(TreeNode category, std::string_view text, std::string_view suffix,
                      std::string_view options = {}) override {
    const TListChannel channel{std::string(text), std::string(suffix), std::string(options)};
    const int row = ChannelCount(category);
    InsertChannels(category, row, &channel, 1);
    return TreeNode::Channel(category.CategoryRow(), row);
  }
  // Drops the filter first, then only the ordinary categories; the pinned ones stay. A pinned
  // selection survives, any other is cleared, since its row no longer exists.
  void Clear() override {
    ShowAll();
    categories_.clear();
    dirty_ = true;
    if (!selected_.IsPinned()) selected_ = nullptr;
    ++clears;
  }
  int CategoryCount() const override { return RootCount(); }
  int ChannelCount(TreeNode category) const override {
    return static_cast<int>(CategoryOf(category).channels.size());
  }
  // row may range from 0 to the category count; the new category starts collapsed and empty.
  TreeNode InsertCategory(int row, std::string_view text) override {
    Changing();
    categories_.insert(categories_.begin() + row, Category{std::string(text), {}});
    return TreeNode::Category(row);
  }
  void RemoveCategory(int row) override {
    Changing();
    categories_.erase(categories_.begin() + row);
  }
  // Inserts the count channels in their given order starting at row, so the first lands at row and
  // the rest follow it.
  void InsertChannels(TreeNode category, int row, const TListChannel* channels,
                      size_t count) override {
    Changing();
    std::vector<Channel>& own = CategoryOf(category).channels;
    for (size_t i = 0; i < count; ++i) {
      own.insert(own.begin() + row + static_cast<int>(i),
                 Channel{channels[i].name, channels[i].target, channels[i].options});
    }
    inserted_channels += static_cast<int>(count);
  }
  // Removes count channels starting at row; the range must lie within the category.
  void RemoveChannels(TreeNode category, int row, int count) override {
    Changing();
    std::vector<Channel>& own = CategoryOf(category).channels;
    own.erase(own.begin() + row, own.begin() + row + count);
    removed_channels += count;
  }
  // Only the nesting depth is tracked, so tests can check that every BeginUpdate was matched by an
  // EndUpdate.
  void BeginUpdate() override { ++update_depth; }
  void EndUpdate() override { --update_depth; }
  // A node hidden by the filter is ignored; for a channel node its category is the one expanded.
  void Expand(TreeNode node) override {
    if (Shown(node)) CategoryOf(node).expanded = true;
  }
  bool IsExpanded(TreeNode category) const override {
    return Shown(category) && CategoryOf(category).expanded;
  }
  // Selecting a hidden or null node clears the selection instead of keeping the old one.
  void Select(TreeNode node) override { selected_ = Shown(node) ? node : nullptr; }
  TreeNode Selected() const override { return selected_; }
  void SetFocus() override { focused = true; }
  TreeNode TopNode() const override { return top_; }
  // The top node changes only for a shown node; otherwise the previous one stays.
  void ScrollToTop(TreeNode node) override {
    if (Shown(node)) top_ = node;
  }
  // Filtering collapses every ordinary category, then expands each category holding a listed
  // channel. Selection and top node are reset, so the caller must choose them again.
  void ShowOnly(const std::vector<TreeNode>& channels) override {
    shown_ = channels;
    selected_ = top_ = nullptr;
    for (Category& category : categories_) category.expanded = false;
    for (TreeNode node : channels) CategoryOf(node).expanded = true;
  }
  // Without a filter nothing changes, so calling it twice keeps the selection. Ending a filter
  // resets selection and top node and collapses all ordinary categories.
  void ShowAll() override {
    if (!shown_) return;
    shown_.reset();
    selected_ = top_ = nullptr;
    for (Category& category : categories_) category.expanded = false;
  }
  bool Filtered() const override { return shown_.has_value(); }

  // What a filtered tree shows, as Dump does; the whole tree when not filtered.
  std::vector<std::string> DumpShown() const {
    if (!shown_) return Dump();
    std::vector<std::string> lines;
    // A header is written whenever the category row changes between consecutive listed channels.
    // Channels listed out of category order repeat a header, and channel lines carry only names,
    // unlike Dump.
    int category = -1;
    for (TreeNode node : *shown_) {
      if (node.CategoryRow() != category) {
        category = node.CategoryRow();
        lines.push_back("[" + categories_.at(category).text + "]");
      }
      lines.push_back(NodeText(node));
    }
    return lines;
  }
  // Replaces the whole pinned list. Each new category takes the expansion of an earlier pinned
  // category of the same name, and with duplicate names the last match wins. New names start
  // collapsed.
  void SetPinned(const std::vector<TListCategory>& categories) override {
    std::vector<Category> pinned;
    for (const TListCategory& category : categories) {
      Category& shown = pinned.emplace_back(Category{category.name, {}});
      for (const TListChannel& channel : category.channels) {
        shown.channels.push_back({channel.name, channel.target, channel.options});
      }
      for (const Category& before : pinned_) {
        if (before.text == category.name) shown.expanded = before.expanded;
      }
    }
    pinned_ = std::move(pinned);
    // Pinned rows may now point elsewhere, so a pinned selection is dropped; an ordinary one is
    // kept.
    if (selected_.IsPinned()) selected_ = nullptr;
  }
  int PinnedCount() const override { return static_cast<int>(pinned_.size()); }

  // The tree as "name=suffix" lines in pre-order (" options" after a playlist channel's),
  // categories as "[name]".
  std::vector<std::string> Dump() const {
    std::vector<std::string> lines;
    for (const Category& category : categories_) {
      lines.push_back("[" + category.text + "]");
      for (const Channel& channel : category.channels) {
        // The space and options follow only when options are not empty, e.g. "频道=1" or "频道=1
        // ua=x".
        lines.push_back(channel.text + "=" + channel.suffix +
                        (channel.options.empty() ? "" : " " + channel.options));
      }
    }
    return lines;
  }
  // The pinned categories as Dump writes the list.
  std::vector<std::string> DumpPinned() const {
    // Unlike Dump, options are left out even when a pinned channel has them.
    std::vector<std::string> lines;
    for (const Category& category : pinned_) {
      lines.push_back("[" + category.text + "]");
      for (const Channel& channel : category.channels) {
        lines.push_back(channel.text + "=" + channel.suffix);
      }
    }
    return lines;
  }
  // Both throw std::out_of_range for a row that does not exist.
  const Category& Pinned(int i) const { return pinned_.at(i); }
  const Category& Root(int i) const { return categories_.at(i); }
  int RootCount() const { return static_cast<int>(categories_.size()); }

  int update_depth = 0;
  int clears = 0;
  int inserted_channels = 0;
  int removed_channels = 0;
  bool focused = false;

 private:
  // Works for channel nodes too, giving the category that holds them; the node's pinned flag picks
  // which vector is indexed.
  Category& CategoryOf(TreeNode node) {
    return (node.IsPinned() ? pinned_ : categories_).at(node.CategoryRow());
  }
  const Category& CategoryOf(TreeNode node) const {
    return (node.IsPinned() ? pinned_ : categories_).at(node.CategoryRow());
  }
  // A structural change shows every node again and moves the places after it.
  void Changing() {
    ShowAll();
    dirty_ = true;
  }
  // A filter hides the pinned categories, keeping their expansion for when it ends.
  bool Shown(TreeNode node) const {
    // A null node is never shown, and without a filter every other node is. With one, pinned nodes
    // are hidden, a channel is shown only if listed, and a category only if a listed channel is in
    // it.
    if (!node || !shown_) return static_cast<bool>(node);
    if (node.IsPinned()) return false;
    const TreeNode category = node.CategoryNode();
    return std::any_of(shown_->begin(), shown_->end(), [&](TreeNode channel) {
      return node.IsChannel() ? channel == node : channel.CategoryNode() == category;
    });
  }
  const Channel& ChannelOf(TreeNode node) const {
    return CategoryOf(node).channels.at(node.ChannelRow());
  }
  // Rebuilt only after a change, so that walking by index stays linear.
  const std::vector<TreeNode>& PreOrder() const {
    // Built lazily from const accessors, hence the mutable cache; dirty_ starts false because an
    // empty tree's empty cache is already right.
    if (dirty_) {
      pre_order_.clear();
      for (int c = 0; c < RootCount(); ++c) {
        pre_order_.push_back(TreeNode::Category(c));
        for (size_t i = 0; i < categories_[c].channels.size(); ++i) {
          pre_order_.push_back(TreeNode::Channel(c, static_cast<int>(i)));
        }
      }
      dirty_ = false;
    }
    return pre_order_;
  }
  mutable std::vector<TreeNode> pre_order_;
  mutable bool dirty_ = false;

  std::vector<Category> categories_;
  std::vector<Category> pinned_;
  TreeNode selected_ = nullptr;
  TreeNode top_ = nullptr;
  std::optional<std::vector<TreeNode>> shown_;
};

// Stands in for the main window. Each request is recorded in a public field, and each dialog
// answers from a field the test sets beforehand.
class FakeMainView : public TMainView {
 public:
  TChannelTree& tv1() override { return tree; }
  std::string EditText() const override { return edit_text; }
  // Moving focus to the edit box takes it from the tree, so focused reflects where the keys go.
  void FocusEdit() override {
    focus = "edt1";
    tree.focused = false;
  }
  void SetEditText(const std::string& text) override { edit_text = text; }
  void ListChanging() override {
    if (on_list_changing) on_list_changing();
  }
  // Counts every notice even when no handler is set, then forwards the keys to the handler if
  // there is one.
  void ListChanged(std::shared_ptr<const TListKeys> keys) override {
    ++lists_changed;
    if (on_list_changed) on_list_changed(std::move(keys));
  }
  void SourcesRead(const std::vector<TSourceOutcome>& outcomes) override {
    if (on_sources_read) on_sources_read(outcomes);
  }
  // Each navigation is prefixed with its pane's name; PlayStream adds its own "stream" lines to
  // the same list, so the order of both is kept.
  void Navigate(TBrowserPane pane, const std::string& url) override {
    navigations.push_back((pane == TBrowserPane::wb1 ? "wb1 " : "wb2 ") + url);
  }
  int ChannelPaneWidth() const override { return channel_pane_width; }
  void ShowStatusPanel() override { status_panel_visible = true; }
  void HideStatusPanel() override { status_panel_visible = false; }
  void SetStatusPanelCaption(const std::string& caption) override {
    status_panel_captions.push_back(caption);
  }
  void RepaintStatusPanel() override { ++status_panel_repaints; }
  int BannerWidth() const override { return banner_width; }
  void SetBannerWidth(int width) override { banner_width = width; }
  void RepaintBanner() override { ++banner_repaints; }
  void SetStatusPaneCaption(const std::string& caption) override { status_pane = caption; }
  void SetWindowCaption(const std::string& caption) override { window_caption = caption; }
  void ShowUrlLabel() override { url_label_visible = true; }
  void EnableTimer(TTimerId timer) override { timers[timer] = true; }
  void DisableTimer(TTimerId timer) override { timers[timer] = false; }
  void ProcessPendingMessages() override { ++pending_processed; }
  void SendGetTvList() override { ++get_tv_list_sent; }
  // Records the entry whole, plus one line with the category, name, URL, user agent and referer.
  // The programme is added only when set.
  void PlayStream(const TPlaylistEntry& channel) override {
    streams.push_back(channel);
    navigations.push_back("stream " + channel.category + "/" + channel.name + " " + channel.url +
                          " ua=" + channel.options.user_agent +
                          " referer=" + channel.options.referer +
                          (channel.programme.empty() ? "" : " programme=" + channel.programme));
  }
  void SetTreeHint(const std::string& hint) override { tree_hint = hint; }
  // Keeps the results and the hide flag exactly as the last call gave them.
  void ShowCheckResults(std::shared_ptr<const TCheckResults> results, bool hide) override {
    check_results = std::move(results);
    hide_failed = hide;
  }
  void CopyToClipboard(const std::string& text) override { clipboard = text; }
  std::optional<std::string> AskPlaylistFile() override { return Answer("file"); }
  std::optional<std::string> AskPlaylistUrl() override { return Answer("url"); }
  // The answer is handed out once; a second ask gets nothing, as if cancelled.
  std::optional<TProviderAccount> AskAccount() override {
    return std::exchange(account_answer, std::nullopt);
  }
  // Records the dialog and what it showed. With neither a user action nor a checked source set, it
  // acts as cancelled. Otherwise it returns the sources, changed by edit_sources if set, with
  // check_source alongside.
  std::optional<TSourcesEdit> EditSources(const TSources& sources, const std::string& directory_url,
                                          const std::vector<std::string>& notes,
                                          const std::vector<std::string>& failures) override {
    dialogs.push_back("sources " + directory_url);
    source_notes = notes;
    guide_failures = failures;
    if (!edit_sources && !check_source) return std::nullopt;
    TSourcesEdit edited{sources, check_source};
    if (edit_sources) edit_sources(edited.sources);
    return edited;
  }
  std::optional<TGuidePick> AskGuideChannel(const std::string& channel,
                                            const std::vector<TGuideChannel>& channels,
                                            const TGuidePick& current) override {
    dialogs.push_back("guide channel " + channel);
    guide_channels = channels;
    current_guide_pick = current;
    // The pick is consumed by this ask, so a later one is cancelled unless the test sets it again.
    return std::exchange(guide_pick, std::nullopt);
  }

  void ShowNumberEntry(const std::string& text) override { number_shown = text; }
  void StartNumberTimer(int milliseconds) override { number_timer = milliseconds; }
  // Each PIN dialog takes the next answer from the front of pins; an empty queue means cancelled.
  std::optional<std::string> AskPin(const std::string& prompt) override {
    dialogs.push_back("pin " + prompt);
    if (pins.empty()) return std::nullopt;
    std::string pin = pins.front();
    pins.erase(pins.begin());
    return pin;
  }
  void LocksChanged() override { ++locks_changed; }
  void SetTimeshiftMinutes(int minutes) override { timeshift_minutes = minutes; }
  std::optional<TSettings> EditSettings(const TSettings& current) override {
    dialogs.push_back("settings");
    shown_settings = current;
    // The settings answer, like the other dialogs', is used once and then reset to cancelled.
    return std::exchange(settings_edit, std::nullopt);
  }
  // Cancels unless the test set arrange_channels, which edits a copy of the outline that is then
  // returned.
  std::optional<TLayoutOutline> ArrangeChannels(const TLayoutOutline& outline) override {
    dialogs.push_back("arrange channels");
    if (!arrange_channels) return std::nullopt;
    TLayoutOutline edited = outline;
    arrange_channels(edited);
    return edited;
  }

  FakeChannelTree tree;
  std::string edit_text;
  // The number over the channel pane ("": none) and the delay the number timer was last
  // started with (0: never).
  std::string number_shown;
  int number_timer = 0;
  // What the PIN dialogs answer in turn (none left: cancelled); how often the locks changed;
  // what the settings dialog showed last and what it answers (nothing: cancelled).
  std::vector<std::string> pins;
  int locks_changed = 0;
  TSettings shown_settings;
  std::optional<TSettings> settings_edit;
  // The time-shift buffer's length the player was last given (0: never).
  int timeshift_minutes = 0;
  // Where the apply's notices go (the real window hands them to its logic).
  std::function<void()> on_list_changing;
  std::function<void(std::shared_ptr<const TListKeys>)> on_list_changed;
  std::function<void(const std::vector<TSourceOutcome>&)> on_sources_read;
  int lists_changed = 0;
  std::string focus;
  std::vector<std::string> navigations;
  // Every stream the player was given, whole.
  std::vector<TPlaylistEntry> streams;
  // Starting widths for the channel pane and the banner; SetBannerWidth overwrites banner_width.
  int channel_pane_width = 585;
  bool status_panel_visible = true;
  std::vector<std::string> status_panel_captions;
  int status_panel_repaints = 0;
  int banner_width = 591;
  int banner_repaints = 0;
  std::string status_pane;
  std::vector<std::string> guide_failures;
  std::string window_caption;
  bool url_label_visible = false;
  std::map<TTimerId, bool> timers;
  int pending_processed = 0;
  int get_tv_list_sent = 0;
  // Starts at a marker no real hint uses, so a test can tell an empty hint from one never set.
  std::string tree_hint = "(none set)";
  std::shared_ptr<const TCheckResults> check_results;
  bool hide_failed = false;
  std::string clipboard;
  // What the next file or URL dialog answers (nothing: cancelled), and the dialogs shown.
  std::optional<std::string> dialog_answer;
  // What "添加服务商账号…" is given, once.
  std::optional<TProviderAccount> account_answer;
  std::vector<std::string> dialogs;
  // What the user does in the sources dialog; unset: cancels it.
  std::function<void(TSources&)> edit_sources;
  // The source "检测频道" is pressed on in the sources dialog, which that accepts.
  std::optional<TChannelSource> check_source;
  // The notes the sources dialog showed last.
  std::vector<std::string> source_notes;
  // What the next "节目单频道…" dialog answers (nothing: cancelled), and what the last one
  // listed and showed as current.
  std::optional<TGuidePick> guide_pick;
  std::vector<TGuideChannel> guide_channels;
  TGuidePick current_guide_pick;
  // What the user does in "管理频道…"; unset: cancels it.
  std::function<void(TLayoutOutline&)> arrange_channels;

 private:
  // Every file or URL dialog is recorded under its kind and consumes the single pending answer.
  std::optional<std::string> Answer(const std::string& dialog) {
    dialogs.push_back(dialog);
    return std::exchange(dialog_answer, std::nullopt);
  }
};

// Records the shell and directory requests instead of carrying them out.
class RecordingServices : public TMainServices {
 public:
  // A fixed path, so tests need no real executable.
  std::string ExecutablePath() override { return "/opt/qelvu/bin/qelvu"; }
  std::string GetFileVersionString(const std::string&) override { return version; }
  void CreateShortcut(const std::string& target, const std::string& name,
                      bool in_own_folder) override {
    shortcuts.push_back(target + " " + name + (in_own_folder ? " own" : " desktop"));
  }
  void OpenExternal(const std::string& url) override { opened.push_back(url); }
  // Counts the scrape and answers with scrape_failure, which is empty until a test sets it.
  std::string ScrapeChannelDirectory(TMainView&) override {
    ++scrapes;
    return scrape_failure;
  }
  // Only records the request; no refresh runs, and RefreshRunning reports just the flag the test
  // sets.
  void StartRefresh(TMainView&, const TRefreshRequest& request) override {
    ++refreshes;
    requests.push_back(request);
  }
  bool RefreshRunning() const override { return refresh_running; }
  // Records how many nodes the tree still held when the window stopped the refresh.
  void StopRefresh() override { stops.push_back(view ? view->tv1().NodeCount() : -1); }

  // What GetFileVersionString answers for any file name.
  std::string version = "3.2.0.0";
  std::vector<std::string> shortcuts;
  std::vector<std::string> opened;
  int scrapes = 0;
  std::string scrape_failure;  // what the scrape answers
  int refreshes = 0;
  std::vector<TRefreshRequest> requests;
  bool refresh_running = false;
  std::vector<int> stops;
  TMainView* view = nullptr;  // set to observe the tree at StopRefresh
};

}  // namespace qelvu::test
