#include "shell/ui/shelllogging.h"

// Debug output only when asked for (--verbose or QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcShell, "ortelia.shell", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShellLowLevel, "ortelia.shell.lowlevel", QtWarningMsg)
