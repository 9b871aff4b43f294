// The program's own folders under the XDG base directories: the variable's folder, or the home
// folder's default where it is unset or empty, each with "qelvu" under it. Without either the
// folder is unknown (empty): nothing is then kept rather than kept under the file system's root.
#pragma once

#include <cstdlib>
#include <string>

namespace qelvu {

// $`variable`/qelvu, or $HOME/`fallback`/qelvu; empty when neither is set.
inline std::string QelvuUserDir(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  if (set != nullptr && *set != '\0') return std::string(set) + "/qelvu";
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  return std::string(home) + "/" + fallback + "/qelvu";
}

// The file `name` in `folder`; empty for an unknown folder.
inline std::string QelvuFile(const std::string& folder, const char* name) {
  return folder.empty() ? folder : folder + "/" + name;
}

inline std::string QelvuCacheDir() { return QelvuUserDir("XDG_CACHE_HOME", ".cache"); }
inline std::string QelvuDataDir() { return QelvuUserDir("XDG_DATA_HOME", ".local/share"); }
inline std::string QelvuConfigDir() { return QelvuUserDir("XDG_CONFIG_HOME", ".config"); }

}  // namespace qelvu
