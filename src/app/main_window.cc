/*
 * Builds the main window from a fixed table of placements, connects every widget signal, timer,
 * shortcut and browser callback to the controller held in controller_, and implements the view
 * calls that controller makes back into the window. Nearly every call into the controller goes
 * through Dispatch. Dispatch runs the call at once and shows any exception that escapes in a
 * message box, so callers can read results from captured locals right after it returns. Order
 * matters: parents are placed before their children, the tree, player watch, logos and media
 * objects are wired in BuildComponents, the frame restores geometry, and only then does the
 * controller's FormCreate run; the destructor unhooks callbacks before the members go. A programme
 * list shares the notice pane's place, and an optional guide grid docks under or over the player
 * pane or opens in its own window, with that choice kept in the settings file.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDBusConnection>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/channel_layout_dialog.h"
#include "app/desktop_media.h"
#include "app/guide_channel_dialog.h"
#include "app/guide_grid_view.h"
#include "app/guide_rows.h"
#include "app/lock_dialog.h"
#include "app/logo_rows.h"
#include "app/programme_pane.h"
#include "app/recordings_window.h"
#include "app/reminders_dialog.h"
#include "app/track_menus.h"
#include "app/tree_drag.h"
#include "app/tree_menus.h"
#include "browser/browser_host.h"
#include "channels/channel_sources.h"
#include "channels/gbk.h"
#include "channels/track_choice.h"
#include "channels/watch_lists.h"
#include "desktop/media_player.h"
#include "desktop/notifier.h"
#include "logos/logo_cache.h"
#include "player/player_watch.h"
#include "player/stream_player.h"
#include "widgets/dock_layout.h"
#include "widgets/painter_canvas.h"
#include "widgets/plain_text.h"
#include "widgets/size_panel.h"
#include "widgets/status_bar.h"
#include "widgets/styled_button.h"
#include "widgets/styled_label.h"
#include "widgets/styled_panel.h"
#include "widgets/styled_tree_view.h"

namespace qelvu {
namespace {

// "宋体" is mapped onto an installed CJK font at start-up (see main.cc).
QFont SongTi(int pixel_size, bool bold = false) {
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

// Converts UTF-8 only; text the controller holds in GBK is passed through GbkToUtf8 first, as
// SetEditText does.
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A null pointer leaves that colour role as it was. A background also turns on auto-fill, because
// without it the widget does not paint its Window colour. Base is set as well so that line edits
// and views use the same colour.
void SetColors(QWidget* widget, const QColor* background, const QColor* foreground) {
  QPalette palette = widget->palette();
  if (background != nullptr) {
    palette.setColor(QPalette::Window, *background);
    palette.setColor(QPalette::Base, *background);
    widget->setAutoFillBackground(true);
  }
  if (foreground != nullptr) {
    palette.setColor(QPalette::WindowText, *foreground);
    palette.setColor(QPalette::ButtonText, *foreground);
    palette.setColor(QPalette::Text, *foreground);
  }
  widget->setPalette(palette);
}

// Where each component sits: the layout table, as name, parent, left, top, width and height.
struct TPlacement {
  const char* name;
  const char* parent;  // "Main" is the window itself
  int left, top, width, height;
};

// Each position is in its parent's coordinates. Place finds a parent by object name, so every
// entry must be placed after its parent. wb2 and programmes share one rectangle and are shown one
// at a time. FitProgrammes reads the heights of spnl2 and spnl1 from this table, not from the
// widgets.
constexpr TPlacement kLayout[] = {
    {"pnlNotes", "Main", 585, 0, 195, 421},
    {"tv1", "pnlNotes", 8, 0, 187, 340},
    {"spnl2", "pnlNotes", 8, 340, 187, 81},
    {"lbl2", "spnl2", 3, 10, 60, 12},
    {"edt1", "spnl2", 63, 5, 65, 20},
    {"btn1", "spnl2", 132, 4, 21, 22},
    {"spnl1", "spnl2", 0, 31, 187, 50},
    {"wb2", "spnl1", 2, 2, 183, 46},
    {"programmes", "spnl1", 2, 2, 183, 46},
    {"wb1", "Main", 0, 0, 585, 421},
    {"pnlAd", "Main", -3, 0, 591, 36},
    {"statusBar1", "Main", 0, 421, 780, 34},
    {"marquee1", "statusBar1", 0, 0, 262, 34},
    {"marquee2", "statusBar1", 262, 0, 211, 34},
    {"statusPane1", "statusBar1", 473, 0, 118, 34},
    {"urlLabel1", "statusBar1", 623, 10, 125, 13},
    {"pnl1", "Main", 218, 247, 185, 41},
};

// This is a linear search. An unknown name throws logic_error, because only a name written in this
// file can reach here.
const TPlacement& PlacementOf(std::string_view name) {
  for (const TPlacement& placement : kLayout) {
    if (placement.name == name) return placement;
  }
  throw std::logic_error("No component \"" + std::string(name) + "\" in the layout table.");
}

// "/" puts the focus in the search box wherever it is not typed as text.
bool IsFindKey(const QEvent* event) {
  // The static_cast assumes the caller has already checked that this is a key press, as both
  // callers do. Shift and Keypad are allowed because some layouts need Shift to type "/"; Ctrl+/
  // or Alt+/ do not count.
  const auto* key = static_cast<const QKeyEvent*>(event);
  return key->text() == QLatin1String("/") &&
         (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0;
}

QString ProductName() { return QString::fromUtf8(kProductName); }

const QColor kBlue(0, 0, 255);

}  // namespace

// prompts_ gets Dispatch, so the callbacks of its dialogs run under the same exception boundary as
// the window's own handlers.
TMainWindow::TMainWindow(TMainServices& services, TSiteAddresses addresses)
    : prompts_(*this, [this](const std::function<void()>& handler) { Dispatch(handler); }),
      controller_(*this, services, std::move(addresses)) {
  setObjectName(QStringLiteral("Main"));
  setWindowTitle(ProductName());
  setFont(SongTi(12));
  const QColor button_face = ToQColor(clBtnFace);  // the palette table's, at creation
  SetColors(this, &button_face, nullptr);
  // The window starts at the frame's smallest size; Restore below may replace both its size and
  // its position.
  resize(TWindowFrame::kSmallest);
  BuildComponents();
  // The frame gets the widgets that float over the player pane, plus the channel column whose
  // width it saves and restores.
  frame_ = std::make_unique<TWindowFrame>(
      *this, TWindowFrame::TFloating{wb1_, pnl1_, statusPane1_, urlLabel1_}, *pnlNotes_);
  // With no saved geometry, the window is centred on the primary screen's available area; with no
  // screen, it stays where Qt put it.
  if (!frame_->Restore()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect available = screen->availableGeometry();
      move(available.center() - rect().center());
    }
  }
  // The column's stored width is cut to what the window holds, so it comes after the size.
  frame_->RestoreChannelColumn();
  // FormCreate runs last because the controller may call back into any widget or callback wired
  // above.
  Dispatch([this] { controller_.FormCreate(); });
}

TMainWindow::~TMainWindow() {
  // The grid draws what the controller holds, which goes before the window's children.
  delete grid_;
  // The tree's row images come from logos_; the hook is cleared so a repaint during teardown
  // cannot reach it.
  tree_->RowImage = nullptr;
  // Geometry is saved before FormDestroy while every widget still has its final size.
  frame_->Save();
  Dispatch([this] { controller_.FormDestroy(); });
  // The desktop's controls go before the logic and the watch that tell them.
  controller_.OnPlayed = nullptr;
  watch_->OnRead = nullptr;
}

template <typename W>
W* TMainWindow::Place(const char* name) {
  const TPlacement& placement = PlacementOf(name);
  // The parent "Main" matches the object name set in the constructor, so that name must be set
  // before any Place call. Other parents are found by findChild, which searches the whole subtree
  // by name.
  QWidget* parent = objectName() == QLatin1String(placement.parent)
                        ? this
                        : findChild<QWidget*>(QLatin1String(placement.parent));
  if (parent == nullptr)
    throw std::logic_error(std::string(name) + " is placed before its parent.");
  // The widget is owned through Qt's parent tree and is deleted with its parent.
  auto* widget = new W(parent);
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(placement.left, placement.top, placement.width, placement.height);
  return widget;
}

void TMainWindow::BuildComponents() {
  BuildChannelColumn();
  BuildBrowserPanes();
  BuildStatusBar();
  // pnl1 is created after the panes it floats over, so as a later sibling it is drawn above wb1.
  pnl1_ = Place<QLabel>("pnl1");
  // Its texts can name a file from a list's address.
  pnl1_->setTextFormat(Qt::PlainText);
  pnl1_->setText(tr("正在从服务器下载数据..."));
  pnl1_->setAlignment(Qt::AlignCenter);
  pnl1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Its parent's background: without one, the text would float on the page under it.
  const QColor button_face = ToQColor(clBtnFace);
  SetColors(pnl1_, &button_face, nullptr);
  // Docking needs every docked widget to exist, so it comes after the three builders.
  DockComponents();
  BuildTimers();
  // The tracks chosen per channel, chosen again as each channel plays.
  tracks_ = std::make_unique<TTrackChoice>(GetDataFileName("tracks.txt"));
  // Each choice goes straight to the player watch; watch_ already exists because BuildBrowserPanes
  // ran earlier.
  tracks_->OnChoose = [this](TTrackChoice::TKind kind, int index) {
    if (kind == TTrackChoice::TKind::Audio) {
      watch_->ChooseAudio(index);
    } else {
      watch_->ChooseSubtitle(index);
    }
  };
  BuildTreeMenus();
  BuildShortcuts();
  // Most steps send their work to the controller through Dispatch. CycleAudio, PlayingProgramme
  // and GuideNow return values, so they call their targets directly.
  TDesktopMedia::TSteps steps;
  steps.CycleAudio = [this] { return tracks_->CycleAudio(); };
  steps.Step = [this](int step) { Dispatch([this, step] { controller_.MediaStep(step); }); };
  steps.AddPlaylists = [this](const std::vector<std::string>& playlists) {
    // playlists is captured by reference; it stays alive because Dispatch finishes before this
    // lambda returns.
    Dispatch([this, &playlists] { controller_.AddHandedPlaylists(playlists); });
  };
  steps.PlayingProgramme = [this] { return controller_.PlayingProgramme(); };
  steps.GuideNow = [this] { return controller_.GuideNow(); };
  media_ =
      std::make_unique<TDesktopMedia>(*this, *wb1_, *watch_, std::move(steps), DesktopSessionBus());
  // Only a playing stream gives the track choice a channel name. Anything else passes an empty
  // name, so no stored per-channel choice is applied to it.
  controller_.OnPlayed = [this](const TNowPlaying& now) {
    media_->Played(now);
    tracks_->Played(now.stream ? now.name : std::string());
  };
  // Every reading from the player page updates the desktop media state and also refreshes the list
  // of audio and subtitle tracks offered in the menus.
  watch_->OnRead = [this](const TPlayerReading& reading) {
    media_->Read(reading);
    tracks_->Read({reading.audio_tracks, reading.audio_track, reading.subtitle_tracks,
                   reading.subtitle_track});
  };
  media_->PlayingLogo = [this] { return logos_->LogoAddress(controller_.PlayingNode()); };
  media_->LogoFile = [this](const std::string& address) { return logos_->LogoFile(address); };
  // The player page's keys are the player's; a directory channel's page keeps its own.
  wb1_->OnTranslateAccelerator = [this](TCustomBrowserHost*, QKeyEvent* key, bool& done) {
    const bool player = wb1_->Page()->url().scheme() == QLatin1String(kPlayerScheme);
    // Number keys count only on the player page, while the desktop media keys are tried on any
    // page. done is set when either of them takes the key.
    done = (player && NumberKey(*key)) || media_->Key(*key, TDesktopMedia::TKeyPlace::Page);
  };
  // The overlay is a child of wb1, so it sits on the picture. It is transparent to the mouse so
  // clicks still reach the page.
  numberOverlay_ = new QLabel(wb1_);
  numberOverlay_->setObjectName(QStringLiteral("numberOverlay"));
  numberOverlay_->setTextFormat(Qt::PlainText);
  numberOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  numberOverlay_->setStyleSheet(
      QStringLiteral("QLabel { color: #7CFC00; background: rgba(0, 0, 0, 160); font: bold 36px; "
                     "padding: 6px 14px; border-radius: 6px; }"));
  numberOverlay_->hide();
  // This is a single-shot timer started by StartNumberTimer. When it fires, the number logic
  // learns that the pause in typing has run out.
  numberTimer_ = new QTimer(this);
  numberTimer_->setSingleShot(true);
  connect(numberTimer_, &QTimer::timeout, this,
          [this] { Dispatch([this] { controller_.numbers().Timer(); }); });
}

void TMainWindow::ShowDownload(const TDownloadProgress& progress) {
  // The status panel is free while a download runs: the list loads before any page does.
  if (progress.finished) {
    pnl1_->hide();
    return;
  }
  // Only the file name is shown, not the directory part of the path.
  const QString name = QFileInfo(progress.path).fileName();
  // Integer percent: 512000 of 1024000 bytes shows 50%. With an unknown total (zero or less) it
  // shows kilobytes instead, so 2560000 bytes shows 2500 KB.
  pnl1_->setText(
      progress.total > 0
          ? tr("正在下载 %1：%2%").arg(name).arg(progress.received * 100 / progress.total)
          : tr("正在下载 %1：%2 KB").arg(name).arg(progress.received / 1024));
  pnl1_->show();
}

void TMainWindow::BuildChannelColumn() {
  pnlNotes_ = Place<TSizePanel>("pnlNotes");
  pnlNotes_->SetBorderOuter(fsNone);
  pnlNotes_->SetHotSpotVisible(true);
  pnlNotes_->SetSizeBarWidth(7);
  pnlNotes_->SetHotSpotColor(cl3DLight);
  pnlNotes_->SetHotSpotDotColor(RGB(60, 60, 120));
  pnlNotes_->SetHotSpotHighlight(RGB(240, 230, 180));

  auto* tree = Place<TStyledTreeView>("tv1");
  tree->SetFrameVisible(true);
  tree->SetColor(RGB(250, 245, 200));
  tree->SetSelectionPen(QPen(ToQColor(clBtnShadow)));
  tree->SetRowSelect(true);
  tree->SetHideSelection(false);
  tree->SetIndent(19);
  tree->SetCtl3D(false);
  tree->setCursor(Qt::ArrowCursor);
  tv1_ = tree;
  // tree_ is the channel-tree interface the controller works through, wrapped around the view
  // built above.
  tree_ = new TQtChannelTree(tree);
  // The title on now after a channel's name, and now and next in its tooltip.
  tree->setItemDelegate(new TGuideRowDelegate(tree->itemDelegate(), tree));
  tree_->RowNote = [this](TreeNode node) {
    const TRowGuide row = controller_.RowGuide(node);
    return std::pair(row.now_title, row.tooltip);
  };
  // The label is the number by which a channel can be typed.
  tree_->RowLabel = [this](TreeNode node) { return controller_.numbers().Label(node); };
  tree_->CategoryClosed = [this](TreeNode category) {
    return controller_.CategoryClosed(category);
  };
  // A closed category folds up again at once; typing its code opens it.
  connect(tv1_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    const TreeNode category = tree_->NodeOf(index);
    if (!tree_->IsClosed(category)) return;
    tv1_->collapse(index);
    QMetaObject::invokeMethod(
        this,
        [this, category] {
          bool opened = false;
          Dispatch([this, category, &opened] { opened = controller_.OpenCategory(category); });
          if (opened) tree_->Expand(category);
        },
        Qt::QueuedConnection);
  });
  // The viewport, not the tree, receives mouse presses and double clicks; eventFilter uses them to
  // time presses and to play.
  tv1_->viewport()->installEventFilter(this);
  // The drag helper is owned by the window, and every drop goes to the controller through
  // Dispatch.
  new TTreeDrag(
      *tv1_, *tree_,
      [this](TreeNode node, TreeNode place) {
        Dispatch([this, node, place] { controller_.tv1Drop(node, place); });
      },
      this);
  connect(tv1_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Dispatch([this] { controller_.tv1Change(); }); });

  spnl2_ = Place<TStyledPanel>("spnl2");
  spnl2_->SetBorderOuter(fsNone);
  lbl2_ = Place<QLabel>("lbl2");
  lbl2_->setText(tr("电视台搜索"));
  lbl2_->setFont(SongTi(12));
  SetColors(lbl2_, nullptr, &kBlue);
  edt1_ = Place<QLineEdit>("edt1");
  // Keys in the search box reach eventFilter first, where Enter, arrows and bracket keys can go to
  // the controller.
  edt1_->installEventFilter(this);
  edt1_->setToolTip(tr("频道名或拼音；以 @ 开头搜索节目"));
  // Only the user's edits: the logic's own SetEditText tells it nothing.
  connect(edt1_, &QLineEdit::textEdited, this,
          [this] { Dispatch([this] { controller_.edt1Change(); }); });
  // Keys in the tree reach eventFilter first, for number entry, media keys, "/" and the
  // controller's own keys.
  tv1_->installEventFilter(this);
  btn1_ = Place<TStyledButton>("btn1");
  btn1_->setText(tr("搜"));
  btn1_->setFont(SongTi(12));
  SetColors(btn1_, nullptr, &kBlue);
  connect(btn1_, &QAbstractButton::clicked, this,
          [this] { Dispatch([this] { controller_.btn1Click(); }); });
  spnl1_ = Place<TStyledPanel>("spnl1");
  spnl1_->SetBorderOuter(fsFlatRounded);
  // The selected guide channel's programmes, in the notice pane's place while it is selected.
  programmes_ = Place<TProgrammePane>("programmes");
  programmes_->setFont(SongTi(12));
  programmes_->hide();
  // foundShown_ decides what a row index means: a row of the search results or a row of the
  // selected day. Each case goes to its own controller method.
  programmes_->OnActivated = [this](int row) {
    if (foundShown_) {
      Dispatch([this, row] { controller_.FoundProgrammeActivated(row); });
    } else {
      Dispatch([this, row] { controller_.ProgrammeActivated(row); });
    }
  };
  programmes_->OnFromStart = [this](int row) {
    Dispatch([this, row] { controller_.ProgrammeFromStart(row); });
  };
  programmes_->CanRemind = [this](int row) {
    const TReminderController& reminders = controller_.reminders();
    return foundShown_ ? reminders.CanRemindFound(row) : reminders.CanRemindRow(row);
  };
  programmes_->OnRemind = [this](int row, bool daily) {
    if (foundShown_) {
      Dispatch([this, row, daily] { controller_.reminders().RemindFound(row, daily); });
    } else {
      Dispatch([this, row, daily] { controller_.reminders().RemindRow(row, daily); });
    }
  };
  programmes_->OnReminders = [this] { EditReminders(); };
  programmes_->CanRecord = [this](int row) {
    // Recording is offered only for a day's rows, never for search results.
    return !foundShown_ && controller_.recordings().CanRecordProgrammeRow(row);
  };
  programmes_->OnRecord = [this](int row) {
    Dispatch([this, row] { controller_.recordings().RecordProgrammeRow(row); });
  };
  programmes_->OnRecordings = [this] { ShowRecordings(); };
  programmes_->SearchesDescriptions = [this] { return controller_.finder().Descriptions(); };
  programmes_->OnSearchDescriptions = [this](bool on) {
    Dispatch([this, on] { controller_.SearchDescriptionsClick(on); });
  };
  programmes_->OnShiftDay = [this](int days) {
    Dispatch([this, days] { controller_.ProgrammeDayKey(days); });
  };
  // This single-shot timer holds back the opening of the list until a double click on the tree
  // could no longer arrive; see OpenProgrammes.
  programmesTimer_ = new QTimer(this);
  programmesTimer_->setSingleShot(true);
  connect(programmesTimer_, &QTimer::timeout, this, [this] { OpenProgrammes(); });
  // The list grows with the column while it shows.
  pnlNotes_->installEventFilter(this);
}

void TMainWindow::BuildBrowserPanes() {
  wb2_ = Place<TBrowserHost>("wb2");
  // Notices run longer than the pane's two and a half lines: it scrolls, with a bar thin enough
  // to leave the text its width.
  wb2_->SetUserInterfaceOptions({EnablesFormsAutoComplete, DontUse3DBorders, EnableThemes});
  wb2_->SetHostCSS(
      QStringLiteral("::-webkit-scrollbar{width:6px;height:0}"
                     "::-webkit-scrollbar-thumb{background:#b4b4a0;border-radius:3px}"));
  // The controller decides whether the new window opens; it writes cancel through the reference
  // captured here.
  wb2_->OnNewWindow2 = [this](TBrowserControl*, TBrowserControl*&, bool& cancel) {
    Dispatch([this, &cancel] { controller_.wb2NewWindow2(cancel); });
  };

  wb1_ = Place<TBrowserHost>("wb1");
  wb1_->SetUserInterfaceOptions({EnablesFormsAutoComplete, EnableThemes});
  // The player is built on wb1's profile, which both panes share.
  player_ = std::make_unique<TStreamPlayer>(*wb1_->Page()->profile());
  // The page asks only when the user clicked its "用外部播放器打开".
  player_->SetOpenExternally([](const TExternalTarget& target) { TExternalPlayer().Open(target); });
  // Logos go to the servers as the streams do, under the engine's name when the channel gives
  // none.
  logos_ = std::make_unique<TLogoRows>(tv1_, tree_, TLogoDiskCache::DefaultFolder(),
                                       wb1_->Page()->profile()->httpUserAgent().toStdString());
  tree_->RowImage = [this](TreeNode node) { return logos_->RowImage(node); };
  // A channel without a logo of its own shows its guide channel's icon.
  logos_->GuideIcon = [this](TreeNode node) { return controller_.GuideIcon(node); };
  // Playback is allowed on wb1's page without a user gesture.
  TStreamPlayer::AllowPlaybackWithoutGesture(*wb1_->Page());
  // The watch observes wb1's page and reports start, failure, readings and the page's requests.
  watch_ = std::make_unique<TPlayerWatch>(*wb1_->Page());
  watch_->OnStarted = [this] { Dispatch([this] { controller_.PlayerStarted(); }); };
  watch_->OnFailed = [this](const std::string& reason) {
    Dispatch([this, reason] { controller_.PlayerFailed(reason); });
  };
  // "返回直播" (or Escape) and the next programme in the player page: the page may not load
  // another player page itself, so it asks, and the window plays what it asked for.
  player_->SetHostAnswersAsks(true);
  // Any request other than "live" and "next" is ignored.
  watch_->OnAsked = [this](const std::string& what) {
    if (what == "live") {
      Dispatch([this] { controller_.BackToLive(); });
    } else if (what == "next") {
      Dispatch([this] { controller_.CatchupNext(); });
    }
  };
  wb1_->OnResize = [this](TCustomBrowserHost*, int cx, int cy) {
    Dispatch([this, cx, cy] { controller_.wb1Resize(cx, cy); });
  };
  for (TBrowserHost* pane : {wb2_, wb1_}) {
    // The profile is shared: a page in either pane must not start the player on its own terms.
    pane->ProgramOnlyUrls = [](const QUrl& url) {
      return url.scheme() == QLatin1String(kPlayerScheme);
    };
    pane->OnDownloadProgress = [this](TCustomBrowserHost*, const TDownloadProgress& progress) {
      ShowDownload(progress);
    };
    pane->PrintOptions.Margins = {19.05, 19.05, 19.05, 19.05};
    // Loaded is called only after every callback above is set.
    pane->Loaded();
  }

  pnlAd_ = Place<QLabel>("pnlAd");
  pnlAd_->setText(tr("Marvoli电话软件    不换号码    打遍全国4分钱/分钟"));
  pnlAd_->setFont(SongTi(19, true));
  pnlAd_->setAlignment(Qt::AlignCenter);
  pnlAd_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The banner gets the same button-face background as the status panel, with blue text.
  const QColor button_face = ToQColor(clBtnFace);
  SetColors(pnlAd_, &button_face, &kBlue);
}

void TMainWindow::BuildStatusBar() {
  statusBar1_ = Place<TStatusBar>("statusBar1");
  statusBar1_->SetAlign(alNone);  // the window's dock layout keeps it at the bottom
  statusBar1_->SetAutoStyle(false);
  statusBar1_->SetBorderSides(0);
  statusBar1_->SetBorderWidth(0);
  statusBar1_->setFont(SongTi(12));
  marquee1_ = Place<TMarqueeStatus>("marquee1");
  // The caption carries the service host taken from the controller's addresses.
  marquee1_->SetCaption(
      tr("Marvoli官方网站：%1 ").arg(Text(controller_.addresses().ServiceSiteHost())));
  marquee2_ = Place<TMarqueeStatus>("marquee2");
  marquee2_->SetCaption(tr("立即免费注册获赠话费"));
  marquee2_->SetAlignment(taCenter);
  marquee2_->SetScrollDelay(20);
  // The settings both marquees share: docked left, 16-pixel font, red text, hand cursor, no
  // scrolling.
  for (TMarqueeStatus* marquee : {marquee1_, marquee2_}) {
    marquee->SetAlign(alLeft);
    marquee->setFont(SongTi(16));
    marquee->SetFontColor(RGB(255, 0, 0));
    marquee->setCursor(Qt::PointingHandCursor);
    marquee->SetScrollType(stNone);
  }
  connect(marquee1_, &TMarqueeStatus::OnClick, this,
          [this] { Dispatch([this] { controller_.marquee1Click(); }); });
  connect(marquee2_, &TMarqueeStatus::OnClick, this,
          [this] { Dispatch([this] { controller_.marquee2Click(); }); });
  statusPane1_ = Place<TStatusPane>("statusPane1");
  statusPane1_->SetAlign(alLeft);
  // The link stays hidden until ShowUrlLabel asks the frame to show it.
  urlLabel1_ = Place<TUrlLabel>("urlLabel1");
  QFont link_font = SongTi(13);
  link_font.setUnderline(true);
  urlLabel1_->setFont(link_font);
  urlLabel1_->SetCaption(tr("Pemblo  一分钟会打字"));
  urlLabel1_->SetURL(Text(controller_.addresses().ProductLink));
  urlLabel1_->SetVisited(true);
  urlLabel1_->hide();
}

void TMainWindow::DockComponents() {
  // Docked components follow their containers (and the channel column's size bar); the
  // banner and the download notice float above them.
  auto* dock = new TDockLayout(this);
  // pnl1 and pnlAd are deliberately left out of the dock; the frame places them.
  dock->AddWidget(pnlNotes_, alRight);
  dock->AddWidget(wb1_, alClient);
  dock->AddWidget(statusBar1_, alBottom);
  pnlNotes_->DockLayout()->AddWidget(tv1_, alClient);
  pnlNotes_->DockLayout()->AddWidget(spnl2_, alBottom);
  spnl2_->DockLayout()->AddWidget(spnl1_, alBottom);
  // wb2 and programmes are both docked as client of spnl1, and the one that is visible fills it.
  spnl1_->DockLayout()->AddWidget(wb2_, alClient);
  spnl1_->DockLayout()->AddWidget(programmes_, alClient);
}

void TMainWindow::BuildTimers() {
  // Each timer's handler is stored by value in the connection and runs on the controller inside
  // Dispatch. None of these timers is started here: the tick timers start through EnableTimer, and
  // the single-shot ones through their Start methods.
  const auto make_timer = [this](int interval_ms, std::function<void(TMain&)> handler) {
    auto* timer = new QTimer(this);
    timer->setInterval(interval_ms);
    connect(timer, &QTimer::timeout, this,
            [this, handler] { Dispatch([this, &handler] { handler(controller_); }); });
    return timer;
  };
  // This one repeats every 100 ms once enabled.
  tmr1_ = make_timer(100, &TMain::tmr1Timer);
  tmr1_->setObjectName(QStringLiteral("tmr1"));  // tests wait for the first tick by it
  tmr2_ = make_timer(100, &TMain::tmr2Timer);
  // This one repeats every 20 seconds once enabled.
  GetTvListTimer_ = make_timer(20000, &TMain::GetTvListTimerTimer);
  guideTimer_ = make_timer(60000, &TMain::GuideTimer);
  // As a single-shot timer, its 60-second interval is only a default; StartGuideTimer gives the
  // real delay.
  guideTimer_->setSingleShot(true);
  statusTimer_ = make_timer(5000, &TMain::StatusTimer);
  statusTimer_->setSingleShot(true);
  reminderTimer_ = make_timer(60000, [](TMain& main) { main.reminders().Timer(); });
  reminderTimer_->setSingleShot(true);
  recordingTimer_ = make_timer(60000, [](TMain& main) { main.recordings().Timer(); });
  recordingTimer_->setSingleShot(true);
}

void TMainWindow::BuildTreeMenus() {
  // run adapts a controller method taking no arguments, and on adapts one taking a TreeNode. Both
  // wrap the call in Dispatch.
  const auto run = [this](void (TMain::*handler)()) {
    return [this, handler] { Dispatch([this, handler] { (controller_.*handler)(); }); };
  };
  const auto on = [this](void (TMain::*handler)(TreeNode)) {
    return [this, handler](TreeNode node) {
      Dispatch([this, handler, node] { (controller_.*handler)(node); });
    };
  };
  // This static_cast holds because tv1_ was created as a TStyledTreeView in BuildChannelColumn.
  menus_ = std::make_unique<TTreeMenus>(
      *this, *static_cast<TStyledTreeView*>(tv1_), *tree_,
      TTreeMenus::THandlers{
          .AddPlaylistFile = run(&TMain::mnuAddPlaylistFileClick),
          .AddPlaylistUrl = run(&TMain::mnuAddPlaylistUrlClick),
          .AddAccount = run(&TMain::mnuAddAccountClick),
          .Sources = run(&TMain::mnuSourcesClick),
          .RefreshNow = run(&TMain::mnuRefreshNowClick),
          .Grid = [this] { ToggleGrid(); },
          .Check = on(&TMain::mnuCheckClick),
          .HideFailed = run(&TMain::mnuHideFailedClick),
          .Hide = on(&TMain::mnuHideClick),
          .Move =
              [this](TreeNode node, int step) {
                Dispatch([this, node, step] { controller_.mnuMoveClick(node, step); });
              },
          .Manage = run(&TMain::mnuManageChannelsClick),
          .Play = on(&TMain::mnuPlayClick),
          .Favourite = on(&TMain::mnuFavouriteClick),
          .CopyAddress = on(&TMain::mnuCopyAddressClick),
          .OpenInBrowser = on(&TMain::mnuOpenInBrowserClick),
          .GuideChannel = on(&TMain::mnuGuideChannelClick),
          .Line =
              [this](TreeNode channel, size_t line) {
                Dispatch([this, channel, line] { controller_.mnuLineClick(channel, line); });
              },
          .Checking = [this] { return controller_.Checking(); },
          .HidingFailed = [this] { return controller_.HideFailed(); },
          .IsFavourite = [this](TreeNode channel) { return controller_.IsFavourite(channel); },
          .Lines = [this](TreeNode channel) { return controller_.LineMenu(channel); },
          .Lock = on(&TMain::mnuLockClick),
          .IsLocked = [this](TreeNode node) { return controller_.Locked(node); },
          .Settings = run(&TMain::mnuSettingsClick),
          .ChannelItems =
              [this](TreeNode channel, QMenu& menu) {
                // The recording and track items appear only in the menu of the channel now
                // playing.
                if (channel != controller_.PlayingNode()) return;
                connect(menu.addAction(tr("录制")), &QAction::triggered, this,
                        [this] { Dispatch([this] { controller_.recordings().RecordPlaying(); }); });
                connect(menu.addAction(tr("录制列表…")), &QAction::triggered, this,
                        [this] { ShowRecordings(); });
                AddTrackMenus(menu, tracks_->tracks(), [this](TTrackChoice::TKind kind, int index) {
                  tracks_->Choose(kind, index);
                });
              },
      });

  // The hint sits on the viewport's top-left corner, lets the mouse through, and stays hidden
  // until SetTreeHint gives it text.
  treeHint_ = new QLabel(tv1_->viewport());
  treeHint_->setObjectName(QStringLiteral("tv1Hint"));
  treeHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  treeHint_->setTextFormat(Qt::PlainText);
  treeHint_->move(4, 4);
  treeHint_->hide();
}

void TMainWindow::TakeHandedPlaylists(const std::vector<std::string>& playlists) {
  // The window is un-minimised, raised and activated before the playlists are added, so the result
  // can be seen.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
  Dispatch([this, &playlists] { controller_.AddHandedPlaylists(playlists); });
}

void TMainWindow::BuildShortcuts() {
  // Each shortcut created here is owned by the window and fires only while the window has the
  // focus.
  const auto add = [this](const QKeySequence& keys, void (TMain::*handler)()) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this,
            [this, handler] { Dispatch([this, handler] { (controller_.*handler)(); }); });
  };
  // Find is the platform's standard find key sequence.
  add(QKeySequence::Find, &TMain::FindShortcut);
  add(QKeySequence(Qt::Key_F5), &TMain::RefreshShortcut);
  auto* record = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  connect(record, &QShortcut::activated, this,
          [this] { Dispatch([this] { controller_.recordings().RecordPlaying(); }); });
  // The grid's own window has the shortcut too, to close it.
  auto* grid = new QShortcut(QKeySequence(Qt::Key_F3), this);
  grid->setContext(Qt::ApplicationShortcut);
  connect(grid, &QShortcut::activated, this, [this] { ToggleGrid(); });
  // Application-wide, so that F11 also works in the full-screen window, which is not ours;
  // Escape in the pane leaves full screen too.
  auto* full_screen = new QShortcut(QKeySequence(Qt::Key_F11), this);
  full_screen->setContext(Qt::ApplicationShortcut);
  connect(full_screen, &QShortcut::activated, this,
          [this] { wb1_->SetFullScreen(!wb1_->IsFullScreen()); });
  // `[` and `]` in the channel pane (the page has the focus there) move between the lines of
  // the channel that plays, as they do in the tree.
  for (const auto& [key, line] : {std::pair(Qt::Key_BracketLeft, TKey::PreviousLine),
                                  std::pair(Qt::Key_BracketRight, TKey::NextLine)}) {
    // These shortcuts belong to wb1 with a widget-with-children context, so they fire only while
    // the focus is inside the player pane.
    auto* shortcut = new QShortcut(QKeySequence(key), wb1_);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this, line] { Dispatch([this, line] { controller_.wb1KeyDown(line); }); });
  }
}

// Dispatch runs the handler synchronously. Callers rely on this when they capture locals by
// reference or read results written by the handler.
void TMainWindow::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    // A failure's text can quote what a list or a server said: it is shown as it is.
    QMessageBox box(QMessageBox::Critical, ProductName(), QString::fromLocal8Bit(failure.what()),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  } catch (...) {
    // The boundary of every handler: whatever escapes is shown, never lost.
    QMessageBox::critical(this, ProductName(), QStringLiteral("Unknown failure."));
  }
}

bool TMainWindow::event(QEvent* event) {
  // A custom event type; SendGetTvList delivers it synchronously, and it is handled here under
  // Dispatch.
  if (event->type() == WM_GETTVLIST) {
    Dispatch([this] { controller_.WmGetTvList(); });
    return true;
  }
  return QWidget::event(event);
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Maps the keys the controller understands to TKey; every other key gives nullopt.
  const auto key_of = [](QEvent* event) -> std::optional<TKey> {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:  // the keypad's
        return TKey::Enter;
      case Qt::Key_Down:
        return TKey::Down;
      case Qt::Key_Escape:
        return TKey::Escape;
      case Qt::Key_BracketLeft:
        return TKey::PreviousLine;
      case Qt::Key_BracketRight:
        return TKey::NextLine;
      default:
        return std::nullopt;
    }
  };
  // Number keys in the tree are tried first and are consumed only when the number logic takes
  // them.
  if (event->type() == QEvent::KeyPress && watched == tv1_ &&
      NumberKey(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  // media_ is checked for null because the filters are installed before media_ is created at the
  // end of BuildComponents.
  if (event->type() == QEvent::KeyPress && (watched == edt1_ || watched == tv1_) && media_ &&
      media_->Key(*static_cast<QKeyEvent*>(event), watched == edt1_
                                                       ? TDesktopMedia::TKeyPlace::TextBox
                                                       : TDesktopMedia::TKeyPlace::Window)) {
    return true;
  }
  if (watched == edt1_ && event->type() == QEvent::KeyPress) {
    const std::optional<TKey> key = key_of(event);
    // Enter goes to the controller as a key press of '\r' and is not consumed afterwards, so the
    // box still receives it.
    if (key == TKey::Enter) {
      Dispatch([this] { controller_.edt1KeyPress('\r'); });
    } else if (key) {
      bool used = false;
      // Other mapped keys are consumed only when the controller reports that it used them.
      Dispatch([this, &used, key] { used = controller_.edt1KeyDown(*key); });
      if (used) return true;
    }
  } else if (watched == tv1_ && event->type() == QEvent::KeyPress) {
    if (IsFindKey(event)) {
      Dispatch([this] { controller_.FindShortcut(); });
      return true;
    }
    if (const std::optional<TKey> key = key_of(event)) {
      bool used = false;
      Dispatch([this, &used, key] { used = controller_.tv1KeyDown(*key); });
      if (used) return true;
    }
  } else if (watched == pnlNotes_ && event->type() == QEvent::Resize && !programmes_->isHidden()) {
    FitProgrammes();
  } else if (watched == tv1_->viewport() && event->type() == QEvent::MouseButtonPress) {
    // The press time lets OpenProgrammes wait out a possible double click.
    treePress_.start();
  } else if (watched == tv1_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Let the tree handle the click first, so the node under the mouse is the selected one.
    QMetaObject::invokeMethod(
        this, [this] { Dispatch([this] { controller_.tv1DblClick(); }); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void TMainWindow::keyPressEvent(QKeyEvent* event) {
  // Reaches the window from components that leave "/" alone; the search box and the pages
  // take it as text.
  if (IsFindKey(event)) {
    Dispatch([this] { controller_.FindShortcut(); });
    return;
  }
  // Order: the find key first, then number keys, then media keys, and only then the default
  // handling.
  if (NumberKey(*event)) return;
  if (media_ && media_->Key(*event, TDesktopMedia::TKeyPlace::Window)) return;
  QWidget::keyPressEvent(event);
}

bool TMainWindow::NumberKey(const QKeyEvent& key) {
  // Any modifier other than Keypad rejects the key, so Ctrl+1 or Alt+PageUp pass on.
  if ((key.modifiers() & ~Qt::KeypadModifier) != 0) return false;
  bool used = false;
  if (key.key() >= Qt::Key_0 && key.key() <= Qt::Key_9) {
    // The digit is the key's offset from Key_0: Key_7 gives 7. Whether the key is consumed depends
    // on what the number logic returns.
    Dispatch([this, &used, digit = key.key() - Qt::Key_0] {
      used = controller_.numbers().Digit(digit);
    });
  } else if (key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown) {
    Dispatch([this, step = key.key() == Qt::Key_PageUp ? -1 : 1] {
      controller_.numbers().StepPlaying(step);
    });
    used = true;
  } else if (controller_.numbers().Typing() &&
             (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter ||
              key.key() == Qt::Key_Escape)) {
    Dispatch([this, &used, escape = key.key() == Qt::Key_Escape] {
      used = escape ? controller_.numbers().Escape() : controller_.numbers().Enter();
    });
  }
  // used stays false when Dispatch catches a failure, so the key then passes on.
  return used;
}

void TMainWindow::ShowNumberEntry(const std::string& text) {
  // An empty text hides the overlay.
  if (text.empty()) {
    numberOverlay_->hide();
    return;
  }
  numberOverlay_->setText(QString::fromStdString(text));
  numberOverlay_->adjustSize();
  // Below the banner that lies across the pane's top.
  const int top = pnlAd_->isVisible() ? pnlAd_->geometry().bottom() - wb1_->y() + 12 : 16;
  // The overlay is right-aligned 16 pixels from the pane's edge, held at 0 when wider than the
  // pane, and never above 16.
  numberOverlay_->move(std::max(0, wb1_->width() - numberOverlay_->width() - 16),
                       std::max(16, top));
  numberOverlay_->show();
  numberOverlay_->raise();
}

void TMainWindow::StartNumberTimer(int milliseconds) { numberTimer_->start(milliseconds); }

void TMainWindow::NumbersChanged() { tree_->NotesChanged(); }

std::optional<std::string> TMainWindow::AskPin(const std::string& prompt) {
  return qelvu::AskPin(this, QString::fromStdString(prompt));
}

void TMainWindow::LocksChanged() { tree_->LocksChanged(); }

std::optional<TSettings> TMainWindow::EditSettings(const TSettings& current) {
  TSettingsDialog dialog(current, this);
  // Cancelling the dialog yields nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Edited();
}

void TMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show restores the frame's shown state and runs FormShow; later shows do nothing
  // extra.
  if (!shown_) {
    shown_ = true;
    frame_->Shown();
    Dispatch([this] { controller_.FormShow(); });
  }
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The docked components follow at the layout's next pass; the floating ones go by wb1's size.
  if (TDockLayout* dock = TDockLayout::Of(this)) dock->Arrange();
  // frame_ is null during construction, when the first resizes arrive.
  if (frame_) frame_->Arrange();
}

// The controller works in GBK, while the box holds Unicode; EditText and SetEditText convert in
// opposite directions.
std::string TMainWindow::EditText() const { return Utf8ToGbk(edt1_->text().toStdString()); }

void TMainWindow::FocusEdit() { edt1_->setFocus(); }

void TMainWindow::SetEditText(const std::string& text) { edt1_->setText(Text(GbkToUtf8(text))); }

void TMainWindow::ListChanging() {
  Dispatch([this] { controller_.ListChanging(); });
}

void TMainWindow::ListChanged(std::shared_ptr<const TListKeys> keys) {
  // keys is moved from inside the synchronous call and is not read afterwards.
  Dispatch([this, &keys] { controller_.ListChanged(std::move(keys)); });
}

void TMainWindow::SourcesRead(const std::vector<TSourceOutcome>& outcomes) {
  Dispatch([this, &outcomes] { controller_.SourcesRead(outcomes); });
}

void TMainWindow::Navigate(TBrowserPane pane, const std::string& url) {
  // The watch is stopped before wb1 leaves its page, so it reports nothing about the next page.
  if (pane == TBrowserPane::wb1) watch_->Stop();
  (pane == TBrowserPane::wb1 ? wb1_ : wb2_)->Navigate(Text(url));
}

int TMainWindow::ChannelPaneWidth() const { return wb1_->width(); }

void TMainWindow::ShowStatusPanel() { pnl1_->show(); }
void TMainWindow::HideStatusPanel() { pnl1_->hide(); }
void TMainWindow::SetStatusPanelCaption(const std::string& caption) {
  pnl1_->setText(Text(caption));
}
void TMainWindow::RepaintStatusPanel() { pnl1_->repaint(); }

int TMainWindow::BannerWidth() const { return pnlAd_->width(); }
void TMainWindow::SetBannerWidth(int width) { pnlAd_->resize(width, pnlAd_->height()); }
void TMainWindow::RepaintBanner() { pnlAd_->repaint(); }

void TMainWindow::SetStatusPaneCaption(const std::string& caption) {
  statusPane1_->SetCaption(Text(caption));
  // The tooltip is built as plain text, so a caption taken from a list is not read as markup.
  statusPane1_->setToolTip(PlainToolTip(Text(caption)));
  if (frame_) frame_->SetStatusText(Text(caption));
}
void TMainWindow::SetWindowCaption(const std::string& caption) { setWindowTitle(Text(caption)); }
void TMainWindow::ShowUrlLabel() { frame_->SetLinkShown(true); }

// Maps the three ids that EnableTimer and DisableTimer use to their timers; any other value yields
// nullptr.
QTimer* TMainWindow::Timer(TTimerId timer) const {
  switch (timer) {
    case TTimerId::tmr1:
      return tmr1_;
    case TTimerId::tmr2:
      return tmr2_;
    case TTimerId::GetTvListTimer:
      return GetTvListTimer_;
  }
  return nullptr;
}

void TMainWindow::EnableTimer(TTimerId timer) { Timer(timer)->start(); }
void TMainWindow::DisableTimer(TTimerId timer) { Timer(timer)->stop(); }

void TMainWindow::ProcessPendingMessages() { pump_.ProcessPendingMessages(); }

// sendEvent delivers it at once through event(), so the controller's WmGetTvList has run when this
// returns.
void TMainWindow::SendGetTvList() {
  QEvent message(WM_GETTVLIST);
  QCoreApplication::sendEvent(this, &message);
}

void TMainWindow::PlayStream(const TPlaylistEntry& channel) {
  // The player page's address is built from the channel and its caption logo. The watch is started
  // on that address, and wb1 loads the address it returns.
  wb1_->Navigate(watch_->Start(player_->PageUrl(channel, logos_->CaptionLogo(channel))).toString());
}

void TMainWindow::GuideChanged() {
  tree_->NotesChanged();
  // New programmes, or a boundary passed: the grid reads what it shows again.
  if (grid_ != nullptr && grid_->isVisible()) {
    // The grid's model is reloaded from the controller before the view refreshes.
    controller_.grid().Reload();
    grid_->Refresh();
  }
  // The guide may give the rows in view other icons.
  if (logos_) logos_->RowsChanged();
}

namespace {

// Keys in the ini settings file that record the grid's mode between runs.
constexpr char kGridOwnWindowKey[] = "grid/own_window";
constexpr char kGridPictureInCornerKey[] = "grid/picture_in_corner";
// The picture in the grid's corner: a third of its width within these bounds, 16:9, this far
// from the grid's edges.
constexpr int kCornerPictureLeast = 192;
// Example: a 900-pixel grid gives a 300 by 168 picture. A 450-pixel grid gives 150, raised to 192.
// A 1800-pixel grid gives 600, cut to 480. A grid narrower than 192 sets the lower bound to its
// own width.
constexpr int kCornerPictureMost = 480;
constexpr int kCornerPictureInset = 8;

}  // namespace

void TMainWindow::ToggleGrid() {
  // A visible grid closes; otherwise the controller's OpenGrid runs.
  if (grid_ != nullptr && grid_->isVisible()) return CloseGrid();
  Dispatch([this] { controller_.OpenGrid(); });
}

void TMainWindow::CloseGrid() {
  if (grid_ == nullptr) return;
  grid_->hide();
  // In docked mode PlaceGrid may have taken wb1 out of the dock and hidden the banner, so both are
  // restored here.
  if (!gridOwnWindow_) {
    if (TDockLayout* dock = TDockLayout::Of(this)) {
      dock->SetAlign(wb1_, alClient);
      dock->Arrange();
    }
    pnlAd_->show();
  }
  Dispatch([this] { controller_.GridClosed(); });
  // The focus returns to the channel tree.
  tv1_->setFocus();
}

void TMainWindow::ShowGrid() {
  // The grid is created once. Its mode is read from the settings only then; later changes are
  // stored by OnOwnWindow and OnPictureInCorner.
  if (grid_ == nullptr) {
    const QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
    gridOwnWindow_ = settings.value(QLatin1String(kGridOwnWindowKey), false).toBool();
    gridPictureInCorner_ = settings.value(QLatin1String(kGridPictureInCornerKey), false).toBool();
    grid_ = new TGuideGridView(controller_.grid(), this);
    // It stays hidden until PlaceGrid has given it its parent and its place.
    grid_->hide();
    grid_->SetOwnWindow(gridOwnWindow_);
    grid_->SetPictureInCorner(gridPictureInCorner_);
    grid_->OnPictureInCorner = [this](bool corner) {
      gridPictureInCorner_ = corner;
      QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
      settings.setValue(QLatin1String(kGridPictureInCornerKey), corner);
      PlaceGrid();
    };
    grid_->OnResized = [this] { PlacePicture(); };
    grid_->OnKey = [this](EGridKey key) { Dispatch([this, key] { controller_.GridKey(key); }); };
    grid_->OnRecord = [this] { Dispatch([this] { controller_.GridRecord(); }); };
    grid_->OnActivated = [this](int row, int x) {
      Dispatch([this, row, x] { controller_.GridActivated(row, x); });
    };
    grid_->OnAll = [this](bool all) { Dispatch([this, all] { controller_.OpenGrid(all); }); };
    grid_->OnOwnWindow = [this](bool own) {
      gridOwnWindow_ = own;
      QSettings settings(QString::fromStdString(GetSettingsFileName()), QSettings::IniFormat);
      settings.setValue(QLatin1String(kGridOwnWindowKey), own);
      PlaceGrid();
    };
    grid_->OnClose = [this] { CloseGrid(); };
    grid_->RowImage = [this](TreeNode channel) {
      // Without logos there is no image. A channel with no options gets an empty options string.
      if (!logos_) return QImage();
      const std::string* options = tree_->NodeOptions(channel);
      return logos_->ChannelImage(options != nullptr ? *options : std::string(),
                                  GbkToUtf8(tree_->NodeText(channel)));
    };
    grid_->RowTitle = [this](TreeNode channel) { return controller_.RowGuide(channel).now_title; };
    if (logos_) {
      // A logo that arrives later repaints the grid's canvas while the grid is visible.
      logos_->Loaded = [this] {
        if (grid_->isVisible()) grid_->canvas()->update();
      };
    }
  }
  PlaceGrid();
  grid_->Refresh();
  grid_->setFocus();
}

void TMainWindow::PlaceGrid() {
  TDockLayout* dock = TDockLayout::Of(this);
  // Becoming a window: the grid is removed from the dock first, then reparented as a top-level
  // window. Its first size is at least 900 by 560: a 780 by 455 main window gives 900 by 560.
  if (gridOwnWindow_ && !grid_->isWindow()) {
    // Still the window's child: the dock would go on placing it.
    if (dock != nullptr && dock->Manages(grid_)) dock->removeWidget(grid_);
    grid_->setParent(this, Qt::Window);
    grid_->resize(std::max(width(), 900), std::max(height() * 3 / 4, 560));
  } else if (!gridOwnWindow_ && grid_->isWindow()) {
    // Returning to the window as a child widget.
    grid_->setParent(this, Qt::Widget);
  }
  // The corner picture applies only while the grid is docked.
  const bool corner = !gridOwnWindow_ && gridPictureInCorner_;
  if (!gridOwnWindow_ && dock != nullptr) {
    // The grid is added to the dock only once. In corner mode it fills the client area and wb1
    // floats; otherwise it docks at the bottom.
    if (!dock->Manages(grid_)) dock->AddWidget(grid_, alBottom);
    dock->SetAlign(grid_, corner ? alClient : alBottom);
  }
  // Above the grid, the picture plays on with the banner on it as before; in its corner, it is
  // placed by hand over the grid.
  if (!corner) grid_->resize(grid_->width(), (height() - statusBar1_->height()) * 3 / 5);
  if (dock != nullptr) dock->SetAlign(wb1_, corner ? alNone : alClient);
  // The banner heads the picture's pane; over the grid it would hide the grid's own bar.
  pnlAd_->setVisible(!corner);
  grid_->show();
  grid_->raise();
  if (gridOwnWindow_) grid_->activateWindow();
  // The dock arranges before PlacePicture, which needs the grid's final geometry.
  if (dock != nullptr) dock->Arrange();
  PlacePicture();
  grid_->setFocus();
}

void TMainWindow::PlacePicture() {
  // This only acts in corner mode with a visible grid docked in the window.
  if (grid_ == nullptr || gridOwnWindow_ || !gridPictureInCorner_ || !grid_->isVisible()) return;
  const QRect area = grid_->geometry();
  const int width =
      std::clamp(area.width() / 3, std::min(kCornerPictureLeast, area.width()), kCornerPictureMost);
  const int height = width * 9 / 16;
  // The picture's bottom sits above the grid's details area, with the inset as a gap.
  const int bottom = area.bottom() - grid_->details()->maximumHeight() - kCornerPictureInset;
  // QRect's right and bottom are inclusive, hence the +1. For a grid spanning 0 to 899 with a
  // 300-pixel picture, left is 592 and the picture ends 8 pixels from the edge.
  wb1_->setGeometry(area.right() - kCornerPictureInset - width + 1, bottom - height + 1, width,
                    height);
  // Raised so it is drawn above the grid it overlaps.
  wb1_->raise();
}

void TMainWindow::GridChanged() {
  if (grid_ != nullptr && grid_->isVisible()) grid_->Refresh();
}

void TMainWindow::StartGuideTimer(int milliseconds) { guideTimer_->start(milliseconds); }
void TMainWindow::StartReminderTimer(int milliseconds) { reminderTimer_->start(milliseconds); }
void TMainWindow::StartRecordingTimer(int milliseconds) { recordingTimer_->start(milliseconds); }

void TMainWindow::RecordingsChanged() {
  if (recordings_ != nullptr && recordings_->isVisible()) recordings_->Refresh();
}

void TMainWindow::OpenPath(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Text(path)));
}

// The player takes seconds: 30 minutes gives 1800.0.
void TMainWindow::SetTimeshiftMinutes(int minutes) { player_->SetTimeshiftSeconds(minutes * 60.0); }

void TMainWindow::ShowRecordings() {
  // The recordings window is created once, owned by this window, and refreshed each time it is
  // shown.
  if (recordings_ == nullptr) {
    recordings_ = new TRecordingsWindow(
        controller_.recordings(), [this](const std::function<void()>& call) { Dispatch(call); },
        [this](const std::string& file) { OpenPath(file); }, this);
  }
  recordings_->Refresh();
  recordings_->show();
  recordings_->raise();
  recordings_->activateWindow();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Quitting stops the recordings running and those due soon would be missed: the user decides.
  const std::optional<std::string> question = controller_.recordings().QuitQuestion();
  // With no question from the controller the window closes. With one, any answer but Yes keeps the
  // window open.
  if (question && QMessageBox::question(this, tr("退出"), Text(*question)) != QMessageBox::Yes) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TMainWindow::RaiseWindow() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TMainWindow::TellReminder(const TReminderNotice& notice) {
  // The notifier is created on the session bus at the first reminder.
  if (!notifier_) {
    notifier_ =
        std::make_unique<TDesktopNotifier>(QDBusConnection::sessionBus(), QStringLiteral("Qelvu"));
  }
  // Only the id is captured by the watch callback; the last callback copies the notice for
  // ShowReminderMessage.
  const int id = notice.id;
  notifier_->Notify(
      Text(notice.title), Text(notice.body), QStringLiteral("org.qelvu.Qelvu"), Text(notice.image),
      tr("观看"), [this, id] { Dispatch([this, id] { controller_.reminders().Watch(id); }); },
      [this, notice] { ShowReminderMessage(notice); });
}

std::string TMainWindow::ChannelLogoFile(TreeNode channel) {
  return logos_ ? logos_->LogoFile(logos_->LogoAddress(channel)) : std::string();
}

void TMainWindow::ShowReminderMessage(const TReminderNotice& notice) {
  auto* box = new QMessageBox(QMessageBox::Information, tr("提醒"),
                              Text(notice.title) + QStringLiteral("\n") + Text(notice.body),
                              QMessageBox::Close, this);
  box->setTextFormat(Qt::PlainText);
  // The box is non-modal and deletes itself on close. Only a click on its own watch button asks to
  // watch.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  QPushButton* watch = box->addButton(tr("观看"), QMessageBox::AcceptRole);
  const int id = notice.id;
  connect(box, &QMessageBox::buttonClicked, this, [this, watch, id](QAbstractButton* button) {
    if (button == watch) Dispatch([this, id] { controller_.reminders().Watch(id); });
  });
  box->show();
}

void TMainWindow::EditReminders() {
  TRemindersDialog dialog(
      controller_.reminders(), [this](const std::function<void()>& call) { Dispatch(call); }, this);
  dialog.exec();
}

void TMainWindow::StartStatusTimer(int milliseconds) { statusTimer_->start(milliseconds); }

void TMainWindow::ShowProgrammes(const TProgrammeDay& day) {
  // Under the search's results the day waits for them to go.
  day_ = day;
  if (foundShown_) return;
  // The day's channel logo goes beside the list when logos exist.
  programmes_->Show(day, logos_ ? logos_->RowImage(day.channel) : QImage());
  OpenProgrammes();
}

void TMainWindow::ShowFoundProgrammes(const TFoundProgrammes& found) {
  foundShown_ = true;
  programmes_->ShowFound(found);
  OpenProgrammes();
}

void TMainWindow::HideFoundProgrammes() {
  // exchange clears the flag and returns its old value; with no results shown there is nothing to
  // do.
  if (!std::exchange(foundShown_, false)) return;
  // The day remembered by ShowProgrammes comes back, or the list closes if none was kept.
  if (day_) {
    programmes_->Show(*day_, logos_ ? logos_->RowImage(day_->channel) : QImage());
  } else {
    HideProgrammes();
  }
}

void TMainWindow::OpenProgrammes() {
  // An open list is left as it is.
  if (!programmes_->isHidden()) return;
  // -1 means no press was ever timed, so the list can open at once.
  const qint64 since_press = treePress_.isValid() ? treePress_.elapsed() : -1;
  const int double_click = QApplication::doubleClickInterval();
  // Opening shrinks the tree, so a second click could land on another row. Example: with a 400 ms
  // interval and a press 150 ms ago, the timer waits 251 ms.
  if (since_press >= 0 && since_press < double_click) {
    programmesTimer_->start(static_cast<int>(double_click - since_press) + 1);
    return;
  }
  programmesTimer_->stop();
  wb2_->hide();
  programmes_->show();
  FitProgrammes();
}

void TMainWindow::HideProgrammes() {
  // The day is forgotten even while search results show, so HideFoundProgrammes will close the
  // list rather than restore it.
  day_.reset();
  if (foundShown_) return;
  programmesTimer_->stop();
  if (programmes_->isHidden()) return;
  programmes_->hide();
  wb2_->show();
  FitProgrammes();
}

void TMainWindow::KeepSelectedInView() {
  const QModelIndex current = tv1_->currentIndex();
  if (current.isValid()) tv1_->scrollTo(current, QAbstractItemView::EnsureVisible);
}

void TMainWindow::FitProgrammes() {
  // The notice pane keeps the height the layout gives it; a day's programmes take half of the
  // column, the tree the rest.
  const TPlacement& search = PlacementOf("spnl2");
  const TPlacement& notice = PlacementOf("spnl1");
  // The search row is spnl2's height minus spnl1's in the table: 81 - 50 gives 31.
  const int search_row = search.height - notice.height;
  // Shown: half the column but never less than 81, so a 421-pixel column gives 210 and spnl1 gets
  // 179. Hidden: back to 81.
  const int height =
      !programmes_->isHidden() ? std::max(search.height, pnlNotes_->height() / 2) : search.height;
  // An unchanged height returns early and skips the queued scroll.
  if (spnl2_->height() == height) return;
  spnl2_->resize(spnl2_->width(), height);
  spnl1_->resize(spnl1_->width(), height - search_row);
  // The column lays the tree out anew on its next pass; the selected row must stay in view.
  QMetaObject::invokeMethod(
      this, [this] { KeepSelectedInView(); }, Qt::QueuedConnection);
}

void TMainWindow::ShowCheckResults(std::shared_ptr<const TCheckResults> results, bool hide_failed) {
  tree_->ShowCheckResults(std::move(results), hide_failed);
}

void TMainWindow::SetTreeHint(const std::string& hint) {
  treeHint_->setText(Text(hint));
  treeHint_->adjustSize();
  // An empty hint hides the label.
  treeHint_->setVisible(!hint.empty());
}

void TMainWindow::CopyToClipboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(Text(text));
}

std::optional<std::string> TMainWindow::AskPlaylistFile() { return prompts_.AskPlaylistFile(); }

std::optional<std::string> TMainWindow::AskPlaylistUrl() { return prompts_.AskPlaylistUrl(); }

std::optional<TProviderAccount> TMainWindow::AskAccount() {
  return prompts_.AskAccount(std::nullopt);
}

std::optional<TSourcesEdit> TMainWindow::EditSources(
    const TSources& sources, const std::string& directory_url,
    const std::vector<std::string>& notes, const std::vector<std::string>& guide_failures) {
  // The dialog is also told whether a check is running.
  return prompts_.EditSources(sources, directory_url, notes, guide_failures,
                              controller_.Checking());
}

std::optional<TGuidePick> TMainWindow::AskGuideChannel(const std::string& channel,
                                                       const std::vector<TGuideChannel>& channels,
                                                       const TGuidePick& current) {
  TGuideChannelDialog dialog(channel, channels, current, this);
  // Cancelling yields nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Pick();
}

std::optional<TLayoutOutline> TMainWindow::ArrangeChannels(const TLayoutOutline& outline) {
  TChannelLayoutDialog dialog(outline, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Outline();
}

}  // namespace qelvu
