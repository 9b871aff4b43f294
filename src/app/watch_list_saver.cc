#include "app/watch_list_saver.h"

#include <QCoreApplication>
#include <exception>

#include "app/ui_text.h"
#include "channels/dropped_failure.h"

namespace qelvu {

void TWatchListSaver::Save(TWatchList& list, const std::string& path, const char* notice,
                           bool& failing) {
  try {
    list.Save(path);
    failing = false;
  } catch (const std::exception& failure) {
    LogDroppedFailure(lcList(), "Saving a watch list", std::current_exception());
    if (failing) return;
    failing = true;
    // The pane is a convenience too: a view that cannot show it leaves the list as it is.
    DropFailure(lcList(), "Telling of a failed save", [&] {
      status_.Outcome(Utf8(QCoreApplication::translate("TWatchListSaver", notice)) +
                      failure.what());
    });
  }
}

}  // namespace qelvu
