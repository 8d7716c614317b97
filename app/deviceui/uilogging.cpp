/*
 * Defines both ui log categories; "ortelia.ui" passes debug messages.
 */
#include "deviceui/uilogging.h"

Q_LOGGING_CATEGORY(lcUi, "ortelia.ui", QtDebugMsg)
Q_LOGGING_CATEGORY(lcUiLowLevel, "ortelia.ui.lowlevel", QtWarningMsg)
