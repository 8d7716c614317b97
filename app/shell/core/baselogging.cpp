/*
 * Defines the base layer's two log categories; ortelia.base logs debug messages too.
 */
#include "shell/core/baselogging.h"

Q_LOGGING_CATEGORY(lcBase, "ortelia.base", QtDebugMsg)
Q_LOGGING_CATEGORY(lcBaseLowLevel, "ortelia.base.lowlevel", QtWarningMsg)
