// The page the channel pane shows when a start finds nothing to play: why the channel directory
// could not be read, and how to add a playlist instead. Built as a data: address, so that it
// needs no server and no file. The pages' functions run on any thread.
#pragma once

#include <string>
#include <vector>

#include "app/main_view.h"

namespace qelvu {

struct TStartPageFailure {
  std::string source;  // how the source is named to the user (UTF-8)
  std::string reason;  // why it could not be read (UTF-8)
};

// The page's address; `failures` may be empty (no source at all, or one that gave nothing).
std::string StartPageUrl(const std::vector<TStartPageFailure>& failures);

// The HTML of the page, every given text escaped.
std::string StartPageHtml(const std::vector<TStartPageFailure>& failures);

// What takes the page's place once channels arrived while it showed: how many there are now and
// how to play one.
std::string ReadyPageUrl(int channels);

// What the channel pane shows while nothing has played: the start page when the tree has no
// channel, and the ready page once channels arrive after it. Owned by `TMain`; window thread.
class TStartPage {
 public:
  TStartPage(TPanePort& pane, TTreePort& tree) : pane_(pane), tree_(tree) {}

  // With nothing played (`playing` false) and no channel in the tree, the channel pane says why
  // and what to do.
  void ShowWhenIdle(const std::vector<TStartPageFailure>& failures, bool playing);
  // Channels arrived while that page shows: it gives way to one saying how to play them.
  void ReplaceWhenChannels(bool playing);

 private:
  TPanePort& pane_;
  TTreePort& tree_;
  bool shown_ = false;
};

}  // namespace qelvu
