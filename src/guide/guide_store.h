// The programme guide store: the guides' channels and the programmes of the channels the list
// shows, kept in SQLite so that the next start has them at once, indexed for "programmes of
// channel C around time T".
//
// The file is a cache: one that cannot be read as this program's store is removed and made
// anew, never a reason to fail. An import replaces one guide's rows in one transaction, so the
// previous guide stays visible (to other connections too: the file is in WAL mode) until the
// new one is whole, and a killed import leaves it as it was. Each object is one connection,
// used by one thread at a time; several objects (say an importing worker and the window) may
// use one file at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guide/guide_input.h"
#include "guide/guide_match.h"
#include "guide/guide_reader.h"
#include "guide/sqlite_handle.h"

namespace qelvu {

class TDiskWatch;

// What is known of one guide's last download.
struct TGuideState {
  std::string url;
  // When it was last downloaded or found unchanged, Unix seconds; 0: never.
  int64_t checked = 0;
  // The server's validators for a conditional request.
  std::string etag;
  std::string last_modified;

  friend bool operator==(const TGuideState&, const TGuideState&) = default;
};

// The programme on at a time and the one after it.
struct TNowNext {
  std::optional<TProgramme> now;
  std::optional<TProgramme> next;
  // The first time after the one asked for at which the answer may differ: the end of `now` or
  // the start of a programme, whichever comes first; INT64_MAX when nothing more ends or starts.
  int64_t changes_at = INT64_MAX;
};

// What the store knows of one day of one channel from a guide interface: when it was last had
// and when it last failed, Unix seconds; 0 for never.
struct TInterfaceDayState {
  int64_t fetched = 0;
  int64_t failed = 0;
};

// What an import kept.
struct TImportCounts {
  int channels = 0;
  int matched_channels = 0;
  int programmes = 0;
};

// The most one guide may keep: far more than a guide of every channel of a big list holds for a
// month, far less than would fill a disk or take the window minutes to read.
inline constexpr int64_t kMaxGuideProgrammes = 3000000;
inline constexpr int64_t kMaxGuideProgrammeBytes = int64_t{2} << 30;
// The texts of a guide's channels, which are held whole while it is read: a guide of 100,000
// real channels takes about a third of it.
inline constexpr int64_t kMaxGuideChannelBytes = int64_t{48} << 20;

struct TImportOptions {
  // Programmes are kept when they overlap [keep_from, keep_until). A channel may keep one a
  // minute of that window (and of the day before it, for programmes without a stop).
  int64_t keep_from = 0;
  int64_t keep_until = INT64_MAX;
  TGuideReadOptions read;
  // The most programmes the guide may keep, and the most bytes of their texts.
  int64_t max_programmes = kMaxGuideProgrammes;
  int64_t max_programme_bytes = kMaxGuideProgrammeBytes;
  // The import fails rather than leave less free space than this on the store's file system;
  // below 0: the smaller of 1 GiB and a twentieth of the file system.
  int64_t min_free_space = -1;
};

class TGuideStore {
 public:
  // While one lives, the store's reads share one snapshot and one lock of the file instead of
  // taking them anew for each read: for many reads in a row, such as now and next of the rows in
  // view. Does nothing inside a transaction already open.
  class TReadTogether {
   public:
    explicit TReadTogether(TGuideStore& store);
    ~TReadTogether();
    TReadTogether(const TReadTogether&) = delete;
    TReadTogether& operator=(const TReadTogether&) = delete;

   private:
    sqlite3* db_ = nullptr;
  };

  // Opens `path` (":memory:" for a store in memory), creating it and its folder; a file that
  // is not this program's store (damaged, foreign, an older layout) is removed first. Throws
  // ESqliteFailed only when no store can be made there at all.
  explicit TGuideStore(const std::string& path);
  ~TGuideStore();

  // $XDG_CACHE_HOME/qelvu/guide.sqlite, or ~/.cache/... when that is unset or empty.
  static std::string DefaultPath();

  std::optional<TGuideState> State(const std::string& url);
  void SetState(const TGuideState& state);
  // The guides a playlist source names, as its last read gave them.
  void SetSourceGuides(const std::string& source, const std::vector<std::string>& urls);
  std::vector<std::string> SourceGuides(const std::string& source);
  // Every source that names guides, in the order of their names.
  std::vector<std::string> GuideSources();

