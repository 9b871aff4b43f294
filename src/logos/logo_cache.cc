/*
 * Keeps fetched logos on disk, one SHA-1-named body file plus a "<key>.meta" record per address,
 * and bounds the folder's total size by evicting the least recently used entries. The index of
 * sizes and use times is built lazily from the folder on the first Find, Put or TotalBytes, each
 * of which holds the mutex for its whole run; LoadIndex, Evict and Remove expect that lock to be
 * held already. A meta file's modification time is its use time, so recency survives restarts.
 * LogoState turns a record's fetch and failure times into what the caller should do next.
 */
#include "logos/logo_cache.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/user_dirs.h"

namespace qelvu {

namespace {

namespace fs = std::filesystem;

constexpr char kMetaSuffix[] = ".meta";
// A record is a few short lines; a bigger file is none of ours.
constexpr std::uintmax_t kMaxMetaSize = 64 * 1024;
// Bodies are written by this program within the fetch bound; a bigger file is none of ours.
constexpr std::uintmax_t kMaxBodySize = 1 << 20;

// Six newline-terminated lines in the fixed order ParseMeta reads them back.
std::string ComposeMeta(const TLogoRecord& record) {
  std::ostringstream out;
  out << record.address << '\n'
      << record.fetched << '\n'
      << record.failed << '\n'
      << record.etag << '\n'
      << record.last_modified << '\n'
      << (record.has_body ? 1 : 0) << '\n';
  return out.str();
}

// Any missing line gives nothing; a time with trailing characters gives nothing, while an empty
// time line parses as 0. Only exactly "1" marks a body.
std::optional<TLogoRecord> ParseMeta(const std::string& text) {
  std::istringstream in(text);
  TLogoRecord record;
  std::string fetched, failed, body;
  if (!std::getline(in, record.address) || !std::getline(in, fetched) ||
      !std::getline(in, failed) || !std::getline(in, record.etag) ||
      !std::getline(in, record.last_modified) || !std::getline(in, body)) {
    return std::nullopt;
  }
  char* end = nullptr;
  record.fetched = std::strtoll(fetched.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  record.failed = std::strtoll(failed.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  record.has_body = body == "1";
  return record;
}

// False for a non-regular file, a size error, a size above `max_size`, or a short read; `out` is
// sized to the file before reading.
bool ReadSmallFile(const fs::path& path, std::uintmax_t max_size, std::string& out) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > max_size) return false;
  std::ifstream in(path, std::ios::binary);
  out.assign(size, '\0');
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(size)));
}

// Writes through a temporary file and a rename, so that a reader never sees half a file.
bool WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  // The ".tmp" name is what LoadIndex deletes as debris on the next start.
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  return !error;
}

}  // namespace

int64_t LogoNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A failure counts as recent only within kLogoRetrySeconds and not in the future, so a clock set
// back cannot pin a state.
TLogoState LogoState(const TLogoRecord& record, int64_t now) {
  const bool failed_recently =
      record.failed > 0 && now >= record.failed && now - record.failed < kLogoRetrySeconds;
  if (record.has_body) {
    if (now < record.fetched) return TLogoState::kStale;
    if (now - record.fetched < kLogoFreshSeconds) return TLogoState::kFresh;
    // Past the fresh window, a refresh that failed after the last fetch keeps the old body fresh
    // until the retry window ends, rather than refetching at once.
    return failed_recently && record.failed >= record.fetched ? TLogoState::kFresh
                                                              : TLogoState::kStale;
  }
  // A failure time of 0 means no fetch was ever tried.
  if (record.failed == 0) return TLogoState::kMissing;
  return failed_recently ? TLogoState::kFailed : TLogoState::kRetry;
}

TLogoDiskCache::TLogoDiskCache(std::filesystem::path folder, int64_t max_bytes)
    : folder_(std::move(folder)), max_bytes_(max_bytes) {}

std::filesystem::path TLogoDiskCache::DefaultFolder() {
  return QelvuFile(QelvuCacheDir(), "logos");
}

std::string TLogoDiskCache::KeyOf(std::string_view address) {
  return QCryptographicHash::hash(QByteArrayView(address.data(), qsizetype(address.size())),
                                  QCryptographicHash::Sha1)
      .toHex()
      .toStdString();
}

