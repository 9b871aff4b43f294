// A pane finishing what a page starts: full screen, downloads, logins, and the pages it shows
// itself when a certificate is refused or the renderer crashes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <fstream>

#include "browser_test_support.h"
#include "support/temp_folder.h"
#include "support/tls_server.h"

namespace qelvu {
namespace {

// Asked in waits as well, where a page that answers late has no text yet.
QString BodyText(TBrowserControl& pane) {
  return EvalInWait(pane, "document.body ? document.body.innerText : ''").toString();
}

TEST_F(BrowserHostTest, PageFullScreenFillsTheScreenUntilEscapeOrThePageLeaves) {
  const QRect form_geometry = form_->geometry();
  PageServer server(
      "<button style='position:fixed;left:0;top:0;width:200px;height:100px'"
      " onclick='document.documentElement.requestFullscreen()'>full</button>");
  NavigateAndWait(server.Url("/player.htm"));
  const QString page_full = QStringLiteral("document.fullscreenElement !== null");
  const auto enter_by_click = [&] {
    WaitForInput();
    Click({20, 20});
    ASSERT_TRUE(WaitUntil([&] { return host_->IsFullScreen(); }));
    EXPECT_TRUE(WaitUntil([&] { return EvalInWait(*host_, page_full).toBool(); }));
    QWidget* screen_window = host_->View()->window();
    EXPECT_NE(screen_window, form_.get());
    EXPECT_TRUE(screen_window->isFullScreen());
    EXPECT_EQ(screen_window->geometry(), screen_window->screen()->geometry());
  };
  const auto expect_restored = [&] {
    ASSERT_TRUE(WaitUntil([&] { return !host_->IsFullScreen(); }));
    EXPECT_EQ(host_->View()->parentWidget(), host_);
    EXPECT_TRUE(host_->View()->isVisible());
    EXPECT_EQ(form_->geometry(), form_geometry);
    EXPECT_TRUE(WaitUntil([&] { return !EvalInWait(*host_, page_full).toBool(); }));
  };

  enter_by_click();
  SendKey(Proxy(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
  expect_restored();

  enter_by_click();
  Eval(*host_, "document.exitFullscreen(); 1");
  expect_restored();

  // Full screen the host chose stays when the page leaves its own.
  host_->SetFullScreen(true);
  enter_by_click();
  Eval(*host_, "document.exitFullscreen(); 1");
  ASSERT_TRUE(WaitUntil([&] { return !EvalInWait(*host_, page_full).toBool(); }));
  Settle();
  EXPECT_TRUE(host_->IsFullScreen());
  host_->SetFullScreen(false);
  expect_restored();
}

TEST_F(BrowserHostTest, DownloadGoesWhereTheUserSays) {
  QByteArray content;
  for (int i = 0; i < 20000; ++i) content += QByteArray::number(i % 10);
  ScriptedServer server([&](const QByteArray&) {
    return ScriptedServer::Answer("200 OK",
                                  "Content-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment; filename=clip.bin\r\n",
                                  content);
  });
  test::TTempFolder folder;
  struct Case {
    const char* name;
    const char* save_as;  // nullptr: the user declines
  };
  const Case cases[] = {{"saved", "saved.bin"}, {"declined", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString suggested;
    host_->Prompts.SaveFileName = [&](QWidget*, const QString& path) {
      suggested = path;
      return c.save_as ? QString::fromStdString((folder / c.save_as).string()) : QString();
    };
    std::vector<TDownloadProgress> progress;
    host_->OnDownloadProgress = [&](TCustomBrowserHost*, const TDownloadProgress& p) {
      progress.push_back(p);
    };
    host_->Navigate(server.Url("/clip.bin"));
    ASSERT_TRUE(WaitUntil([&] { return !suggested.isEmpty(); }));
    EXPECT_TRUE(suggested.endsWith(u"/clip.bin")) << suggested.toStdString();
    if (c.save_as == nullptr) {
      Settle();
      EXPECT_TRUE(progress.empty());
      continue;
    }
    ASSERT_TRUE(WaitUntil([&] { return !progress.empty() && progress.back().finished; }));
    EXPECT_TRUE(progress.back().ok);
    EXPECT_EQ(progress.back().received, content.size());
    QFile saved(progress.back().path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << progress.back().path.toStdString();
    EXPECT_EQ(saved.readAll(), content);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The page names the file; only its bare name, in the download folder, is proposed.
TEST_F(BrowserHostTest, DownloadIsProposedInTheDownloadFolderUnderItsBareName) {
  struct Case {
    const char* disposition;
    const char* proposed;  // nullptr: any name without a folder part or a leading dot
  };
  const Case cases[] = {
      {"attachment; filename=\"../.config/autostart/x.desktop\"", "x.desktop"},
      {"attachment; filename=\"../../../../../../tmp/qelvu-escape.sh\"", "qelvu-escape.sh"},
      {"attachment; filename=\".bashrc\"", nullptr},
      {"attachment; filename=\"..\"", nullptr},
  };
  const QDir folder(host_->Page()->profile()->downloadPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disposition);
    ScriptedServer server([&](const QByteArray&) {
      return ScriptedServer::Answer("200 OK",
                                    "Content-Type: application/octet-stream\r\n"
                                    "Content-Disposition: " +
                                        QByteArray(c.disposition) + "\r\n",
                                    "#!/bin/sh\n");
    });
    QString proposed;
    host_->Prompts.SaveFileName = [&](QWidget*, const QString& path) {
      proposed = path;
      return QString();
    };
    host_->Navigate(server.Url("/file"));
    ASSERT_TRUE(WaitUntil([&] { return !proposed.isEmpty(); }));
    const QFileInfo file(proposed);
    EXPECT_EQ(file.absolutePath().toStdString(), folder.absolutePath().toStdString());
    EXPECT_FALSE(file.fileName().startsWith(u'.')) << proposed.toStdString();
    if (c.proposed) {
      EXPECT_EQ(file.fileName().toStdString(), c.proposed);
    }
  }
}

// A page that starts downloads by itself, many at once, gets one prompt, not one after another.
TEST_F(BrowserHostTest, DownloadsAPageStartsPromptOneAtATime) {
  int open = 0;
  int most_open = 0;
  int prompts = 0;
  host_->Prompts.SaveFileName = [&](QWidget*, const QString&) {
    most_open = std::max(most_open, ++open);
    ++prompts;
    // A dialog runs the event loop while it waits for the user.
    int rounds = 0;
    WaitUntil([&] { return ++rounds > 50; });
    --open;
    return QString();
  };
  ScriptedServer server([](const QByteArray& request) {
    if (request.startsWith("GET /many.htm")) {
      return ScriptedServer::Answer("200 OK", "Content-Type: text/html\r\n",
                                    "<a href='/f6.bin' style='display:block;height:60px'>f6</a>"
                                    "<iframe src='/f1.bin'></iframe><iframe src='/f2.bin'></iframe>"
                                    "<iframe src='/f3.bin'></iframe><iframe src='/f4.bin'></iframe>"
                                    "<iframe src='/f5.bin'></iframe>");
    }
    return ScriptedServer::Answer("200 OK",
                                  "Content-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment\r\n",
                                  "data");
  });
  host_->Navigate(server.Url("/many.htm"));
  ASSERT_TRUE(WaitUntil([&] { return prompts > 0; }));
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return open == 0; }));
  EXPECT_EQ(most_open, 1);
  EXPECT_EQ(prompts, 1);
  // The user's own click still gets its prompt.
  WaitForInput();
  Click({20, 20});
  EXPECT_TRUE(WaitUntil([&] { return prompts == 2; }));
}

TEST_F(BrowserHostTest, LoginDialogAnswersABasicChallenge) {
  struct Case {
    const char* name;
    bool answer;
    const char* expected_text;
  };
  const Case cases[] = {{"answered", true, "welcome"}, {"declined", false, "refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([](const QByteArray& request) {
      if (request.contains("\r\nAuthorization: Basic dmlld2VyOnNlY3JldA==\r\n")) {
        return ScriptedServer::Answer("200 OK", "Content-Type: text/html\r\n", "<p>welcome</p>");
      }
      return ScriptedServer::Answer("401 Unauthorized",
                                    "Content-Type: text/html\r\n"
                                    "WWW-Authenticate: Basic realm=\"tv\"\r\n",
                                    "<p>refused</p>");
    });
    QStringList asked;
    host_->Prompts.Login = [&](QWidget*, const QUrl& url, const QString& realm, QString& user,
                               QString& password) {
      asked << url.host() + u' ' + realm;
      user = QStringLiteral("viewer");
      password = QStringLiteral("secret");
      return c.answer;
    };
    NavigateAndWait(server.Url("/members.htm"));
    EXPECT_TRUE(WaitUntil([&] { return BodyText(*host_) == QLatin1String(c.expected_text); }))
        << BodyText(*host_).toStdString();
    EXPECT_EQ(asked, QStringList{"127.0.0.1 tv"});
  }
}

TEST_F(BrowserHostTest, RefusedCertificateIsExplainedInThePane) {
  test::TTempFolder folder;
  const std::string command =
      "cd " + folder.path().string() +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -keyout self.key -out self.pem -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  test::TTlsTestServer server((folder / "self.pem").string(), (folder / "self.key").string(),
                              "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
  host_->Navigate(QStringLiteral("https://127.0.0.1:%1/").arg(server.Port()));
  ASSERT_TRUE(WaitUntil([&] { return BodyText(*host_).contains(u"证书"); }))
      << BodyText(*host_).toStdString();
  EXPECT_TRUE(BodyText(*host_).contains(u"127.0.0.1"));
  EXPECT_FALSE(BodyText(*host_).contains(u"secret"));
}

TEST_F(BrowserHostTest, CrashedRendererReloadsOnceThenOffersAReload) {
  int loads = 0;  // of the page itself, not of its icon
  ScriptedServer server([&](const QByteArray& request) {
    if (request.startsWith("GET /channel.htm ")) ++loads;
    return ScriptedServer::Answer("200 OK", "Content-Type: text/html\r\n", "<p>tv</p>");
  });
  NavigateAndWait(server.Url("/channel.htm"));
  ASSERT_EQ(loads, 1);
  const auto crash = [&] { host_->Navigate(QStringLiteral("chrome://crash")); };

  crash();
  ASSERT_TRUE(WaitUntil([&] { return loads == 2 && BodyText(*host_) == u"tv"; }));

  crash();
  // The dead renderer answers no script: the notice's title tells when it is up.
  ASSERT_TRUE(WaitUntil([&] { return host_->Page()->title() == u"页面已崩溃"; }));
  EXPECT_TRUE(BodyText(*host_).contains(u"重新载入"));
  Settle();
  EXPECT_EQ(loads, 2) << "no second reload by itself";

  Eval(*host_, "document.getElementById('reload').click(); 1");
  EXPECT_TRUE(WaitUntil([&] { return loads == 3 && BodyText(*host_) == u"tv"; }));
}

// The crashed page's address comes from the page: in the notice it stays the button's text.
TEST_F(BrowserHostTest, CrashedNoticeKeepsItsAddressAsText) {
  int loads = 0;
  ScriptedServer server([&](const QByteArray& request) {
    if (request.startsWith("GET /channel.htm")) ++loads;
    return ScriptedServer::Answer("200 OK", "Content-Type: text/html\r\n", "<p>tv</p>");
  });
  // The engine escapes a quote in the query but keeps it in the path and the fragment.
  NavigateAndWait(server.Url("/channel.htm#x'autofocus/onfocus='window.owned=1//\"<i>"));
  const QString address = host_->Page()->url().toString();
  // As the player's page is: the pane's own reloads still bring it back.
  host_->ProgramOnlyUrls = [&](const QUrl& url) { return url.path() == u"/channel.htm"; };
  // The first crash reloads the page; the second, this soon, shows the notice.
  host_->Navigate(QStringLiteral("chrome://crash"));
  ASSERT_TRUE(WaitUntil([&] { return loads == 2 && BodyText(*host_) == u"tv"; }));
  host_->Navigate(QStringLiteral("chrome://crash"));
  ASSERT_TRUE(WaitUntil([&] { return host_->Page()->title() == u"页面已崩溃"; }));
  EXPECT_EQ(Eval(*host_, "document.getElementById('reload').getAttributeNames().join()")
                .toString()
                .toStdString(),
            "id,data-url,onclick");
  EXPECT_EQ(Eval(*host_, "document.getElementById('reload').dataset.url").toString().toStdString(),
            address.toStdString());
  EXPECT_FALSE(Eval(*host_, "window.owned === 1").toBool());
  Eval(*host_, "document.getElementById('reload').click(); 1");
  EXPECT_TRUE(WaitUntil([&] { return loads == 3 && BodyText(*host_) == u"tv"; }));
}

}  // namespace
}  // namespace qelvu
