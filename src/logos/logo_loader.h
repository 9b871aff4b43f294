// `TLogoLoader`: the channel logos the window shows, loaded in the background.
//
// The window says which logos it needs now (the rows in view and about to be) with Want; what
// it no longer needs and has not started yet is dropped. Each logo is looked up in the disk cache
// and decoded on a worker thread; one missing, stale or due for a retry is then downloaded, at
// most kMaxRunning at once and kMaxPerHost per host, so that a dead host holds two of the slots
// for its time limit and never the others. A logo whose download failed is not asked for again
// before its retry is due. Decoded logos are kept in memory, at most kMemoryLogos of them (the
// least recently shown go first), so a scroll back or a refresh of the list shows them at once.
//
// The loader owns its worker pools and the disk cache. Every member runs on the thread that made
// it (the window's); OnLoaded is called there. Destroying it aborts the running downloads and
// waits for the workers.
#pragma once

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/host_queue.h"
#include "logos/logo_cache.h"
#include "logos/logo_fetch.h"

namespace qelvu {

class TAbortableTransport;

class TLogoLoader : public QObject {
 public:
  static constexpr int kMaxRunning = 6;
  static constexpr int kMaxPerHost = 2;
  static constexpr size_t kMemoryLogos = 2048;

  // Logos are `side` x `side` device-independent pixels at `device_pixel_ratio`.
  TLogoLoader(std::filesystem::path folder, int side, qreal device_pixel_ratio,
              std::string default_user_agent);
  ~TLogoLoader() override;

  // The logo of `address` when it is decoded, else null (show the placeholder).
  const QImage* Image(const std::string& address);
  // The logos needed now, the most wanted first. Replaces what an earlier call asked for.
  void Want(const std::vector<TLogoRequest>& requests);
  // A logo needed whatever the view shows (the player's caption); never dropped.
  void Fetch(const TLogoRequest& request);

  // Called on the loader's thread when a logo was decoded or replaced.
  std::function<void(const std::string& address)> OnLoaded;

  // For tests and the bench: logos waiting for a download, and downloads running.
  size_t Waiting() const { return downloads_.Waiting(); }
  bool IsWaiting(const std::string& address) const;
  int Running() const { return downloads_.Running(); }
  // Logos being looked up on disk, downloaded or waiting: none once everything settled.
  bool Idle() const { return busy_.empty(); }

 private:
  struct TJob {
    TLogoRequest request;
    std::optional<TLogoRecord> kept;
    bool pinned = false;
  };
  void StartLookup(const TLogoRequest& request, bool pinned);
  void LookupDone(TJob job, QImage image, bool download);
  void Pump();
  void DownloadDone(const std::string& host, const std::string& address, QImage image);
  void Remember(const std::string& address, QImage image);
  bool Wanted(const std::string& address) const;

  int side_;
  qreal device_pixel_ratio_;
  std::string default_user_agent_;
  TLogoDiskCache disk_;
  // Lookups and decoding; downloads (which wait on the network) have their own threads.
  QThreadPool lookup_pool_;
  QThreadPool download_pool_;

  // The memory cache, the most recently shown at the front of `recent_`.
  std::list<std::string> recent_;
  struct TKept {
    QImage image;
    std::list<std::string>::iterator place;
  };
  std::unordered_map<std::string, TKept> images_;
  // Addresses whose download failed in this run, and when.
  std::unordered_map<std::string, int64_t> failed_;
  // Addresses looked up, waiting or downloading (so that a second Want starts nothing new).
  std::set<std::string> busy_;
  std::set<std::string> wanted_;
  std::set<std::string> pinned_;
  // The downloads waiting for a slot, and those running, by host.
  THostQueue<TJob> downloads_{kMaxRunning, kMaxPerHost};
  std::shared_ptr<std::vector<std::weak_ptr<TAbortableTransport>>> transports_;
};

}  // namespace qelvu
