/*
 * Hashes PINs with PBKDF2-HMAC-SHA-256 and decides what the lock keeps closed. PinRecord writes
 * "scheme$rounds$salt$hexhash", and PinMatches parses such a record and hashes the typed PIN again
 * with its salt and rounds. TChannelLock holds the user's lock sets and the adult words. It also
 * holds two kinds of open state: pin_open_, set by a matching PIN and cleared when the record
 * changes, and open_codes_, which gathers typed list codes. ChannelClosed asks CategoryClosed
 * first and checks the channel's own lock only when its category is open.
 */
#include "channels/channel_lock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>
#include <charconv>

#include "channels/channel_names.h"

namespace qelvu {
namespace {

// The first field of every record; PinMatches rejects any record with another scheme.
constexpr std::string_view kScheme = "pbkdf2-sha256";
// Enough to make guessing a short PIN from a stolen settings file slow, few enough that typing
// it does not keep the window waiting.
constexpr int kRounds = 60000;
// Caps the rounds read from a record; a larger count makes the match fail instead of being hashed.
constexpr int kMaxRounds = 10000000;

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// PBKDF2 with HMAC-SHA-256, one block: all a PIN record keeps.
QByteArray Pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds) {
  // The PIN is the HMAC key. The salt followed by block index 1 as four big-endian bytes gives U1,
  // as PBKDF2 defines it.
  QMessageAuthenticationCode mac(QCryptographicHash::Sha256, Bytes(password));
  mac.addData(Bytes(salt));
  mac.addData(QByteArray("\x00\x00\x00\x01", 4));
  QByteArray u = mac.result();
  // t gathers U1 xor U2 ... xor Uc over 32 bytes; with rounds 1 it is U1 alone.
  QByteArray t = u;
  for (int i = 1; i < rounds; ++i) {
    mac.reset();
    mac.addData(u);
    u = mac.result();
    for (qsizetype b = 0; b < t.size(); ++b) t[b] = static_cast<char>(t[b] ^ u[b]);
  }
  return t;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  // Only ASCII A-Z change, so the bytes of multibyte UTF-8 characters are left as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

// Compares without stopping at the first difference.
bool SameBytes(std::string_view a, std::string_view b) {
  // Only a length difference returns early; equal lengths are always compared in full.
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

std::vector<std::string> DefaultAdultWords() { return {"成人", "XXX", "Adult"}; }

std::string PinRecord(std::string_view pin, std::string_view salt, int rounds) {
  // 32 hash bytes become 64 hex characters, the size PinMatches requires of the last field.
  const QByteArray hash = Pbkdf2Sha256(pin, salt, rounds).toHex();
  return std::string(kScheme) + "$" + std::to_string(rounds) + "$" + std::string(salt) + "$" +
         hash.toStdString();
}

std::string PinRecord(std::string_view pin) {
  // Sixteen random bytes become a 32-character hex salt, which can never hold the '$' separator.
  quint32 salt[4];
  QRandomGenerator::system()->fillRange(salt);
  const QByteArray hex = QByteArray(reinterpret_cast<const char*>(salt), sizeof salt).toHex();
  return PinRecord(pin, hex.toStdString(), kRounds);
}

bool PinMatches(std::string_view record, std::string_view pin) {
  // scheme$rounds$salt$hash
  std::string_view fields[4];
  // Only the first three '$' split fields; the rest, whatever it holds, is the hash.
  for (int i = 0; i < 3; ++i) {
    const size_t bar = record.find('$');
    if (bar == std::string_view::npos) return false;
    fields[i] = record.substr(0, bar);
    record.remove_prefix(bar + 1);
  }
  fields[3] = record;
  if (fields[0] != kScheme || fields[2].empty() || fields[3].size() != 64) return false;
  int rounds = 0;
  const auto [end, error] =
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), rounds);
  // The whole field must be digits in 1..kMaxRounds, so "60000x", "0" and "-5" all fail.
  if (error != std::errc() || end != fields[1].data() + fields[1].size() || rounds < 1 ||
      rounds > kMaxRounds) {
    return false;
  }
  const std::string expected = PinRecord(pin, fields[2], rounds);
  // Compares the last 64 characters of the rebuilt record, its hash, with the stored hash.
  return SameBytes(std::string_view(expected).substr(expected.size() - 64), fields[3]);
}

void TChannelLock::SetPinRecord(std::string record) {
  // Setting the same record keeps the PIN open; any other record closes it.
  if (record != pin_record_) pin_open_ = false;
  pin_record_ = std::move(record);
}

void TChannelLock::LockCategory(const std::string& category, bool locked) {
  // An adult category is locked by default, so locking it only removes a hand unlock, and
  // unlocking it records one; other categories use the locked set.
  if (locked) {
    unlocked_categories_.erase(category);
    if (!IsAdult(category)) locked_categories_.insert(category);
  } else {
    locked_categories_.erase(category);
    if (IsAdult(category)) unlocked_categories_.insert(category);
  }
}

void TChannelLock::LockChannel(std::string_view channel, bool locked) {
  // Keys by normalised name, so "CCTV-1 HD" and "cctv1" share one lock.
  const std::string key = NormalizeChannelName(channel);
  if (locked) {
    locked_channels_.insert(key);
  } else {
    locked_channels_.erase(key);
  }
}

bool TChannelLock::CategoryLocked(const std::string& category) const {
  if (locked_categories_.contains(category)) return true;
  return IsAdult(category) && !unlocked_categories_.contains(category);
}

bool TChannelLock::ChannelLocked(std::string_view channel) const {
  return locked_channels_.contains(NormalizeChannelName(channel));
}

// Replaces the three sets wholesale and leaves pin_open_ and open_codes_ as they are.
void TChannelLock::SetKept(std::set<std::string> locked_categories,
                           std::set<std::string> unlocked_categories,
                           std::set<std::string> locked_channels) {
  locked_categories_ = std::move(locked_categories);
  unlocked_categories_ = std::move(unlocked_categories);
  locked_channels_ = std::move(locked_channels);
}

TLockKind TChannelLock::CategoryClosed(const std::string& category,
                                       std::string_view list_code) const {
  // A list's code closes its category even without a PIN; an open PIN or that typed code opens it.
  if (!list_code.empty() && !pin_open_ && !open_codes_.contains(list_code))
    return TLockKind::kListCode;
  // The user's own locks close anything only while a PIN is set and not yet typed.
  if (HasPin() && !pin_open_ && CategoryLocked(category)) return TLockKind::kPin;
  return TLockKind::kOpen;
}

TLockKind TChannelLock::ChannelClosed(std::string_view channel, const std::string& category,
                                      std::string_view list_code) const {
  const TLockKind kind = CategoryClosed(category, list_code);
  if (kind != TLockKind::kOpen) return kind;
  if (HasPin() && !pin_open_ && ChannelLocked(channel)) return TLockKind::kPin;
  return TLockKind::kOpen;
}

bool TChannelLock::Open(std::string_view typed, std::string_view list_code) {
  // Empty input opens nothing, so it can never match an empty list code.
  if (typed.empty()) return false;
  // The PIN is tried first; a match opens everything and returns true whatever list_code asked
  // for.
  if (HasPin() && PinMatches(pin_record_, typed)) {
    pin_open_ = true;
    return true;
  }
  if (!list_code.empty() && typed == list_code) {
    // A typed code stays open for the lock object's lifetime.
    open_codes_.emplace(list_code);
    return true;
  }
  return false;
}

bool TChannelLock::IsAdult(const std::string& category) const {
  const std::string lower = AsciiLower(category);
  return std::any_of(adult_words_.begin(), adult_words_.end(), [&lower](const std::string& word) {
    // Empty words are skipped, since an empty word would be found in every category name.
    return !word.empty() && lower.find(AsciiLower(word)) != std::string::npos;
  });
}

}  // namespace qelvu
