#include "plclink/linklogging.h"

Q_LOGGING_CATEGORY(lcLink, "ortelia.link", QtDebugMsg)
Q_LOGGING_CATEGORY(lcLinkLowLevel, "ortelia.link.lowlevel", QtWarningMsg)
