// The lock: PIN records and what stays closed until which code is typed.
#include "channels/channel_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace qelvu {
namespace {

TEST(ChannelLockTest, PinRecordsKeepNoPin) {
  // PBKDF2-HMAC-SHA256's published vector (P "passwd", S "salt", one round), its first block.
  EXPECT_EQ(
      PinRecord("passwd", "salt", 1),
      "pbkdf2-sha256$1$salt$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");

  // With the PIN alone, PinRecord chooses its own salt.
  const std::string record = PinRecord("4321");
  EXPECT_EQ(record.find("4321"), std::string::npos);
  EXPECT_NE(PinRecord("4321"), record);  // a salt of its own each time
  EXPECT_TRUE(PinMatches(record, "4321"));
  for (const char* wrong : {"", "4322", "43210", "1234"}) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(PinMatches(record, wrong));
  }
  // A record with another scheme, a non-numeric round count or zero rounds never matches, even
  // when it carries the published hash.
  for (const char* broken :
       {"", "4321", "md5$1$s$00", "pbkdf2-sha256$x$s$00",
        "pbkdf2-sha256$0$salt$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(PinMatches(broken, "passwd"));
  }
  EXPECT_TRUE(PinMatches(PinRecord("passwd", "salt", 1), "passwd"));
}

TEST(ChannelLockTest, WhatStaysClosed) {
  // A fixed salt and two rounds make the same record on every run of each case.
  const std::string pin = PinRecord("0000", "s", 2);
  const struct {
    const char* name;
    std::string pin_record;
    const char* typed;  // typed once before asking; nullptr for nothing
    const char* category;
    const char* list_code;
    const char* channel;
    TLockKind closed;
  } cases[] = {
      {"no PIN: adult categories and locks do nothing", "", nullptr, "成人频道", "", "A",
       TLockKind::kOpen},
      {"with a PIN an adult word closes, ASCII case aside", pin, nullptr, "Hot xxx", "", "A",
       TLockKind::kPin},
      {"a category locked by hand", pin, nullptr, "体育", "", "A", TLockKind::kPin},
      {"a channel locked by hand, by its normalised name", pin, nullptr, "新闻", "", "cctv-5 hd",
       TLockKind::kPin},
      {"an adult category unlocked by hand", pin, nullptr, "Adult 2", "", "A", TLockKind::kOpen},
      {"the PIN opens them all", pin, "0000", "体育", "", "CCTV5", TLockKind::kOpen},
      {"a wrong PIN opens nothing", pin, "1111", "成人", "", "A", TLockKind::kPin},
      {"a list's code without a PIN", "", nullptr, "地方", "1234", "A", TLockKind::kListCode},
      {"the list's code opens its categories", "", "1234", "地方", "1234", "A", TLockKind::kOpen},
      {"another list's code does not", "", "1234", "地方", "5678", "A", TLockKind::kListCode},
      {"the PIN opens a list's code too", pin, "0000", "地方", "5678", "A", TLockKind::kOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh lock with the same hand settings: 体育 and CCTV-5 are locked, and Adult
    // 2 is opened even though it holds an adult word.
    TChannelLock lock;
    lock.SetPinRecord(c.pin_record);
    lock.LockCategory("体育", true);
    lock.LockChannel("CCTV-5", true);
    lock.LockCategory("Adult 2", false);
    // The code is offered together with the case's list code, which is how a list's own code can
    // open that list's categories.
    if (c.typed) lock.Open(c.typed, c.list_code);
    EXPECT_EQ(lock.ChannelClosed(c.channel, c.category, c.list_code), c.closed);
  }

  // A new PIN closes again what the old one opened; the adult words are the user's.
  TChannelLock lock;
  lock.SetPinRecord(pin);
  // Open reports true for the right PIN, after which the adult category 成人 opens.
  EXPECT_TRUE(lock.Open("0000", ""));
  EXPECT_EQ(lock.CategoryClosed("成人", ""), TLockKind::kOpen);
  // Setting a different record closes again whatever the old PIN had opened.
  lock.SetPinRecord(PinRecord("9", "t", 2));
  EXPECT_EQ(lock.CategoryClosed("成人", ""), TLockKind::kPin);
  // The given words replace the adult words, so 成人 is open while 午夜剧场, which holds 夜, stays
  // closed.
  lock.SetAdultWords({"夜"});
  EXPECT_EQ(lock.CategoryClosed("成人", ""), TLockKind::kOpen);
  EXPECT_EQ(lock.CategoryClosed("午夜剧场", ""), TLockKind::kPin);
}

}  // namespace
}  // namespace qelvu
