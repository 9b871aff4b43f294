/*
 * Wraps a QWebEngineView and its page in a frame, routing the engine's questions through TPage and
 * TView into virtual host methods and std::function events. Loads the program starts (Navigate,
 * Navigate2, crash reloads) go through ProgramLoad, which records the URL so AcceptNavigation can
 * tell them apart from navigations a page starts and hold back ProgramOnlyUrls accordingly.
 * LoadingChanged and RendererTerminated turn refused certificates and crashed renderers into the
 * pane's own notice pages, which ShowNotice defers out of the engine's callbacks with zero-delay
 * timers. An event filter on the view's child widgets counts user input and lets Escape leave full
 * screen, which moves the view into a separate top-level window.
 */
#include "browser/browser_control.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPoint>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace qelvu {
namespace {

// The index is the zoom level. SetZoomLevel clamps into 0..4, and ZoomLevel picks the nearest
// entry.
constexpr std::array<double, 5> kZoomFactors = {0.5, 0.75, 1.0, 1.25, 1.5};
// ZoomLevel's nearest search starts here and replaces it only when another entry is strictly
// closer. A factor of 0.875, equally far from 0.75 and 1.0, stays at level 2.
constexpr int kNormalZoomLevel = 2;
// The error code EOleError carries when ExecWB meets a command id it has no mapping for.
constexpr uint32_t kCommandNotSupported = 0x80040100;
// Bit passed as OnNewWindow3's flags when the engine reports the request as user-initiated;
// otherwise the flags are 0.
constexpr uint32_t kNewWindowUserInitiated = 0x1;
// A renderer that crashes again this soon after it was brought back is left down.
constexpr std::chrono::minutes kCrashLoopWindow{1};

// Looks the text up in the "TBrowserControl" translation context, so the notice pages follow the
// application's installed translations.
QString Tr(const char* text) { return QCoreApplication::translate("TBrowserControl", text); }

// The title is escaped here and used twice, in <title> and <h1>. The body goes in as it is, so
// callers escape whatever text they put into it.
QString NoticePage(const QString& title, const QString& body) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset='utf-8'><title>%1</title><style>"
             "body{font:14px sans-serif;color:#333;background:#f4f4f4;margin:0;padding:40px}"
             "h1{font-size:18px;color:#a00}p{line-height:1.5}button{font-size:14px}"
             "</style></head><body><h1>%1</h1>%2</body></html>")
      .arg(title.toHtmlEscaped(), body);
}

// The host and the reason are escaped before they enter the body. The reason is whatever
// LoadingChanged passes: the captured certificate description, or the engine's error string.
QString CertificateErrorPage(const QUrl& url, const QString& reason) {
  return NoticePage(
      Tr(QT_TRANSLATE_NOOP("TBrowserControl", "无法安全地连接到此网站")),
      QStringLiteral("<p>%1</p><p>%2</p><p>%3</p>")
          .arg(QCoreApplication::translate("TBrowserControl",
                                           "%1 的证书未被接受，为了保护您的信息，页面没有打开。")
                   .arg(url.host().toHtmlEscaped()),
               QCoreApplication::translate("TBrowserControl", "原因：%1")
                   .arg(reason.toHtmlEscaped()),
               Tr(QT_TRANSLATE_NOOP("TBrowserControl",
                                    "可能是网站配置有误，或有人试图冒充该网站。"))));
}

// `text` for an attribute in either kind of quotes: toHtmlEscaped leaves the single quote.
QString AttributeEscaped(const QString& text) {
  // For example, a'b becomes a&#39;b, and a double quote becomes &quot; through toHtmlEscaped.
  return text.toHtmlEscaped().replace(u'\'', QLatin1String("&#39;"));
}

