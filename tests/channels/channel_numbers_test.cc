// Channel numbers: a list's own, then those kept by name across refreshes and restarts, then
// new ones in the tree's order.
#include "channels/channel_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelvu {
namespace {

// "CCTV-1" or "CCTV-1=12" (its tvg-chno).
std::vector<TNumberedChannel> Channels(const std::vector<std::string>& names) {
  std::vector<TNumberedChannel> channels;
  for (const std::string& name : names) {
    // "CCTV-1=12" splits into the name CCTV-1 and the number 12. Without '=', the number is empty
    // and the whole text is the name.
    const size_t equals = name.find('=');
    channels.push_back(
        {name.substr(0, equals), equals == std::string::npos ? "" : name.substr(equals + 1)});
  }
  return channels;
}

TEST(ChannelNumbersTest, NumbersStayWithTheirChannels) {
  const struct {
    const char* name;
    // The lists shown one after another (each a refresh) and the numbers of the last.
    std::vector<std::vector<std::string>> lists;
    std::vector<int> numbers;
  } cases[] = {
      {"a first list: the tree's order", {{"CCTV-1", "CCTV-2", "湖南卫视"}}, {1, 2, 3}},
      {"the list's numbers first, the others fill the gaps; a number out of range is none",
       {{"A", "B=2", "C", "D=1000000", "E=x"}},
       {1, 2, 3, 4, 5}},
      {"a list's number two channels claim goes to the first", {{"A=5", "B=5", "C"}}, {5, 1, 2}},
      {"reordered: each keeps its number", {{"A", "B", "C"}, {"C", "A", "B"}}, {3, 1, 2}},
      {"names compared normalised", {{"CCTV-1 综合", "B"}, {"B", "cctv1综合 (1080p)"}}, {2, 1}},
      {"a new channel takes the lowest number free, never an absent channel's",
       {{"A", "B", "C"}, {"A", "X", "C", "Y"}},
       {1, 4, 3, 5}},
      {"an absent channel comes back to its number",
       {{"A", "B", "C"}, {"A", "C"}, {"A", "B", "C"}},
       {1, 2, 3}},
      {"a list's number takes an absent channel's, which comes back elsewhere",
       {{"A", "B"}, {"A", "N=2"}, {"A", "N=2", "B"}},
       {1, 2, 3}},
      {"a name the list repeats counts its repeats", {{"A", "A", "B"}, {"B", "A", "A"}}, {3, 1, 2}},
      {"the same names again keep the numbers the list moved them to",
       {{"A", "B"}, {"A", "B=1"}, {"A", "B"}, {"A", "B"}},
       {2, 1}},
      {"the same names again after one was new",
       {{"A", "B"}, {"A", "C"}, {"A", "C"}, {"A", "B", "C"}},
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TChannelNumbers numbers;
    std::vector<int> got;
    // The same object assigns every list in turn, so earlier refreshes shape the later numbers,
    // and only the last result is compared.
    for (const auto& list : c.lists) got = numbers.Assign(Channels(list));
    EXPECT_EQ(got, c.numbers);
  }
}

TEST(ChannelNumbersTest, KeptAcrossRestartsAsText) {
  TChannelNumbers first;
  first.Assign(Channels({"A", "B", "C"}));
  first.Assign(Channels({"A", "C"}));  // B is absent, its number kept for it
  // Each kept number is written as one line of number, tab and normalised name. B keeps 2 even
  // though it is absent.
  const std::string text = first.Text();
  EXPECT_EQ(text, "1\ta\n2\tb\n3\tc\n");

  // The junk line, the zero number and the empty number are skipped. C keeps 3 and B returns to 2,
  // while D takes 4 because 1 stays kept for the absent A.
  TChannelNumbers again = TChannelNumbers::Parse("junk\n0\tz\n\tq\n" + text);
  EXPECT_EQ(again.Assign(Channels({"C", "D", "B"})), (std::vector<int>{3, 4, 2}));
  // Empty text starts with nothing kept, so the first channel gets 1.
  EXPECT_EQ(TChannelNumbers::Parse("").Assign(Channels({"X"})), std::vector<int>{1});

  const struct {
    int number;
    const char* shown;
  } formats[] = {{1, "001"}, {42, "042"}, {999, "999"}, {1234, "1234"}};
  // Numbers under 1000 are padded to three digits, and wider numbers are shown as they are.
  for (const auto& f : formats) EXPECT_EQ(FormatChannelNumber(f.number), f.shown);
}

TEST(ChannelNumbersTest, ChangedOnlyWhenTheKeptTextDoes) {
  const std::string kept = "1\ta\n2\tb\n";
  const struct {
    const char* name;
    std::vector<std::string> list;
    bool changed;
  } cases[] = {
      {"the same channels", {"A", "B"}, false},
      {"reordered", {"B", "A"}, false},
      {"one absent, its number kept for it", {"A"}, false},
      {"a new channel", {"A", "B", "C"}, true},
      {"the list numbers a channel anew", {"A", "B=5"}, true},
      {"an absent channel's number taken by the list", {"A", "X=2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TChannelNumbers numbers = TChannelNumbers::Parse(kept);
    // Parsing alone marks nothing as changed.
    EXPECT_FALSE(numbers.changed());
    numbers.Assign(Channels(c.list));
    // The flag follows the kept text, so reordering or an absence leaves it clear, while a new
    // number or a renumbering sets it.
    EXPECT_EQ(numbers.changed(), c.changed);
    if (!c.changed) {
      EXPECT_EQ(numbers.Text(), kept);
    }
    // MarkWritten clears the flag, and assigning the same list again must not set it again.
    numbers.MarkWritten();
    numbers.Assign(Channels(c.list));
    EXPECT_FALSE(numbers.changed()) << "the same list again";
  }
  TChannelNumbers none;
  // An empty list on empty numbers keeps nothing new, so nothing changes.
  none.Assign({});
  EXPECT_FALSE(none.changed());
}

}  // namespace
}  // namespace qelvu
