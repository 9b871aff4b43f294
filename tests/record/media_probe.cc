/*
 * Runs ffprobe on a recording and reads its key=value lines into stream kinds by index and a
 * duration. It also reads a file whole, and builds the shared test media once per process.
 * SharedMedia's function-local static makes the media on its first call, and its destructor
 * removes the folder when the program exits.
 */
#include "record/media_probe.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/media_server.h"

namespace qelvu::test {

TProbedMedia ProbeMedia(const std::filesystem::path& file) {
  TProbedMedia media;
  const std::string command =
      "ffprobe -v error -show_entries stream=index,codec_type:format=duration -of default=nw=1 '" +
      file.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  // If the pipe cannot be opened, the result has no streams and a duration of 0.
  if (pipe == nullptr) return media;
  char line[512];
  size_t index = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A transport stream's streams come twice, under its program and on their own.
    if (text.starts_with("index=")) index = static_cast<size_t>(std::atoi(text.c_str() + 6));
    if (text.starts_with("codec_type=")) {
      // Grows the list so that an index arriving ahead of a lower one leaves a blank slot rather
      // than writing out of range.
      if (media.streams.size() <= index) media.streams.resize(index + 1);
      media.streams[index] = text.substr(11);
    }
    if (text.starts_with("duration=")) media.duration = std::atof(text.c_str() + 9);
  }
  pclose(pipe);
  return media;
}

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

namespace {

struct TSharedMedia {
  // The process id in the name keeps test programs running at once out of each other's folders.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qelvu-record-media-" + std::to_string(::getpid()));
  TSharedMedia() {
    MakeTestMedia(folder / "a", 4);
    MakeTestMedia(folder / "b", 3);
  }
  ~TSharedMedia() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace

const std::filesystem::path& SharedMedia() {
  static const TSharedMedia media;
  return media.folder;
}

}  // namespace qelvu::test
