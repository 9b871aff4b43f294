// Channel numbers and the lock through the window logic: digits typed play their channel after
// a pause or on Enter, numbers survive a refresh and show where the user has them shown, Page
// Up/Down and the media keys step by number, and a locked category or channel plays only once
// its code is typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_controller.h"
#include "channels/source_list.h"
#include "window_logic_test.h"

namespace qelvu {
namespace {

using test::G;

// A playlist channel's cache line with `tags` (a TXT heading's code, a tvg-chno).
std::string Line(const std::string& category, const std::string& name, const std::string& url,
                 TChannelTags tags = {}) {
  return G(category.c_str()) + "|" + G(name.c_str()) + "|" + url + "|" +
         EncodeChannelOptions({"/tv.m3u", {}, std::move(tags)}) + "|\r\n";
}

TChannelTags Chno(const char* number) {
  TChannelTags tags;
  tags.tvg_chno = number;
  return tags;
}

TChannelTags ListPin(const char* code) {
  TChannelTags tags;
  tags.list_pin = code;
  return tags;
}

class NumberEntryTest : public test::WindowLogicTest {
 protected:
  void Show(const std::string& list) {
    main_.FillChannelTree(list);
    main_.ListChanged(nullptr);
  }
  // The name of the channel the pane was asked to play last ("" for none).
  std::string Playing() const {
    return view_.streams.empty() ? std::string() : view_.streams.back().name;
  }

