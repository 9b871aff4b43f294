// Reading the program's own small text files: one record a line, its fields between tabs.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace qelvu {

// Takes the first line off `text` and gives it without its line end ("\n" or "\r\n").
inline std::string_view TakeLine(std::string_view& text) {
  const size_t end = std::min(text.find('\n'), text.size());
  std::string_view line = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The fields of `line` between its tabs; one empty field for an empty line.
inline std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

}  // namespace qelvu