// Runs once even when the folder cannot be read; an iteration error simply ends the scan with what
// was counted so far.
void TLogoDiskCache::LoadIndex() {
  if (loaded_) return;
  loaded_ = true;
  std::error_code error;
  fs::create_directories(folder_, error);
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    std::error_code ignored;
    if (path.extension() == ".tmp") {
      // Left by a program that stopped while writing.
      fs::remove(path, ignored);
      continue;
    }
    if (!it->is_regular_file(ignored)) continue;
    const std::string name = path.filename().string();
    std::string key = name;
    // Strips the 5 characters of ".meta", so a body and its record add to one entry.
    if (name.ends_with(kMetaSuffix)) key.resize(name.size() - (sizeof kMetaSuffix - 1));
    TEntry& entry = index_[key];
    const int64_t size = static_cast<int64_t>(it->file_size(ignored));
    entry.size += size;
    total_ += size;
    // Only the meta file sets `used`; a body without a record keeps the default time and is
    // evicted first.
    if (name.ends_with(kMetaSuffix)) entry.used = it->last_write_time(ignored);
  }
}

std::optional<TLogoRecord> TLogoDiskCache::Find(std::string_view address, std::string* bytes) {
  std::lock_guard lock(mutex_);
  LoadIndex();
  const std::string key = KeyOf(address);
  auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  std::string text;
  if (!ReadSmallFile(folder_ / (key + kMetaSuffix), kMaxMetaSize, text)) return std::nullopt;
  std::optional<TLogoRecord> record = ParseMeta(text);
  // Another address with the same hash is taken for none.
  if (!record || record->address != address) return std::nullopt;
  // An unreadable body turns the record into one without a body and with no fetch time, so
  // LogoState asks for a new fetch. With null `bytes` the body is not checked.
  if (record->has_body && bytes != nullptr && !ReadSmallFile(folder_ / key, kMaxBodySize, *bytes)) {
    record->has_body = false;
    record->fetched = 0;
  }
  const auto now = fs::file_time_type::clock::now();
  std::error_code ignored;
  // Touching the meta file stores this use for the eviction order of later runs.
  fs::last_write_time(folder_ / (key + kMetaSuffix), now, ignored);
  found->second.used = now;
  return record;
}

void TLogoDiskCache::Put(const TLogoRecord& record, const std::string* bytes) {
  std::lock_guard lock(mutex_);
  LoadIndex();
  const std::string key = KeyOf(record.address);
  const fs::path body = folder_ / key;
  const std::string meta = ComposeMeta(record);
  // The body goes first: if it fails, neither file changes; if the meta write then fails, the
  // index keeps its old size.
  if (bytes != nullptr && !WriteFileAtomically(body, *bytes)) return;
  if (!record.has_body) {
    std::error_code ignored;
    fs::remove(body, ignored);
  }
  if (!WriteFileAtomically(folder_ / (key + kMetaSuffix), meta)) return;
  TEntry& entry = index_[key];
  total_ -= entry.size;
  std::error_code ignored;
  const std::uintmax_t body_size = fs::file_size(body, ignored);
  // Sizes the entry from what is on disk now, 0 for the body when its file is absent, replacing
  // the old count in `total_`.
  entry.size = static_cast<int64_t>(meta.size() + (ignored ? 0 : body_size));
  entry.used = fs::file_time_type::clock::now();
  total_ += entry.size;
  Evict(key);
}

int64_t TLogoDiskCache::TotalBytes() {
  std::lock_guard lock(mutex_);
  LoadIndex();
  return total_;
}

// `keep` is never removed, so an entry larger than the limit on its own leaves the total above it.
void TLogoDiskCache::Evict(const std::string& keep) {
  if (total_ <= max_bytes_) return;
  std::vector<std::pair<fs::file_time_type, std::string>> by_use;
  by_use.reserve(index_.size());
  for (const auto& [key, entry] : index_) {
    if (key != keep) by_use.emplace_back(entry.used, key);
  }
  std::sort(by_use.begin(), by_use.end());
  for (const auto& [used, key] : by_use) {
    if (total_ <= max_bytes_) break;
    Remove(key);
  }
}

// `key` must be in the index; every caller takes it from there.
void TLogoDiskCache::Remove(const std::string& key) {
  std::error_code ignored;
  fs::remove(folder_ / key, ignored);
  fs::remove(folder_ / (key + kMetaSuffix), ignored);
  auto found = index_.find(key);
  total_ -= found->second.size;
  index_.erase(found);
}

}  // namespace qelvu
