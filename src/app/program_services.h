// `TProgramServices`: the real services behind the main window's logic - the version note of
// the executable, the desktop launcher, the default browser, the directory scrape on the
// window's thread, the background refreshes and the background updates of the programme guide.
//
// Owns the refresh worker's handle, the apply of its list to the tree and the object through
// which both reach the window's thread. One refresh runs at a time: a request that may wait
// runs after the running one (requests waiting together are joined into one), any other is
// dropped. Create it on the window's thread before the window and destroy it after; window
// thread only.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/list_view.h"
#include "app/main_services.h"
#include "app/site_addresses.h"
#include "channels/refresh_worker.h"
#include "desktop/secret_store.h"

namespace qelvu {

class TProgramServices : public TMainServices {
 public:
  explicit TProgramServices(TSiteAddresses addresses);
  ~TProgramServices() override;

  std::string GetFileVersionString(const std::string& file_name) override;
  void CreateShortcut(const std::string& target, const std::string& name,
                      bool in_own_folder) override;
  void OpenExternal(const std::string& url) override;
  std::string ScrapeChannelDirectory(TMainView& view) override;
  void StartRefresh(TMainView& view, const TRefreshRequest& request) override;
  bool RefreshRunning() const override { return running_; }
  void StopRefresh() override;
  void StartGuideUpdate(TGuideUpdate update, std::function<void(double)> progress,
                        std::function<void(const TGuideUpdateResult&)> done) override;
  void StopGuideUpdate() override;
  TSecretKeeper* Secrets() override { return &secrets_; }

 private:
  struct TGuideJob {
    TGuideUpdate update;
    std::function<void(double)> progress;
    std::function<void(const TGuideUpdateResult&)> done;
  };
  // What the queued calls of a guide worker need after the services may have stopped it.
  struct TGuideDelivery {
    bool stopped = false;
    TGuideJob job;
  };
  void RunGuide(TGuideJob job);

  void Run(TMainView& view, const TRefreshRequest& request);
  void Finished(TMainView& view);

  const TSiteAddresses addresses_;
  TDesktopSecrets secrets_;
  QObject context_;
  std::unique_ptr<TGetTvList> refresh_;
  TListApply apply_{context_};
  bool running_ = false;
  bool stopped_ = false;
  std::optional<TRefreshRequest> waiting_;
  bool guide_stopped_ = false;
  std::shared_ptr<TGuideDelivery> guide_delivery_;
  std::optional<TGuideJob> guide_waiting_;
  // Last: joined before the members it uses go.
  std::jthread guide_worker_;
};

}  // namespace qelvu
