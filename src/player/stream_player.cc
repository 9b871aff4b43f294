#include "player/stream_player.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <algorithm>
#include <cstring>

#include "player/player_texts.h"
#include "player/stream_endpoint.h"
#include "player/stream_fetch.h"
#include "record/timeshift_buffer.h"

namespace qelvu {

namespace {

constexpr char kPagePath[] = "/play.html";
// Made at each request, in the interface's language of the moment.
constexpr char kTextsPath[] = "/texts.js";
constexpr char kExternalPath[] = "/external";
// The time-shift buffer of the live channel playing: /timeshift/start (with a stream request's
// query) starts it, /timeshift/index.m3u8 is its playlist, /timeshift/N.ts its segments.
constexpr char kTimeshiftStart[] = "/timeshift/start";
constexpr char kTimeshiftPlaylist[] = "/timeshift/index.m3u8";
constexpr char kTimeshiftFolder[] = "/timeshift/";

// The page's own files are the resources under this prefix, served by their names.
constexpr char kPageFiles[] = ":/qelvu/player";

// The type of the page's file at `path` (the request's path, still percent-encoded), or null
// for a path that names none. Only a plain name of ASCII letters, digits, '_', '-' and '.', in
// no folder and with no dot first, is looked up: nothing the request spells (an encoded dot or
// slash among them) leaves the prefix. Module scripts need a JavaScript type.
const char* PageFileType(const QString& path) {
  if (!path.startsWith(u'/')) return nullptr;
  const QStringView name = QStringView(path).mid(1);
  if (name.isEmpty() || name.startsWith(u'.')) return nullptr;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                       (u >= u'0' && u <= u'9') || u == u'_' || u == u'-' || u == u'.';
    if (!plain) return nullptr;
  }
  if (name.endsWith(u".html")) return "text/html; charset=utf-8";
  if (name.endsWith(u".css")) return "text/css; charset=utf-8";
  if (name.endsWith(u".js")) return "text/javascript; charset=utf-8";
  return nullptr;
}

QUrl PlayerOrigin() { return PlayerUrl("", {}); }

// 128 random bits as hex: what no page can guess.
std::string NewToken() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex().toStdString();
}

// Whether `url` carries the run's token; pages and streams without it are refused.
bool CarriesToken(const QUrl& url, const std::string& token) {
  return SameSecret(
      QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString(),
      token);
}

// Where the page's policy names the loopback endpoint, the one other place it may read from.
constexpr char kRelayMark[] = "qelvu-relay-origin";

}  // namespace

