// Which of the list's categories the user left expanded, kept in the settings file between
// runs by name (the list may have changed by the next start). Any thread, one at a time per
// file.
#pragma once

#include <string>
#include <vector>

namespace qelvu {

// The names (GBK, as the tree holds them) stored in `settings_file`; none when it has none.
std::vector<std::string> LoadExpandedCategories(const std::string& settings_file);
// Replaces the stored names, keeping the file's other settings. Throws std::runtime_error
// naming the file when it cannot be written.
void SaveExpandedCategories(const std::string& settings_file,
                            const std::vector<std::string>& names);

}  // namespace qelvu
