// `TDesktopSecrets`: provider passwords in the desktop's secret store (the Secret Service of the
// session bus, through libsecret), under a schema of the program's own keyed by the account's
// location.
//
// Each call waits for the store a few seconds at most: a keyring that wants the user to unlock
// it shows its prompt, and a prompt nobody answers in time counts as no store at all, for the
// rest of the run, so the window is never held on it twice. Any thread, one call at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "channels/channel_sources.h"

namespace qelvu {

class TDesktopSecrets : public TSecretKeeper {
 public:
  explicit TDesktopSecrets(std::chrono::milliseconds wait = std::chrono::seconds(5))
      : wait_(wait) {}

  bool Keep(const std::string& location, const std::string& secret) override;
  std::optional<std::string> Find(const std::string& location) override;
  void Forget(const std::string& location) override;

 private:
  const std::chrono::milliseconds wait_;
  bool gone_ = false;
};

}  // namespace qelvu
