#ifndef QTKVOLOGGING_P_H
#define QTKVOLOGGING_P_H

#include <QLoggingCategory>

// Messages of the property store and of the change mapping ("qtkvo"). The
// Modbus framework logs to its own category, "qt.modbus" (qkvomodbus_p.h).
Q_DECLARE_LOGGING_CATEGORY(lcKvo)

#endif // QTKVOLOGGING_P_H
