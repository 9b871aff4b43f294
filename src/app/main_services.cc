/*
 * Gives the window's default services: the executable's path comes from the /proc/self/exe link,
 * and the other services defined below do nothing or give the empty result.
 */
#include "app/main_services.h"

#include <unistd.h>

#include <climits>

namespace qelvu {

std::string TMainServices::ExecutablePath() {
  char path[PATH_MAX];
  // readlink writes no closing null, so the string is built from the returned length; a failure
  // (-1) gives an empty path.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string TMainServices::GetFileVersionString(const std::string&) { return {}; }
void TMainServices::CreateShortcut(const std::string&, const std::string&, bool) {}
void TMainServices::OpenExternal(const std::string&) {}
std::string TMainServices::ScrapeChannelDirectory(TMainView&) { return {}; }
void TMainServices::StartRefresh(TMainView&, const TRefreshRequest&) {}
bool TMainServices::RefreshRunning() const { return false; }
void TMainServices::StopRefresh() {}

}  // namespace qelvu