// The button reads the address back through dataset and location.replace. When that navigation
// arrives, AcceptNavigation matches it against crashed_url_ and treats it as the pane's own load.
QString CrashedPage(const QUrl& url) {
  // The address is the page's own choice, quotes included.
  return NoticePage(Tr(QT_TRANSLATE_NOOP("TBrowserControl", "页面已崩溃")),
                    QStringLiteral("<p>%1</p><p><button id=\"reload\" data-url=\"%2\" "
                                   "onclick=\"location.replace(this.dataset.url)\">%3</button></p>")
                        .arg(Tr(QT_TRANSLATE_NOOP("TBrowserControl", "显示此页面的进程意外退出。")),
                             AttributeEscaped(url.toString()),
                             Tr(QT_TRANSLATE_NOOP("TBrowserControl", "重新载入")).toHtmlEscaped()));
}

}  // namespace

// The page forwards the engine's questions to the control that owns it, so the
// answers live in the host classes and not in an engine subclass.
class TBrowserControl::TPage : public QWebEnginePage {
 public:
  // The control owns this page through page_, so the raw back pointer is valid for the page's
  // whole life.
  explicit TPage(TBrowserControl* control) : control_(control) {}

  // The overrides below send every dialog to the control; these Base* entry points let the
  // control's default handlers reach QWebEnginePage's own dialogs.
  void BaseAlert(const QUrl& origin, const QString& message) {
    QWebEnginePage::javaScriptAlert(origin, message);
  }
  bool BaseConfirm(const QUrl& origin, const QString& message) {
    return QWebEnginePage::javaScriptConfirm(origin, message);
  }
  bool BasePrompt(const QUrl& origin, const QString& message, const QString& default_value,
                  QString* result) {
    return QWebEnginePage::javaScriptPrompt(origin, message, default_value, result);
  }

 protected:
  // Every navigation, in the main frame and in subframes, is decided by AcceptNavigation.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    return control_->AcceptNavigation(url, type, is_main_frame);
  }
  // Every new window goes through newWindowRequested; a request left open there
  // must not fall back to the view's own window creation.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptAlert(const QUrl& origin, const QString& message) override {
    control_->JavaScriptAlert(origin, message);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override {
    return control_->JavaScriptConfirm(origin, message);
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override {
    return control_->JavaScriptPrompt(origin, message, default_value, result);
  }

 private:
  TBrowserControl* control_;
};

class TBrowserControl::TView : public QWebEngineView {
 public:
  explicit TView(TBrowserControl* control) : QWebEngineView(control), control_(control) {}
  void BaseContextMenu(QContextMenuEvent* event) { QWebEngineView::contextMenuEvent(event); }

 protected:
  // The virtual ShowContextMenu decides; its default comes back through BaseContextMenu to the
  // engine's own menu.
  void contextMenuEvent(QContextMenuEvent* event) override { control_->ShowContextMenu(event); }

 private:
  TBrowserControl* control_;
};

