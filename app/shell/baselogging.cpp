#include "shell/baselogging.h"

// Debug output only when asked for (--verbose or QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcBase, "ortelia.base", QtInfoMsg)
Q_LOGGING_CATEGORY(lcBaseLowLevel, "ortelia.base.lowlevel", QtWarningMsg)
