// Checking many channel lines at once, and the results the program keeps of it.
//
// `TLineCheck` probes a list of lines on worker threads of its own: at most kMaxProbes at once
// and kMaxPerHost to any one host, so that a list of one server's channels does not look like an
// attack to it. Each result goes to the caller's function on the worker that found it, as soon
// as it is found, so the check keeps only the probes in flight. Cancel cuts the probes in flight
// short and skips the rest; destroying the check cancels it and waits for its workers. Start,
// Wait and the destructor run on the owner's thread; Cancel, Done and Total on any.
//
// `TCheckResults` is what the program remembers of the checks: each address's last result with
// its time, in a UTF-8 file under the user's data folder. Kept by address, the results outlive
// the list they were taken from: a refresh that brings an address back finds its result. A plain
// value; Load and Save touch the file and may run on any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channels/playlist.h"
#include "check/line_probe.h"
#include "http/host_queue.h"

namespace qelvu {

class TAbortableTransport;

// One line to check: its address and what its requests must carry.
struct TLineToCheck {
  std::string url;
  TRequestOptions options;
};

// One line's last check.
struct TLineVerdict {
  bool ok = false;
  int milliseconds = 0;
  std::string reason;
  // Seconds since the epoch.
  int64_t checked_at = 0;
  // The tallest picture the line offers, in lines; 0 when the check could not tell.
  int height = 0;

  friend bool operator==(const TLineVerdict&, const TLineVerdict&) = default;
};

// "ok <milliseconds>" or "fail <reason>", as qelvu-list prints it.
std::string DescribeVerdict(const TLineVerdict& verdict);

// What a host is for the per-host limit: the URL's host name in lower case, without port.
std::string HostOf(std::string_view url);

class TLineCheck {
 public:
  static constexpr int kMaxProbes = 8;
  static constexpr int kMaxPerHost = 2;

  // Told each line's verdict (by its index in the list given to Start), on a worker thread.
  using TResultEvent = std::function<void(size_t index, const TLineVerdict& verdict)>;
  // Told once, after the last verdict, on the worker that finished last (on the owner's thread
  // when there was nothing to check); `canceled` when Cancel cut the check short.
  using TFinishedEvent = std::function<void(bool canceled)>;

  explicit TLineCheck(TProbeLimits limits = {}) : limits_(limits) {}
  ~TLineCheck();
  TLineCheck(const TLineCheck&) = delete;
  TLineCheck& operator=(const TLineCheck&) = delete;

  // Starts checking `lines`; a check may be started once.
  void Start(std::vector<TLineToCheck> lines, TResultEvent on_result,
             TFinishedEvent on_finished = {});
  void Cancel();
  // Blocks until every worker has ended.
  void Wait();

  size_t Done() const { return done_.load(); }
  size_t Total() const { return lines_.size(); }

 private:
  // The probe in flight on one worker: its host, and its transport while it runs.
  struct TSlot {
    std::string host;
    TAbortableTransport* transport = nullptr;
  };

  void Work(size_t slot);
  // The next line whose host has room, its host noted in the worker's slot, or nullopt when
  // none is left; waits while every line left is of a host at its limit. Under the lock.
  std::optional<size_t> TakeNext(std::unique_lock<std::mutex>& lock, size_t slot);

  const TProbeLimits limits_;
  std::vector<TLineToCheck> lines_;
  TResultEvent on_result_;
  TFinishedEvent on_finished_;

  std::mutex mutex_;
  std::condition_variable room_;
  // The indexes still to probe, in list order, and the probes running, by host.
  THostQueue<size_t> queue_{kMaxProbes, kMaxPerHost};
  std::vector<TSlot> slots_;
  size_t workers_left_ = 0;
  bool canceled_ = false;
  std::atomic<size_t> done_{0};
  std::vector<std::thread> workers_;
};

class TCheckResults {
 public:
  // The address's last result, or null.
  const TLineVerdict* Find(const std::string& url) const;
  void Put(const std::string& url, const TLineVerdict& verdict) { verdicts_[url] = verdict; }
  size_t Size() const { return verdicts_.size(); }

  // One "address TAB ok|fail TAB milliseconds TAB time TAB reason" line per address, followed by
  // "TAB height" when the height is known, each ended by LF; control characters in a reason (tabs,
  // line breaks, NUL) become spaces, and an address holding any is left out.
  std::string Compose() const;
  // Keeps every line that reads as a result, its reason made plain; each other line is skipped
  // alone, whatever it holds. Never fails.
  static TCheckResults Parse(std::string_view text);
  // A missing or unreadable file gives no results; never throws.
  static TCheckResults Load(const std::string& path);
  // Replaces the file atomically. Throws std::runtime_error naming the file and the reason.
  void Save(const std::string& path) const;

 private:
  std::map<std::string, TLineVerdict> verdicts_;
};

// The results' file: checks.txt in "qelvu" under $XDG_DATA_HOME (~/.local/share when unset).
std::string GetCheckResultsFileName();

}  // namespace qelvu
