#include "channels/refresh_worker.h"

#include <algorithm>
#include <set>
#include <stop_token>
#include <string_view>
#include <utility>

#include "channels/atomic_file.h"
#include "channels/dropped_failure.h"

namespace qelvu {
namespace {

size_t CountChannels(const TChannelList& list) {
  size_t channels = 0;
  for (const TListCategory& category : list) channels += category.channels.size();
  return channels;
}

// What the parts read gave; a configuration's lists each with theirs.
TSourceOutcome ReadOutcome(const TChannelSource& source, const std::vector<TSourcePart>& parts) {
  TSourceOutcome outcome;
  outcome.source = source;
  // Lists of one configuration that name a category alike fill one category of the tree.
  std::set<std::string_view> categories;
  for (const TSourcePart& part : parts) {
    const size_t channels = CountChannels(part.list);
    outcome.channels += channels;
    if (parts.size() == 1) {
      outcome.categories = part.list.size();
    } else {
      for (const TListCategory& category : part.list) categories.insert(category.name);
      outcome.categories = categories.size();
    }
    if (outcome.first_category.empty() && !part.list.empty()) {
      outcome.first_category = part.list.front().name;
    }
    if (!part.location.empty()) {
      outcome.entries.push_back({part.name, part.location, part.failure, channels});
    }
    outcome.content = part.content;
    outcome.account = part.account;
  }
  return outcome;
}

TSourceOutcome FailedOutcome(const TChannelSource& source, std::string failure,
                             std::exception_ptr cause = nullptr) {
  TSourceOutcome outcome;
  outcome.source = source;
  outcome.failure = std::move(failure);
  outcome.cause = std::move(cause);
  return outcome;
}

TRefreshResult Refresh(const TRefreshJob& job, TPageSource& pages, const std::stop_token& stop) {
  TRefreshResult result;
  std::vector<TChannelList> per_source;
  std::vector<TSourceGuides> guides;
  bool any_read = false;
  bool any_failed = false;
  for (const TChannelSource& source : job.sources) {
    const bool read = std::find(job.read.begin(), job.read.end(), source) != job.read.end();
    if (read && !stop.stop_requested()) {
      try {
        std::vector<TSourcePart> parts = ReadSourceParts(source, job.directory_base_url, pages);
        result.outcomes.push_back(ReadOutcome(source, parts));
        for (TSourcePart& part : parts) {
          // A list of a configuration that fails keeps its channels from before, as a
          // playlist does.
          if (!part.failure.empty()) {
            LogDroppedFailure(lcRefresh(), "Reading a configuration's list", part.cause);
            per_source.push_back(ChannelsOf(job.whole ? *job.whole : job.shown, part.key));
            continue;
          }
          per_source.push_back(std::move(part.list));
          if (!source.IsDirectory()) guides.push_back({part.key, std::move(part.guides)});
        }
        any_read = true;
        continue;
      } catch (const std::exception& failure) {
        // The channels the source gave last time are better than none.
        LogDroppedFailure(lcRefresh(), "Reading a channel source", std::current_exception());
        const auto* source_failure = dynamic_cast<const ESourceFailed*>(&failure);
        result.outcomes.push_back(FailedOutcome(
            source, failure.what(),
            source_failure != nullptr ? source_failure->Cause() : std::current_exception()));
      } catch (...) {
        LogDroppedFailure(lcRefresh(), "Reading a channel source", std::current_exception());
        result.outcomes.push_back(FailedOutcome(source, "unknown failure"));
      }
    } else if (read) {
      result.outcomes.push_back(FailedOutcome(source, "stopped"));
    }
    if (read) any_failed = true;
    per_source.push_back(ChannelsOf(job.whole ? *job.whole : job.shown, source.Key()));
  }
  if (any_failed && !any_read) return result;
  result.changed = true;
  result.guides = std::move(guides);
  result.list = ComposeList(std::move(per_source));
  if (!job.layout.Empty()) {
    auto whole = std::make_shared<TChannelList>(std::move(result.list));
    result.list = job.layout.Apply(*whole);
    result.whole = std::move(whole);
  }
  result.change = DiffLists(job.shown, result.list);
  // A stopped worker's result is never delivered.
  if (!stop.stop_requested()) result.keys = TListKeys::Build(result.list);
  DropFailure(lcScrape(), "Saving the channel cache", [&] {
    size_t left_out = 0;
    const std::string text =
        ComposeCacheText(result.whole ? *result.whole : result.list, &left_out);
    if (left_out > 0) LogLeftOut(left_out);
    WriteFileReplacing(job.cache_file, text);
  });
  return result;
}

}  // namespace

TGetTvList::TGetTvList(QObject& context, std::unique_ptr<TPageSource> pages, TRefreshJob job,
                       TDelivery deliver)
    : delivery_(std::make_shared<Delivery>(Delivery{false, std::move(deliver)})),
      pages_(std::move(pages)) {
  worker_ = std::jthread(
      [this, context = &context, delivery = delivery_, job = std::move(job)](std::stop_token stop) {
        // Runs on the thread that asks the worker to stop: the abort reaches the socket at once.
        const std::stop_callback abort(stop, [this] { pages_->Abort(); });
        auto result = std::make_shared<const TRefreshResult>(Refresh(job, *pages_, stop));
        // Checked on the window's thread, where Stop sets it: a result posted just before Stop is
        // dropped there. A context already gone drops the call with it.
        QMetaObject::invokeMethod(
            context,
            [delivery, result] {
              if (!delivery->stopped) delivery->deliver(result);
            },
            Qt::QueuedConnection);
        finished_ = true;
      });
}

TGetTvList::~TGetTvList() { Stop(); }

void TGetTvList::Stop() {
  delivery_->stopped = true;
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
}

bool TGetTvList::Running() const { return !finished_; }

}  // namespace qelvu
