/*
 * Fetches one channel's programmes for one Beijing-time day from a JSON guide interface and turns
 * them into stored programmes. InterfaceAddress fills the address, Question fetches it under a
 * deadline and a size bound, ReadInterfaceDay turns wall-clock entries into Unix times, and
 * KeepInterfaceAnswer clips them to the day and hands them to the store or notes a failure.
 * TInterfaceRequests shares one mutex among its host queue, the set of questions waiting or
 * running, and the transports in flight. Ask starts up to kMaxRunning workers lazily; each Work
 * loop takes a start, asks without the lock, reports, then frees the host slot and the asked_
 * entry that Wait watches.
 */
#include "guide/guide_interface.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <chrono>

#include "channels/percent_encoding.h"
#include "common/civil_date.h"
#include "guide/guide_input.h"
#include "guide/guide_store.h"
#include "guide/guide_time.h"
#include "http/abortable_transport.h"
#include "http/byte_stream.h"
#include "http/client_setup.h"
#include "http/http_client.h"
#include "http/uri.h"

namespace qelvu {
namespace {

// The interface's zone is a fixed offset, so every interface day is exactly this long.
constexpr int64_t kDay = 24 * 3600;

// Titles servers give every hour of a channel they know nothing of.
bool IsPlaceholder(std::string_view title) {
  // Titles reach here already trimmed by Text; the first form is matched as a prefix and the
  // others only whole.
  return title.starts_with("精彩节目") || title == "暂无节目信息" || title == "暂无节目" ||
         title == "暂无节目单";
}

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass at most four digits, so the value fits an int; "2026" gives 2026.
int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "19:00", "19:00:30" or "24:00" as seconds after the day's start; a date before it
// ("2026-12-13 19:00") is passed over, the answer's day being what counts.
std::optional<int64_t> ClockSeconds(std::string_view text) {
  // Only the text after the last blank is read, so "2026-12-13 19:00" becomes "19:00".
  if (const size_t blank = text.rfind(' '); blank != std::string_view::npos) {
    text = text.substr(blank + 1);
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hours = text.substr(0, colon);
  std::string_view minutes = text.substr(colon + 1);
  std::string_view seconds = "0";
  if (const size_t second = minutes.find(':'); second != std::string_view::npos) {
    seconds = minutes.substr(second + 1);
    minutes = minutes.substr(0, second);
  }
  // Minutes must be two digits, while hours and seconds take one or two: "9:05" passes, "19:5"
  // fails.
  if (!IsDigits(hours) || !IsDigits(minutes) || !IsDigits(seconds) || hours.size() > 2 ||
      minutes.size() != 2 || seconds.size() > 2) {
    return std::nullopt;
  }
  const int h = Number(hours);
  const int m = Number(minutes);
  const int s = Number(seconds);
  // 24 is allowed only as "24:00" or "24:00:00", giving 86400, which is the next day's midnight.
  if (m > 59 || s > 59 || h > 24 || (h == 24 && (m != 0 || s != 0))) return std::nullopt;
  // "19:00:30" gives 19*3600 + 0*60 + 30 = 68430.
  return int64_t{h} * 3600 + m * 60 + s;
}

std::string Text(const QJsonValue& value, size_t most) {
  // A value that is not a string gives an empty QString, so a missing title comes out "" and the
  // caller skips that entry.
  std::string text = value.toString().trimmed().toStdString();
  CutUtf8(text, most);
  return text;
}

// Refuses to grow past the bound, so that an endless answer ends the question.
class TBoundedAnswer final : public TStringStream {
 public:
  void SetSize(int64_t size) override {
    Check(size);
    TStringStream::SetSize(size);
  }
  void Write(const void* buffer, int64_t count) override {
    // The check is on the size the stream would reach after this write, so the bound is never
    // passed even briefly.
    Check(Position() + count);
    TStringStream::Write(buffer, count);
  }

 private:
  static void Check(int64_t size) {
    // The throw unwinds out of GetDocument into Question's catch, so an oversized answer becomes
    // an ordinary failure.
    if (size > TInterfaceRequests::kMaxAnswer) throw EGuideFailed("The answer is too large.");
  }
};

TInterfaceAnswer Question(const TInterfaceAsk& ask, TAbortableTransport& transport,
                          const std::string& user_agent) {
  TInterfaceAnswer answer;
  answer.ask = ask;
  try {
    // The deadline covers the whole exchange, so a server that trickles bytes slowly still cannot
    // hold a worker past kTimeoutMs.
    transport.SetDeadline(std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(TInterfaceRequests::kTimeoutMs));
    THttpClient client;
    TClientSetup setup;
    setup.connect_ms = TInterfaceRequests::kTimeoutMs;
    setup.read_ms = TInterfaceRequests::kTimeoutMs;
    // Like a guide, a question needs no session.
    setup.cookies = false;
    setup.accept = "application/json, */*;q=0.5";
    setup.default_user_agent = user_agent;
    SetUpClient(client, transport, setup);
    TBoundedAnswer body;
    client.GetDocument(InterfaceAddress(ask.url, ask.name, ask.day), body);
    answer.day = ReadInterfaceDay(body.DataString(), ask.day);
  } catch (const std::exception& failure) {
    // Any failure, whether transport, size or parse, leaves answer.day empty and the reason in
    // failure.
    answer.failure = failure.what();
  }
  return answer;
}

}  // namespace

bool IsGuideInterface(std::string_view url) { return url.find("{name}") != std::string_view::npos; }

std::string InterfaceDay(int64_t at) {
  const int64_t shifted = at + kInterfaceZone;
  // C++ division truncates toward zero, so a negative shifted time needs one day less. For
  // example, at = -32400 gives shifted = -3600, so -3600 / 86400 = 0 becomes -1, which is
  // 1969-12-31.
  return FormatCivilDate(CivilFromDays(shifted / kDay - (shifted % kDay < 0 ? 1 : 0)));
}

std::vector<std::string> InterfaceDaysAt(int64_t at) {
  std::vector<std::string> days;
  // A day changes between neighbouring samples only when a midnight lies between them. Comparing
  // with the back therefore drops repeats and yields one or two days in order, for example
  // yesterday and today at 00:30.
  for (const int64_t hour : {-3600, 0, 3600}) {
    std::string day = InterfaceDay(at + hour);
    if (days.empty() || days.back() != day) days.push_back(std::move(day));
  }
  return days;
}

std::vector<std::string> InterfaceDaysOver(int64_t from, int64_t to) {
  std::vector<std::string> days;
  // A programme of the day before may run past its midnight.
  for (int64_t at = from - kDay; at < to + kDay; at += kDay) {
    std::string day = InterfaceDay(at);
    // This relies on InterfaceDayStart reading back what InterfaceDay wrote.
    const int64_t start = *InterfaceDayStart(day);
    if (start < to && start + kDay + kDay > from) days.push_back(std::move(day));
  }
  return days;
}

std::optional<int64_t> InterfaceDayStart(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-' || !IsDigits(day.substr(0, 4)) ||
      !IsDigits(day.substr(5, 2)) || !IsDigits(day.substr(8, 2))) {
    return std::nullopt;
  }
  const int year = Number(day.substr(0, 4));
  const int month = Number(day.substr(5, 2));
  const int date = Number(day.substr(8, 2));
  // This is only a coarse range; day counts per month are left to the round trip below.
  if (month < 1 || month > 12 || date < 1 || date > 31) return std::nullopt;
  // Beijing midnight is eight hours before UTC midnight: 2026-12-13 starts at 2026-12-12 16:00
  // UTC.
  const int64_t start = UtcSeconds(year, month, date, 0, 0, 0) - kInterfaceZone;
  // 31 February is no day.
  if (InterfaceDay(start) != day) return std::nullopt;
  return start;
}

std::string InterfaceAddress(std::string_view url, std::string_view name, std::string_view day) {
  const std::string encoded = PercentEncoded(name);
  std::string address;
  // The output is never rescanned, so braces inside the name or day are copied as they are. Both
  // placeholders are six characters long, hence the skips of 6.
  for (size_t i = 0; i < url.size();) {
    if (url.substr(i).starts_with("{name}")) {
      address += encoded;
      i += 6;
    } else if (url.substr(i).starts_with("{date}")) {
      address += day;
      i += 6;
    } else {
      address += url[i++];
    }
  }
  return address;
}

std::string InterfaceChannelId(std::string_view url, std::string_view name) {
  std::string id(url);
  id += '\n';
  id += name;
  return id;
}

TInterfaceDay ReadInterfaceDay(std::string_view json, std::string_view asked_day) {
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  // Malformed JSON and a root that is not an object both throw.
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    throw EGuideFailed("Not a guide interface answer");
  }
  const QJsonObject root = document.object();
  const QJsonValue data = root.value(QStringLiteral("epg_data"));
  // A missing or null epg_data reads as an empty list; any other non-array shape throws.
  if (!data.isArray() && !data.isNull() && !data.isUndefined()) {
    throw EGuideFailed("Not a guide interface answer");
  }
  TInterfaceDay result;
  result.day = root.value(QStringLiteral("date")).toString().trimmed().toStdString();
  // The answer's own date wins when it parses; if neither it nor asked_day is a day, the call
  // throws.
  if (!InterfaceDayStart(result.day)) result.day = asked_day;
  const std::optional<int64_t> day_start = InterfaceDayStart(result.day);
  if (!day_start) throw EGuideFailed("Not a day: " + result.day);

