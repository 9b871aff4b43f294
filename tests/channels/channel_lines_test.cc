// Which rows of a category are one channel with several lines.
#include "channels/channel_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/gbk.h"

namespace qelvu {
namespace {

TEST(ChannelLinesTest, RowsOfOneChannel) {
  const std::string playlist = EncodeChannelOptions({"/tv.m3u", {}});
  const std::string other_source = EncodeChannelOptions({"http://x/b.m3u", {"UA", ""}});
  // One category's rows in list order, and the row of each one's first line.
  const struct {
    const char* name;
    const std::string* options;  // null: a directory channel
    int first;
  } rows[] = {
      {"CCTV-1综合", &playlist, 0},
      {"CCTV-1综合 (1080p)", &playlist, 0},
      {"cctv1 综合 [Not 24/7]", &other_source, 0},
      {"ＣＣＴＶ－１综合 高清", &playlist, 0},
      {"CCTV-4K", &playlist, 4},
      {"CCTV-4", &playlist, 5},
      {"CCTV-4 HD", &playlist, 5},
      {"湖南卫视", nullptr, 7},
      {"湖南卫视", nullptr, 8},
      {"湖南卫视", &playlist, 9},
      {"CCTV-1综合", &playlist, 0},
  };
  TLineGrouper grouper;
  for (size_t row = 0; row < std::size(rows); ++row) {
    const auto& r = rows[row];
    EXPECT_EQ(grouper.Add(Utf8ToGbk(r.name), r.options ? *r.options : "", static_cast<int>(row)),
              r.first)
        << r.name;
  }
}

}  // namespace
}  // namespace qelvu
