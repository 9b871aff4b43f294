// The program's command line, parsed alone and answered by the real program.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace qelvu {
namespace {

using TAction = TCommandLine::TAction;

// Each case is parsed on its own, and the action, the playlists and a part of the printed text are
// checked.
TEST(CommandLineTest, Parse) {
  const struct {
    std::vector<std::string> arguments;
    TAction action;
    std::vector<std::string> playlists;
    std::string text;  // a part of what is printed
  } cases[] = {
      {{"qelvu"}, TAction::Run, {}, ""},
      {{"qelvu", "tv.m3u", "http://a.test/x.m3u8", "/电视/b.m3u"},
       TAction::Run,
       {"tv.m3u", "http://a.test/x.m3u8", "/电视/b.m3u"},
       ""},
      {{"qelvu", "--", "--odd-name.m3u"}, TAction::Run, {"--odd-name.m3u"}, ""},
      {{"qelvu", "--help"}, TAction::PrintAndExit, {}, "FILE_OR_URL"},
      {{"qelvu", "-h"}, TAction::PrintAndExit, {}, "Usage: qelvu [options] [FILE_OR_URL...]\n"},
      {{"qelvu", "--help-all"}, TAction::PrintAndExit, {}, "FILE_OR_URL"},
      {{"qelvu", "--version"}, TAction::PrintAndExit, {}, "qelvu 3.2.0.0\n"},
      {{"qelvu", "--bogus"}, TAction::FailAndExit, {}, "bogus"},
      {{"qelvu", "-x", "tv.m3u"}, TAction::FailAndExit, {}, "Usage: qelvu [options]"},
  };
  for (const auto& c : cases) {
    // Cases are labelled by their last argument, so the "-x tv.m3u" case reports as tv.m3u.
    SCOPED_TRACE(c.arguments.back());
    const TCommandLine command = ParseCommandLine(c.arguments);
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.playlists, c.playlists);
    // std::string::find of an empty string returns 0, so a case whose text is "" passes whatever
    // is printed.
    EXPECT_NE(command.text.find(c.text), std::string::npos) << command.text;
  }
}

// The toolkit's own options are the application object's; the rest stay, in their order.
TEST(CommandLineTest, WithoutToolkitOptions) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> kept;
  } cases[] = {
      {{"qelvu", "-platform", "offscreen", "tv.m3u"}, {"qelvu", "tv.m3u"}},
      {{"qelvu", "--platform", "xcb", "--style=fusion", "-reverse", "a.m3u", "b.m3u"},
       {"qelvu", "a.m3u", "b.m3u"}},
      {{"qelvu", "-qwindowgeometry", "800x600+0+0", "-qmljsdebugger=port:1234"}, {"qelvu"}},
      {{"qelvu", "--bogus", "-platformtheme"}, {"qelvu", "--bogus"}},
      {{"qelvu", "-reverse=1", "--help"}, {"qelvu", "-reverse=1", "--help"}},
      {{"qelvu", "--", "-style", "x"}, {"qelvu", "--", "-style", "x"}},
      {{"-style"}, {"-style"}},
  };
  for (const auto& c : cases) {
    // The whole argument list labels each case, since several lists end alike.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(WithoutToolkitOptions(c.arguments), c.kept);
  }
}

// The real program without a display: it answers --help and --version, and a wrong option with
// the usage and status 1, before it needs one.
TEST(CommandLineTest, TheProgramAnswersWithoutADisplay) {
  const struct {
    std::string options;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
  } cases[] = {
      {"--version", 0, "qelvu 3.2.0.0", ""},
      {"--help", 0, "Usage: qelvu [options]", ""},
      {"--bogus", 1, "",
       "qelvu: Unknown option 'bogus'.\nUsage: qelvu [options] [FILE_OR_URL...]\n"},
      {"-platform offscreen --bogus", 1, "", "Usage: qelvu [options]"},
  };
  // The program's standard error goes to a file in this folder, because popen captures only
  // standard output.
  test::TTempFolder folder;
  const std::string err_file = (folder.path() / "stderr").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // env drops DISPLAY and WAYLAND_DISPLAY and empties QT_QPA_PLATFORM, so no display is
    // available. The options stay unquoted, so the shell splits "-platform offscreen --bogus" into
    // three words.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= '" +
                                std::string(QELVU_PROGRAM) + "' " + c.options + " 2>'" + err_file +
                                "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    // pclose waits for the program and returns its wait status, which is decoded below.
    const int status = pclose(pipe);
    // The file is read only after pclose, when the program has finished writing it. Each case's 2>
    // redirection truncates it first.
    std::ifstream err_stream(err_file);
    const std::string err((std::istreambuf_iterator<char>(err_stream)),
                          std::istreambuf_iterator<char>());
    // A program killed by a signal fails here even if the number happens to match.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << "\n" << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    // A successful answer must leave standard error empty, not merely contain the expected part.
    if (c.status == 0) {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
}  // namespace qelvu
