#ifndef LINKLOGGING_H
#define LINKLOGGING_H

#include <QLoggingCategory>

// Log categories of the link layer: "ortelia.link" for events, "ortelia.link.lowlevel" (off by
// default) for byte dumps.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcLinkLowLevel)

#endif // LINKLOGGING_H
