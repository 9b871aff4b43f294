// `THostQueue`: the order in which many requests to many hosts start, so that at most
// `max_running` run at once and at most `max_per_host` go to any one host.
//
// The next request to start is the first waiting one, in the order they came, whose host has
// room; those passed over keep their place. A host that never answers thus holds its own slots
// for its time limit, never the others'. The queue only keeps the order and the counts: the
// caller runs the requests (on threads of its own) and says when each one ended. What a host is
// (with or without its port, say) is the caller's choice.
//
// A plain value, not thread-safe: callers that run requests on several threads hold their own
// lock around it.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace qelvu {

template <typename Job>
class THostQueue {
 public:
  // A request allowed to start, counted against its host until Finished.
  struct TStart {
    std::string host;
    Job job;
  };

  THostQueue(int max_running, int max_per_host)
      : max_running_(max_running), max_per_host_(max_per_host) {}

  void Push(std::string host, Job job) { waiting_.push_back({std::move(host), std::move(job)}); }

  // The next request that may start now, or nullopt when none may: none waits, every slot is
  // taken, or every waiting request's host is at its limit.
  std::optional<TStart> Start() {
    if (running_ >= max_running_) return std::nullopt;
    const auto next = std::find_if(waiting_.begin(), waiting_.end(), [this](const TStart& entry) {
      const auto found = per_host_.find(entry.host);
      return found == per_host_.end() || found->second < max_per_host_;
    });
    if (next == waiting_.end()) return std::nullopt;
    TStart start = std::move(*next);
    waiting_.erase(next);
    ++running_;
    ++per_host_[start.host];
    return start;
  }

  // A request Start gave to `host` ended: its slots are free again.
  void Finished(const std::string& host) {
    --running_;
    const auto found = per_host_.find(host);
    if (found != per_host_.end() && --found->second <= 0) per_host_.erase(found);
  }

  // Drops the waiting requests `drop(job)` is true for, calling `dropped(job)` for each.
  template <typename Drop, typename Dropped>
  void DropWaiting(Drop drop, Dropped dropped) {
    std::erase_if(waiting_, [&](const TStart& entry) {
      if (!drop(entry.job)) return false;
      dropped(entry.job);
      return true;
    });
  }
  // Drops every waiting request.
  void Clear() { waiting_.clear(); }

  template <typename Match>
  bool AnyWaiting(Match match) const {
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const TStart& entry) { return match(entry.job); });
  }
  size_t Waiting() const { return waiting_.size(); }
  int Running() const { return running_; }
  // Requests running to `host`.
  int RunningTo(const std::string& host) const {
    const auto found = per_host_.find(host);
    return found == per_host_.end() ? 0 : found->second;
  }

 private:
  const int max_running_;
  const int max_per_host_;
  std::deque<TStart> waiting_;
  std::map<std::string, int> per_host_;
  int running_ = 0;
};

}  // namespace qelvu
