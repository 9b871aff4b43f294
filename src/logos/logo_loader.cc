/*
 * Loads channel logos for display by checking memory first, then the disk cache, then the network.
 * All bookkeeping runs on the loader's own thread. A one-thread lookup pool reads and decodes kept
 * bytes, and a download pool of kMaxRunning threads fetches through per-host queues. Each
 * background result is queued back through QMetaObject::invokeMethod into LookupDone or
 * DownloadDone. busy_ marks addresses with a lookup or download in flight, wanted_ and pinned_
 * decide whether a download is still worth queueing, failed_ holds failure times for the retry
 * wait, and images_ with recent_ form a least-recently-used set of decoded images.
 */
#include "logos/logo_loader.h"

#include <QMetaObject>
#include <algorithm>

#include "http/abortable_transport.h"
#include "logos/logo_image.h"

namespace qelvu {

// transports_ is a shared vector of weak pointers, so a finished download's transport goes away
// with its task while the destructor can still reach the live ones.
TLogoLoader::TLogoLoader(std::filesystem::path folder, int side, qreal device_pixel_ratio,
                         std::string default_user_agent)
    : side_(side),
      device_pixel_ratio_(device_pixel_ratio),
      default_user_agent_(std::move(default_user_agent)),
      disk_(std::move(folder)),
      transports_(std::make_shared<std::vector<std::weak_ptr<TAbortableTransport>>>()) {
  // One thread: on a small machine the window keeps a core of its own while logos decode.
  lookup_pool_.setMaxThreadCount(1);
  download_pool_.setMaxThreadCount(kMaxRunning);
}

// Aborting every live transport first lets waitForDone return without sitting out each running
// fetch's timeout. Both waits are needed because pool tasks capture `this`. Lookups cannot be
// aborted and are simply waited for.
TLogoLoader::~TLogoLoader() {
  for (const auto& weak : *transports_) {
    if (auto transport = weak.lock()) transport->Abort();
  }
  lookup_pool_.waitForDone();
  download_pool_.waitForDone();
}

// Marks the image as most recently used. The pointer lasts until a later Remember drops this
// address from images_.
const QImage* TLogoLoader::Image(const std::string& address) {
  auto found = images_.find(address);
  if (found == images_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, found->second.place);
  return &found->second.image;
}

// wanted_ is replaced rather than merged, while addresses pinned by Fetch stay wanted. The second
// callback clears busy_ for each dropped job so that a later Want can look it up again. Lookups
// already running are not stopped, and LookupDone checks Wanted instead.
void TLogoLoader::Want(const std::vector<TLogoRequest>& requests) {
  wanted_.clear();
  for (const TLogoRequest& request : requests) wanted_.insert(request.address);
  // A row scrolled away before its download started costs nothing more.
  downloads_.DropWaiting([this](const TJob& job) { return !Wanted(job.request.address); },
                         [this](const TJob& job) { busy_.erase(job.request.address); });
  for (const TLogoRequest& request : requests) StartLookup(request, false);
}

// A pinned address stays wanted across Want calls until its lookup or download ends.
void TLogoLoader::Fetch(const TLogoRequest& request) {
  pinned_.insert(request.address);
  StartLookup(request, true);
}

// True only for a download that is queued but not yet started.
bool TLogoLoader::IsWaiting(const std::string& address) const {
  return downloads_.AnyWaiting([&](const TJob& job) { return job.request.address == address; });
}

bool TLogoLoader::Wanted(const std::string& address) const {
  return wanted_.count(address) != 0 || pinned_.count(address) != 0;
}

// A failure blocks retries for kLogoRetrySeconds: failed at 1000, a call at 4000 returns (3000 <
// 3600), and one at 4700 clears the entry and looks again.
void TLogoLoader::StartLookup(const TLogoRequest& request, bool pinned) {
  const std::string& address = request.address;
  if (address.empty() || images_.count(address) != 0 || busy_.count(address) != 0) return;
  auto failed = failed_.find(address);
  if (failed != failed_.end()) {
    if (LogoNow() - failed->second < kLogoRetrySeconds) return;
    failed_.erase(failed);
  }
  busy_.insert(address);
  TJob job{request, std::nullopt, pinned};
  // Runs on the lookup thread and touches only disk_, which has its own mutex, and the loader's
  // fixed side and ratio. Side 32 at ratio 1.5 decodes to 48 device pixels. Fresh bytes that
  // decode need no request; stale bytes show now and download; bytes that fail to decode download
  // again. kRetry and kMissing download, and kFailed does not.
  lookup_pool_.start([this, job]() mutable {
    std::string bytes;
    job.kept = disk_.Find(job.request.address, &bytes);
    QImage image;
    bool download = true;
    if (job.kept) {
      const TLogoState state = LogoState(*job.kept, LogoNow());
      if (state == TLogoState::kFresh || state == TLogoState::kStale) {
        image = DecodeLogo(bytes, qRound(side_ * device_pixel_ratio_), device_pixel_ratio_);
        download = state == TLogoState::kStale || image.isNull();
      } else {
        download = state != TLogoState::kFailed;
      }
    }
    QMetaObject::invokeMethod(
        this, [this, job, image, download] { LookupDone(job, image, download); },
        Qt::QueuedConnection);
  });
}

// The image is remembered before the download is queued, so a stale logo shows while its refresh
// waits. A job no longer wanted is dropped here. For kFailed, failed_ takes the failure time from
// the disk record, so the retry wait counts from the actual failure.
void TLogoLoader::LookupDone(TJob job, QImage image, bool download) {
  const std::string address = job.request.address;
  if (!image.isNull()) Remember(address, image);
  if (download && Wanted(address)) {
    downloads_.Push(LogoHost(address), std::move(job));
    Pump();
    return;
  }
  busy_.erase(address);
  if (!download && image.isNull()) failed_[address] = job.kept ? job.kept->failed : LogoNow();
  pinned_.erase(address);
}

// Keeps starting jobs for as long as downloads_ hands one out. Expired weak pointers are pruned so
// that the list does not grow with every download.
void TLogoLoader::Pump() {
  while (std::optional<THostQueue<TJob>::TStart> start = downloads_.Start()) {
    TJob job = std::move(start->job);
    const std::string host = std::move(start->host);
    auto transport = std::make_shared<TAbortableTransport>();
    std::erase_if(*transports_, [](const auto& weak) { return weak.expired(); });
    transports_->push_back(transport);
    download_pool_.start([this, job, host, transport] {
      const TLogoRecord* kept = job.kept && job.kept->has_body ? &*job.kept : nullptr;
      TLogoDownload download = FetchLogo(job.request, kept, *transport, default_user_agent_);
      // Starting from the kept record means a failure keeps the old bytes and validators.
      TLogoRecord record = job.kept.value_or(TLogoRecord{});
      record.address = job.request.address;
      const int64_t now = LogoNow();
      QImage image;
      if (download.kind == TLogoDownload::Kind::kBody) {
        image =
            DecodeLogo(download.bytes, qRound(side_ * device_pixel_ratio_), device_pixel_ratio_);
      }
      if (!image.isNull()) {
        // A decoded body replaces the whole record, which clears `failed` and takes the new
        // validators.
        record = TLogoRecord{record.address, now, 0, download.etag, download.last_modified, true};
        disk_.Put(record, &download.bytes);
      } else if (download.kind == TLogoDownload::Kind::kNotModified) {
        record.fetched = now;
        if (!download.etag.empty()) record.etag = download.etag;
        if (!download.last_modified.empty()) record.last_modified = download.last_modified;
        // The kept bytes stay, because no bytes are passed.
        disk_.Put(record);
      } else if (!transport->Aborted()) {
        // Bytes that are no logo count as a failure, as a server that does not answer does.
        record.failed = now;
        disk_.Put(record);
      }
      // The transport stays captured by this task, which keeps it alive until the task ends.
      QMetaObject::invokeMethod(
          this,
          [this, host, address = record.address, image] { DownloadDone(host, address, image); },
          Qt::QueuedConnection);
    });
  }
}

// Finished frees the host's slot before Pump looks for the next job. failed_ is set only when no
// image is in memory, so a stale logo kept from the lookup is not marked as failed.
void TLogoLoader::DownloadDone(const std::string& host, const std::string& address, QImage image) {
  downloads_.Finished(host);
  busy_.erase(address);
  pinned_.erase(address);
  if (!image.isNull()) {
    Remember(address, image);
  } else if (images_.count(address) == 0) {
    failed_[address] = LogoNow();
  }
  Pump();
}

// recent_ runs from most to least recently used, and each entry in images_ holds its place in that
// list. When the set passes kMemoryLogos, entries are dropped from the back. OnLoaded fires for
// replacements as well as new entries.
void TLogoLoader::Remember(const std::string& address, QImage image) {
  auto found = images_.find(address);
  if (found != images_.end()) {
    found->second.image = std::move(image);
    recent_.splice(recent_.begin(), recent_, found->second.place);
  } else {
    recent_.push_front(address);
    images_.emplace(address, TKept{std::move(image), recent_.begin()});
    while (images_.size() > kMemoryLogos) {
      images_.erase(recent_.back());
      recent_.pop_back();
    }
  }
  if (OnLoaded) OnLoaded(address);
}

}  // namespace qelvu
