// The log category of the programme guide: downloads, imports and the reasons a guide could not
// be used, which the window otherwise keeps to itself. Off by default:
//
//   QT_LOGGING_RULES="qelvu.guide.info=true" qelvu
#pragma once

#include <QLoggingCategory>

namespace qelvu {

Q_DECLARE_LOGGING_CATEGORY(lcGuide)

}  // namespace qelvu
