// The main window `Main`: builds the components of the layout table and implements the view
// behind `TMain`, forwarding each window event to the controller's handler of the same name.
//
// Every handler runs through one dispatch boundary that shows an escaping failure's text in a
// message box. Window thread only.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_controller.h"
#include "app/message_pump.h"
#include "app/qt_channel_tree.h"
#include "app/source_prompts.h"
#include "app/window_frame.h"

class QLabel;
class QLineEdit;
class QAbstractButton;
class QKeyEvent;
class QTimer;
class QListWidget;
class QTreeView;

namespace qelvu {

class TRecordingsWindow;

class TBrowserHost;
class TDesktopMedia;
class TTrackChoice;
class TGuideGridView;
class TLogoRows;
struct TDownloadProgress;
class TMarqueeStatus;
class TSizePanel;
class TStatusBar;
class TPlayerWatch;
class TProgrammePane;
class TDesktopNotifier;
class TStreamPlayer;
class TStatusPane;
class TStyledPanel;
class TTreeMenus;
class TUrlLabel;

// The private refresh message, delivered synchronously with QCoreApplication::sendEvent.
inline constexpr QEvent::Type WM_GETTVLIST = static_cast<QEvent::Type>(1039);

class TMainWindow : public QWidget, public TMainView {
  Q_OBJECT

 public:
  TMainWindow(TMainServices& services, TSiteAddresses addresses);
  ~TMainWindow() override;

  TMain& controller() { return controller_; }
  // Playlists a later start of the program handed over (files or URLs): added and read as the
  // controller says, and the window comes to the front, also for none.
  void TakeHandedPlaylists(const std::vector<std::string>& playlists);

  // TMainView
  TChannelTree& tv1() override { return *tree_; }
  std::string EditText() const override;
  void FocusEdit() override;
  void SetEditText(const std::string& text) override;
  void ListChanging() override;
  void ListChanged(std::shared_ptr<const TListKeys> keys) override;
  void SourcesRead(const std::vector<TSourceOutcome>& outcomes) override;
  void Navigate(TBrowserPane pane, const std::string& url) override;
  int ChannelPaneWidth() const override;
  void ShowStatusPanel() override;
  void HideStatusPanel() override;
  void SetStatusPanelCaption(const std::string& caption) override;
  void RepaintStatusPanel() override;
  int BannerWidth() const override;
  void SetBannerWidth(int width) override;
  void RepaintBanner() override;
  void SetStatusPaneCaption(const std::string& caption) override;
  void SetWindowCaption(const std::string& caption) override;
  void ShowUrlLabel() override;
  void EnableTimer(TTimerId timer) override;
  void DisableTimer(TTimerId timer) override;
  void ProcessPendingMessages() override;
  void SendGetTvList() override;
  void PlayStream(const TPlaylistEntry& channel) override;
  void SetTreeHint(const std::string& hint) override;
  void GuideChanged() override;
  void ShowProgrammes(const TProgrammeDay& day) override;
  void HideProgrammes() override;
  void ShowGrid() override;
  void GridChanged() override;
  void ShowFoundProgrammes(const TFoundProgrammes& found) override;
  void HideFoundProgrammes() override;
  void TellReminder(const TReminderNotice& notice) override;
  std::string ChannelLogoFile(TreeNode channel) override;
  void StartReminderTimer(int milliseconds) override;
  void StartRecordingTimer(int milliseconds) override;
  void RecordingsChanged() override;
  void OpenPath(const std::string& path) override;
  void SetTimeshiftMinutes(int minutes) override;
  void RaiseWindow() override;
  void StartGuideTimer(int milliseconds) override;
  void StartStatusTimer(int milliseconds) override;
  void ShowCheckResults(std::shared_ptr<const TCheckResults> results, bool hide_failed) override;
  void CopyToClipboard(const std::string& text) override;
  std::optional<std::string> AskPlaylistFile() override;
  std::optional<std::string> AskPlaylistUrl() override;
  std::optional<TProviderAccount> AskAccount() override;
  std::optional<TSourcesEdit> EditSources(const TSources& sources, const std::string& directory_url,
                                          const std::vector<std::string>& notes,
                                          const std::vector<std::string>& guide_failures) override;
  std::optional<TGuidePick> AskGuideChannel(const std::string& channel,
                                            const std::vector<TGuideChannel>& channels,
                                            const TGuidePick& current) override;
  void ShowNumberEntry(const std::string& text) override;
  void StartNumberTimer(int milliseconds) override;
  void NumbersChanged() override;
  std::optional<std::string> AskPin(const std::string& prompt) override;
  void LocksChanged() override;
  std::optional<TSettings> EditSettings(const TSettings& current) override;
  std::optional<TLayoutOutline> ArrangeChannels(const TLayoutOutline& outline) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildComponents();
  QTimer* Timer(TTimerId timer) const;
  // Digits, Enter and Escape while digits are typed, Page Up and Page Down: the channel numbers'
  // keys, from the window, the tree or the player's page. True when the key was used.
  bool NumberKey(const QKeyEvent& key);
  // The one place where a failure escaping a handler is caught and shown.
  void Dispatch(const std::function<void()>& handler);

