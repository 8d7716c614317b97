#ifndef QDEVICEMANAGER_H
#define QDEVICEMANAGER_H

#include "qtkvo_export.h"

#include <QModbusDevice>
#include <QObject>

#include <memory>

class QDeviceManagerPrivate;
class QKvoModbusBase;

/*! Runs one polling engine in a worker thread of its own, paced by a 250 ms timer.
    A concrete manager supplies the engine (createDevice) and prepares it (initDevice).

    Threads: call the members from the thread the manager lives in; the engine
    lives in the worker thread, and its reports reach the manager's signals
    queued. stop() and the destructor wait for the worker (spinning the event
    loop, at most a few seconds for the destructor): the manager's own queued
    signals may be delivered during that wait, so do not call stop() from
    their slots.

    Ownership: the manager owns the worker and its thread; the worker is the
    engine's parent. The destructor frees them. Errors: the engine's errors are
    forwarded as errorOccurred(); the manager adds none. */
class QTKVO_EXPORT QDeviceManager : public QObject
{
    Q_OBJECT
public:
    //! An idle manager: no engine and no worker until start().
    explicit QDeviceManager(QObject *parent = nullptr);
    //! Ends the worker thread, then frees the worker and the engine.
    ~QDeviceManager() override;

    /*! The engine made by createDevice(); null before the first start() or
        when it made none. It lives in the worker thread: do not call it from here. */
    QKvoModbusBase *device() const;
    //! Whether the worker thread is running.
    bool isRunning() const;

public Q_SLOTS:
    /*! Creates the engine and the worker thread on first use, calls
        initDevice() and starts (or restarts) polling; the engine connects in
        the worker. A second start() while running only calls initDevice(). */
    void start();
    /*! Ends the worker thread (the engine disconnects first) and returns once
        it has ended; the engine is kept for the next start(). Spins the event loop. */
    void stop();

Q_SIGNALS:
    //! The engine's error reports.
    void errorOccurred(QModbusDevice::Error error);
    //! The engine's state changes; the worker ends by itself on UnconnectedState.
    void stateChanged(QModbusDevice::State state);

protected:
    //! Creates the engine; the worker owns it afterwards.
    virtual QKvoModbusBase *createDevice() = 0;
    //! Called at every start() once the worker exists.
    virtual void initDevice() = 0;

    //! For subclasses that extend the private data.
    QDeviceManager(QDeviceManagerPrivate &dd, QObject *parent);
    //! The private data, owned by the object.
    std::unique_ptr<QDeviceManagerPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QDeviceManager)
    Q_DISABLE_COPY(QDeviceManager)
};

#endif // QDEVICEMANAGER_H