  // The end is held apart as optional because a missing end is filled in from the next entry after
  // all entries are read.
  struct TTimed {
    TProgramme programme;
    std::optional<int64_t> end;
  };
  std::vector<TTimed> timed;
  // This starts true, so an answer with no usable entry also returns an empty day.
  bool all_placeholders = true;
  // A start earlier than the one before it has passed midnight.
  int64_t day_offset = 0;
  int64_t last_start = -1;
  for (const QJsonValue& item : data.toArray()) {
    const QJsonObject object = item.toObject();
    const std::optional<int64_t> start =
        ClockSeconds(object.value(QStringLiteral("start")).toString().trimmed().toStdString());
    TTimed entry;
    entry.programme.title = Text(object.value(QStringLiteral("title")), kMaxTitleSize);
    // A skipped entry does not touch last_start, so it cannot trigger a midnight roll.
    if (!start || entry.programme.title.empty()) continue;
    // The offset only grows. For example, 23:30 followed by 00:15 gives 900 < 84600, so 00:15 is
    // placed one day later.
    if (*start + day_offset < last_start) day_offset += kDay;
    entry.programme.start = *day_start + day_offset + *start;
    last_start = *start + day_offset;
    entry.programme.description = Text(object.value(QStringLiteral("desc")), kMaxDescriptionSize);
    if (const std::optional<int64_t> end =
            ClockSeconds(object.value(QStringLiteral("end")).toString().trimmed().toStdString())) {
      int64_t stop = *day_start + day_offset + *end;
      // An end not after its start belongs to the next day: 23:30 to 00:30 adds a day to the stop,
      // and an end equal to its start becomes a full day.
      if (stop <= entry.programme.start) stop += kDay;
      entry.end = stop;
    }
    // A single real title keeps the whole day, its placeholder entries included.
    all_placeholders = all_placeholders && IsPlaceholder(entry.programme.title);
    timed.push_back(std::move(entry));
  }
  if (all_placeholders) return result;
  for (size_t i = 0; i < timed.size(); ++i) {
    TProgramme& programme = timed[i].programme;
    // Without an end, a programme runs until the next one starts.
    if (timed[i].end) {
      programme.stop = *timed[i].end;
    } else if (i + 1 < timed.size()) {
      // The next start is taken in list order. Entries with equal starts therefore get a
      // zero-length stop, which the check below drops.
      programme.stop = timed[i + 1].programme.start;
    }
    if (programme.stop > programme.start) result.programmes.push_back(std::move(programme));
  }
  std::stable_sort(result.programmes.begin(), result.programmes.end(),
                   [](const TProgramme& a, const TProgramme& b) { return a.start < b.start; });
  return result;
}

