#ifndef TAVRIXCONFLOGGING_P_H
#define TAVRIXCONFLOGGING_P_H

#include <QLoggingCategory>

// "tavrixconf": the configuration link's events; "tavrixconf.lowlevel" (off by default): byte
// dumps of its traffic. Defined in tavrixconf.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcTavrixConf)
Q_DECLARE_LOGGING_CATEGORY(lcTavrixConfLowLevel)

#endif // TAVRIXCONFLOGGING_P_H
