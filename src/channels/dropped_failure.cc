#include "channels/dropped_failure.h"

// Info level: off until a logging rule turns it on, so the program stays silent by default.
Q_LOGGING_CATEGORY(qelvu::lcScrape, "qelvu.scrape", QtWarningMsg)
Q_LOGGING_CATEGORY(qelvu::lcRefresh, "qelvu.refresh", QtWarningMsg)
Q_LOGGING_CATEGORY(qelvu::lcList, "qelvu.list", QtWarningMsg)

namespace qelvu {

void LogDroppedFailure(const QLoggingCategory& category, const char* what,
                       std::exception_ptr failure) noexcept {
  if (!category.isInfoEnabled()) return;
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      qCInfo(category, "%s failed: %s", what, e.what());
    } catch (...) {
      qCInfo(category, "%s failed: unknown failure", what);
    }
  } catch (...) {
    // Writing the log line itself failed (out of memory): there is nowhere left to report it.
  }
}

void LogLeftOut(size_t count) noexcept {
  // A name or address of the directory site's that holds a "|", a line break or a broken
  // character: the channel is back with the next reading of its source.
  try {
    qCInfo(lcScrape, "%zu channels left out of the cache file: their lines would not read back",
           count);
  } catch (...) {
    // Out of memory for the log line: nothing is lost but the note.
  }
}

}  // namespace qelvu