  // Reads the guide `input` gives and replaces the rows stored from `url` with it (a store whose
  // programmes are found damaged is made anew first, with the guides' states and the sources'
  // guides but without the other guides' rows): all its
  // channels, and the programmes of the guide channels that a channel of `list` may show
  // (TMatchCandidates) within the options' window. A programme without a stop ends where the next
  // one of its channel starts; one that still has no end, or ends before it starts, is not
  // kept. Throws (EGuideFailed, ESqliteFailed) when the guide cannot be read whole or passes
  // the options' bounds, or the disk's free space runs short: the rows from before stay.
  TImportCounts Import(const std::string& url, TGuideInput& input,
                       const std::vector<TMatchKey>& list, const TImportOptions& options = {});
  // Removes every guide's rows but those of `urls`.
  void KeepOnly(const std::vector<std::string>& urls);

  // Every guide's channels, in guide then file order, a channel listed twice (in one guide or
  // several) once with its names joined.
  std::vector<TGuideChannel> Channels();
  // Those of them `wanted` may show, as Channels gives them: a TGuideMatcher of these finds for
  // every key of `wanted` what one of all would. A few for a list, where all may be hundreds of
  // thousands; read twice, without holding the others.
  std::vector<TGuideChannel> Channels(const TMatchCandidates& wanted);
  // The programme of `channel` on at `at` (of overlapping ones, the one started last) and the
  // first one starting at or after its end (after `at` when none is on); without their
  // descriptions and categories, which Programmes gives.
  TNowNext NowNext(const std::string& channel, int64_t at);
  // The ids of the channels that have programmes stored, ascending.
  std::vector<std::string> ProgrammeChannels();
  // The programmes of `channel` overlapping [from, to), by start.
  std::vector<TProgramme> Programmes(const std::string& channel, int64_t from, int64_t to);

  // The programmes overlapping [from, to) whose title or sub-title matches `query` as a channel's
  // name matches the channel search (TSearchIndex: characters ignoring case and width, Han
  // characters also by pinyin, whole or initials), of the guide channels `wanted` takes (all
  // without it), by start then channel; the first `limit` of them. Nothing for a query that folds
  // to nothing. The first search after the programmes changed (here or through another
  // connection) reads the store's search keys anew; later ones only read the programmes found.
  // With `descriptions`, a programme whose description holds the query's characters (ignoring
  // case and width; descriptions have no pinyin keys) is found too; the first such search reads
  // the descriptions once.
  std::vector<TProgramme> FindProgrammes(std::string_view query, int64_t from, int64_t to,
                                         size_t limit = SIZE_MAX,
                                         const std::function<bool(const std::string&)>& wanted = {},
                                         bool descriptions = false);

  // What is known of the day `day` of `channel` from the guide interface `url`; nullopt when it
  // was never asked.
  std::optional<TInterfaceDayState> InterfaceDayState(const std::string& url,
                                                      const std::string& channel,
                                                      const std::string& day);
  // The interface `url` answered `day` of `channel` at `now`: its programmes starting within
  // [from, to) become `programmes`.
  void PutInterfaceDay(const std::string& url, const std::string& channel, const std::string& day,
                       int64_t from, int64_t to, const std::vector<TProgramme>& programmes,
                       int64_t now);
  // The question for that day failed at `now`; what was kept of it stays.
  void InterfaceDayFailed(const std::string& url, const std::string& channel,
                          const std::string& day, int64_t now);

 private:
  void Open(const std::string& path);
  // Removes the file and opens a new, empty store in its place.
  void MakeAnew();
  // Whether `table` and its indexes pass SQLite's quick check.
  bool Whole(const char* table);
  int64_t GuideId(const std::string& url);
  // Channels of the rows whose id `keep` takes.
  std::vector<TGuideChannel> ChannelsWhere(const std::function<bool(const std::string&)>& keep);
  // Import's work within its transaction.
  TImportCounts ImportRows(const std::string& url, TGuideInput& input,
                           const std::vector<TMatchKey>& list, const TImportOptions& options,
                           const TDiskWatch& disk);

  // A statement prepared once for the connection's life.
  TSqliteStatement& Prepared(std::unique_ptr<TSqliteStatement>& slot, std::string_view sql);

  struct TSearchCache;
  // The search cache for the programmes as they are now, read anew when they changed (or when
  // it lacks the folded descriptions `descriptions` asks for).
  const TSearchCache& FreshSearchCache(bool descriptions);
  // Removes the search keys no programme uses any more.
  void DropUnusedSearchKeys();

  std::string path_;
  std::unique_ptr<TSqliteDatabase> db_;
  // Counts this connection's writes: SQLite's data_version only counts other connections'.
  int64_t writes_ = 0;
  std::unique_ptr<TSearchCache> search_;
  // The window asks for now and next of every channel in view: prepared once. After db_.
  std::unique_ptr<TSqliteStatement> quick_;
  std::unique_ptr<TSqliteStatement> now_;
  std::unique_ptr<TSqliteStatement> next_;
};

}  // namespace qelvu
