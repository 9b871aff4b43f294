/*
 * Tests a layout that records the user's hiding and reordering of categories and channels and
 * replays it on the lists that come later. ListOf builds a list from a short text, Edit turns a
 * verb and a place into Hide, Move or ShowAll calls, and TextOf writes an arranged list back as
 * the same kind of text for comparison. Each case is checked on the layout itself and again after
 * Compose and Parse, as a restart would do. Further tests cover the outline that the dialog edits
 * and takes back, and the file that Load and Save use.
 */
#include "channels/channel_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "channels/gbk.h"
#include "channels/source_list.h"

namespace qelvu {
namespace {

// "A:a1,a2@q;B:b1" - categories split by ';', channels by ','; a channel's source after '@' (p
// when none). Names are UTF-8 here and GB18030 in the list, as the reader gives them.
TChannelList ListOf(const std::string& text) {
  TChannelList list;
  std::stringstream categories(text);
  for (std::string category; std::getline(categories, category, ';');) {
    const size_t colon = category.find(':');
    TListCategory& added = list.emplace_back();
    added.name = Utf8ToGbk(category.substr(0, colon));
    std::stringstream channels(category.substr(colon + 1));
    for (std::string channel; std::getline(channels, channel, ',');) {
      // An empty piece is skipped, so "A:" makes a category with no channels and a trailing comma
      // adds nothing.
      if (channel.empty()) continue;
      const size_t at = channel.find('@');
      const std::string source = at == std::string::npos ? "p" : channel.substr(at + 1);
      const std::string name = channel.substr(0, at);
      TChannelOptions options;
      options.source = source;
      added.channels.push_back({Utf8ToGbk(name), "http://" + source + ".example/" + name,
                                EncodeChannelOptions(options)});
    }
  }
  return list;
}

std::string TextOf(const TChannelList& list) {
  std::string text;
  for (const TListCategory& category : list) {
    // A separator goes before every category but the first, so the text reads in the same format
    // that ListOf takes.
    if (!text.empty()) text += ';';
    text += GbkToUtf8(category.name) + ':';
    for (size_t i = 0; i < category.channels.size(); ++i) {
      text += (i > 0 ? "," : "") + GbkToUtf8(category.channels[i].name);
    }
  }
  return text;
}

// "hide A", "hide A/a1", "up A", "down A/a1", "show all", each on the list shown before.
void Edit(TChannelLayout& layout, const TChannelList& whole, const std::string& edit) {
  const size_t space = edit.find(' ');
  const std::string verb = edit.substr(0, space);
  const std::string place = edit.substr(space + 1);
  const size_t slash = place.find('/');
  const std::string category = Utf8ToGbk(place.substr(0, slash));
  // Without a slash the channel stays empty, and Hide and Move then act on the whole category.
  const std::string channel = slash == std::string::npos ? "" : Utf8ToGbk(place.substr(slash + 1));
  if (verb == "hide") {
    layout.Hide(whole, category, channel);
  } else if (verb == "up" || verb == "down") {
    // A refused move fails the case. -1 moves the item up one place and 1 moves it down.
    ASSERT_TRUE(layout.Move(whole, category, channel, verb == "up" ? -1 : 1)) << edit;
  } else {
    // Any other verb fails the case, so a mistyped edit cannot pass silently.
    ASSERT_EQ(edit, "show all");
    layout.ShowAll();
  }
}

TEST(ChannelLayoutTest, ArrangesTheListsToCome) {
  const struct Case {
    const char* rule;
    const char* before;
    std::vector<std::string> edits;
    // What a later refresh, or the next start, reads; empty: the list as before.
    const char* after;
    const char* shown;
  } cases[] = {
      {"a hidden channel stays hidden", "A:a1,a2,a3", {"hide A/a2"}, "", "A:a1,a3"},
      {"its lines go with it", "A:a1,a2,a2 HD,a3", {"hide A/a2"}, "", "A:a1,a3"},
      {"kept by the normalised name",
       "央视:CCTV-1,CCTV-2",
       {"hide 央视/CCTV-1"},
       "央视:CCTV1 高清,CCTV-2",
       "央视:CCTV-2"},
      {"a hidden category", "A:a1;B:b1", {"hide A"}, "", "B:b1"},
      {"hidden per source", "A:a1", {"hide A"}, "A:a1,x1@q", "A:x1"},
      {"hidden while the list reorders", "A:a1,a2,a3", {"hide A/a2"}, "A:a3,a2,a1", "A:a3,a1"},
      {"a channel moved up", "A:a1,a2,a3", {"up A/a3"}, "", "A:a1,a3,a2"},
      {"the order outlives the list's own", "A:a1,a2,a3", {"up A/a3"}, "A:a2,a3,a1", "A:a1,a3,a2"},
      {"a new channel beside its neighbour",
       "A:a1,a2,a3",
       {"up A/a3"},
       "A:a1,n,a2,a3",
       "A:a1,n,a3,a2"},
      {"a new first channel stays first", "A:a1,a2", {"down A/a1"}, "A:n,a1,a2", "A:n,a2,a1"},
      {"moved past a hidden neighbour", "A:a1,a2,a3", {"hide A/a2", "down A/a1"}, "", "A:a3,a1"},
      {"a category moved down", "A:a1;B:b1;C:c1", {"down A"}, "", "B:b1;A:a1;C:c1"},
      {"a category moved past a hidden one",
       "A:a1;B:b1;C:c1",
       {"hide B", "down A"},
       "",
       "C:c1;A:a1"},
      {"a renamed category loses its own alone",
       "A:a1;B:b1,b2;C:c1,c2",
       {"hide B/b1", "hide C/c1"},
       "A:a1;Bx:b1,b2;C:c1,c2",
       "A:a1;Bx:b1,b2;C:c2"},
      {"a moved channel gone leaves the others", "A:a1,a2,a3", {"up A/a3"}, "A:a1,a2", "A:a1,a2"},
      {"show all keeps the order",
       "A:a1;B:b1,b2",
       {"hide A", "up B/b2", "hide B/b1", "show all"},
       "",
       "A:a1;B:b2,b1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const TChannelList before = ListOf(c.before);
    TChannelLayout layout;
    // Every edit is made against the list as it was shown before, even after earlier edits have
    // changed what the layout shows.
    for (const std::string& edit : c.edits) Edit(layout, before, edit);
    // An empty after string gives an empty C string, so the before list is reused.
    const TChannelList after = *c.after ? ListOf(c.after) : before;
    EXPECT_EQ(TextOf(layout.Apply(after)), c.shown);
    // The same after a restart.
    EXPECT_EQ(TextOf(TChannelLayout::Parse(layout.Compose()).Apply(after)), c.shown);
  }
}

TEST(ChannelLayoutTest, OutlineMarksWhatIsHiddenAndTakesItsEdits) {
  const TChannelList whole = ListOf("A:a1,a2,a2 HD;B:b1");
  TChannelLayout layout;
  layout.Hide(whole, "B");
  layout.Hide(whole, "A", "a1");
  TLayoutOutline outline = layout.Outline(whole);
  // "a2 HD" folds into a2 as one channel. B is hidden as a whole, but b1 keeps its own shown mark.
  const TLayoutOutline expected{{"A", true, {{"a1", false}, {"a2", true}}},
                                {"B", false, {{"b1", true}}}};
  EXPECT_EQ(outline, expected);
  // The dialog's edit: B first and shown, a1 shown, a2 hidden.
  std::swap(outline[0], outline[1]);
  outline[0].shown = true;
  outline[1].channels[0].shown = true;
  outline[1].channels[1].shown = false;
  layout.Take(whole, outline);
  // A keeps only a1, because a2 is hidden together with its "a2 HD" line.
  EXPECT_EQ(TextOf(layout.Apply(whole)), "B:b1;A:a1");
  EXPECT_EQ(layout.Outline(whole), outline);
  // Back to the list's own order and nothing hidden: the layout has nothing left to say.
  layout.Take(whole, TChannelLayout().Outline(whole));
  EXPECT_TRUE(layout.Empty());
}

TEST(ChannelLayoutTest, FileKeepsWhatItDoesNotKnow) {
  const std::string folder = testing::TempDir() + "/layout_file";
  // The folder is removed so that Load meets a missing file, which must give an empty layout, and
  // so that Save has to create the folder.
  std::filesystem::remove_all(folder);
  const std::string path = folder + "/layout.txt";
  EXPECT_TRUE(TChannelLayout::Load(path).Empty());

  // A source with a tab and a backslash must survive Save and Load, as the equality check below
  // shows.
  const TChannelList whole = ListOf("A:a1@odd\tsource\\x;B:b1");
  // The unknown entry and the blank CRLF lines come from text, not from edits.
  TChannelLayout layout = TChannelLayout::Parse("later-entry\tkept as is\r\n\r\n");
  layout.Hide(whole, "A", "a1");
  layout.Move(whole, "B", "", -1);
  layout.Save(path);
  const TChannelLayout loaded = TChannelLayout::Load(path);
  EXPECT_EQ(loaded, layout);
  // A disappears because its only channel is hidden, and B comes first because of the move.
  EXPECT_EQ(TextOf(loaded.Apply(whole)), "B:b1");
  EXPECT_NE(loaded.Compose().find("later-entry\tkept as is\n"), std::string::npos);
  // After Save the folder holds exactly one entry, layout.txt, with nothing else left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

}  // namespace
}  // namespace qelvu
