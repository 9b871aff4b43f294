// What the tests of the window's logic share: a folder of the test's own for the cache, the
// settings and the watch lists, and a `TMain` over the fake view and recording services.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_controller.h"
#include "channels/channel_list.h"
#include "fake_main_view.h"
#include "support/temp_folder.h"
#include "test_addresses.h"

namespace qelvu::test {

// The test's folder as the cache, settings and data homes from the moment it is made: the logic
// takes the guide store's and the settings' paths when it is constructed, and would otherwise
// take the user's own, or the last test's.
class TTestHome : public TTempFolder {
 public:
  TTestHome() {
    ::setenv("XDG_CACHE_HOME", (*this / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (*this / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (*this / "data").c_str(), 1);
  }
};

class WindowLogicTest : public ::testing::Test {
 protected:
  // The cache file a start reads the list from.
  static void WriteCache(const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(GetCacheFileName()).parent_path());
    std::ofstream(GetCacheFileName(), std::ios::binary) << bytes;
  }
  // What the channel pane was asked to show last ("" for nothing yet).
  std::string Played() const { return view_.navigations.empty() ? "" : view_.navigations.back(); }

  TTestHome home_;
  FakeMainView view_;
  RecordingServices services_;
  TMain main_{view_, services_, kAddresses};
};

}  // namespace qelvu::test