void RegisterPlayerScheme() {
  QWebEngineUrlScheme scheme(kPlayerScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so the page is a secure context like an https page; CORS-enabled, so the page's
  // scripts may read the answers of its own origin.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

class TStreamPlayer::THandler : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kPlayerHost))
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    if (url.path() == QLatin1String(kStreamPath)) return StartStream(job, url);
    if (url.path() == QLatin1String(kExternalPath)) return OpenExternally(job, url);
    if (url.path().startsWith(QLatin1String(kTimeshiftFolder))) return ServeTimeshift(job, url);
    // The page runs only where the program put it: a page that frames, opens or navigates to
    // it has no token, and could otherwise choose its target and request options.
    const QString path = url.path(QUrl::FullyEncoded);
    if (path == QLatin1String(kPagePath) && !CarriesToken(url, token_))
      return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    if (path == QLatin1String(kTextsPath)) return ServeTexts(job);
    if (const char* type = PageFileType(path)) return ServeFile(job, path, type, RelayOrigin());
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }

  explicit THandler(QWebEngineProfile& profile)
      : profile_(profile),
        token_(NewToken()),
        endpoint_(
            PlayerOrigin().toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString(),
            token_, fetcher_.Cookies()) {}

  const std::string& Token() const { return token_; }
  // The loopback endpoint's origin, empty when it could not listen; the engine's User-Agent,
  // which it sends when a channel names none, is brought up to date.
  std::string RelayOrigin() {
    endpoint_.SetDefaultUserAgent(profile_.httpUserAgent().toStdString());
    return endpoint_.Origin();
  }

  std::function<void(const TExternalTarget&)> OnOpenExternally;

  // Another page plays: what the last one kept is of no use.
  void DropTimeshift() { timeshift_.reset(); }

  TTimeshiftBounds timeshift_bounds{};

 private:
  // Only the player's own page with the run's token reads or starts what was kept of a channel.
  void ServeTimeshift(QWebEngineUrlRequestJob* job, const QUrl& url) {
    if (job->initiator() != PlayerOrigin() || !CarriesToken(url, token_))
      return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    const QString path = url.path();
    if (path == QLatin1String(kTimeshiftStart)) {
      QUrl as_stream = url;
      as_stream.setPath(QLatin1String(kStreamPath));
      const std::optional<TStreamTarget> target = ParseStreamUrl(as_stream);
      if (!target || !IsStreamAddress(target->url))
        return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
      // The page asks once per play; a second ask for the same channel keeps what is there.
      if (!timeshift_ || timeshift_url_ != target->url) {
        timeshift_.reset();
        TRequestOptions options;
        options.user_agent = target->user_agent;
        options.referer = target->referer;
        options.origin = target->origin;
        options.cookie = target->cookie;
        timeshift_ = std::make_unique<TTimeshiftBuffer>(
            TTimeshiftRequest{.url = target->url,
                              .options = options,
                              .default_user_agent = profile_.httpUserAgent().toStdString(),
                              .root = DefaultTimeshiftRoot(),
                              .bounds = timeshift_bounds});
        timeshift_url_ = target->url;
      }
      return ReplyBytes(job, "text/plain", "ok");
    }
    if (!timeshift_) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    const TTimeshiftIndex index = timeshift_->Index();
    if (path == QLatin1String(kTimeshiftPlaylist)) {
      if (index.Segments().empty()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      const std::string suffix = "?token=" + token_;
      return ReplyBytes(job, "application/vnd.apple.mpegurl",
                        QByteArray::fromStdString(index.MediaPlaylist("", suffix)));
    }
    bool number = false;
    const qint64 sequence = path.mid(int(std::strlen(kTimeshiftFolder)))
                                .chopped(path.endsWith(QLatin1String(".ts")) ? 3 : 0)
                                .toLongLong(&number);
    const std::filesystem::path file = number ? timeshift_->SegmentFile(sequence) : "";
    // Open at once: a segment the buffer drops meanwhile stays readable while it is sent.
    auto* device = new QFile(QString::fromStdString(file.string()));
    if (file.empty() || !path.endsWith(QLatin1String(".ts")) ||
        !device->open(QIODevice::ReadOnly)) {
      delete device;
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    }
    QObject::connect(job, &QObject::destroyed, device, &QObject::deleteLater);
    job->reply("video/mp2t", device);
  }

  static void ReplyBytes(QWebEngineUrlRequestJob* job, const char* type, const QByteArray& bytes) {
    auto* buffer = new QBuffer;
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    QObject::connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
    job->reply(type, buffer);
  }

  // The page asks for this only on the user's click of its button; like a stream request it
  // must come from the player's own page with the run's token.
  void OpenExternally(QWebEngineUrlRequestJob* job, const QUrl& url) {
    if (job->initiator() != PlayerOrigin())
      return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    QUrl as_stream = url;
    as_stream.setPath(QLatin1String(kStreamPath));
    const std::optional<TStreamTarget> target = ParseStreamUrl(as_stream);
    if (!target) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    if (target->token != token_) return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    if (!TExternalPlayer::IsExternalAddress(target->url))
      return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    auto* answer = new QBuffer(job);
    answer->setData("ok");
    answer->open(QIODevice::ReadOnly);
    job->reply("text/plain", answer);
    if (OnOpenExternally) {
      OnOpenExternally(
          {target->url, target->user_agent, target->referer, target->origin, target->cookie});
    }
  }

  void StartStream(QWebEngineUrlRequestJob* job, const QUrl& url) {
    // Only the player's own pages fetch through the program: a web page in the pane must not
    // make it send requests for that page.
    if (job->initiator() != PlayerOrigin())
      return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    std::optional<TStreamTarget> target = ParseStreamUrl(url);
    if (!target) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    if (!SameSecret(target->token, token_))
      return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    const QMap<QByteArray, QByteArray> headers = job->requestHeaders();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (it.key().compare("Range", Qt::CaseInsensitive) == 0)
        target->range = it.value().toStdString();
    }
    fetcher_.Start(job, std::move(*target), profile_.httpUserAgent().toStdString());
  }

  // The page's own policy lets it read from the loopback endpoint of this run and from no
  // other port; without an endpoint the mark is dropped and the page reads only its origin.
  static void ServeFile(QWebEngineUrlRequestJob* job, const QString& path, const char* type,
                        const std::string& relay) {
    QFile file(QLatin1String(kPageFiles) + path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    QByteArray bytes = file.readAll();
    if (path == QLatin1String(kPagePath))
      bytes.replace(kRelayMark, QByteArray::fromStdString(relay));
    auto* buffer = new QBuffer;
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    QObject::connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
    job->reply(type, buffer);
  }

  static void ServeTexts(QWebEngineUrlRequestJob* job) {
    auto* script = new QBuffer;
    script->setData(PlayerTextsScript());
    script->open(QIODevice::ReadOnly);
    QObject::connect(job, &QObject::destroyed, script, &QObject::deleteLater);
    job->reply("text/javascript; charset=utf-8", script);
  }

  QWebEngineProfile& profile_;
  const std::string token_;
  TStreamFetcher fetcher_;
  // After the fetcher, whose cookies it shares: it goes first.
  TStreamEndpoint endpoint_;
  std::unique_ptr<TTimeshiftBuffer> timeshift_;
  std::string timeshift_url_;
};

