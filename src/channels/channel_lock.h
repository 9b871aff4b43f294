// The lock on categories and channels: which of the list's channels show and play only once a
// code is typed.
//
// The user sets a PIN, kept only as a salted hash (PinRecord). With a PIN set, the categories
// and channels the user locked are closed, and so is every category whose name holds one of the
// adult words (成人, XXX, Adult by default; ASCII case ignored) unless the user unlocked it. A
// list may lock a category itself with a code of its own (a TXT heading `名称_1234`), whether
// or not a PIN is set. Typing the PIN opens everything the user's PIN locks until the program
// ends; typing a list's code opens what that code locks (the PIN opens those too).
//
// Categories are kept by their name as shown, channels by their normalised name
// (NormalizeChannelName), both UTF-8, so that locks survive refreshes. Pure; one thread.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qelvu {

// The adult words the user starts with.
std::vector<std::string> DefaultAdultWords();

// A hash record of `pin` with a fresh random salt: "pbkdf2-sha256$rounds$salt$hash" (hex);
// never the PIN itself.
std::string PinRecord(std::string_view pin);
// The same with a given salt and count, for tests and for checking a record.
std::string PinRecord(std::string_view pin, std::string_view salt, int rounds);
// Whether `pin` is the one `record` was made of; false for a record that does not read.
bool PinMatches(std::string_view record, std::string_view pin);

// What closes a category or a channel.
enum class TLockKind { kOpen, kPin, kListCode };

class TChannelLock {
 public:
  // The PIN's record (PinRecord), empty for none. Changing it closes what it opened.
  void SetPinRecord(std::string record);
  const std::string& pin_record() const { return pin_record_; }
  bool HasPin() const { return !pin_record_.empty(); }

  void SetAdultWords(std::vector<std::string> words) { adult_words_ = std::move(words); }
  const std::vector<std::string>& adult_words() const { return adult_words_; }

  // The user's locks, by category name and by channel name (normalised here).
  void LockCategory(const std::string& category, bool locked);
  void LockChannel(std::string_view channel, bool locked);
  // Whether the user's lock applies, open or not: locked by hand, or an adult category not
  // unlocked by hand. Meaningful with a PIN only.
  bool CategoryLocked(const std::string& category) const;
  bool ChannelLocked(std::string_view channel) const;

  // The kept sets, as the settings keep them.
  const std::set<std::string>& locked_categories() const { return locked_categories_; }
  const std::set<std::string>& unlocked_categories() const { return unlocked_categories_; }
  const std::set<std::string>& locked_channels() const { return locked_channels_; }
  void SetKept(std::set<std::string> locked_categories, std::set<std::string> unlocked_categories,
               std::set<std::string> locked_channels);

  // What keeps the category closed now (kOpen once its code was typed); `list_code` is the
  // code its list gives it, empty for none.
  TLockKind CategoryClosed(const std::string& category, std::string_view list_code) const;
  // The same for a channel of that category.
  TLockKind ChannelClosed(std::string_view channel, const std::string& category,
                          std::string_view list_code) const;

  // Opens what `typed` opens: the PIN everything, a list's code what it locks. False when it
  // opens nothing that `list_code` (maybe empty) asked for.
  bool Open(std::string_view typed, std::string_view list_code);

 private:
  bool IsAdult(const std::string& category) const;

  std::string pin_record_;
  std::vector<std::string> adult_words_ = DefaultAdultWords();
  std::set<std::string> locked_categories_;
  std::set<std::string> unlocked_categories_;
  std::set<std::string> locked_channels_;
  bool pin_open_ = false;
  std::set<std::string, std::less<>> open_codes_;
};

}  // namespace qelvu