  const std::string list_ = Line("央视", "CCTV-1", "http://s/1") +
                            Line("央视", "CCTV-1", "http://s/1b") +  // a second line
                            Line("央视", "CCTV-2", "http://s/2") +
                            Line("卫视", "东方卫视", "http://s/df") +
                            Line("卫视", "湖南卫视", "http://s/hn", Chno("12"));
};

TEST_F(NumberEntryTest, DigitsPlayTheirChannel) {
  Show(list_);
  const struct {
    const char* keys;   // digits; E Enter, X Escape, T the timer running out
    const char* shown;  // over the pane after them
    const char* played;
    const char* status;  // the status pane's text, when it tells
  } cases[] = {
      {"3", "3", "", nullptr},
      {"3T", "003  东方卫视", "东方卫视", nullptr},
      {"03E", "003  东方卫视", "东方卫视", nullptr},
      {"12T", "012  湖南卫视", "湖南卫视", nullptr},  // the list's own number
      {"2X", "", "", nullptr},
      {"2XT", "", "", nullptr},
      {"4T", "", "", "没有 4 号频道"},
      {"12345678", "123456", "", nullptr},
      {"E", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    view_.streams.clear();
    view_.number_shown.clear();
    main_.numbers().Escape();
    bool taken = true;
    for (const char* key = c.keys; *key != '\0'; ++key) {
      if (*key == 'E') {
        taken = main_.numbers().Enter();
      } else if (*key == 'X') {
        taken = main_.numbers().Escape();
      } else if (*key == 'T') {
        main_.numbers().Timer();
      } else {
        main_.numbers().Digit(*key - '0');
        EXPECT_EQ(view_.number_timer, 1500);
      }
    }
    EXPECT_EQ(view_.number_shown, c.shown);
    EXPECT_EQ(Playing(), c.played);
    if (c.status) {
      EXPECT_EQ(view_.status_pane, c.status);
    }
    if (std::string(c.keys) == "E") {
      EXPECT_FALSE(taken);  // nothing typed: Enter is the tree's
    }
  }
  // The number of the channel that started stays a while, then goes.
  main_.numbers().Digit(1);
  main_.numbers().Timer();
  EXPECT_EQ(view_.number_timer, 2500);
  main_.numbers().Timer();
  EXPECT_EQ(view_.number_shown, "");
}

TEST_F(NumberEntryTest, NumbersStayAcrossARefreshAndShowWhenAsked) {
  Show(list_);
  const TreeNode df = TreeNode::Channel(1, 0);
  EXPECT_EQ(main_.numbers().NumberOf(df), 3);
  EXPECT_EQ(main_.numbers().Label(df), "");  // not shown at first

  // The refreshed list puts a new channel first and loses CCTV-2.
  Show(Line("卫视", "浙江卫视", "http://s/zj") + Line("卫视", "东方卫视", "http://s/df") +
       Line("央视", "CCTV-1", "http://s/1"));
  EXPECT_EQ(main_.numbers().NumberOf(TreeNode::Channel(0, 1)), 3);
  EXPECT_EQ(main_.numbers().NumberOf(TreeNode::Channel(1, 0)), 1);
  EXPECT_EQ(main_.numbers().NumberOf(TreeNode::Channel(0, 0)), 4);  // 2 waits for CCTV-2

  view_.settings_edit = TSettings{true};
  main_.mnuSettingsClick();
  EXPECT_TRUE(view_.shown_settings.adult_words.size() == 3 && !view_.shown_settings.show_numbers);
  EXPECT_EQ(main_.numbers().Label(TreeNode::Channel(0, 1)), "003");
  main_.mnuPlayClick(TreeNode::Channel(0, 1));
  EXPECT_EQ(Playing(), "003 东方卫视");  // the caption's name

  // Kept for the next run, the setting with them.
  TMain next(view_, services_, test::kAddresses);
  next.FormCreate();
  next.ListChanged(nullptr);
  EXPECT_EQ(next.numbers().Label(TreeNode::Channel(0, 0)), "004");
}

TEST_F(NumberEntryTest, PagesAndMediaKeysStepByNumber) {
  Show(list_);
  main_.mnuPlayClick(TreeNode::Channel(0, 2));  // CCTV-2, number 2
  const struct {
    int step;
    bool media;
    const char* played;
  } cases[] = {
      {1, false, "东方卫视"},  {1, false, "湖南卫视"}, {1, false, "CCTV-1  线路 1/2"},  // round
      {-1, false, "湖南卫视"}, {1, true, "东方卫视"},  // numbers not shown: within the category,
                                                       // round
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.played);
    if (c.media) {
      main_.MediaStep(c.step);
    } else {
      main_.numbers().StepPlaying(c.step);
    }
    EXPECT_EQ(Playing(), c.played);
  }
  view_.settings_edit = TSettings{true};
  main_.mnuSettingsClick();
  main_.MediaStep(1);
  main_.MediaStep(1);  // shown: by number, out of the category
  EXPECT_EQ(Playing(), "001 CCTV-1  线路 1/2");
}

TEST_F(NumberEntryTest, LockedChannelsPlayOnceTheirCodeIsTyped) {
  Show(list_ + Line("成人", "A1", "http://s/a1") +
       Line("夜间", "N1", "http://s/n1", ListPin("1234")));
  const TreeNode adult = TreeNode::Channel(2, 0);
  const TreeNode night = TreeNode::Channel(3, 0);
  // Without a PIN only the list's code closes.
  EXPECT_FALSE(main_.CategoryClosed(TreeNode::Category(2)));
  EXPECT_TRUE(main_.CategoryClosed(TreeNode::Category(3)));

  // A PIN set in the settings closes the adult category and lets the user lock a channel.
  TSettings set{};
  set.new_pin = "2580";
  set.adult_words = {"成人", "XXX", "Adult"};
  view_.settings_edit = set;
  main_.mnuSettingsClick();
  EXPECT_TRUE(main_.CategoryClosed(TreeNode::Category(2)));
  main_.mnuLockClick(TreeNode::Channel(1, 0));
  EXPECT_TRUE(main_.Locked(TreeNode::Channel(1, 0)));
  EXPECT_EQ(view_.dialogs.back(), "settings");  // locking asks nothing

  const struct {
    const char* name;
    TreeNode channel;
    std::vector<std::string> typed;  // the PIN dialogs' answers in turn
    const char* played;
  } cases[] = {
      {"cancelled", adult, {}, ""},
      {"wrong", adult, {"0000"}, ""},
      {"the list's code for the list's category", night, {"1234"}, "N1"},
      {"then open for the run", night, {}, "N1"},
      {"a locked channel", TreeNode::Channel(1, 0), {"2580"}, "东方卫视"},
      {"the PIN opened everything it locks", adult, {}, "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.streams.clear();
    view_.pins = c.typed;
    main_.mnuPlayClick(c.channel);
    EXPECT_EQ(Playing(), c.played);
    EXPECT_TRUE(view_.pins.empty());
  }
  EXPECT_FALSE(main_.CategoryClosed(TreeNode::Category(2)));

  // The settings file keeps no PIN, and the next run is closed again.
  const std::string settings = ReadFileBytes(GetSettingsFileName());
  EXPECT_EQ(settings.find("2580"), std::string::npos);
  TMain next(view_, services_, test::kAddresses);
  next.FormCreate();
  EXPECT_TRUE(next.CategoryClosed(TreeNode::Category(2)));
  EXPECT_TRUE(next.Locked(TreeNode::Channel(1, 0)));
}

TEST_F(NumberEntryTest, ASetPinIsAskedBeforeTheSettingsOpen) {
  Show(list_ + Line("成人", "A1", "http://s/a1"));
  TSettings set{};
  set.new_pin = "2580";
  set.adult_words = {"成人"};
  view_.settings_edit = set;
  main_.mnuSettingsClick();
  ASSERT_TRUE(main_.CategoryClosed(TreeNode::Category(2)));

  TSettings clear{};
  clear.clear_pin = true;
  clear.adult_words = {"成人"};
  const struct {
    const char* name;
    std::vector<std::string> typed;  // the PIN dialog's answers
    bool opened;                     // the settings dialog showed
    bool closed_after;               // the adult category still closed
  } cases[] = {
      {"cancelled", {}, false, true},
      {"a wrong PIN", {"0000"}, false, true},
      {"the PIN, then the PIN cleared", {"2580"}, true, false},
      {"no PIN any more: nothing asked", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.dialogs.clear();
    view_.pins = c.typed;
    view_.settings_edit = clear;
    main_.mnuSettingsClick();
    EXPECT_EQ(!view_.dialogs.empty() && view_.dialogs.back() == "settings", c.opened);
    EXPECT_EQ(main_.CategoryClosed(TreeNode::Category(2)), c.closed_after);
    EXPECT_TRUE(view_.pins.empty());
  }
}

}  // namespace
}  // namespace qelvu
