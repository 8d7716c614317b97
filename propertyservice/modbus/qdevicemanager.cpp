/*
 * Runs a polling engine in a worker thread of its own. start() makes the engine through
 * createDevice(), parents it to a QDeviceManagerThread, moves that worker to a new QThread and
 * starts it. process() then runs in that thread: it connects the engine, polls it on a 250 ms
 * timer and blocks in an event loop until the thread is told to quit. stop(), the destructor and
 * an UnconnectedState report from the engine all quit the thread. The QPointers in the private
 * data turn null when the engine or worker is deleted, and every method checks them.
 */
#include "qdevicemanager_p.h"

#include "qkvomodbus_p.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimerEvent>

namespace {
// Used both as the timer period and as the staleness limit in timerEvent().
constexpr int PollInterval = 250;
// The closing spin in process(), the destructor's wait slice and stop()'s re-quit period.
constexpr int StopStep = 100;
// Upper bound on the destructor's wait, about 50 rounds of StopStep.
constexpr int DestroyWait = 5000;
} // namespace

QDeviceManagerThread::QDeviceManagerThread(QKvoModbusBase *device)
    : m_device(device)
{ }

void QDeviceManagerThread::process()
{
    // Null when createDevice() returned none or the engine was deleted.
    if (!m_device) {
        qCWarning(lcKvoModbus) << "Device manager: initialize device error!";
        return;
    }
    qCDebug(lcKvoModbus) << "Start process...";
    // Set before the synthetic event below, so timerEvent() accepts its id.
    m_timerId = startTimer(PollInterval, Qt::CoarseTimer);
    m_device->connectDevice();
    // The first poll does not wait for the timer.
    QTimerEvent first(m_timerId);
    timerEvent(&first);

    // Left when the thread is told to quit (QThread::quit ends every loop of the thread).
    QEventLoop loop;
    loop.exec();

    // Resetting the id makes any late event for the killed timer fall through to
    // QObject::timerEvent(); a restart makes a new timer.
    killTimer(m_timerId);
    m_timerId = 0;
    if (m_device)
        m_device->disconnectDevice();
    // Let the device close its connection before the thread ends.
    QElapsedTimer closing;
    closing.start();
    // A fixed 100 ms of event handling, not a wait for UnconnectedState.
    while (closing.elapsed() < StopStep) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    qCDebug(lcKvoModbus) << "Stop process...";
}

void QDeviceManagerThread::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    if (!m_device) {
        killTimer(m_timerId);
        m_timerId = 0;
        thread()->quit();
        return;
    }
    // Example: lastUpdateTime() 0 (no cycle yet) gives a huge gap and starts one. A cycle started
    // 200 ms ago is left alone; 300 ms ago starts a new one.
    if (QDateTime::currentMSecsSinceEpoch() - m_device->lastUpdateTime() > PollInterval)
        m_device->startUpdate();
}

QDeviceManager::QDeviceManager(QObject *parent)
    : QDeviceManager(*new QDeviceManagerPrivate, parent)
{ }

QDeviceManager::QDeviceManager(QDeviceManagerPrivate &dd, QObject *parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    Q_D(QDeviceManager);
    // Set before anything can reach the private data through Q_Q.
    d->q_ptr = this;
}

QDeviceManager::~QDeviceManager()
{
    Q_D(QDeviceManager);
    if (d->worker) {
        QDeviceManagerThread *worker = d->worker;
        QThread *thread = worker->thread();
        QElapsedTimer waited;
        waited.start();
        // Each round asks the thread's loops to end, then waits up to 100 ms.
        while (thread->isRunning() && waited.elapsed() < DestroyWait) {
            thread->exit(0);
            thread->wait(StopStep);
        }
        if (thread->isRunning()) {
            // Deletion is left to the worker's still running thread; the destroyed connection then
            // deletes the QThread later.
            worker->deleteLater();
        } else {
            // The thread has ended, so its objects can go right here.
            QObject::disconnect(worker, &QObject::destroyed, thread, nullptr);
            // The engine, a child of the worker, goes with it.
            delete worker;
            delete thread;
        }
    }
    // Null here when it was deleted with the worker.
    if (d->device)
        d->device->deleteLater();
}

QKvoModbusBase *QDeviceManager::device() const
{
    Q_D(const QDeviceManager);
    return d->device;
}

bool QDeviceManager::isRunning() const
{
    Q_D(const QDeviceManager);
    return d->worker && d->worker->thread() && d->worker->thread()->isRunning();
}

void QDeviceManager::start()
{
    Q_D(QDeviceManager);
    // A null result is retried at the next start().
    if (!d->device)
        d->device = createDevice();

    if (d->worker) {
        initDevice();
        // A worker whose thread ended (stop(), or the device went away) polls again.
        QThread *thread = d->worker->thread();
        // A thread cannot restart itself from inside its own run.
        if (thread && thread != QThread::currentThread() && !thread->isRunning())
            thread->start(QThread::InheritPriority);
        return;
    }

    QKvoModbusBase *engine = d->device;
    QDeviceManagerThread *worker = new QDeviceManagerThread(engine);
    d->worker = worker;
    // moveToThread() moves children too, so the engine ends up in the worker thread with its
    // parent.
    if (engine)
        engine->setParent(worker);
    QThread *thread = new QThread;
    thread->setObjectName(QStringLiteral("QDeviceManagerThread"));
    worker->moveToThread(thread);

    // Queued, so that process() runs inside the thread's own event loop and a quit ends both.
    connect(
        thread, &QThread::started, worker, &QDeviceManagerThread::process, Qt::QueuedConnection);
    // The thread object lives only as long as its worker.
    connect(worker, &QObject::destroyed, thread, &QObject::deleteLater);
    if (engine) {
        connect(engine, &QKvoModbus::errorOccurred, this, &QDeviceManager::errorOccurred);
        connect(engine, &QKvoModbus::stateChanged, this, &QDeviceManager::stateChanged);
        // Runs in the worker thread, since the engine is the context. It ends the thread on any
        // unconnect, a failed connect included; isRunning() then turns false, and the next start()
        // restarts it.
        connect(engine, &QKvoModbus::stateChanged, engine, [engine](QModbusDevice::State state) {
            if (state == QModbusDevice::UnconnectedState)
                QMetaObject::invokeMethod(engine->thread(), "quit", Qt::DirectConnection);
        });
    }

    // Before the thread starts, so the engine is prepared before process() connects it.
    initDevice();
    thread->start(QThread::InheritPriority);
}

void QDeviceManager::stop()
{
    Q_D(QDeviceManager);
    if (!d->worker)
        return;
    // QPointer because the thread may be deleted during processEvents() below.
    QPointer<QThread> thread = d->worker->thread();
    // Waiting from the worker thread would wait on itself.
    if (!thread || thread == QThread::currentThread())
        return;
    QMetaObject::invokeMethod(thread, "quit", Qt::DirectConnection);
    QElapsedTimer step;
    step.start();
    while (thread && thread->isRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (thread)
            thread->wait(10);
        // Repeats the quit every 100 ms; unlike the destructor, this loop has no time limit.
        if (step.elapsed() >= StopStep && thread) {
            QMetaObject::invokeMethod(thread, "quit", Qt::DirectConnection);
            step.restart();
        }
    }
}