TBrowserControl::TBrowserControl(QWidget* parent)
    : QFrame(parent), view_(new TView(this)), page_(std::make_unique<TPage>(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  QWebEnginePage* page = page_.get();
  view_->setPage(page);
  // Focus given to the frame is passed on to the view.
  setFocusProxy(view_);
  // A link to another program opens it only when the user clicked it; a page cannot start
  // one by itself (a script, a frame, a redirect).
  page->settings()->setUnknownUrlSchemePolicy(
      QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
  // The engine asks the pane (fullScreenRequested) only when this is on.
  page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);

  // Keys reach the engine through the view's focus proxy, which the view creates (and
  // may replace) on its own; watch every child it gets.
  view_->installEventFilter(this);
  // Children that exist already are hooked here; later ones arrive as ChildAdded through the
  // filter on the view itself.
  for (QObject* child : view_->children()) WatchChild(child);

  connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
    if (OnStatusTextChange) OnStatusTextChange(this, url);
  });
  connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) {
    // The engine reports progress as a percentage, so progress_max is always 100.
    if (OnProgressChange) OnProgressChange(this, progress, 100);
  });
  connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    if (OnTitleChange) OnTitleChange(this, title);
  });
  connect(page, &QWebEnginePage::loadingChanged, this, &TBrowserControl::LoadingChanged);
  connect(page, &QWebEnginePage::newWindowRequested, this, &TBrowserControl::NewWindowRequested);
  connect(page, &QWebEnginePage::windowCloseRequested, this,
          &TBrowserControl::WindowCloseRequested);
  connect(page, &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) {
            // accept starts true, so an unassigned OnFullScreen accepts; FullScreenRequested may
            // clear it.
            bool accept = true;
            FullScreenRequested(request.toggleOn(), accept);
            accept ? request.accept() : request.reject();
          });
  connect(page, &QWebEnginePage::certificateError, this,
          [this](const QWebEngineCertificateError& error) {
            // Kept for the certificate notice in LoadingChanged; the next load start clears it.
            certificate_error_ = error.description();
          });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            RendererTerminated(status);
          });
  connect(page, &QWebEnginePage::urlChanged, this, [this] {
    // A new URL is on screen, so it belongs to the latest program load counted so far.
    // RendererTerminated compares against this snapshot.
    loads_shown_ = program_loads_;
    const bool back = page_->history()->canGoBack();
    const bool forward = page_->history()->canGoForward();
    // The events fire only when the back or forward state flips, not on every URL change.
    if (OnCommandStateChange && back != can_go_back_) {
      OnCommandStateChange(this, CSC_NAVIGATEBACK, back);
    }
    if (OnCommandStateChange && forward != can_go_forward_) {
      OnCommandStateChange(this, CSC_NAVIGATEFORWARD, forward);
    }
    can_go_back_ = back;
    can_go_forward_ = forward;
  });
}

TBrowserControl::~TBrowserControl() { view_->removeEventFilter(this); }

QWebEnginePage* TBrowserControl::Page() const { return page_.get(); }

QWebEngineView* TBrowserControl::View() const { return view_; }

void TBrowserControl::Navigate(const QString& url) { ProgramLoad(QUrl(url)); }

// program_load_ is set before the load so AcceptNavigation can match the engine's request for it.
// Clearing crashed_url_ means a crash notice's button no longer counts as the program's own once
// the program goes elsewhere.
void TBrowserControl::ProgramLoad(const QUrl& url) {
  ++program_loads_;
  program_load_ = url;
  crashed_url_.clear();
  page_->load(url);
}

void TBrowserControl::ProgramLoad(const QWebEngineHttpRequest& request) {
  ++program_loads_;
  program_load_ = request.url();
  crashed_url_.clear();
  page_->load(request);
}

void TBrowserControl::Navigate2(const QUrl& url, int /*flags*/, const QString& /*target_frame*/,
                                const QByteArray& post_data, const QString& headers) {
  QWebEngineHttpRequest request(
      url, post_data.isEmpty() ? QWebEngineHttpRequest::Get : QWebEngineHttpRequest::Post);
  if (!post_data.isEmpty()) request.setPostData(post_data);
  for (const QString& line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0) continue;
    request.setHeader(line.left(colon).trimmed().toLatin1(),
                      line.mid(colon + 1).trimmed().toUtf8());
  }
  ProgramLoad(request);
}

void TBrowserControl::SetZoomLevel(int level) {
  // For example, level 7 clamps to 4 (factor 1.5), and -1 clamps to 0 (factor 0.5).
  page_->setZoomFactor(kZoomFactors[std::clamp(level, 0, int(kZoomFactors.size()) - 1)]);
}

// A factor set some other way maps to the nearest level: 1.1 is 0.1 from 1.0 and 0.15 from 1.25,
// so it gives level 2.
int TBrowserControl::ZoomLevel() const {
  const qreal factor = page_->zoomFactor();
  int best = kNormalZoomLevel;
  for (int i = 0; i < int(kZoomFactors.size()); ++i) {
    if (std::abs(kZoomFactors[i] - factor) < std::abs(kZoomFactors[best] - factor)) best = i;
  }
  return best;
}