bool InterfaceDayDue(const std::optional<TInterfaceDayState>& state, int64_t now) {
  if (!state) return true;
  // A failure time in the future, such as after the clock moved back, does not block asking.
  if (state->failed != 0 && state->failed <= now && now - state->failed < kInterfaceRetry) {
    return false;
  }
  // An entry fetched seven hours ago is due (25200 >= 21600); one that failed ten minutes ago was
  // refused above (600 < 1800).
  return state->fetched == 0 || state->fetched > now || now - state->fetched >= kInterfaceKeep;
}

void KeepInterfaceAnswer(TGuideStore& store, const TInterfaceAnswer& answer, int64_t now) {
  const TInterfaceAsk& ask = answer.ask;
  const std::string channel = InterfaceChannelId(ask.url, ask.name);
  if (!answer.day) {
    // The failure is noted under the asked day, and the store keeps what it held.
    store.InterfaceDayFailed(ask.url, channel, ask.day, now);
    return;
  }
  // The answer's day always passed InterfaceDayStart in ReadInterfaceDay, so the dereference
  // holds. It may differ from ask.day, and the programmes are clipped to the answer's day but
  // filed under the asked one.
  const int64_t from = *InterfaceDayStart(answer.day->day);
  // What starts after the day's midnight is the next day's answer's.
  std::vector<TProgramme> programmes;
  for (const TProgramme& programme : answer.day->programmes) {
    // A programme that starts before midnight but ends after it stays; one that starts after
    // midnight is dropped.
    if (programme.start < from || programme.start >= from + kDay) continue;
    programmes.push_back(programme);
    programmes.back().channel = channel;
  }
  store.PutInterfaceDay(ask.url, channel, ask.day, from, from + kDay, programmes, now);
}

