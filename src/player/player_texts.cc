/*
 * Builds texts.js for the player page from one fixed table of source texts. Each text is
 * translated in the "PlayerPage" context when PlayerTextsScript runs, so the script follows
 * whatever translator is installed at that moment; the QT_TRANSLATE_NOOP marks only let the
 * translation tools collect the strings. PlayerPageTexts exposes the same table, so it can be
 * compared against the texts the page uses. The catalogue's language tag is translated like any
 * other text and written beside the table.
 */
#include "player/player_texts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace qelvu {
namespace {

// In the order the page's scripts use them; a text the page uses and this table lacks stays
// untranslated (the tests compare the two).
constexpr const char* kTexts[] = {
    QT_TRANSLATE_NOOP("PlayerPage", "不支持的格式"),
    QT_TRANSLATE_NOOP("PlayerPage", "无法解码"),
    QT_TRANSLATE_NOOP("PlayerPage", "网络错误"),
    QT_TRANSLATE_NOOP("PlayerPage", "数据流在播放前结束"),
    QT_TRANSLATE_NOOP("PlayerPage", "没有 Media Source Extensions"),
    QT_TRANSLATE_NOOP("PlayerPage", "没有本机中转"),
    QT_TRANSLATE_NOOP("PlayerPage", "正在播放（仅音频）"),
    QT_TRANSLATE_NOOP("PlayerPage", "已暂停"),
    QT_TRANSLATE_NOOP("PlayerPage", "用外部播放器打开"),
    QT_TRANSLATE_NOOP("PlayerPage", "此频道为 H.265/HEVC 视频，内置播放器无法解码"),
    QT_TRANSLATE_NOOP("PlayerPage", "%1 地址无法在内置播放器中播放"),
    QT_TRANSLATE_NOOP("PlayerPage", "电台连接已断开"),
    QT_TRANSLATE_NOOP("PlayerPage", "不支持的地址"),
    QT_TRANSLATE_NOOP("PlayerPage", "连接被拒绝"),
    QT_TRANSLATE_NOOP("PlayerPage", "连接超时"),
    QT_TRANSLATE_NOOP("PlayerPage", "找不到服务器"),
    QT_TRANSLATE_NOOP("PlayerPage", "重定向次数过多"),
    QT_TRANSLATE_NOOP("PlayerPage", "请求无效"),
    QT_TRANSLATE_NOOP("PlayerPage", "需要登录"),
    QT_TRANSLATE_NOOP("PlayerPage", "禁止访问"),
    QT_TRANSLATE_NOOP("PlayerPage", "未找到"),
    QT_TRANSLATE_NOOP("PlayerPage", "已删除"),
    QT_TRANSLATE_NOOP("PlayerPage", "请求过多"),
    QT_TRANSLATE_NOOP("PlayerPage", "服务器内部错误"),
    QT_TRANSLATE_NOOP("PlayerPage", "网关错误"),
    QT_TRANSLATE_NOOP("PlayerPage", "服务不可用"),
    QT_TRANSLATE_NOOP("PlayerPage", "网关超时"),
    QT_TRANSLATE_NOOP("PlayerPage", "正在连接…"),
    QT_TRANSLATE_NOOP("PlayerPage", "重试"),
    QT_TRANSLATE_NOOP("PlayerPage", "服务器返回 %1"),
    QT_TRANSLATE_NOOP("PlayerPage", "（%1）"),
    QT_TRANSLATE_NOOP("PlayerPage", "不是可播放的媒体（%1）"),
    QT_TRANSLATE_NOOP("PlayerPage", "类型不明"),
    QT_TRANSLATE_NOOP("PlayerPage", "回看不可用：%1"),
    QT_TRANSLATE_NOOP("PlayerPage", "无法播放：%1"),
    QT_TRANSLATE_NOOP("PlayerPage", "直播已结束"),
    QT_TRANSLATE_NOOP("PlayerPage", "播放结束"),
    QT_TRANSLATE_NOOP("PlayerPage", "重新播放"),
    QT_TRANSLATE_NOOP("PlayerPage", "不是 HLS 播放列表"),
    QT_TRANSLATE_NOOP("PlayerPage", "未知错误"),
    QT_TRANSLATE_NOOP("PlayerPage", "媒体下载中断"),
    QT_TRANSLATE_NOOP("PlayerPage", "数据损坏"),
    QT_TRANSLATE_NOOP("PlayerPage", "信号中断"),
    QT_TRANSLATE_NOOP("PlayerPage", "空的响应"),
    QT_TRANSLATE_NOOP("PlayerPage", "频道没有地址"),
    QT_TRANSLATE_NOOP("PlayerPage", "返回直播"),
    QT_TRANSLATE_NOOP("PlayerPage", "下一个节目：%1"),
    QT_TRANSLATE_NOOP("PlayerPage", "音轨 %1"),
    QT_TRANSLATE_NOOP("PlayerPage", "声音与字幕"),
    QT_TRANSLATE_NOOP("PlayerPage", "声音"),
    QT_TRANSLATE_NOOP("PlayerPage", "字幕"),
    QT_TRANSLATE_NOOP("PlayerPage", "关闭"),
    QT_TRANSLATE_NOOP("PlayerPage", "回到直播"),
    QT_TRANSLATE_NOOP("PlayerPage", "时移 %1"),
};

// The catalogue's own language as a BCP 47 tag: the page names the streams' languages in it.
constexpr const char* kLanguageTag = QT_TRANSLATE_NOOP("PlayerPage", "zh-CN");

}  // namespace

// A view of the static array: nothing is copied, and it stays valid for the whole run.
std::span<const char* const> PlayerPageTexts() { return kTexts; }

QByteArray PlayerTextsScript() {
  // Keyed by the untranslated text, exactly as the page passes it to t(); a text that has no
  // translation maps to itself, because translate returns its source text.
  QJsonObject texts;
  for (const char* text : kTexts) {
    texts.insert(QString::fromUtf8(text), QCoreApplication::translate("PlayerPage", text));
  }
  QByteArray language;
  // With no translator installed the tag stays "zh-CN"; a catalogue for another language supplies
  // its own tag through the same lookup.
  for (const char c : QCoreApplication::translate("PlayerPage", kLanguageTag).toLatin1()) {
    // Only letters, digits and '-' are kept, so the tag cannot close the quoted script string: a
    // translation `en"-US` becomes `en-US`. Characters that toLatin1 turns into '?' are dropped as
    // well.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
      language += c;
  }
  // Compact JSON is a valid script object literal, giving `window.QELVU_TEXTS = {...};` and then
  // `window.QELVU_LANGUAGE = "zh-CN";` on the next line.
  return "window.QELVU_TEXTS = " + QJsonDocument(texts).toJson(QJsonDocument::Compact) +
         ";\nwindow.QELVU_LANGUAGE = \"" + language + "\";\n";
}

}  // namespace qelvu