void TBrowserControl::ExecWB(int cmd_id, int /*cmdexecopt*/, QVariant& in_out) {
  static constexpr std::pair<int, QWebEnginePage::WebAction> kActions[] = {
      {OLECMDID_CUT, QWebEnginePage::Cut},
      {OLECMDID_COPY, QWebEnginePage::Copy},
      {OLECMDID_PASTE, QWebEnginePage::Paste},
      {OLECMDID_UNDO, QWebEnginePage::Undo},
      {OLECMDID_REDO, QWebEnginePage::Redo},
      {OLECMDID_SELECTALL, QWebEnginePage::SelectAll},
      {OLECMDID_CLEARSELECTION, QWebEnginePage::Unselect},
      {OLECMDID_REFRESH, QWebEnginePage::Reload},
      {OLECMDID_STOP, QWebEnginePage::Stop},
  };
  if (cmd_id == OLECMDID_ZOOM) {
    // An invalid variant only reads. A valid one sets the level, then reads it back, so 9 returns
    // as 4.
    if (in_out.isValid()) SetZoomLevel(in_out.toInt());
    in_out = ZoomLevel();
    return;
  }
  if (cmd_id == OLECMDID_GETZOOMRANGE) {
    // x is the lowest level and y the highest: QPoint(0, 4).
    in_out = QPoint(0, int(kZoomFactors.size()) - 1);
    return;
  }
  for (const auto& [id, action] : kActions) {
    if (id == cmd_id) {
      page_->triggerAction(action);
      return;
    }
  }
  // Reached for any id matched neither by the zoom checks nor by the table.
  throw EOleError("The browser does not support this command", kCommandNotSupported);
}

bool TBrowserControl::TranslateKey(QKeyEvent*) { return false; }

void TBrowserControl::ShowContextMenu(QContextMenuEvent* event) { DefaultContextMenu(event); }

void TBrowserControl::DefaultContextMenu(QContextMenuEvent* event) {
  view_->BaseContextMenu(event);
}

bool TBrowserControl::EvaluateNewWindow(const QWebEngineNewWindowRequest&) { return true; }

std::unique_ptr<TBrowserControl> TBrowserControl::CreatePopup() {
  return std::make_unique<TBrowserControl>();
}

void TBrowserControl::JavaScriptAlert(const QUrl& origin, const QString& message) {
  page_->BaseAlert(origin, message);
}

bool TBrowserControl::JavaScriptConfirm(const QUrl& origin, const QString& message) {
  return page_->BaseConfirm(origin, message);
}

bool TBrowserControl::JavaScriptPrompt(const QUrl& origin, const QString& message,
                                       const QString& default_value, QString* result) {
  return page_->BasePrompt(origin, message, default_value, result);
}

// Only widgets get the filter; other QObject children are ignored.
void TBrowserControl::WatchChild(QObject* child) {
  if (child->isWidgetType()) child->installEventFilter(this);
}

// The view itself is watched only for new children. Events of its child widgets are counted as
// user input and checked for Escape and host keys.
bool TBrowserControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    if (event->type() == QEvent::ChildAdded) {
      WatchChild(static_cast<QChildEvent*>(event)->child());
    }
    return false;
  }
  // Only presses count, so UserInputs moves only with the user's own actions.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
    ++user_inputs_;
  }
  // ShortcutOverride is claimed too, so Escape is taken before any shortcut can use it. Full
  // screen is left only on KeyPress, so this happens once per keystroke.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
    auto* key_event = static_cast<QKeyEvent*>(event);
    if (key_event->key() == Qt::Key_Escape && IsFullScreen()) {
      if (event->type() == QEvent::KeyPress) SetFullScreen(false);
      key_event->accept();
      return true;
    }
    if (TranslateKey(key_event)) {
      key_event->accept();
      return true;
    }
  }
  return false;
}

