// `TSourcesController`: where the list comes from - the directory site and the playlists, read
// from the settings file and kept there; adding a playlist by file or address (also those the
// command line or a later start hands over), the sources dialog, "立即刷新", and what a refresh
// tells when it ends (the status pane's words, the first category a new playlist brought, the
// sources that failed). A read is raised as `Read` for the owner to start. Owned by `TMain`.
// Window thread only.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/list_status.h"
#include "app/start_page.h"
#include "app/tree_channels.h"

namespace qelvu {

// A playlist's web address as the user typed it, trimmed, with "http://" where no scheme was
// typed; "" when nothing was. Throws std::runtime_error for a scheme other than http(s).
std::string PlaylistAddress(std::string typed);
// The same for a programme guide's web address.
std::string GuideAddress(std::string typed);

class TSourcesController {
  Q_DECLARE_TR_FUNCTIONS(TSourcesController)

 public:
  TSourcesController(TSourcesPort& dialogs, TTreeChannels& channels, TStatusLine& status,
                     std::string directory_url);

  // Reads the sources from the settings file, the passwords kept elsewhere from `keeper` (which
  // outlives this; none keeps every password in the file).
  void KeepSecretsIn(TSecretKeeper* keeper) { keeper_ = keeper; }
  void Load();
  const TSources& sources() const { return sources_; }
  std::vector<TChannelSource> Playlists() const;
  TListStatus& status() { return status_; }
  const TListStatus& status() const { return status_; }

  // The tree menu's "添加播放列表文件…", "添加播放列表网址…" and "添加服务商账号…".
  void AddFile();
  void AddUrl();
  void AddAccount();
  // The sources dialog.
  void Edit();
  // Every source read again, at once; nothing while a refresh runs. False then.
  bool RefreshNow();
  // `read` at the window's first tick.
  void ReadAtStart(std::vector<TChannelSource> read);

  // Adds playlists named on the command line (files or URLs) to the sources, each once, and
  // keeps them to be read at once (TakeStartupReads).
  void AddStartupPlaylists(const std::vector<std::string>& given);
  std::vector<TChannelSource> TakeStartupReads();

  // A refresh ended with `outcomes`: the status pane says what came of the work the user asked
  // for, the tree shows the first category a new playlist brought; the sources that failed.
  // A configuration read keeps its lists for the dialog, which shows them under it.
  std::vector<TStartPageFailure> Ended(const std::vector<TSourceOutcome>& outcomes);

  // Raised to read `read` (all the sources are joined again); `wait` when it may wait for a
  // refresh that runs.
  std::function<void(std::vector<TChannelSource> read, bool wait)> Read;
  // Queries of the owner: a refresh runs; why guides failed at their last update.
  std::function<bool()> RefreshRunning;
  std::function<std::vector<std::string>()> GuideFailures;
  // "检测频道" was pressed on a source in the dialog.
  std::function<void(const TChannelSource& source)> CheckSource;
  // The user added or removed guides of their own.
  std::function<void()> GuidesEdited;

 private:
  // Adds a playlist source (once) and reads it at once.
  void Add(const TChannelSource& source);
  void ReadNow(std::vector<TChannelSource> read, bool adding, bool wait);
  // A configuration's list as the dialog shows it under the configuration.
  static QString EntryNote(const TEntryOutcome& entry);
  // Writes the sources to the settings file; a failure goes to the caller.
  void Save() const;
  // Selects the first category named `name` (GBK) and scrolls it to the top.
  void ShowCategory(const std::string& name);

  TSourcesPort& dialogs_;
  TTreeChannels& channels_;
  const std::string directory_url_;
  TSources sources_;
  TSecretKeeper* keeper_ = nullptr;
  TListStatus status_;
  // The sources the first tick reads at once.
  std::vector<TChannelSource> startup_reads_;
  // The lists each configuration named when it was last read, by its location.
  std::map<std::string, std::vector<TEntryOutcome>> entries_;
};

}  // namespace qelvu
