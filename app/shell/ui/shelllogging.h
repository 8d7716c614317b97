#ifndef SHELLLOGGING_H
#define SHELLLOGGING_H

#include <QLoggingCategory>

// Log categories of the shell layer: "ortelia.shell" for events, "ortelia.shell.lowlevel" (off by
// default) for byte dumps.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
Q_DECLARE_LOGGING_CATEGORY(lcShellLowLevel)

#endif // SHELLLOGGING_H
