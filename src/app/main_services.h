// The services the main window's logic calls beyond its view: the program's own file, the
// desktop shell, and the channel directory. Each default does nothing (or gives the empty
// result), so the window runs without them; the program installs the real ones.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_layout.h"
#include "channels/channel_sources.h"
#include "channels/refresh_worker.h"
#include "guide/channel_guide.h"

namespace qelvu {

class TMainView;

// A refresh of the channel list as the window asks for it.
struct TRefreshRequest {
  // The list's sources, in order.
  std::vector<TChannelSource> sources;
  // The sources to read again; the others keep the channels the tree shows (none read: the
  // list is joined again from what it shows, for a changed order or a source gone).
  std::vector<TChannelSource> read;
  // While a refresh runs: true runs this one after it, false drops it.
  bool wait_for_running = true;

  friend bool operator==(const TRefreshRequest&, const TRefreshRequest&) = default;
};

class TMainServices {
 public:
  virtual ~TMainServices() = default;

  // The running executable's full path.
  virtual std::string ExecutablePath();
  // The version text of a file: "major.minor.release.build", or "" without a version note.
  virtual std::string GetFileVersionString(const std::string& file_name);
  // Creates or replaces the desktop launcher called `name` that starts `target`.
  virtual void CreateShortcut(const std::string& target, const std::string& name,
                              bool in_own_folder);
  // Hands an address to the user's default browser; the result is not observed.
  virtual void OpenExternal(const std::string& url);
  // Scrapes the channel directory into the view's tree on the calling (window) thread. Gives
  // why no list came of it in the interface's language ("" when one did).
  virtual std::string ScrapeChannelDirectory(TMainView& view);
  // Starts a background refresh of the channel list into the view's tree; returns at once.
  virtual void StartRefresh(TMainView& view, const TRefreshRequest& request);
  // True from the start of a refresh until its list is in the tree.
  virtual bool RefreshRunning() const;
  // The window is going: from now on no refresh may touch the view.
  virtual void StopRefresh();

  // Runs `update` on a worker of its own and returns at once: `progress` (the share done) and
  // then `done` run on the window's thread. A request while one runs waits for it (the later
  // request replacing any waiting one). The default runs nothing and calls neither.
  virtual void StartGuideUpdate(TGuideUpdate update, std::function<void(double)> progress,
                                std::function<void(const TGuideUpdateResult&)> done);
  // The window is going: the running update ends and no callback runs afterwards.
  virtual void StopGuideUpdate();

  // Where provider passwords are kept instead of the settings file; none by default.
  virtual TSecretKeeper* Secrets() { return nullptr; }

  // Set by the window: each refresh's playlists and the guides they name, on the window's
  // thread before its list is applied.
  std::function<void(const std::vector<TSourceGuides>&)> OnSourceGuides;
  // Set by the window: asked as each refresh starts, the layout the tree shows the list in and
  // the list whole (see TRefreshJob); unset, the tree's list is taken as it is.
  std::function<std::pair<TChannelLayout, std::shared_ptr<const TChannelList>>()> ListBasis;
  // Set by the window: each refresh's changed result, on the window's thread before its list is
  // applied; gives the result to apply.
  std::function<std::shared_ptr<const TRefreshResult>(std::shared_ptr<const TRefreshResult>)>
      ListArrived;
};

}  // namespace qelvu
