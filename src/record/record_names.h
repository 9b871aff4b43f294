// The names recordings are saved under. Pure; any thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace qelvu {

// "频道 - 节目 - 2026-12-13 20.00.ts" for `channel` and `programme` (UTF-8) starting at
// `local_start` (local time), with `extension` (".ts"). An empty programme is left out. Each
// name is trimmed and cut to a length every file system takes, and each character a file name
// cannot hold on Linux or on the disks it shares with other systems (/ \ : * ? " < > |, control
// characters), or a leading '.', becomes '_'.
std::string RecordingFileName(std::string_view channel, std::string_view programme,
                              const std::tm& local_start, std::string_view extension);

}  // namespace qelvu
