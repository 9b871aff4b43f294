#include "guide/guide_log.h"

// Info level: off until a logging rule turns it on, as the channel list's categories.
Q_LOGGING_CATEGORY(qelvu::lcGuide, "qelvu.guide", QtWarningMsg)
