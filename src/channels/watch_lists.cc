#include "channels/watch_lists.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "channels/atomic_file.h"
#include "channels/channel_list.h"
#include "channels/dropped_failure.h"
#include "channels/gbk.h"
#include "channels/playlist.h"
#include "common/user_dirs.h"

namespace qelvu {
namespace {

void AppendEscaped(std::string& out, std::string_view field) {
  for (const char c : field) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

std::optional<std::string> Unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::optional<TListChannel> ParseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (RepairUtf8(line) != line) return std::nullopt;
  std::vector<std::string> fields;
  while (fields.size() < 3) {
    const size_t tab = line.find('\t');
    std::optional<std::string> field = Unescaped(line.substr(0, tab));
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (fields.size() < 3 || fields[0].empty()) return std::nullopt;
  if (!fields[2].empty() && !IsPlaylistOptions(fields[2])) return std::nullopt;
  return TListChannel{Utf8ToGbk(fields[0]), Utf8ToGbk(fields[1]), std::move(fields[2])};
}

}  // namespace

bool IsSameChannel(const TListChannel& a, const TListChannel& b) {
  return a.name == b.name && a.target == b.target;
}

int TWatchList::IndexOf(const TListChannel& channel) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (IsSameChannel(items_[i], channel)) return static_cast<int>(i);
  }
  return -1;
}

bool TWatchList::Add(const TListChannel& channel) {
  if (Contains(channel) || (limit_ != 0 && items_.size() >= limit_)) return false;
  items_.push_back(channel);
  return true;
}

bool TWatchList::Remove(const TListChannel& channel) {
  const int found = IndexOf(channel);
  if (found < 0) return false;
  items_.erase(items_.begin() + found);
  return true;
}

bool TWatchList::PutFirst(const TListChannel& channel) {
  if (!items_.empty() && items_.front() == channel) return false;
  if (const int found = IndexOf(channel); found >= 0) items_.erase(items_.begin() + found);
  items_.insert(items_.begin(), channel);
  if (limit_ != 0 && items_.size() > limit_) items_.resize(limit_);
  return true;
}

namespace {

bool Holds(const std::vector<TListChannel>& channels, const TListChannel& channel) {
  return std::any_of(channels.begin(), channels.end(),
                     [&channel](const TListChannel& held) { return IsSameChannel(held, channel); });
}

// A watch list is a few lines; a bigger file is none of this program's.
constexpr size_t kMaxFileSize = size_t{16} << 20;

// Holds an exclusive lock on a folder while it lives, so that two windows saving the same list
// read, merge and replace it one after the other. Best effort: without the folder, no lock.
class TFolderLock {
 public:
  explicit TFolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::string TWatchList::Compose() const {
  std::string text;
  for (const TListChannel& channel : items_) {
    AppendEscaped(text, GbkToUtf8(channel.name));
    text += '\t';
    AppendEscaped(text, GbkToUtf8(channel.target));
    text += '\t';
    AppendEscaped(text, channel.options);
    text += '\n';
  }
  for (const std::string& line : unread_) text.append(line).append("\n");
  return text;
}

TWatchList TWatchList::Parse(std::string_view text, size_t limit) {
  TWatchList list(limit);
  while (!text.empty()) {
    // Every line is written with its end, so text after the last one is a save cut short: no
    // channel, but perhaps someone's own writing.
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    std::optional<TListChannel> channel;
    if (end < text.size()) channel = ParseLine(line);
    if (channel) {
      list.Add(*channel);
    } else if (!line.empty() && line != "\r") {
      list.unread_.emplace_back(line);
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return list;
}

TWatchList TWatchList::Load(const std::string& path, size_t limit) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return TWatchList(limit);
  try {
    TWatchList list = Parse(ReadFileBytes(path, kMaxFileSize), limit);
    list.base_ = list.items_;
    return list;
  } catch (...) {
    // The lists are the user's convenience: without them the program starts all the same.
    LogDroppedFailure(lcList(), "Reading a watch list", std::current_exception());
    return TWatchList(limit);
  }
}

void TWatchList::Merge(const TWatchList& theirs) {
  // A list with a limit is a history: what left it there was pushed out by that window's own
  // plays, which says nothing of this window's.
  const bool history = limit_ != 0;
  std::vector<TListChannel> merged;
  for (const TListChannel& channel : items_) {
    const bool removed_there = !history && Holds(base_, channel) && !Holds(theirs.items_, channel);
    if (!removed_there) merged.push_back(channel);
  }
  for (const TListChannel& channel : theirs.items_) {
    if (!Holds(base_, channel) && !Holds(merged, channel)) merged.push_back(channel);
  }
  if (limit_ != 0 && merged.size() > limit_) merged.resize(limit_);
  items_ = std::move(merged);
  for (const std::string& line : theirs.unread_) {
    if (std::find(unread_.begin(), unread_.end(), line) == unread_.end()) unread_.push_back(line);
  }
}

void TWatchList::Save(const std::string& path) {
  const TFolderLock lock(std::filesystem::path(path).parent_path());
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) {
    std::optional<TWatchList> theirs;
    try {
      theirs = Parse(ReadFileBytes(path, kMaxFileSize));
    } catch (...) {
      // What cannot be read cannot be merged; the write says whether the file can be replaced.
      LogDroppedFailure(lcList(), "Reading a watch list before saving it",
                        std::current_exception());
    }
    if (theirs) Merge(*theirs);
  }
  WriteFileReplacing(path, Compose());
  base_ = items_;
}

std::string GetFavouritesFileName() { return GetDataFileName("favourites.txt"); }

std::string GetRecentFileName() { return GetDataFileName("recent.txt"); }

std::string GetDataFileName(const char* name) { return QelvuFile(QelvuDataDir(), name); }

}  // namespace qelvu
