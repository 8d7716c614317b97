#ifndef UILOGGING_H
#define UILOGGING_H

#include <QLoggingCategory>

// Log categories of the ui layer: "ortelia.ui" for events, "ortelia.ui.lowlevel" (off by default)
// for byte dumps.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcUiLowLevel)

#endif // UILOGGING_H
