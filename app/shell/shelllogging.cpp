/*
 * Defines the shell's log categories: general from debug up, low-level from warnings up.
 */
#include "shell/shelllogging.h"

Q_LOGGING_CATEGORY(lcShell, "ortelia.shell", QtDebugMsg)
Q_LOGGING_CATEGORY(lcShellLowLevel, "ortelia.shell.lowlevel", QtWarningMsg)
