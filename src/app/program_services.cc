/*
 * Backs the main window's service calls: version texts, shortcuts, links, the directory scrape,
 * channel-list refreshes and guide updates. A refresh runs in a TGetTvList worker, its result goes
 * through apply_ to the tree, and Finished then starts the one request kept in waiting_. A guide
 * update runs on guide_worker_ and reports through calls queued to context_, each checking a
 * shared TGuideDelivery whose stopped flag StopGuideUpdate sets. The destructor stops both, so no
 * worker outlives the members it uses.
 */
#include "app/program_services.h"

#include <algorithm>
#include <tuple>

#include "app/desktop_shortcut.h"
#include "app/failure_text.h"
#include "app/file_version.h"
#include "channels/channel_list.h"
#include "channels/directory_client.h"
#include "channels/dropped_failure.h"
#include "channels/source_list.h"
#include "guide/guide_log.h"
#include "widgets/shell_open.h"

namespace qelvu {

TProgramServices::TProgramServices(TSiteAddresses addresses) : addresses_(std::move(addresses)) {}

TProgramServices::~TProgramServices() {
  StopRefresh();
  StopGuideUpdate();
}

std::string TProgramServices::GetFileVersionString(const std::string& file_name) {
  return qelvu::GetFileVersionString(file_name);
}

void TProgramServices::CreateShortcut(const std::string& target, const std::string& name,
                                      bool in_own_folder) {
  qelvu::CreateShortcut(target, name, in_own_folder);
}

void TProgramServices::OpenExternal(const std::string& url) { ShellOpen(url); }

// When the scrape stored an exception, its text is returned; otherwise the text the scrape itself
// returned is passed on.
std::string TProgramServices::ScrapeChannelDirectory(TMainView& view) {
  THttpPageSource source;
  TTreeScrapeSink sink(view);
  std::exception_ptr cause;
  const std::string failure = qelvu::ScrapeChannelDirectory(source, addresses_.DirectoryBaseUrl,
                                                            GetCacheFileName(), sink, &cause);
  return TFailureText::OfStored(cause).value_or(failure);
}

// After StopRefresh every request is ignored; while a refresh runs, a request without
// wait_for_running is dropped.
void TProgramServices::StartRefresh(TMainView& view, const TRefreshRequest& request) {
  if (stopped_) return;
  if (!running_) {
    Run(view, request);
  } else if (request.wait_for_running) {
    // The first waiting request is kept whole; later ones only update its sources and read, so its
    // other fields stay those of the first.
    if (!waiting_) {
      waiting_ = request;
      return;
    }
    // The later order of sources is the one that holds; every source either asked for is read.
    waiting_->sources = request.sources;
    // Read sources are merged without duplicates: a waiting {A, B} joined with {B, C} becomes {A,
    // B, C}.
    for (const TChannelSource& source : request.read) {
      std::vector<TChannelSource>& read = waiting_->read;
      if (std::find(read.begin(), read.end(), source) == read.end()) read.push_back(source);
    }
  }
}

void TProgramServices::Run(TMainView& view, const TRefreshRequest& request) {
  running_ = true;
  if (refresh_) refresh_->Stop();
  TRefreshJob job{request.sources, request.read, ListFromTree(view.tv1()),
                  addresses_.DirectoryBaseUrl, GetCacheFileName()};
  if (ListBasis) std::tie(job.layout, job.whole) = ListBasis();
  refresh_ =
      std::make_unique<TGetTvList>(context_, std::make_unique<THttpPageSource>(), std::move(job),
                                   [this, &view](std::shared_ptr<const TRefreshResult> result) {
                                     // Only a changed list passes through ListArrived, which may
                                     // hand back a different result for every step after it.
                                     if (ListArrived && result->changed) {
                                       result = ListArrived(std::move(result));
                                     }
                                     if (OnSourceGuides && result->changed) {
                                       OnSourceGuides(result->guides);
                                     }
                                     // The completion callback holds its own reference to the
                                     // result, which so lives until the apply ends; only then are
                                     // the outcomes reported and the next request started.
                                     apply_.Start(view, result, [this, &view, result] {
                                       view.SourcesRead(result->outcomes);
                                       Finished(view);
                                     });
                                   });
}

// The waiting request is moved out and cleared before Run, so it runs once and requests arriving
// during that run wait anew.
void TProgramServices::Finished(TMainView& view) {
  running_ = false;
  if (!waiting_) return;
  const TRefreshRequest next = std::move(*waiting_);
  waiting_.reset();
  Run(view, next);
}

// stopped_ is never cleared in this class, so after this no refresh starts again.
void TProgramServices::StopRefresh() {
  stopped_ = true;
  waiting_.reset();
  if (refresh_) refresh_->Stop();
  apply_.Stop();
}

void TProgramServices::StartGuideUpdate(TGuideUpdate update, std::function<void(double)> progress,
                                        std::function<void(const TGuideUpdateResult&)> done) {
  if (guide_stopped_) return;
  TGuideJob job{std::move(update), std::move(progress), std::move(done)};
  // guide_delivery_ stays set until a worker's result is delivered. The new job replaces any
  // waiting one, whose callbacks are then never called; a waiting forced job replaced by an
  // unforced one still leaves a forced job.
  if (guide_delivery_) {
    // The later request knows the later list and sources; a forced one stays forced.
    if (guide_waiting_ && guide_waiting_->update.force) job.update.force = true;
    guide_waiting_ = std::move(job);
    return;
  }
  RunGuide(std::move(job));
}

void TProgramServices::RunGuide(TGuideJob job) {
  auto delivery = std::make_shared<TGuideDelivery>(TGuideDelivery{false, std::move(job)});
  guide_delivery_ = delivery;
  // The last worker has posted its result: joining it takes no time.
  guide_worker_ = std::jthread([this, delivery](std::stop_token stop) {
    LowerThreadPriority();
    const TGuideUpdate& update = delivery->job.update;
    TGuideUpdateResult result;
    int posted = -1;
    DropFailure(lcGuide(), "Updating the guides", [&] {
      TGuideStore store(update.store_path);
      TGuideFetcher fetcher;
      // Runs on the thread that asks the worker to stop: a download ends at once.
      const std::stop_callback abort(stop, [&fetcher] { fetcher.Abort(); });
      result = UpdateGuides(
          store, fetcher, update,
          [&](double share) {
            // Truncated to whole percent: shares 0.451 and 0.459 both give 45 and only the first
            // is posted, so the window thread gets one call per percent step.
            const int percent = static_cast<int>(share * 100);
            if (percent == posted) return;
            posted = percent;
            QMetaObject::invokeMethod(
                &context_,
                [delivery, share] {
                  if (!delivery->stopped && delivery->job.progress) delivery->job.progress(share);
                },
                Qt::QueuedConnection);
          },
          stop);
    });
    QMetaObject::invokeMethod(
        &context_,
        [this, delivery, result] {
          // guide_delivery_ is cleared before done runs, so a StartGuideUpdate called from inside
          // done starts at once instead of waiting.
          if (delivery->stopped) return;
          guide_delivery_.reset();
          if (delivery->job.done) delivery->job.done(result);
          if (guide_waiting_ && !guide_stopped_) {
            TGuideJob next = std::move(*guide_waiting_);
            guide_waiting_.reset();
            RunGuide(std::move(next));
          }
        },
        Qt::QueuedConnection);
  });
}

// The delivery is marked stopped before the join, so calls the worker already queued do nothing
// when they run; the stop request fires the stop callback that aborts the download.
void TProgramServices::StopGuideUpdate() {
  guide_stopped_ = true;
  guide_waiting_.reset();
  if (guide_delivery_) guide_delivery_->stopped = true;
  if (guide_worker_.joinable()) {
    guide_worker_.request_stop();
    guide_worker_.join();
  }
}

}  // namespace qelvu