bool TBrowserControl::AcceptNavigation(QUrl url, QWebEnginePage::NavigationType type,
                                       bool is_main_frame) {
  // Any main-frame request clears program_load_. So only the first main-frame request after a
  // program load can match; a later redirect or link to the same URL counts as the page's own.
  bool program_started = is_main_frame && !program_load_.isEmpty() && url == program_load_;
  if (is_main_frame) program_load_.clear();
  if (is_main_frame && !crashed_url_.isEmpty() && url == crashed_url_) {
    program_started = true;
    crashed_url_.clear();
  }
  // Subframe navigations never count as program-started, so a ProgramOnlyUrls address in a frame
  // is always dropped.
  if (ProgramOnlyUrls && ProgramOnlyUrls(url) && !program_started) return false;
  if (!OnBeforeNavigate2) return true;
  const QUrl requested = url;
  bool cancel = false;
  OnBeforeNavigate2(this, url, type, is_main_frame, cancel);
  if (cancel) return false;
  // A rewritten URL is acted on only in the main frame; in a subframe the original navigation
  // proceeds.
  if (is_main_frame && url != requested) {
    // The engine cannot retarget a navigation in flight: drop it and start the new one
    // once the engine has left this callback.
    // What the program's handler chose is the program's own navigation.
    QTimer::singleShot(0, this, [this, url] { ProgramLoad(url); });
    return false;
  }
  return true;
}

void TBrowserControl::NewWindowRequested(QWebEngineNewWindowRequest& request) {
  // Returning without openIn leaves the request unanswered, and since createWindow returns
  // nullptr, nothing opens.
  if (ProgramOnlyUrls && ProgramOnlyUrls(request.requestedUrl())) return;
  if (!EvaluateNewWindow(request)) return;
  TBrowserControl* target = nullptr;
  bool cancel = false;
  if (OnNewWindow2) OnNewWindow2(this, target, cancel);
  if (!cancel && target == nullptr && OnNewWindow3) {
    OnNewWindow3(this, target, cancel, request.isUserInitiated() ? kNewWindowUserInitiated : 0,
                 page_->url(), request.requestedUrl());
  }
  if (cancel) return;
  // With no target from either handler, only a user-initiated request gets a new window.
  if (target == nullptr && !request.isUserInitiated()) return;
  if (target == nullptr) {
    // Ownership passes to Qt: WA_DeleteOnClose deletes the popup when it closes, and aboutToQuit
    // deletes any still open.
    std::unique_ptr<TBrowserControl> popup = CreatePopup();
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // The popup holds back the same addresses as this pane.
    popup->ProgramOnlyUrls = ProgramOnlyUrls;
    target = popup.release();
    // A window still open when the program ends goes with the event loop, while the
    // engine is still there to take its page down.
    connect(qApp, &QCoreApplication::aboutToQuit, target, &QObject::deleteLater);
    connect(target->Page(), &QWebEnginePage::titleChanged, target, &QWidget::setWindowTitle);
    const QRect geometry = request.requestedGeometry();
    // The page's requested size is used only when both sides are positive; otherwise the popup is
    // 800x600.
    if (geometry.width() > 0 && geometry.height() > 0) {
      target->resize(geometry.size());
    } else {
      target->resize(800, 600);
    }
    target->show();
  }
  request.openIn(target->Page());
}

void TBrowserControl::LoadingChanged(const QWebEngineLoadingInfo& info) {
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      // Cleared so a previous load's certificate description never shows up in this load's notice.
      certificate_error_.clear();
      LoadStarting();
      if (OnDownloadBegin) OnDownloadBegin(this);
      break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      if (OnDownloadComplete) OnDownloadComplete(this);
      if (OnNavigateComplete2) OnNavigateComplete2(this, info.url());
      if (OnDocumentComplete) OnDocumentComplete(this, info.url());
      break;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      if (OnDownloadComplete) OnDownloadComplete(this);
      bool cancel = false;
      // The frame is always passed empty; status_code is the engine's error code.
      if (OnNavigateError) OnNavigateError(this, info.url(), QString(), info.errorCode(), cancel);
      if (cancel) {
        page_->setHtml(QString());
      } else if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        ShowNotice(CertificateErrorPage(
            info.url(), certificate_error_.isEmpty() ? info.errorString() : certificate_error_));
      }
      break;
    }
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      if (OnDownloadComplete) OnDownloadComplete(this);
      break;
  }
}

