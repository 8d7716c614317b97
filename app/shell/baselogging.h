#ifndef BASELOGGING_H
#define BASELOGGING_H

#include <QLoggingCategory>

// Log categories of the base layer: "ortelia.base" for events, "ortelia.base.lowlevel" (off by
// default) for byte dumps.
Q_DECLARE_LOGGING_CATEGORY(lcBase)
Q_DECLARE_LOGGING_CATEGORY(lcBaseLowLevel)

#endif // BASELOGGING_H
