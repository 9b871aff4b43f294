/*
 * Builds the start page's HTML from the failures, adds the advice for adding a playlist, and
 * percent-encodes the whole page into a data: address; the ready page is built the same way around
 * a channel count. `TStartPage` shows the start page in pane `wb1` only while nothing plays and
 * the tree holds no channel, and marks it shown. `ReplaceWhenChannels` then swaps it once for the
 * ready page after channels appear.
 */
#include "app/start_page.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/ui_text.h"

namespace qelvu {
namespace {

// Escapes the four characters that would break HTML text or a double-quoted attribute, leaving
// single quotes as they are: `a<b & "c"` becomes `a&lt;b &amp; &quot;c&quot;`.
std::string Escaped(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// The strings passed here are marked with `QT_TRANSLATE_NOOP` at each call so that translation
// extraction finds them under the "StartPage" context.
std::string Tr(const char* text) { return Utf8(QCoreApplication::translate("StartPage", text)); }

// Everything but the unreserved characters, so that '#', '%' and spaces in the page survive.
std::string PercentEncoded(const std::string& bytes) {
  std::string encoded;
  // The worst case is three output bytes per input byte.
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
      encoded += c;
    } else {
      char hex[4];
      // A space becomes "%20"; the 4-byte buffer holds '%', two hex digits and the terminator.
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    }
  }
  return encoded;
}

// The page's head and its heading (HTML).
std::string PageHead(const std::string& heading) {
  // The top margin keeps the heading clear of the banner that lies over the pane.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Qelvu</title><style>"
         "body{font-family:sans-serif;font-size:14px;color:#222;background:#f4f4ee;"
         "margin:52px 24px 24px}"
         "h1{font-size:18px;margin:0 0 12px}p,li{line-height:1.6}"
         ".reason{color:#a00}code{background:#e6e6dc;padding:1px 4px}"
         "</style></head><body><h1>" +
         heading + "</h1>";
}

}  // namespace

std::string StartPageHtml(const std::vector<TStartPageFailure>& failures) {
  std::string html = PageHead(Tr(QT_TRANSLATE_NOOP("StartPage", "没有可以播放的频道")));
  // With no failures to name, a general line takes the place of the per-source lines.
  if (failures.empty()) {
    html += "<p>" +
            Tr(QT_TRANSLATE_NOOP("StartPage", "频道列表是空的：还没有可以读取的频道来源。")) +
            "</p>";
  }
  for (const TStartPageFailure& failure : failures) {
    // The source and reason are escaped before entering the translated pattern, while the reason's
    // wrapping span is added unescaped so that it stays markup.
    html += "<p>" +
            Utf8(QCoreApplication::translate("StartPage", "无法读取%1：%2")
                     .arg(Qt8(Escaped(failure.source)),
                          "<span class=\"reason\">" + Qt8(Escaped(failure.reason)) + "</span>")) +
            "</p>";
  }
  // These fixed texts, including `<code>`, are the program's own markup and are not escaped.
  html += "<p>" + Tr(QT_TRANSLATE_NOOP("StartPage", "可以改为添加 M3U/M3U8 播放列表：")) +
          "</p><ul><li>" +
          Tr(QT_TRANSLATE_NOOP(
              "StartPage",
              "在右边的频道列表上单击右键，选择“添加播放列表文件…”或“添加播放列表网址…”；")) +
          "</li><li>" +
          Tr(QT_TRANSLATE_NOOP("StartPage", "或者在终端里运行 <code>qelvu FILE_OR_URL</code>。")) +
          "</li></ul><p>" + Tr(QT_TRANSLATE_NOOP("StartPage", "按 F5 可以重新读取频道列表。")) +
          "</p></body></html>";
  return html;
}

std::string StartPageUrl(const std::vector<TStartPageFailure>& failures) {
  return "data:text/html;charset=utf-8," + PercentEncoded(StartPageHtml(failures));
}

std::string ReadyPageUrl(int channels) {
  const std::string html =
      PageHead(
          Utf8(QCoreApplication::translate("StartPage", "现在有 %n 个频道", nullptr, channels))) +
      "<p>" + Tr(QT_TRANSLATE_NOOP("StartPage", "在右边的频道列表中双击一个频道就可以播放。")) +
      "</p></body></html>";
  return "data:text/html;charset=utf-8," + PercentEncoded(html);
}

namespace {

int ChannelCount(const TChannelTree& tree) {
  int channels = 0;
  // Counts only channel nodes, so a tree holding just categories counts as empty.
  for (int i = 0, count = tree.NodeCount(); i < count; ++i) channels += tree.NodeAt(i).IsChannel();
  return channels;
}

}  // namespace

void TStartPage::ShowWhenIdle(const std::vector<TStartPageFailure>& failures, bool playing) {
  // Playing, or any channel in the tree, leaves the pane and `shown_` untouched.
  if (playing || ChannelCount(tree_.tv1()) > 0) return;
  pane_.Navigate(TBrowserPane::wb1, StartPageUrl(failures));
  shown_ = true;
}

void TStartPage::ReplaceWhenChannels(bool playing) {
  if (!shown_ || playing) return;
  const int channels = ChannelCount(tree_.tv1());
  if (channels == 0) return;
  // Cleared before navigating, so the ready page replaces the start page only once; with still no
  // channels, `shown_` stays set for a later call.
  shown_ = false;
  pane_.Navigate(TBrowserPane::wb1, ReadyPageUrl(channels));
}

}  // namespace qelvu
