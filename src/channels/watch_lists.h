// The user's own short lists of channels: the favourites and the recently watched.
//
// Each entry is a channel as the tree holds it (GB18030 name and target, the playlist options)
// and is known by its name and target alone, so an entry keeps playing from where it was stored
// after its channel has left the list. The files are UTF-8 text under the user's data folder,
// one channel a line, replaced atomically; a damaged file gives the lines that can still be
// read and never an error, and the lines it cannot read go back into it unchanged. Two windows
// (on two displays) may keep the same files: a save merges what the other saved meanwhile.
// Pure apart from Load and Save; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "channels/source_list.h"

namespace qelvu {

// How many channels the recently watched list remembers.
inline constexpr size_t kRecentLength = 10;

// The watch lists' identity of a channel: the same name and target, whatever the options.
bool IsSameChannel(const TListChannel& a, const TListChannel& b);

class TWatchList {
 public:
  // `limit` is the most channels the list holds; 0 holds any number.
  explicit TWatchList(size_t limit = 0) : limit_(limit) {}

  const std::vector<TListChannel>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  // By IsSameChannel; -1 when not held.
  int IndexOf(const TListChannel& channel) const;
  bool Contains(const TListChannel& channel) const { return IndexOf(channel) >= 0; }

  // Appends a channel not held yet; true when it was added.
  bool Add(const TListChannel& channel);
  // True when it was held.
  bool Remove(const TListChannel& channel);
  // Puts `channel` first (moving it there when held, with the options given now) and lets the
  // oldest go beyond the limit; true when the list changed.
  bool PutFirst(const TListChannel& channel);

  // One "name TAB target TAB options" line per channel, each ended by LF; a backslash, tab, CR
  // or LF inside a field is written as \\, \t, \r or \n. The unread lines follow as they were.
  std::string Compose() const;
  // Keeps each whole line that reads as a channel, in order, up to the limit; fields after the
  // third are ignored. A line that is not UTF-8, has fewer than three fields, an empty name, a
  // broken escape or options that are no playlist's is no channel but is kept as it is among
  // the unread lines, as is a last line without its end; a repeated channel and the channels
  // beyond the limit are left out; empty lines are skipped.
  static TWatchList Parse(std::string_view text, size_t limit = 0);
  // The lines Parse could not read, without their line ends, in file order.
  const std::vector<std::string>& UnreadLines() const { return unread_; }

  // A missing, unreadable or damaged file gives what could be read; never throws.
  static TWatchList Load(const std::string& path, size_t limit = 0);
  // Replaces the file atomically (its folder is created when missing), after merging in what
  // was saved there since this list was loaded or last saved: the channels added there are
  // appended (up to the limit), those removed there go here too (unless this list added them
  // again, or the list has a limit: there only the limit removes); unread lines are joined. Throws
  // std::runtime_error naming the file and the reason; the merge then stays in the list.
  void Save(const std::string& path);

 private:
  // Takes the changes `theirs` made since base_ into this list.
  void Merge(const TWatchList& theirs);

  size_t limit_;
  std::vector<TListChannel> items_;
  std::vector<std::string> unread_;
  // The channels as the file held them when this list last read or wrote it.
  std::vector<TListChannel> base_;
};

// The favourites' and the recently watched list's files: in "qelvu" under $XDG_DATA_HOME, or
// under ~/.local/share when that is unset or empty.
std::string GetFavouritesFileName();
std::string GetRecentFileName();
// The file `name` in the same folder, for the program's other lists of the user's own.
std::string GetDataFileName(const char* name);

}  // namespace qelvu
