// The per-channel guide interface that Chinese live sources name in place of an XMLTV file: an
// address holding `{name}` (and usually `{date}`), such as `http://host/epg?ch={name}&date={date}`,
// asked once per channel and day. The answer is JSON:
//   {"channel_name": "CCTV1", "date": "2026-12-13",
//    "epg_data": [{"start": "19:00", "end": "19:30", "title": "新闻联播", "desc": ""}, ...]}
// with wall-clock times in Beijing time (UTC+8, no daylight saving); `24:00`, and an end before
// its start, mean the next day. Servers answer a channel they do not know with a day of
// placeholders ("精彩节目" every hour): such a day is no programme at all.
//
// Its days are kept in the guide store beside the XMLTV guides' programmes, under a channel id
// no XMLTV guide can use (InterfaceChannelId), so everything that reads a channel's programmes
// reads these alike. `TInterfaceRequests` asks on worker threads of its own, a few at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "guide/guide_reader.h"
#include "guide/guide_store.h"
#include "http/host_queue.h"

namespace qelvu {

class TAbortableTransport;

// Beijing time, which the interface's dates and times are in.
inline constexpr int64_t kInterfaceZone = 8 * 3600;
// A day asked is good for this long; a day that failed is not asked again before this.
inline constexpr int64_t kInterfaceKeep = 6 * 3600;
inline constexpr int64_t kInterfaceRetry = 30 * 60;

// True for an address holding `{name}`.
bool IsGuideInterface(std::string_view url);
// "2026-12-13": the day of `at` in Beijing time.
std::string InterfaceDay(int64_t at);
// The days worth having at `at`: today, in its first hour yesterday too (its last programme
// may still be on), in its last hour tomorrow.
std::vector<std::string> InterfaceDaysAt(int64_t at);
// The days whose programmes may overlap [from, to).
std::vector<std::string> InterfaceDaysOver(int64_t from, int64_t to);
// Unix time of the start of `day` (Beijing midnight); nullopt when it is no such day.
std::optional<int64_t> InterfaceDayStart(std::string_view day);
// `url` with `{name}` as `name` percent-encoded (UTF-8) and `{date}` as `day`.
std::string InterfaceAddress(std::string_view url, std::string_view name, std::string_view day);
// The store's id for `name`'s programmes from the interface `url`. XML folds a line break in
// an attribute into a blank, so no XMLTV channel id holds one.
std::string InterfaceChannelId(std::string_view url, std::string_view name);

struct TInterfaceDay {
  // The day the answer is of: its own `date` when it gives one, else the day asked.
  std::string day;
  // By start, without a channel; empty for a day of placeholders.
  std::vector<TProgramme> programmes;
};

// Reads an answer to a question for `asked_day`. Throws EGuideFailed when it is not one.
TInterfaceDay ReadInterfaceDay(std::string_view json, std::string_view asked_day);

struct TInterfaceAsk {
  // The interface's address, with `{name}` in it.
  std::string url;
  std::string name;
  std::string day;

  friend auto operator<=>(const TInterfaceAsk&, const TInterfaceAsk&) = default;
};

struct TInterfaceAnswer {
  TInterfaceAsk ask;
  // Empty when the question failed, `failure` saying why.
  std::optional<TInterfaceDay> day;
  std::string failure;
  // Never sent: newer questions pushed it out of the queue (TInterfaceRequests' bound). Nothing
  // is known of the day; it may be asked again.
  bool dropped = false;
};

// Whether a day the store knows as `state` (never asked when empty) is asked again at `now`.
bool InterfaceDayDue(const std::optional<TInterfaceDayState>& state, int64_t now);

// Keeps an answer: the day's programmes replace those kept of it before, or a failure is
// noted and what was kept stays.
void KeepInterfaceAnswer(TGuideStore& store, const TInterfaceAnswer& answer, int64_t now);

// Asks the interface on worker threads of its own: at most kMaxRunning questions at once and
// kMaxPerHost to any one host; the same question is asked once while it waits or runs. At most
// `max_waiting` wait: a newer question pushes the oldest waiting one out (answered as dropped),
// so that the rows a scroll passed by never hold up the rows in view. Each answer goes to the
// owner's function on the worker that got it (a dropped one on the thread that asked). Ask and
// Wait run on the owner's thread; destroying it aborts the questions running and drops those
// waiting.
class TInterfaceRequests {
 public:
  static constexpr int kMaxRunning = 4;
  static constexpr int kMaxPerHost = 2;
  static constexpr int kTimeoutMs = 15000;
  static constexpr int64_t kMaxAnswer = int64_t{4} << 20;

  using TAnswerEvent = std::function<void(const TInterfaceAnswer& answer)>;

  TInterfaceRequests(TAnswerEvent on_answer, std::string user_agent, size_t max_waiting = SIZE_MAX);
  ~TInterfaceRequests();
  TInterfaceRequests(const TInterfaceRequests&) = delete;
  TInterfaceRequests& operator=(const TInterfaceRequests&) = delete;

  void Ask(TInterfaceAsk ask);
  // Blocks until every question asked was answered.
  void Wait();
  // How many questions were sent so far.
  int Sent() const;

 private:
  void Work();

  const TAnswerEvent on_answer_;
  const std::string user_agent_;
  const size_t max_waiting_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  THostQueue<TInterfaceAsk> queue_{kMaxRunning, kMaxPerHost};
  // Waiting or running.
  std::set<TInterfaceAsk> asked_;
  std::vector<std::shared_ptr<TAbortableTransport>> running_;
  int sent_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace qelvu
