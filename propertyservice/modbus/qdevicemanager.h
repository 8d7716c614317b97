#ifndef QDEVICEMANAGER_H
#define QDEVICEMANAGER_H

#include "qtkvo_export.h"

#include <QModbusDevice>
#include <QObject>

#include <memory>

class QDeviceManagerPrivate;
class QKvoModbusBase;

// Runs one polling engine in a worker thread of its own, paced by a 250 ms timer.
// A concrete manager supplies the engine (createDevice) and prepares it (initDevice).
class QTKVO_EXPORT QDeviceManager : public QObject
{
    Q_OBJECT
public:
    explicit QDeviceManager(QObject *parent = nullptr);
    ~QDeviceManager() override;

    QKvoModbusBase *device() const;
    // Whether the worker thread is running.
    bool isRunning() const;

public Q_SLOTS:
    void start();
    void stop();

Q_SIGNALS:
    void errorOccurred(QModbusDevice::Error error);
    void stateChanged(QModbusDevice::State state);

protected:
    // Creates the engine; the worker owns it afterwards.
    virtual QKvoModbusBase *createDevice() = 0;
    // Called at every start() once the worker exists.
    virtual void initDevice() = 0;

    QDeviceManager(QDeviceManagerPrivate &dd, QObject *parent);
    std::unique_ptr<QDeviceManagerPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QDeviceManager)
    Q_DISABLE_COPY(QDeviceManager)
};

#endif // QDEVICEMANAGER_H
