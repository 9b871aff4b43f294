#include "guide/guide_store.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "channels/search_index.h"
#include "common/user_dirs.h"

namespace qelvu {
namespace {

namespace fs = std::filesystem;

// Bumped with every change of the tables: an older file is a cache to rebuild, not to migrate.
constexpr int kSchemaVersion = 4;

constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS guides(
  id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE, checked INTEGER NOT NULL DEFAULT 0,
  etag TEXT NOT NULL DEFAULT '', last_modified TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS source_guides(
  source TEXT NOT NULL, position INTEGER NOT NULL, url TEXT NOT NULL,
  PRIMARY KEY(source, position));
CREATE TABLE IF NOT EXISTS channels(
  guide INTEGER NOT NULL, position INTEGER NOT NULL, id TEXT NOT NULL, names TEXT NOT NULL,
  icon TEXT NOT NULL, PRIMARY KEY(guide, position));
CREATE TABLE IF NOT EXISTS programmes(
  channel TEXT NOT NULL, start INTEGER NOT NULL, guide INTEGER NOT NULL, position INTEGER NOT NULL,
  stop INTEGER, title TEXT NOT NULL, sub_title TEXT NOT NULL, description TEXT NOT NULL,
  categories TEXT NOT NULL, catchup_id TEXT NOT NULL, title_key INTEGER NOT NULL DEFAULT 0,
  sub_title_key INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(channel, start, guide, position)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS search_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS interface_days(
  guide INTEGER NOT NULL, channel TEXT NOT NULL, day TEXT NOT NULL,
  fetched INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(guide, channel, day)) WITHOUT ROWID;
)sql";

std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  return joined;
}

std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> texts;
  if (joined.empty()) return texts;
  size_t at = 0;
  for (;;) {
    const size_t end = joined.find('\n', at);
    texts.push_back(joined.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return texts;
}

// Now and next of a long list touches a page per channel, more than the page cache holds:
// mapped, a page is read where the kernel keeps it instead of being copied in first.
constexpr char kMapped[] = "PRAGMA mmap_size=268435456";

constexpr char kProgrammeColumns[] =
    "start, stop, title, sub_title, description, categories, catchup_id, channel";

// Now and next are asked for every row in view: their texts but the long ones.
constexpr char kNowNextColumns[] = "start, stop, title, sub_title, '', '', catchup_id, channel";

TProgramme ReadProgramme(const TSqliteStatement& row) {
  TProgramme programme;
  programme.start = row.Int(0);
  programme.stop = row.Int(1);
  programme.title = row.Text(2);
  programme.sub_title = row.Text(3);
  programme.description = row.Text(4);
  programme.categories = Split(row.Text(5));
  programme.catchup_id = row.Text(6);
  programme.channel = row.Text(7);
  return programme;
}

// How many programmes one channel may keep: one a minute of the kept window and of the day before
// it, where programmes without a stop wait for the next one.
int64_t ProgrammesPerChannel(const TImportOptions& options) {
  const int64_t from = options.keep_from - 86400;
  if (options.keep_until <= from) return 1;
  return static_cast<int64_t>(
      std::min<uint64_t>(static_cast<uint64_t>(options.keep_until) - static_cast<uint64_t>(from),
                         uint64_t{INT64_MAX}) /
      60);
}

// What a text takes in memory or in a row, roughly: its bytes and a string's own.
int64_t TextBytes(const std::string& text) { return static_cast<int64_t>(text.size()) + 32; }

int64_t TextBytes(const std::vector<std::string>& texts) {
  int64_t bytes = 24;
  for (const std::string& text : texts) bytes += TextBytes(text);
  return bytes;
}

std::string Mebibytes(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// Watches the free space of the file system holding the store while an import grows the file
// (and its write-ahead log, which holds the whole import until it is committed).
class TDiskWatch {
 public:
  TDiskWatch(const std::string& path, int64_t floor) {
    if (path == ":memory:") return;
    folder_ = fs::path(path).parent_path().string();
    if (folder_.empty()) folder_ = ".";
    floor_ = floor;
    if (floor_ < 0) {
      // A floor of 1 GiB leaves room for the rest of the desktop; on a small disk, as in a
      // test's or a live system's memory-backed one, a twentieth of it does.
      struct statvfs disk {};
      if (::statvfs(folder_.c_str(), &disk) != 0) {
        folder_.clear();
        return;
      }
      const int64_t size =
          static_cast<int64_t>(disk.f_blocks) * static_cast<int64_t>(disk.f_frsize);
      floor_ = std::min<int64_t>(int64_t{1} << 30, size / 20);
    }
  }

  // Throws once the free space is below the floor.
  void Check() const {
    if (folder_.empty()) return;
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return;
    const int64_t free = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    if (free < floor_) {
      throw EGuideFailed("Less than " + Mebibytes(floor_) +
                         " would stay free on the disk that keeps the guides");
    }
  }

 private:
  std::string folder_;
  int64_t floor_ = 0;
};

namespace {

// The programmes read from a guide, on their way from the reading thread to the storing one, with
// how far the input had come. One batch per chunk the reader reads.
struct TProgrammeBatch {
  std::vector<TProgramme> programmes;
  int64_t consumed = 0;
  int64_t total = 0;
};

// Thrown on the reading thread when the storing one gave up: it only ends the reading.
struct TImportCancelled {};

// Hands batches from the reading thread to the storing one. At most kMaxBatches wait, so the
// import's memory stays a few chunks' worth whatever the guide's size.
class TBatchQueue {
 public:
  static constexpr size_t kMaxBatches = 4;

  // Reading thread: waits while the queue is full. Throws TImportCancelled once cancelled.
  void Push(TProgrammeBatch batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || batches_.size() < kMaxBatches; });
    if (cancelled_) throw TImportCancelled();
    batches_.push_back(std::move(batch));
    changed_.notify_all();
  }
  // Reading thread: no more batches come.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  // Storing thread: the next batch; false once the queue is closed and empty.
  bool Pop(TProgrammeBatch& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    batch = std::move(batches_.front());
    batches_.pop_front();
    changed_.notify_all();
    return true;
  }
  // Storing thread: it stops taking batches; the reader ends at its next push.
  void Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    batches_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TProgrammeBatch> batches_;
  bool closed_ = false;
  bool cancelled_ = false;
};

// Takes a guide as it is read, on the reading thread: its channels, and the programmes of the
// channels the list may show within the window, passed on in batches. A programme counts only
// after its channel: XMLTV lists channels first, and guides that mix them list each before its
// programmes.
class TImportSink final : public TGuideSink {
 public:
  TImportSink(const std::vector<TMatchKey>& list, const TImportOptions& options, TBatchQueue& queue)
      : candidates_(list),
        options_(options),
        queue_(queue),
        per_channel_(ProgrammesPerChannel(options)) {}

  void AddChannel(TGuideChannel channel) override {
    if (channel.id.empty()) return;
    // Counted as they come, a channel listed twice twice: a bound, not a measure.
    channel_bytes_ += TextBytes(channel.id) + TextBytes(channel.names) + TextBytes(channel.icon);
    if (channel_bytes_ > kMaxGuideChannelBytes) {
      throw EGuideFailed("The guide's channels hold more than " + Mebibytes(kMaxGuideChannelBytes) +
                         " of text");
    }
    const auto [found, added] = positions_.emplace(channel.id, channels_.size());
    if (added) {
      if (candidates_.Wanted(channel)) matched_.insert(channel.id);
      channels_.push_back(std::move(channel));
      return;
    }
    // The same id again is the same channel: its names join the first's.
    TGuideChannel& first = channels_[found->second];
    for (std::string& name : channel.names) {
      if (first.names.size() >= kMaxNames) break;
      if (std::find(first.names.begin(), first.names.end(), name) == first.names.end()) {
        first.names.push_back(std::move(name));
      }
    }
    if (first.icon.empty()) first.icon = std::move(channel.icon);
    if (candidates_.Wanted(first)) matched_.insert(first.id);
  }

  bool WantsProgrammesOf(const std::string& channel) override { return matched_.contains(channel); }

  void AddProgramme(TProgramme programme) override {
    if (!matched_.contains(programme.channel)) return;
    // Without a stop it ends where the next starts, found once all are in.
    if (programme.stop != 0 && (programme.stop <= options_.keep_from)) return;
    if (programme.stop != 0 && programme.stop <= programme.start) return;
    if (programme.start >= options_.keep_until) return;
    if (programme.stop == 0 && programme.start < options_.keep_from - 86400) return;
    // Bounded as they are read, before they are written: a small compressed guide may repeat a
    // programme millions of times.
    if (++per_channel_counts_[programme.channel] > per_channel_) {
      throw EGuideFailed("A channel of the guide has more than one programme a minute");
    }
    if (++programmes_ > options_.max_programmes) {
      throw EGuideFailed("The guide has more than " + std::to_string(options_.max_programmes) +
                         " programmes");
    }
    programme_bytes_ += TextBytes(programme.channel) + TextBytes(programme.title) +
                        TextBytes(programme.sub_title) + TextBytes(programme.description) +
                        TextBytes(programme.categories) + TextBytes(programme.catchup_id);
    if (programme_bytes_ > options_.max_programme_bytes) {
      throw EGuideFailed("The guide's programmes hold more than " +
                         Mebibytes(options_.max_programme_bytes) + " of text");
    }
    batch_.programmes.push_back(std::move(programme));
  }

  // After each chunk read: what it gave goes to the storing thread, with the progress.
  void Pass(int64_t consumed, int64_t total) {
    batch_.consumed = consumed;
    batch_.total = total;
    queue_.Push(std::move(batch_));
    batch_ = TProgrammeBatch();
  }

  const std::vector<TGuideChannel>& Channels() const { return channels_; }
  int MatchedChannels() const { return static_cast<int>(matched_.size()); }

 private:
  const TMatchCandidates candidates_;
  const TImportOptions& options_;
  TBatchQueue& queue_;
  TProgrammeBatch batch_;
  std::vector<TGuideChannel> channels_;
  std::unordered_map<std::string, size_t> positions_;
  // The guide channels some channel of the list may show.
  std::unordered_set<std::string> matched_;
  int64_t channel_bytes_ = 0;
  const int64_t per_channel_;
  std::unordered_map<std::string, int64_t> per_channel_counts_;
  int64_t programmes_ = 0;
  int64_t programme_bytes_ = 0;
};

// The search keys of programme texts, kept once each in search_keys: a guide repeats its titles
// day after day, so each text is folded and looked up once per import rather than per programme.
class TSearchKeyWriter {
 public:
  explicit TSearchKeyWriter(TSqliteDatabase& db)
      : insert_(db, "INSERT OR IGNORE INTO search_keys(key) VALUES(?)"),
        select_(db, "SELECT id FROM search_keys WHERE key=?") {}

  // The key's number of `text`; 0 for a text that folds to nothing.
  int64_t KeyOf(const std::string& text) {
    if (text.empty()) return 0;
    if (const auto found = known_.find(text); found != known_.end()) return found->second;
    const std::string key = SearchKey(text);
    int64_t id = 0;
    if (!key.empty()) {
      insert_.Bind(1, key).Run();
      select_.Bind(1, key);
      if (select_.Step()) id = select_.Int(0);
      select_.Reset();
    }
    // Bounded: a guide of ever new titles would otherwise be held whole.
    if (known_.size() >= kMaxKnown) known_.clear();
    known_.emplace(text, id);
    return id;
  }

 private:
  static constexpr size_t kMaxKnown = 65536;
  TSqliteStatement insert_;
  TSqliteStatement select_;
  std::unordered_map<std::string, int64_t> known_;
};

// Writes the programmes into the open transaction, on the thread that owns the connection.
class TProgrammeWriter {
 public:
  TProgrammeWriter(TSqliteDatabase& db, int64_t guide)
      : guide_(guide),
        keys_(db),
        insert_(db,
                "INSERT INTO programmes(guide, channel, start, stop, title, sub_title, "
                "description, categories, catchup_id, position, title_key, sub_title_key) "
                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)") {}

  void Write(const TProgramme& programme) {
    // The texts are bound where they are, not copied: the row is written before they go.
    const std::string categories = Join(programme.categories);
    const int64_t title_key = keys_.KeyOf(programme.title);
    const int64_t sub_title_key = keys_.KeyOf(programme.sub_title);
    insert_.Bind(1, guide_)
        .BindUncopied(2, programme.channel)
        .Bind(3, programme.start)
        .BindUncopied(5, programme.title)
        .BindUncopied(6, programme.sub_title)
        .BindUncopied(7, programme.description)
        .BindUncopied(8, categories)
        .BindUncopied(9, programme.catchup_id)
        .Bind(10, int64_t{written_})
        .Bind(11, title_key)
        .Bind(12, sub_title_key);
    if (programme.stop != 0) {
      insert_.Bind(4, programme.stop);
    } else {
      insert_.BindNull(4);
      ++without_stop_;
    }
    insert_.Run();
    ++written_;
  }

  int Written() const { return written_; }
  int WithoutStop() const { return without_stop_; }

 private:
  const int64_t guide_;
  TSearchKeyWriter keys_;
  TSqliteStatement insert_;
  int written_ = 0;
  int without_stop_ = 0;
};

// Reads `input` into `sink` on a thread of its own, so that reading (decompressing, parsing)
// and storing share the import's time; joined whatever ends the import.
class TReadingThread {
 public:
  TReadingThread(TGuideInput& input, TImportSink& sink, TGuideReadOptions options,
                 TBatchQueue& queue)
      : queue_(queue) {
    options.progress = [&sink](int64_t consumed, int64_t total) { sink.Pass(consumed, total); };
    thread_ = std::thread([this, &input, &sink, options = std::move(options)] {
      try {
        ReadGuide(input, sink, options);
        // The last chunk's programmes come after its progress.
        sink.Pass(input.Consumed(), input.Total());
      } catch (const TImportCancelled&) {
      } catch (...) {
        failure_ = std::current_exception();
      }
      queue_.Close();
    });
  }
  ~TReadingThread() {
    if (thread_.joinable()) {
      queue_.Cancel();
      thread_.join();
    }
  }
  TReadingThread(const TReadingThread&) = delete;
  TReadingThread& operator=(const TReadingThread&) = delete;

  // Waits for the reading to end; throws what ended it early.
  void Finish() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  TBatchQueue& queue_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace

// What a programme search scans: every programme's time, place and search keys, by start, beside
// the index of the store's search keys. A week of a thousand channels takes a few megabytes.
struct TGuideStore::TSearchCache {
  int64_t data_version = -1;
  int64_t writes = -1;
  TSearchIndex index;
  struct TRef {
    int64_t start;
    int64_t stop;
    int64_t guide;
    int64_t position;
    // Into `channels`, whose order is the channels' own.
    int32_t channel;
    // Numbers in `index`; -1 for none.
    int32_t title;
    int32_t sub_title;
    // The description folded as search keys are; empty unless `descriptions`.
    std::string description;
  };
  bool descriptions = false;
  std::vector<TRef> refs;
  std::vector<std::string> channels;
};

TGuideStore::~TGuideStore() = default;

TGuideStore::TGuideStore(const std::string& path) : path_(path) {
  if (path != ":memory:") {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
  }
  try {
    Open(path);
  } catch (const ESqliteFailed&) {
    if (path == ":memory:") throw;
    MakeAnew();
  }
}

void TGuideStore::MakeAnew() {
  // A cache that cannot be read is made anew.
  ++writes_;
  now_.reset();
  next_.reset();
  quick_.reset();
  db_.reset();
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path_ + suffix, ignored);
  Open(path_);
}

bool TGuideStore::Whole(const char* table) {
  TSqliteStatement check(*db_, std::string("PRAGMA quick_check(") + table + ")");
  return check.Step() && check.Text(0) == "ok";
}

void TGuideStore::Open(const std::string& path) {
  db_ = std::make_unique<TSqliteDatabase>(path);
  sqlite3_busy_timeout(db_->Handle(), 10000);
  TSqliteStatement version(*db_, "PRAGMA user_version");
  version.Step();
  const int64_t found = version.Int(0);
  version.Reset();
  if (found != kSchemaVersion) {
    TSqliteStatement tables(*db_, "SELECT count(*) FROM sqlite_master");
    tables.Step();
    if (tables.Int(0) != 0) {
      // Another layout: not worth migrating a cache.
      throw ESqliteFailed("The guide store has another layout", SQLITE_NOTADB);
    }
  }
  // Rows of a guide are a few hundred bytes: bigger pages split less often as they come in. Only
  // a new file takes it, so it comes before WAL and the tables.
  db_->Execute("PRAGMA page_size=16384");
  if (path != ":memory:") db_->Execute("PRAGMA journal_mode=WAL");
  // A cache: a power cut may cost the last import, never the file (WAL keeps it whole).
  db_->Execute("PRAGMA synchronous=OFF");
  // An import's log grows to its size; once checkpointed it shrinks back to this.
  db_->Execute("PRAGMA journal_size_limit=67108864");
  // An import touches many pages: 16 MB of them stay in memory instead of being read again.
  db_->Execute("PRAGMA cache_size=-16384");
  db_->Execute(kMapped);
  db_->Execute(kSchema);
  db_->Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  // The small tables checked whole: a damaged file fails here, not in the middle of the window's
  // work. The programmes are most of the file, too many to read at every start on the window's
  // thread: an import checks them first (see Import); till then a damaged page among them only
  // fails the reads that meet it.
  for (const char* table : {"guides", "source_guides", "channels"}) {
    if (!Whole(table)) throw ESqliteFailed("The guide store is damaged", SQLITE_CORRUPT);
  }
}

TGuideStore::TReadTogether::TReadTogether(TGuideStore& store) {
  sqlite3* db = store.db_->Handle();
  // A failed BEGIN leaves each read to take its own snapshot, as without this.
  if (sqlite3_get_autocommit(db) != 0 &&
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
    db_ = db;
  }
}

TGuideStore::TReadTogether::~TReadTogether() {
  if (db_ != nullptr) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

std::string TGuideStore::DefaultPath() { return QelvuFile(QelvuCacheDir(), "guide.sqlite"); }

int64_t TGuideStore::GuideId(const std::string& url) {
  TSqliteStatement insert(*db_, "INSERT OR IGNORE INTO guides(url) VALUES(?)");
  insert.Bind(1, url).Run();
  TSqliteStatement select(*db_, "SELECT id FROM guides WHERE url=?");
  select.Bind(1, url);
  select.Step();
  return select.Int(0);
}

std::optional<TGuideState> TGuideStore::State(const std::string& url) {
  TSqliteStatement select(*db_, "SELECT checked, etag, last_modified FROM guides WHERE url=?");
  select.Bind(1, url);
  if (!select.Step()) return std::nullopt;
  return TGuideState{url, select.Int(0), select.Text(1), select.Text(2)};
}

void TGuideStore::SetState(const TGuideState& state) {
  GuideId(state.url);
  TSqliteStatement update(*db_, "UPDATE guides SET checked=?, etag=?, last_modified=? WHERE url=?");
  update.Bind(1, state.checked).Bind(2, state.etag).Bind(3, state.last_modified);
  update.Bind(4, state.url).Run();
}

void TGuideStore::SetSourceGuides(const std::string& source, const std::vector<std::string>& urls) {
  TSqliteTransaction transaction(*db_);
  TSqliteStatement remove(*db_, "DELETE FROM source_guides WHERE source=?");
  remove.Bind(1, source).Run();
  TSqliteStatement insert(*db_, "INSERT INTO source_guides(source, position, url) VALUES(?,?,?)");
  for (size_t i = 0; i < urls.size(); ++i) {
    insert.Bind(1, source).Bind(2, static_cast<int64_t>(i)).Bind(3, urls[i]).Run();
  }
  transaction.Commit();
}

std::vector<std::string> TGuideStore::SourceGuides(const std::string& source) {
  TSqliteStatement select(*db_, "SELECT url FROM source_guides WHERE source=? ORDER BY position");
  select.Bind(1, source);
  std::vector<std::string> urls;
  while (select.Step()) urls.push_back(select.Text(0));
  return urls;
}

std::vector<std::string> TGuideStore::GuideSources() {
  TSqliteStatement select(*db_, "SELECT DISTINCT source FROM source_guides ORDER BY source");
  std::vector<std::string> sources;
  while (select.Step()) sources.push_back(select.Text(0));
  return sources;
}

TImportCounts TGuideStore::Import(const std::string& url, TGuideInput& input,
                                  const std::vector<TMatchKey>& list,
                                  const TImportOptions& options) {
  // Any damage among the programmes is found before they are replaced, off the window's thread.
  // The store is made anew then, keeping what the small tables say of the guides and sources.
  if (path_ != ":memory:" && !Whole("programmes")) {
    std::vector<TGuideState> states;
    std::vector<std::pair<std::string, std::vector<std::string>>> sources;
    {
      TSqliteStatement select(*db_, "SELECT url FROM guides");
      while (select.Step()) states.push_back(*State(select.Text(0)));
      TSqliteStatement names(*db_, "SELECT DISTINCT source FROM source_guides");
      while (names.Step()) sources.emplace_back(names.Text(0), SourceGuides(names.Text(0)));
    }
    MakeAnew();
    for (const TGuideState& state : states) SetState(state);
    for (const auto& [source, urls] : sources) SetSourceGuides(source, urls);
  }
  // An import walks the whole file: mapped, every page it passes would stay in the process's
  // memory. It reads through the page cache of its bounded size instead.
  struct TUnmapped {
    TSqliteDatabase& db;
    explicit TUnmapped(TSqliteDatabase& database) : db(database) {
      db.Execute("PRAGMA mmap_size=0");
    }
    ~TUnmapped() { sqlite3_exec(db.Handle(), kMapped, nullptr, nullptr, nullptr); }
  } unmapped(*db_);
  const TDiskWatch disk(path_, options.min_free_space);
  disk.Check();
  try {
    return ImportRows(url, input, list, options, disk);
  } catch (...) {
    // The rows are rolled back, but the write-ahead log keeps the size they took on disk till
    // it is checkpointed: given back now (unless a reader still holds the log's end).
    sqlite3_exec(db_->Handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    throw;
  }
}

TImportCounts TGuideStore::ImportRows(const std::string& url, TGuideInput& input,
                                      const std::vector<TMatchKey>& list,
                                      const TImportOptions& options, const TDiskWatch& disk) {
  TSqliteTransaction transaction(*db_);
  const int64_t guide = GuideId(url);
  TSqliteStatement(*db_, "DELETE FROM programmes WHERE guide=?").Bind(1, guide).Run();
  TSqliteStatement(*db_, "DELETE FROM channels WHERE guide=?").Bind(1, guide).Run();
  TBatchQueue queue;
  TImportSink sink(list, options, queue);
  TProgrammeWriter writer(*db_, guide);
  {
    TReadingThread reading(input, sink, options.read, queue);
    TProgrammeBatch batch;
    while (queue.Pop(batch)) {
      for (const TProgramme& programme : batch.programmes) writer.Write(programme);
      disk.Check();
      // The caller's progress may throw to stop the import: the reading thread ends with it.
      if (options.read.progress) options.read.progress(batch.consumed, batch.total);
    }
    reading.Finish();
  }

  TSqliteStatement insert(
      *db_, "INSERT INTO channels(guide, position, id, names, icon) VALUES(?,?,?,?,?)");
  int64_t position = 0;
  for (const TGuideChannel& channel : sink.Channels()) {
    insert.Bind(1, guide).Bind(2, position++).Bind(3, channel.id);
    insert.Bind(4, Join(channel.names)).Bind(5, channel.icon).Run();
  }
  disk.Check();
  // A programme without a stop ends where the next of its channel starts. Both statements read
  // every row of the guide, so a guide that gives every stop (most do) skips them.
  int kept_away = 0;
  if (writer.WithoutStop() > 0) {
    TSqliteStatement(*db_,
                     "UPDATE programmes SET stop=(SELECT min(p.start) FROM programmes p WHERE "
                     "p.channel=programmes.channel AND p.guide=programmes.guide AND "
                     "p.start>programmes.start) WHERE guide=? AND stop IS NULL")
        .Bind(1, guide)
        .Run();
    TSqliteStatement dropped(*db_,
                             "DELETE FROM programmes WHERE guide=? AND (stop IS NULL OR "
                             "stop<=start OR stop<=?)");
    dropped.Bind(1, guide).Bind(2, options.keep_from).Run();
    kept_away = sqlite3_changes(db_->Handle());
  }
  // A server that answers with an empty guide (a provider's panel does, now and then) must not
  // wipe out the one it gave before: the rows are rolled back.
  if (sink.Channels().empty() && writer.Written() == 0) {
    throw EGuideFailed("The guide holds no channel");
  }
  DropUnusedSearchKeys();
  TImportCounts counts{static_cast<int>(sink.Channels().size()), sink.MatchedChannels(),
                       writer.Written() - kept_away};
  transaction.Commit();
  ++writes_;
  return counts;
}

void TGuideStore::KeepOnly(const std::vector<std::string>& urls) {
  TSqliteTransaction transaction(*db_);
  std::vector<int64_t> gone;
  {
    TSqliteStatement select(*db_, "SELECT id, url FROM guides");
    while (select.Step()) {
      if (std::find(urls.begin(), urls.end(), select.Text(1)) == urls.end()) {
        gone.push_back(select.Int(0));
      }
    }
  }
  for (const int64_t id : gone) {
    for (const char* sql :
         {"DELETE FROM programmes WHERE guide=?", "DELETE FROM channels WHERE guide=?",
          "DELETE FROM interface_days WHERE guide=?", "DELETE FROM guides WHERE id=?"}) {
      TSqliteStatement(*db_, sql).Bind(1, id).Run();
    }
  }
  if (!gone.empty()) DropUnusedSearchKeys();
  transaction.Commit();
  ++writes_;
}

std::vector<TGuideChannel> TGuideStore::Channels() {
  return ChannelsWhere([](const std::string&) { return true; });
}

std::vector<TGuideChannel> TGuideStore::Channels(const TMatchCandidates& wanted) {
  const TReadTogether together(*this);
  // A channel is wanted when one of its rows is (by its id or a name), and then comes whole, in
  // its first row's place: the order decides which of several channels sharing a name wins.
  std::unordered_set<std::string> ids;
  {
    TSqliteStatement select(*db_, "SELECT id, names FROM channels");
    while (select.Step()) {
      TGuideChannel row{select.Text(0), Split(select.Text(1)), {}};
      if (wanted.Wanted(row)) ids.insert(std::move(row.id));
    }
  }
  if (ids.empty()) return {};
  return ChannelsWhere([&ids](const std::string& id) { return ids.contains(id); });
}

std::vector<TGuideChannel> TGuideStore::ChannelsWhere(
    const std::function<bool(const std::string&)>& keep) {
  TSqliteStatement select(*db_, "SELECT id, names, icon FROM channels ORDER BY guide, position");
  std::vector<TGuideChannel> channels;
  std::unordered_map<std::string, size_t> positions;
  while (select.Step()) {
    std::string id = select.Text(0);
    if (!keep(id)) continue;
    const auto [found, added] = positions.emplace(id, channels.size());
    if (added) {
      channels.push_back({std::move(id), Split(select.Text(1)), select.Text(2)});
      continue;
    }
    TGuideChannel& first = channels[found->second];
    for (std::string& name : Split(select.Text(1))) {
      if (std::find(first.names.begin(), first.names.end(), name) == first.names.end()) {
        first.names.push_back(std::move(name));
      }
    }
    if (first.icon.empty()) first.icon = select.Text(2);
  }
  return channels;
}

TSqliteStatement& TGuideStore::Prepared(std::unique_ptr<TSqliteStatement>& slot,
                                        std::string_view sql) {
  if (!slot) slot = std::make_unique<TSqliteStatement>(*db_, sql);
  return *slot;
}

TNowNext TGuideStore::NowNext(const std::string& channel, int64_t at) {
  // Most guides follow one programme with the next: the one started last by `at` is on, and
  // the rows after it hold the next, all in one seek. Anything else (nothing on, overlaps) is
  // answered by the general queries below.
  constexpr int kRows = 4;
  TSqliteStatement& quick =
      Prepared(quick_, std::string("SELECT ") + kNowNextColumns +
                           " FROM programmes WHERE channel=?1 AND start>=(SELECT max(start) FROM "
                           "programmes WHERE channel=?1 AND start<=?2) ORDER BY start LIMIT " +
                           std::to_string(kRows));
  quick.Bind(1, channel).Bind(2, at);
  TNowNext result;
  int rows = 0;
  bool answered = false;
  while (quick.Step()) {
    ++rows;
    const int64_t start = quick.Int(0);
    if (start <= at) {
      if (!result.now && quick.Int(1) > at) result.now = ReadProgramme(quick);
      continue;
    }
    if (!result.now) break;
    result.changes_at = std::min(result.changes_at, start);
    if (start >= result.now->stop) {
      result.next = ReadProgramme(quick);
      answered = true;
      break;
    }
  }
  quick.Reset();
  if (result.now && (answered || rows < kRows)) {
    result.changes_at = std::min(result.changes_at, result.now->stop);
    return result;
  }
  result = TNowNext();
  TSqliteStatement& now = Prepared(now_, std::string("SELECT ") + kNowNextColumns +
                                             " FROM programmes WHERE channel=? AND start<=? AND "
                                             "stop>? ORDER BY start DESC LIMIT 1");
  now.Bind(1, channel).Bind(2, at).Bind(3, at);
  if (now.Step()) result.now = ReadProgramme(now);
  now.Reset();
  // The next starts at or after the end of now; a programme starting before that (guides may
  // overlap) changes what is on, so the first start after `at` bounds the answer too.
  TSqliteStatement& next = Prepared(next_, std::string("SELECT ") + kNowNextColumns +
                                               " FROM programmes WHERE channel=? AND start>? "
                                               "ORDER BY start");
  next.Bind(1, channel).Bind(2, at);
  const int64_t next_from = result.now ? result.now->stop : at;
  if (result.now) result.changes_at = result.now->stop;
  bool first = true;
  while (next.Step()) {
    const int64_t start = next.Int(0);
    if (first) result.changes_at = std::min(result.changes_at, start);
    first = false;
    if (start >= next_from) {
      result.next = ReadProgramme(next);
      break;
    }
  }
  next.Reset();
  return result;
}

std::vector<std::string> TGuideStore::ProgrammeChannels() {
  TSqliteStatement select(*db_, "SELECT DISTINCT channel FROM programmes ORDER BY channel");
  std::vector<std::string> ids;
  while (select.Step()) ids.push_back(select.Text(0));
  return ids;
}

std::vector<TProgramme> TGuideStore::Programmes(const std::string& channel, int64_t from,
                                                int64_t to) {
  // Programmes are short: one that overlaps `from` started less than a day before it.
  TSqliteStatement select(*db_, std::string("SELECT ") + kProgrammeColumns +
                                    " FROM programmes WHERE channel=? AND start>=? AND start<? "
                                    "AND stop>? ORDER BY start");
  select.Bind(1, channel).Bind(2, from - 86400).Bind(3, to).Bind(4, from);
  std::vector<TProgramme> programmes;
  while (select.Step()) programmes.push_back(ReadProgramme(select));
  return programmes;
}

void TGuideStore::DropUnusedSearchKeys() {
  db_->Execute(
      "DELETE FROM search_keys WHERE id NOT IN (SELECT title_key FROM programmes) AND id NOT IN "
      "(SELECT sub_title_key FROM programmes)");
}

const TGuideStore::TSearchCache& TGuideStore::FreshSearchCache(bool descriptions) {
  const TReadTogether together(*this);
  TSqliteStatement version(*db_, "PRAGMA data_version");
  version.Step();
  const int64_t data_version = version.Int(0);
  if (search_ != nullptr && search_->data_version == data_version && search_->writes == writes_ &&
      (search_->descriptions || !descriptions)) {
    return *search_;
  }
  auto cache = std::make_unique<TSearchCache>();
  cache->data_version = data_version;
  cache->writes = writes_;
  cache->descriptions = descriptions;
  std::unordered_map<int64_t, int32_t> numbers;
  {
    TSearchIndexBuilder builder;
    TSqliteStatement keys(*db_, "SELECT id, key FROM search_keys");
    while (keys.Step()) {
      numbers.emplace(keys.Int(0), static_cast<int32_t>(numbers.size()));
      builder.AddUtf8(keys.Text(1));
    }
    cache->index = builder.Build();
  }
  const auto number = [&](int64_t key) {
    const auto found = numbers.find(key);
    return found == numbers.end() ? -1 : found->second;
  };
  // In the table's own order, by channel: a channel's number follows its name's order.
  TSqliteStatement rows(*db_,
                        std::string("SELECT start, stop, guide, position, channel, title_key, "
                                    "sub_title_key") +
                            (descriptions ? ", description" : "") + " FROM programmes");
  while (rows.Step()) {
    const std::string channel = rows.Text(4);
    if (cache->channels.empty() || cache->channels.back() != channel) {
      cache->channels.push_back(channel);
    }
    cache->refs.push_back({rows.Int(0), rows.Int(1), rows.Int(2), rows.Int(3),
                           static_cast<int32_t>(cache->channels.size() - 1), number(rows.Int(5)),
                           number(rows.Int(6)),
                           descriptions ? SearchKey(rows.Text(7)) : std::string()});
  }
  std::stable_sort(
      cache->refs.begin(), cache->refs.end(),
      [](const TSearchCache::TRef& a, const TSearchCache::TRef& b) { return a.start < b.start; });
  search_ = std::move(cache);
  return *search_;
}

std::vector<TProgramme> TGuideStore::FindProgrammes(
    std::string_view query, int64_t from, int64_t to, size_t limit,
    const std::function<bool(const std::string&)>& wanted, bool descriptions) {
  const std::string key = SearchKey(query);
  if (key.empty() || limit == 0 || from >= to) return {};
  const TSearchCache& cache = FreshSearchCache(descriptions);
  std::vector<char> matched(static_cast<size_t>(cache.index.Size()), 0);
  for (const int found : cache.index.Find(query)) matched[static_cast<size_t>(found)] = 1;
  const auto matches = [&](int32_t key) { return key >= 0 && matched[static_cast<size_t>(key)]; };
  // Per channel: 0 not asked yet, 1 wanted, 2 not.
  std::vector<char> channel_wanted(cache.channels.size(), wanted ? 0 : 1);

  // Programmes are short: one that overlaps `from` started less than a day before it.
  auto ref =
      std::lower_bound(cache.refs.begin(), cache.refs.end(), from - 86400,
                       [](const TSearchCache::TRef& r, int64_t start) { return r.start < start; });
  std::vector<const TSearchCache::TRef*> found;
  for (; ref != cache.refs.end() && ref->start < to && found.size() < limit; ++ref) {
    if (ref->stop <= from || !(matches(ref->title) || matches(ref->sub_title) ||
                               (descriptions && ref->description.find(key) != std::string::npos))) {
      continue;
    }
    char& take = channel_wanted[static_cast<size_t>(ref->channel)];
    if (take == 0) take = wanted(cache.channels[static_cast<size_t>(ref->channel)]) ? 1 : 2;
    if (take != 1) continue;
    // Two guides of one channel give its programmes twice: the first guide's is kept.
    bool again = false;
    for (auto other = found.rbegin(); other != found.rend() && (*other)->start == ref->start;
         ++other) {
      again = again || ((*other)->channel == ref->channel && (*other)->title == ref->title);
    }
    if (!again) found.push_back(&*ref);
  }
  std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) {
    return a->start != b->start ? a->start < b->start : a->channel < b->channel;
  });

  TSqliteStatement select(*db_, std::string("SELECT ") + kProgrammeColumns +
                                    " FROM programmes WHERE channel=? AND start=? AND guide=? "
                                    "AND position=?");
  std::vector<TProgramme> programmes;
  programmes.reserve(found.size());
  for (const auto* row : found) {
    select.Bind(1, cache.channels[static_cast<size_t>(row->channel)])
        .Bind(2, row->start)
        .Bind(3, row->guide)
        .Bind(4, row->position);
    if (select.Step()) programmes.push_back(ReadProgramme(select));
    select.Reset();
  }
  return programmes;
}

std::optional<TInterfaceDayState> TGuideStore::InterfaceDayState(const std::string& url,
                                                                 const std::string& channel,
                                                                 const std::string& day) {
  TSqliteStatement select(*db_,
                          "SELECT d.fetched, d.failed FROM interface_days d JOIN guides g "
                          "ON g.id=d.guide WHERE g.url=? AND d.channel=? AND d.day=?");
  select.Bind(1, url).Bind(2, channel).Bind(3, day);
  if (!select.Step()) return std::nullopt;
  return TInterfaceDayState{select.Int(0), select.Int(1)};
}

void TGuideStore::PutInterfaceDay(const std::string& url, const std::string& channel,
                                  const std::string& day, int64_t from, int64_t to,
                                  const std::vector<TProgramme>& programmes, int64_t now) {
  TSqliteTransaction transaction(*db_);
  const int64_t guide = GuideId(url);
  TSqliteStatement remove(*db_,
                          "DELETE FROM programmes WHERE channel=? AND guide=? AND start>=? AND "
                          "start<?");
  remove.Bind(1, channel).Bind(2, guide).Bind(3, from).Bind(4, to).Run();
  // A day asked a month ago is of no more use than the store's other guides keep.
  remove.Bind(1, channel).Bind(2, guide).Bind(3, INT64_MIN).Bind(4, now - 32 * 24 * 3600).Run();
  TProgrammeWriter writer(*db_, guide);
  for (const TProgramme& programme : programmes) writer.Write(programme);
  TSqliteStatement mark(*db_,
                        "INSERT INTO interface_days(guide, channel, day, fetched, failed) "
                        "VALUES(?,?,?,?,0) ON CONFLICT(guide, channel, day) DO UPDATE SET "
                        "fetched=excluded.fetched, failed=0");
  mark.Bind(1, guide).Bind(2, channel).Bind(3, day).Bind(4, now).Run();
  transaction.Commit();
  ++writes_;
}

void TGuideStore::InterfaceDayFailed(const std::string& url, const std::string& channel,
                                     const std::string& day, int64_t now) {
  TSqliteTransaction transaction(*db_);
  TSqliteStatement mark(*db_,
                        "INSERT INTO interface_days(guide, channel, day, fetched, failed) "
                        "VALUES(?,?,?,0,?) ON CONFLICT(guide, channel, day) DO UPDATE SET "
                        "failed=excluded.failed");
  mark.Bind(1, GuideId(url)).Bind(2, channel).Bind(3, day).Bind(4, now).Run();
  transaction.Commit();
}

}  // namespace qelvu
