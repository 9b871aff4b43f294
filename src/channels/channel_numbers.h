// Channel numbers, as a television gives them: each channel of the list has one, typed to play
// it.
//
// A channel numbered by its list (`tvg-chno`) has that number. The others are numbered in the
// order the tree shows them (1, 2, …, shown as "001"), and keep their numbers across refreshes,
// a list's reordering and restarts: the numbers given are kept by the channel's normalised name
// (NormalizeChannelName; a name the list gives again counts its repeats, "cctv1#2"), and a
// channel that comes back has its number again, unless a list's own number took it meanwhile.
// A new channel takes the lowest number neither shown nor kept for a channel now absent. The
// kept numbers are a text file of lines "number<TAB>key", UTF-8, which the window keeps in
// $XDG_DATA_HOME/qelvu/channel_numbers.txt; a file it cannot read counts as empty.
//
// Pure; one object serves one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelvu {

// The numbers run from 1 to this; a list's larger number is not taken, and a channel past it
// has none.
inline constexpr int kMaxChannelNumber = 999999;

// "001", "042", "1234": at least three digits.
std::string FormatChannelNumber(int number);

// The number a list's `tvg-chno` gives ("12", " 7 "), or 0 where it gives none in range.
int ParseChannelNumber(std::string_view chno);

// What numbering needs of one channel of the tree (one row, its lines counted once).
struct TNumberedChannel {
  // UTF-8, as the list names it.
  std::string name;
  // Its `tvg-chno`, empty for none.
  std::string chno{};
};

class TChannelNumbers {
 public:
  TChannelNumbers() = default;
  // Moved only: it keeps pointers to its own records, which a move leaves where they are.
  TChannelNumbers(TChannelNumbers&&) = default;
  TChannelNumbers& operator=(TChannelNumbers&&) = default;
  TChannelNumbers(const TChannelNumbers&) = delete;
  TChannelNumbers& operator=(const TChannelNumbers&) = delete;

  // The numbers kept in `text` (see above); lines that do not read are skipped.
  static TChannelNumbers Parse(std::string_view text);
  // The kept numbers as text, by number.
  std::string Text() const;

  // The number of each of `channels` (in the tree's order), all different and from 1 up (0 for
  // one past kMaxChannelNumber), and keeps them for the next call.
  std::vector<int> Assign(const std::vector<TNumberedChannel>& channels);

  // Whether Text() changed since Parse or the last MarkWritten: a list shown again with the same
  // channels leaves the kept file as it is.
  bool changed() const { return changed_; }
  void MarkWritten() { changed_ = false; }

 private:
  // Whether `channels` have the names of the last call, in the same order.
  bool SameNames(const std::vector<TNumberedChannel>& channels) const;
  // The channel's key for each of `channels` into last_keys_.
  void MakeKeys(const std::vector<TNumberedChannel>& channels);

  // Kept at most this many for channels no longer in the list, the lowest numbers first.
  static constexpr size_t kMaxAbsentKept = 2000;
  struct TKept {
    int number;
    // The last Assign that found the channel present, or kept its number while absent.
    uint64_t round;
  };
  std::unordered_map<std::string, TKept> kept_;
  uint64_t round_ = 0;
  bool changed_ = false;
  // The names of the last call, their keys and their records in kept_ (nullptr for none).
  std::vector<std::string> last_names_;
  std::vector<std::string> last_keys_;
  std::vector<TKept*> last_found_;
};

}  // namespace qelvu
