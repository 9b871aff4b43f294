// Guide data the app tests write into a store or a served XMLTV file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "guide/guide_reader.h"
#include "guide/guide_time.h"

namespace qelvu::test {

// `time` (Unix seconds) as XMLTV writes it: "20261213190000 +0000".
inline std::string Stamp(int64_t time) {
  std::string utc = FormatUtc(time);
  std::erase_if(utc, [](char c) { return c == '-' || c == ':' || c == 'T' || c == 'Z'; });
  return utc + " +0000";
}

// A programme of `channel` from `start` to `stop`.
inline TProgramme GuideProgramme(int64_t start, int64_t stop, const std::string& title,
                                 const std::string& channel = "CCTV1") {
  TProgramme programme;
  programme.channel = channel;
  programme.start = start;
  programme.stop = stop;
  programme.title = title;
  return programme;
}

}  // namespace qelvu::test
