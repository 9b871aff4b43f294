/*
 * Checks channel lines on worker threads and keeps each address's verdict in a tab-separated text
 * file. Start queues every line under its host and starts up to kMaxProbes threads running Work.
 * Under mutex_, each worker takes the next job the host queue lets start, then probes it without
 * the lock and reports through on_result_. The last worker to stop calls on_finished_. Cancel
 * aborts the transports of running probes and wakes idle workers; the destructor cancels, then
 * joins. TCheckResults maps an address to its verdict, written by Compose and read back by Parse.
 */
#include "check/line_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>

#include "channels/atomic_file.h"
#include "channels/channel_list.h"
#include "channels/watch_lists.h"
#include "http/abortable_transport.h"

namespace qelvu {

std::string DescribeVerdict(const TLineVerdict& verdict) {
  return verdict.ok ? "ok " + std::to_string(verdict.milliseconds) : "fail " + verdict.reason;
}

std::string HostOf(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
  url = url.substr(0, std::min(url.find_first_of("/?#"), url.size()));
  const size_t at = url.rfind('@');
  if (at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) {
    url = url.substr(0, std::min(url.find(']') + 1, url.size()));
  } else {
    url = url.substr(0, std::min(url.find(':'), url.size()));
  }
  std::string host(url);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

// The workers capture `this`, so they must be stopped and joined before any member is destroyed.
TLineCheck::~TLineCheck() {
  Cancel();
  Wait();
}

void TLineCheck::Start(std::vector<TLineToCheck> lines, TResultEvent on_result,
                       TFinishedEvent on_finished) {
  lines_ = std::move(lines);
  on_result_ = std::move(on_result);
  on_finished_ = std::move(on_finished);
  for (size_t i = 0; i < lines_.size(); ++i) queue_.Push(HostOf(lines_[i].url), i);
  const size_t workers = std::min(lines_.size(), static_cast<size_t>(kMaxProbes));
  // With no lines, no thread starts and on_finished_(false) runs at once on the caller's thread.
  if (workers == 0) {
    if (on_finished_) on_finished_(false);
    return;
  }
  slots_.resize(workers);
  workers_left_ = workers;
  workers_.reserve(workers);
  for (size_t slot = 0; slot < workers; ++slot) workers_.emplace_back([this, slot] { Work(slot); });
}

void TLineCheck::Cancel() {
  const std::lock_guard lock(mutex_);
  canceled_ = true;
  // Only probes that have begun hold a transport; aborting it ends their wait, and notify_all
  // wakes workers blocked in TakeNext so they see canceled_.
  for (TSlot& slot : slots_) {
    if (slot.transport != nullptr) slot.transport->Abort();
  }
  room_.notify_all();
}

void TLineCheck::Wait() {
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

// Called with mutex_ held; room_.wait releases it while no waiting job can start. It returns
// nullopt once canceled or once no job is waiting, which ends the worker.
std::optional<size_t> TLineCheck::TakeNext(std::unique_lock<std::mutex>& lock, size_t slot) {
  while (true) {
    if (canceled_ || queue_.Waiting() == 0) return std::nullopt;
    if (std::optional<THostQueue<size_t>::TStart> start = queue_.Start()) {
      // Kept so that queue_.Finished can be told the same host after the probe.
      slots_[slot].host = std::move(start->host);
      return start->job;
    }
    room_.wait(lock);
  }
}

void TLineCheck::Work(size_t slot) {
  while (true) {
    std::optional<size_t> index;
    // Made before the line is taken, so that Cancel always finds the transport of a probe
    // that has begun.
    auto transport = std::make_unique<TAbortableTransport>("Read Timeout");
    {
      std::unique_lock lock(mutex_);
      index = TakeNext(lock, slot);
      if (!index) break;
      slots_[slot].transport = transport.get();
    }
    // lines_ is not changed after Start, so it is read here without the lock.
    const TLineToCheck& line = lines_[*index];
    const TProbeResult probe = ProbeLine(line.url, line.options, *transport, limits_);
    bool canceled = false;
    {
      const std::lock_guard lock(mutex_);
      slots_[slot].transport = nullptr;
      // Frees the host for the next job, and notify_all wakes any worker waiting in TakeNext.
      queue_.Finished(slots_[slot].host);
      canceled = canceled_;
      room_.notify_all();
    }
    // A probe cut short says nothing about its line.
    if (canceled && !probe.ok) break;
    TLineVerdict verdict;
    verdict.ok = probe.ok;
    verdict.milliseconds = probe.milliseconds;
    verdict.reason = probe.reason;
    verdict.height = probe.height;
    verdict.checked_at = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // done_ counts lines reported; it is read with load() after the loop, so it is shared among
    // workers without mutex_.
    ++done_;
    // Runs on this worker thread, outside the lock, possibly at the same time as other workers'
    // calls.
    on_result_(*index, verdict);
  }
  bool last = false;
  bool canceled = false;
  {
    const std::lock_guard lock(mutex_);
    last = --workers_left_ == 0;
    canceled = canceled_;
  }
  // The flag is true only when a cancel left some lines unreported; a cancel after every line
  // finished passes false.
  if (last && on_finished_) on_finished_(canceled && done_.load() < lines_.size());
}

const TLineVerdict* TCheckResults::Find(const std::string& url) const {
  const auto found = verdicts_.find(url);
  return found == verdicts_.end() ? nullptr : &found->second;
}

namespace {

// Bytes 0x80 and above pass, so UTF-8 text counts as plain.
bool IsPlain(std::string_view text) {
  return std::ranges::none_of(
      text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

}  // namespace

std::string TCheckResults::Compose() const {
  std::string text;
  for (const auto& [url, verdict] : verdicts_) {
    // No address has them; one that did could not be read back as itself.
    if (!IsPlain(url)) continue;
    // Whatever a reason holds, its line stays one line of its own.
    const std::string reason = PlainReason(verdict.reason);
    // One line per verdict: address, ok or fail, milliseconds, checked_at, reason, and the height
    // only when it is positive.
    text.append(url).append(verdict.ok ? "\tok\t" : "\tfail\t");
    text.append(std::to_string(verdict.milliseconds)).append("\t");
    text.append(std::to_string(verdict.checked_at)).append("\t").append(reason);
    // After the reason, which holds no tab: a reader that knows no height takes it for the end
    // of a working line's empty reason.
    if (verdict.height > 0) text.append("\t").append(std::to_string(verdict.height));
    text.append("\n");
  }
  return text;
}

namespace {

template <typename T>
bool ReadNumber(std::string_view text, T& value) {
  // The whole field must be the number: an empty field, a sign or trailing text fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

TCheckResults TCheckResults::Parse(std::string_view text) {
  TCheckResults results;
  // Line by line to the end, a NUL included: a damaged line costs only itself.
  while (!text.empty()) {
    // CR and LF both end a line, so a CR LF pair leaves an empty line that has too few fields and
    // is skipped.
    const size_t end = std::min(text.find_first_of("\r\n"), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    std::vector<std::string_view> fields;
    for (int i = 0; i < 4; ++i) {
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    if (fields.size() < 4 || fields[0].empty() || !IsPlain(fields[0])) continue;
    TLineVerdict verdict;
    if (fields[1] != "ok" && fields[1] != "fail") continue;
    verdict.ok = fields[1] == "ok";
    if (!ReadNumber(fields[2], verdict.milliseconds) || !ReadNumber(fields[3], verdict.checked_at))
      continue;
    // Whatever follows a fifth tab is the height: with "\t1080" left after four fields, the reason
    // is empty and the height is 1080. A height that does not read or is not positive leaves the
    // verdict's own height.
    if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
      int height = 0;
      if (ReadNumber(line.substr(tab + 1), height) && height > 0) verdict.height = height;
      line = line.substr(0, tab);
    }
    verdict.reason = PlainReason(std::string(line));
    results.Put(std::string(fields[0]), verdict);
  }
  return results;
}

TCheckResults TCheckResults::Load(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return {};
  try {
    // Any parse gives some result, so only reading the file can throw.
    return Parse(ReadFileBytes(path));
  } catch (const std::exception&) {
    // The results only grey rows: without them every channel simply looks unchecked.
    return {};
  }
}

void TCheckResults::Save(const std::string& path) const { WriteFileReplacing(path, Compose()); }

std::string GetCheckResultsFileName() { return GetDataFileName("checks.txt"); }

}  // namespace qelvu
