/*
 * Checks that NormalizeChannelName folds case, full-width forms, separators and trailing quality
 * markers such as HD or 高清 into one key. It also checks that LeadingCode takes a name's leading
 * Latin code, which is empty when the name starts in Chinese.
 */
#include "channels/channel_names.h"

#include <gtest/gtest.h>

namespace qelvu {
namespace {

TEST(ChannelNamesTest, NormalizeAndLeadingCode) {
  const struct {
    const char* name;
    const char* normalized;
    const char* code;
  } cases[] = {
      {"CCTV-1 综合", "cctv1综合", "cctv1"},
      {"CCTV-1综合 (1080p)", "cctv1综合", "cctv1"},
      {"CCTV1", "cctv1", "cctv1"},
      {"ＣＣＴＶ－１", "cctv1", "cctv1"},  // full width
      {"CCTV-5+ 体育赛事", "cctv5+体育赛事", "cctv5+"},
      {"CCTV-4K 超高清", "cctv4k", "cctv4k"},
      {"CCTV-4 中文国际", "cctv4中文国际", "cctv4"},
      {"湖南卫视 高清", "湖南卫视", ""},
      {"湖南卫视超高清", "湖南卫视", ""},
      {"凤凰卫视HD", "凤凰卫视", ""},
      {"翡翠台 标清", "翡翠台", ""},
      {"CCTV-1 HD", "cctv1", "cctv1"},
      {"CCTV1FHD", "cctv1", "cctv1"},
      {"Arirang UHD (2160p) [Not 24/7]", "arirang", "arirang"},
      {"Channel News Asia (720p) [Geo-blocked]", "channelnewsasia", "channelnewsasia"},
      {"Tom · Jerry_Show.TV", "tomjerryshowtv", "tom"},
      // A marker ends a name, never a word, and never takes the whole name.
      {"NHD", "nhd", "nhd"},
      {"HD", "hd", "hd"},
      {"高清", "高清", ""},
      {"CCTV (Beta)", "cctv(beta)", "cctv"},
      {"", "", ""},
      {"Bad\xFF", "bad\xEF\xBF\xBD", "bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An invalid byte such as 0xFF comes out as U+FFFD, the bytes EF BF BD, after the letters are
    // lower-cased.
    EXPECT_EQ(NormalizeChannelName(c.name), c.normalized);
    EXPECT_EQ(LeadingCode(c.name), c.code);
  }
}

}  // namespace
}  // namespace qelvu
