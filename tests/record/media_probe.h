// What ffprobe finds in a recording, and the test streams the recording tests share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qelvu::test {

struct TProbedMedia {
  // The streams' kinds in order ("video", "audio"); empty when ffprobe reads nothing.
  std::vector<std::string> streams;
  double duration = 0;
};

TProbedMedia ProbeMedia(const std::filesystem::path& file);

// The whole content of `file`.
std::string FileBytes(const std::filesystem::path& file);

// Test streams made once per test program, in a folder of their own: a/hls (4 one-second
// segments), b/hls (3), a/clip.mp4.
const std::filesystem::path& SharedMedia();

}  // namespace qelvu::test
