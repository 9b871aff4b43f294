#include "guide/guide_match.h"

#include <gtest/gtest.h>

namespace qelvu {
namespace {

TEST(GuideMatchTest, Rules) {
  const std::vector<TGuideChannel> guide = {
      {"CCTV1", {"CCTV-1 综合"}, ""},
      {"CCTV4", {"CCTV4"}, ""},
      {"CCTV4K", {"CCTV4K"}, ""},
      {"CCTV5+", {"CCTV5+"}, ""},
      {"cctv13", {"CCTV-13 新闻"}, ""},
      {"hunan", {"湖南卫视", "Hunan TV"}, ""},
      {"C", {"C"}, ""},
      {"V", {"Channel[V]"}, ""},
      {"Arirang.kr", {"Arirang"}, ""},
  };
  const TGuideMatcher matcher(guide);
  const struct {
    TMatchKey channel;
    const char* id;
  } cases[] = {
      // 1. tvg-id, exactly, then ignoring ASCII case.
      {{"CCTV1", "", "whatever"}, "CCTV1"},
      {{"CCTV13", "", "x"}, "cctv13"},
      {{"cctv5+", "", ""}, "CCTV5+"},
      // An unknown tvg-id falls through to the names.
      {{"CCTV1.cn", "", "CCTV-1综合 (1080p)"}, "CCTV1"},
      // 2. tvg-name, then the name, normalised against display names and ids.
      {{"", "湖南卫视 高清", "HNWS"}, "hunan"},
      {{"", "", "湖南卫视HD"}, "hunan"},
      {{"", "", "ＨＵＮＡＮ ＴＶ"}, "hunan"},
      {{"", "", "Arirang (720p) [Not 24/7]"}, "Arirang.kr"},
      {{"", "", "Channel [V]"}, "V"},
      {{"", "", "cctv-4k"}, "CCTV4K"},
      // 3. the leading code.
      {{"", "", "CCTV-1 综合"}, "CCTV1"},
      {{"", "", "CCTV-1综合 (1080p)"}, "CCTV1"},
      {{"", "", "CCTV-5+ 体育赛事"}, "CCTV5+"},
      {{"", "", "CCTV-4K 超高清"}, "CCTV4K"},
      {{"", "", "CCTV-4 中文国际"}, "CCTV4"},
      // Names that must not match.
      {{"", "", "CCTV-4K"}, "CCTV4K"},
      {{"", "", "CCTV-44"}, ""},
      {{"", "", "CCTV"}, ""},
      {{"", "", "湖南都市"}, ""},
      {{"", "", "CGTN 纪录"}, ""},
      {{"", "", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel.name + " / " + c.channel.tvg_id + " / " + c.channel.tvg_name);
    EXPECT_EQ(matcher.Match(c.channel), c.id);
    // Whatever a rule finds is a channel worth keeping while a guide is read.
    if (*c.id != '\0') {
      const TMatchCandidates candidates({c.channel});
      for (const TGuideChannel& channel : guide) {
        if (channel.id == c.id) {
          EXPECT_TRUE(candidates.Wanted(channel));
        }
      }
    }
  }
}

}  // namespace
}  // namespace qelvu
