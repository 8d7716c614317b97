#include "deviceui/ui/uilogging.h"

// Debug output only when asked for (--verbose or QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcUi, "ortelia.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUiLowLevel, "ortelia.ui.lowlevel", QtWarningMsg)
