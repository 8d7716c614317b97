/*
 * Private data behind QKvoModbus: the back pointer, the device held by a guarded pointer that
 * clears itself when the device is destroyed, the server address and the device type text.
 */
#ifndef QKVOMODBUS_P_H
#define QKVOMODBUS_P_H

#include "qkvomodbus.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcKvoModbus)

class QKvoModbusPrivate
{
    Q_DECLARE_PUBLIC(QKvoModbus)
public:
    QKvoModbusPrivate() = default;
    virtual ~QKvoModbusPrivate() = default;

    void createDevice(const QString &type);
    void adoptDevice(QModbusDevice *device);
    void connectDevice();

    QKvoModbus *q_ptr = nullptr;
    QPointer<QModbusDevice> device;
    int serverAddress = 0;
    QString type;
};

#endif // QKVOMODBUS_P_H
