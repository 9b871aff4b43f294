// The page the channel pane shows when a start finds nothing to play: why the channel directory
// could not be read, and how to add a playlist instead. Built as a data: address, so that it
// needs no server and no file. Any thread.
#pragma once

#include <string>
#include <vector>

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

}  // namespace qelvu