  // Creates a component of the layout table under its parent there, named and placed as the
  // table says.
  template <typename W>
  W* Place(const char* name);
  void BuildChannelColumn();
  void BuildBrowserPanes();
  void BuildStatusBar();
  void BuildTimers();
  // The tree's two menus over the controller's handlers, and the line an empty tree shows.
  void BuildTreeMenus();
  // Ctrl+F and F5 for the controller; F11 takes the channel pane full screen and back.
  void BuildShortcuts();
  void DockComponents();
  // The programme list takes half of the channel column while it shows; the notice pane keeps
  // its own height.
  void FitProgrammes();
  // Gives the programme list its place, unless a click on the tree may still become a
  // double-click: the tree would shrink under the pointer and the second click land on the list.
  void OpenProgrammes();
  // Keeps the selected row in view after the tree's height changed.
  void KeepSelectedInView();
  void ShowDownload(const TDownloadProgress& progress);
  // F3 and "节目表": the grid opens, or closes when it shows.
  void ToggleGrid();
  void CloseGrid();
  // In the window with "画面在角落": the picture over the grid's lower right corner, above the
  // details.
  void PlacePicture();
  // Puts the grid where the settings say: a window of its own, or in the channel pane's lower
  // part with the picture playing on above it.
  void PlaceGrid();
  // A reminder told in the window, where no notification server shows it.
  void ShowReminderMessage(const TReminderNotice& notice);
  // "提醒列表…": the reminders to review and remove, and their lead.
  void EditReminders();
  // The recordings list, a window of its own, kept while the main window lives.
  void ShowRecordings();

  // The components, by their names in the layout table; all are children of the window.
  TSizePanel* pnlNotes_ = nullptr;      // the channel column on the right, with its size bar
  QTreeView* tv1_ = nullptr;            // the channel tree
  TStyledPanel* spnl2_ = nullptr;       // the search box's panel under the tree
  QLabel* lbl2_ = nullptr;              // the search box's caption
  QLineEdit* edt1_ = nullptr;           // the search box
  QAbstractButton* btn1_ = nullptr;     // the search button
  TStyledPanel* spnl1_ = nullptr;       // the framed holder of the notice pane
  TBrowserHost* wb2_ = nullptr;         // the notice (weather) pane
  TBrowserHost* wb1_ = nullptr;         // the channel pane: the playing channel's page
  QLabel* pnlAd_ = nullptr;             // the banner across the top of the channel pane
  TStatusBar* statusBar1_ = nullptr;    // the status bar
  TMarqueeStatus* marquee1_ = nullptr;  // the service site's promotion
  TMarqueeStatus* marquee2_ = nullptr;  // the registration page's promotion
  TStatusPane* statusPane1_ = nullptr;  // the version text
  TUrlLabel* urlLabel1_ = nullptr;      // the product site's link
  QLabel* pnl1_ = nullptr;              // the notice shown while a list loads
  QLabel* treeHint_ = nullptr;          // the line an empty channel tree shows
  QTimer* tmr1_ = nullptr;              // the first tick after showing: loads the list
  QTimer* tmr2_ = nullptr;              // keeps the banner as wide as the channel pane
  QTimer* GetTvListTimer_ = nullptr;    // the refresh, 20 s after a start from the cache
  QTimer* guideTimer_ = nullptr;        // the next programme boundary of the rows in view
  QTimer* statusTimer_ = nullptr;       // the end of the status pane's hold on a text
  // The selected channel's day, in wb2's place.
  TProgrammePane* programmes_ = nullptr;
  // The programme search's results are in the programme list's place; the day the list would
  // show meanwhile.
  bool foundShown_ = false;
  std::optional<TProgrammeDay> day_;
  // Opens the programme list once a click on the tree can no longer become a double-click.
  QTimer* programmesTimer_ = nullptr;
  // The guide's grid, made when first opened; whether it is a window of its own (kept in the
  // settings file).
  TGuideGridView* grid_ = nullptr;
  bool gridOwnWindow_ = false;
  // In the window, the grid takes the whole channel pane and the picture plays in its corner
  // (kept in the settings file), rather than above it.
  bool gridPictureInCorner_ = false;
  // Since the last mouse press on the tree.
  QElapsedTimer treePress_;
  // tv1Menu and tv1ChannelMenu.
  std::unique_ptr<TTreeMenus> menus_;
  TSourcePrompts prompts_;

  TQtChannelTree* tree_ = nullptr;  // owned by tv1_
  std::unique_ptr<TWindowFrame> frame_;
  // Plays playlist channels in wb1; goes with the window, before the engine's profile.
  std::unique_ptr<TStreamPlayer> player_;
  // The tree's and the caption's logos; goes before the tree, whose rows it draws.
  std::unique_ptr<TLogoRows> logos_;
  // Tells the logic how each line of a playlist channel plays in wb1.
  std::unique_ptr<TPlayerWatch> watch_;
  TMain controller_;
  // The desktop's media controls and keys; goes before the controller it steers.
  std::unique_ptr<TDesktopMedia> media_;
  std::unique_ptr<TTrackChoice> tracks_;
  // The desktop's notifications, for the reminders.
  std::unique_ptr<TDesktopNotifier> notifier_;
  QTimer* reminderTimer_ = nullptr;   // the next reminder to come due
  QTimer* recordingTimer_ = nullptr;  // the recordings' progress
  TRecordingsWindow* recordings_ = nullptr;
  QLabel* numberOverlay_ = nullptr;  // the number typed, over the channel pane's corner
  QTimer* numberTimer_ = nullptr;    // the end of a number's entry, or of its showing
  bool shown_ = false;
  TMessagePump pump_;
};

}  // namespace qelvu