void TBrowserControl::ShowNotice(const QString& html) {
  // Not from inside the engine's own report of the failed load.
  QWebEnginePage* page = page_.get();
  // With the page as the timer's context, the call is dropped if the page is deleted first. The
  // notice gets about:blank as its base URL.
  QTimer::singleShot(0, page,
                     [page, html] { page->setHtml(html, QUrl(QStringLiteral("about:blank"))); });
}

bool TBrowserControl::IsFullScreen() const {
  // The window stays hidden after full screen ends, so its mere existence is not enough; the view
  // must be inside it.
  return full_screen_window_ != nullptr && view_->parentWidget() == full_screen_window_;
}

void TBrowserControl::SetFullScreen(bool full_screen) {
  if (full_screen == IsFullScreen()) return;
  if (full_screen) {
    if (full_screen_window_ == nullptr) {
      // A child window of the pane: it goes with the pane, and the view with it.
      full_screen_window_ = new QWidget(this, Qt::Window);
      auto* layout = new QVBoxLayout(full_screen_window_);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    full_screen_window_->setWindowTitle(window()->windowTitle());
    full_screen_window_->layout()->addWidget(view_);
    full_screen_window_->showFullScreen();
    full_screen_window_->activateWindow();
  } else {
    // The flags are cleared before ExitFullScreen. So the page's answering request to leave finds
    // full_screen_by_page_ false and does not call SetFullScreen again.
    full_screen_by_page_ = false;
    if (page_full_screen_) {
      page_full_screen_ = false;
      page_->triggerAction(QWebEnginePage::ExitFullScreen);
    }
    layout()->addWidget(view_);
    view_->show();
    full_screen_window_->hide();
    window()->activateWindow();
  }
  // Focus follows the view in both directions, so keys keep reaching the filter on its children.
  view_->setFocus(Qt::OtherFocusReason);
}

void TBrowserControl::FullScreenRequested(bool full_screen, bool& accept) {
  if (OnFullScreen) OnFullScreen(this, full_screen, accept);
  if (!accept) return;
  if (full_screen) {
    // The flag sticks across repeated requests, and it is set only when the page starts full
    // screen itself. If the user chose full screen and a video then asks for it, the flag stays
    // false, and the video leaving its own full screen leaves the pane where it is.
    full_screen_by_page_ = full_screen_by_page_ || !IsFullScreen();
    page_full_screen_ = true;
    SetFullScreen(true);
  } else {
    page_full_screen_ = false;
    // Full screen the user chose stays when a video inside it leaves its own.
    if (full_screen_by_page_) SetFullScreen(false);
  }
}

void TBrowserControl::RendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status) {
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  // The engine has taken up a navigation the program asked for since this page came: the
  // renderer that went (killed as it was swapped out on a busy machine) is the one being left,
  // and loading its page again would take the pane back from where the program sent it.
  if (program_loads_ != loads_shown_ && program_load_.isEmpty()) return;
  const auto now = std::chrono::steady_clock::now();
  // Each crash updates last_crash_. A crash at 0 s reloads, and another at 40 s shows the notice;
  // had the second come at 70 s, it would reload again.
  const bool crash_loop = last_crash_ && now - *last_crash_ < kCrashLoopWindow;
  last_crash_ = now;
  const QUrl url = page_->url();
  if (crash_loop) {
    // Remembered so that the reload from the notice's button passes AcceptNavigation as the pane's
    // own, even for a ProgramOnlyUrls address.
    crashed_url_ = url;
    ShowNotice(CrashedPage(url));
  } else {
    // The reload is deferred out of the signal and goes through ProgramLoad, so it counts as a
    // program load.
    QTimer::singleShot(0, this, [this, url] { ProgramLoad(url); });
  }
}

void TBrowserControl::WindowCloseRequested() {
  bool cancel = false;
  // is_child_window is true for a pane inside a form. Only a control that is itself a top-level
  // window closes, and only when not cancelled.
  if (OnWindowClosing) OnWindowClosing(this, !isWindow(), cancel);
  if (!cancel && isWindow()) close();
}

}  // namespace qelvu