TStreamPlayer::TStreamPlayer(QWebEngineProfile& profile)
    : profile_(profile), handler_(std::make_unique<THandler>(profile)) {
  // What a run that died kept of its last channel.
  CleanStaleTimeshiftFolders(DefaultTimeshiftRoot());
  profile_.installUrlSchemeHandler(kPlayerScheme, handler_.get());
}

void TStreamPlayer::SetTimeshiftSeconds(double seconds) {
  handler_->timeshift_bounds.seconds = std::clamp(seconds, 1.0, kTimeshiftMaxSeconds);
}

void TStreamPlayer::SetOpenExternally(std::function<void(const TExternalTarget&)> open) {
  handler_->OnOpenExternally = std::move(open);
}

TStreamPlayer::~TStreamPlayer() { profile_.removeUrlSchemeHandler(handler_.get()); }

QUrl TStreamPlayer::PageUrl(const TPlaylistEntry& entry, const QString& logo) const {
  handler_->DropTimeshift();
  const std::string logo_url = logo.toStdString();
  const bool catchup = !entry.catchup.live_url.empty();
  const std::string span = catchup ? std::to_string(entry.catchup.stop - entry.catchup.start) : "";
  const std::string host = host_answers_ ? "1" : "";
  return PlayerUrl(kPagePath, {{"name", entry.name},
                               {"programme", entry.programme},
                               {"url", entry.url},
                               {"ua", entry.options.user_agent},
                               {"referer", entry.options.referer},
                               {"origin", entry.options.origin},
                               {"cookie", entry.options.cookie},
                               {"logo", logo_url},
                               {"live", entry.catchup.live_url},
                               {"span", span},
                               {"next", entry.catchup.next_title},
                               {"host", host},
                               {"relay", handler_->RelayOrigin()},
                               {"token", handler_->Token()}});
}

void TStreamPlayer::AllowPlaybackWithoutGesture(QWebEnginePage& page) {
  page.settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
}

}  // namespace qelvu
