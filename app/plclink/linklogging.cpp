#include "plclink/linklogging.h"

// Debug output only when asked for (--verbose or QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcLink, "ortelia.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLinkLowLevel, "ortelia.link.lowlevel", QtWarningMsg)
