// An environment variable set for an object's life, and then as it was before (or unset).
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace qelvu::test {

class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* before = ::getenv(name)) before_ = before;
    ::setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (before_) {
      ::setenv(name_.c_str(), before_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const std::string name_;
  std::optional<std::string> before_;
};

}  // namespace qelvu::test
