// `TListStatus`: what the window says in its status pane about the channel list's work that the
// user asked for - which sources are being read ("正在读取 free.m3u8…") and what came of it
// ("已加入 2059 个频道，97 个分类", "刷新完成", "free.m3u8 读取失败：…") - and the last result
// of each source this run, for the sources dialog. The timed refresh is told only when it
// joins work the user asked for: on its own it stays quiet.
//
// Owned by `TMain`, which forwards the list's events to it. Texts are UTF-8. Window thread only.
#pragma once

#include <QCoreApplication>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/status_line.h"
#include "channels/channel_sources.h"
#include "channels/refresh_worker.h"

namespace qelvu {

class TListStatus {
  Q_DECLARE_TR_FUNCTIONS(TListStatus)

 public:
  // `directory_url` names the directory site, as its failures do.
  TListStatus(TStatusLine& status, std::string directory_url)
      : status_(status), directory_url_(std::move(directory_url)) {}

  // The user added `read` (adding) or asked for them to be read again; says so.
  void Reading(const std::vector<TChannelSource>& read, bool adding);
  // A refresh ended: says what came of the work the user asked for. Gives the first category
  // (GBK) of the sources the user added, for the tree to show, when one was read.
  std::optional<std::string> Read(const std::vector<TSourceOutcome>& outcomes);
  // The source's last result this run: "已读取", or why it could not be read; "" when it has
  // not been read.
  std::string LastResult(const TChannelSource& source) const;

  // How a source is named to the user: a playlist by its file name, the directory site as such.
  static std::string NameOf(const TChannelSource& source);

  // Why a source could not be read, as the user reads it: a network failure in the interface's
  // language, any other by its text without the source's address in front, which the name
  // replaces.
  std::string Reason(const TSourceOutcome& outcome) const;

 private:
  TStatusLine& status_;
  const std::string directory_url_;
  // Sources the user added whose first read has not ended yet.
  std::vector<TChannelSource> adding_;
  // Sources the user asked to be read again that have not been yet.
  std::vector<TChannelSource> refreshing_;
  std::map<std::string, std::string> last_;
};

}  // namespace qelvu
