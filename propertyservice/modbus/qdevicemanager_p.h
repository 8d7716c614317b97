#ifndef QDEVICEMANAGER_P_H
#define QDEVICEMANAGER_P_H

#include "qdevicemanager.h"
#include "qkvomodbusbase.h"

#include <QPointer>

// Worker of a device manager: lives with the engine in the manager's thread and polls it.
class QDeviceManagerThread : public QObject
{
    Q_OBJECT
public:
    explicit QDeviceManagerThread(QKvoModbusBase *device);

public Q_SLOTS:
    void process();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QPointer<QKvoModbusBase> m_device;
    int m_timerId = 0;
};

class QDeviceManagerPrivate
{
    Q_DECLARE_PUBLIC(QDeviceManager)
public:
    QDeviceManagerPrivate() = default;
    virtual ~QDeviceManagerPrivate() = default;

    QDeviceManager *q_ptr = nullptr;
    QPointer<QKvoModbusBase> device;
    QPointer<QDeviceManagerThread> worker;
};

#endif // QDEVICEMANAGER_P_H