TInterfaceRequests::TInterfaceRequests(TAnswerEvent on_answer, std::string user_agent,
                                       size_t max_waiting)
    : on_answer_(std::move(on_answer)),
      user_agent_(std::move(user_agent)),
      max_waiting_(std::max<size_t>(1, max_waiting)) {}

TInterfaceRequests::~TInterfaceRequests() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.Clear();
    // Aborting under the lock makes the running Question calls return soon, and each worker then
    // sees stopping_ and skips on_answer_.
    for (const auto& transport : running_) transport->Abort();
  }
  changed_.notify_all();
  // Joining happens after the lock is released, because workers need the lock to leave Work.
  for (std::thread& worker : workers_) worker.join();
}

void TInterfaceRequests::Ask(TInterfaceAsk ask) {
  std::vector<TInterfaceAsk> dropped;
  {
    const std::lock_guard lock(mutex_);
    // A question already waiting or running is ignored, so a repeat never reaches the queue twice.
    if (stopping_ || asked_.contains(ask)) return;
    const std::string host = TUri(InterfaceAddress(ask.url, ask.name, ask.day)).Host;
    asked_.insert(ask);
    queue_.Push(host, std::move(ask));
    if (queue_.Waiting() > max_waiting_) {
      // The oldest waiting go first: they are asked from front to back.
      size_t over = queue_.Waiting() - max_waiting_;
      queue_.DropWaiting(
          [&over](const TInterfaceAsk&) {
            if (over == 0) return false;
            --over;
            return true;
          },
          [&](const TInterfaceAsk& gone) {
            asked_.erase(gone);
            dropped.push_back(gone);
          });
    }
    // Workers never leave before stopping, so one is started per Ask until kMaxRunning exist and
    // no more.
    if (workers_.size() < static_cast<size_t>(kMaxRunning)) {
      workers_.emplace_back([this] { Work(); });
    }
  }
  changed_.notify_all();
  // Dropped questions are reported outside the lock, so the owner's function can call Ask again
  // without deadlocking on mutex_.
  for (TInterfaceAsk& gone : dropped) {
    TInterfaceAnswer answer;
    answer.ask = std::move(gone);
    answer.dropped = true;
    on_answer_(answer);
  }
}

void TInterfaceRequests::Wait() {
  std::unique_lock lock(mutex_);
  // Work erases a question from asked_ only after on_answer_ returns, so Wait returns after every
  // answer was delivered.
  changed_.wait(lock, [this] { return asked_.empty(); });
}

int TInterfaceRequests::Sent() const {
  const std::lock_guard lock(mutex_);
  return sent_;
}

void TInterfaceRequests::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::optional<THostQueue<TInterfaceAsk>::TStart> start;
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      // The predicate both tests for and takes a start, so a woken worker that finds none simply
      // waits again.
      start = queue_.Start();
      return start.has_value();
    });
    if (stopping_) return;
    auto transport = std::make_shared<TAbortableTransport>();
    // The transport is registered before the lock is released, so the destructor can abort it
    // mid-question.
    running_.push_back(transport);
    ++sent_;
    lock.unlock();
    const TInterfaceAnswer answer = Question(start->job, *transport, user_agent_);
    lock.lock();
    if (!stopping_) {
      lock.unlock();
      on_answer_(answer);
      lock.lock();
    }
    std::erase(running_, transport);
    queue_.Finished(start->host);
    // Clearing asked_ after the answer is delivered allows the same question to be asked again,
    // and the notify wakes both Wait and idle workers.
    asked_.erase(start->job);
    changed_.notify_all();
  }
}

}  // namespace qelvu
