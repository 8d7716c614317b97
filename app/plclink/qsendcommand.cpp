#include "plclink/qsendcommand.h"
#include "plclink/linklogging.h"
#include "plclink/qbusdatagramreader.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qsendcommand_p.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

QSendCommandPrivate::~QSendCommandPrivate() = default;

bool QSendCommandPrivate::unhandledDatagrams() const
{
    for (const auto &w : workers) {
        if (auto *stream = qobject_cast<QCandumpStreamWorker *>(w.data());
            stream && stream->hasPendingDatagrams())
            return true;
    }
    return boundUdpSocketHasDatagrams(readDevice.data());
}

bool QSendCommandPrivate::everyRequestAnswered() const
{
    // A node's key repeats once per request and once per answer (a repeated answer too): each
    // node needs as many answers as requests, and more do not make the wait go on.
    const auto nodes = requestMap.uniqueKeys();
    for (int node : nodes)
        if (answerMap.count(node) < requestMap.count(node))
            return false;
    return !nodes.isEmpty();
}

bool QSendCommandPrivate::anyWorkerAlive() const
{
    for (const auto &w : workers)
        if (w)
            return true;
    return false;
}

bool QSendCommandPrivate::linkConnected() const
{
    QIODevice *dev = writeDevice;
    if (!dev)
        return false;
    if (auto *socket = qobject_cast<QAbstractSocket *>(dev))
        return socket->state() == QAbstractSocket::ConnectedState;
    return dev->isOpen() && dev->isWritable();
}

QSendCommand::QSendCommand(QIODevice *writeDevice, QIODevice *readDevice, QObject *parent)
    : QCommandWorker(*new QSendCommandPrivate, writeDevice, readDevice, parent)
{
    Q_D(QSendCommand);
    qRegisterMetaType<QCANPacket>("QCANPacket");
    if (!parent)
        return;
    const auto found = parent->findChildren<QCandumpWorker *>();
    for (QCandumpWorker *worker : found) {
        connect(worker, &QCandumpWorker::questionAnswered, this, &QSendCommand::questionAnswer,
            Qt::DirectConnection);
        connect(worker, &QCommandWorker::started, this, &QSendCommand::candumpStarted,
            Qt::QueuedConnection);
        d->workers.append(worker);
    }
}

QSendCommand::~QSendCommand() = default;

QByteArray QSendCommand::requestLine(int node, int bus, const QByteArray &frame)
{
    return QByteArrayLiteral("cansend can") + QByteArray::number(bus) + ' '
        + QByteArray::number(0x600 + (node & 0x7F), 16) + '#' + frame.toHex();
}

bool QSendCommand::send(int node, int bus, const QByteArray &frame)
{
    Q_D(QSendCommand);
    if (node < 1 || node > 127 || frame.size() != 8 || bus < 0) {
        qCWarning(lcLink) << objectName() << "refusing request for node" << node << "bus" << bus
                          << "frame" << frame.toHex();
        return false;
    }
    if (!writeLine(requestLine(node, bus, frame)))
        return false;
    d->requestMap.insert(node, QCANPacket(0x600 + node, frame));
    return true;
}

bool QSendCommand::wait(int timeout)
{
    Q_D(QSendCommand);
    if (!d->answerMap.isEmpty())
        return true;
    if (!d->anyWorkerAlive() || !d->linkConnected())
        return false;
    if (d->state == Waiting) // a nested wait on this object would end the outer one
        return false;

    d->state = Waiting;
    QElapsedTimer clock;
    clock.start();
    // Wakes the event loop at the time-out, should no other event arrive by then (a periodic
    // tick would wake the thread every few ms of every wait).
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(qMax(0, timeout));
    QPointer<QSendCommand> self(this);
    while (clock.elapsed() < timeout && d->state == Waiting) {
        if (d->everyRequestAnswered())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!self)
            return false;
    }
    if (d->state == Waiting)
        d->state = Idle;
    return !d->answerMap.isEmpty();
}

void QSendCommandPrivate::endExpect()
{
    Q_Q(QSendCommand);
    if (!expecting)
        return;
    expecting = false;
    if (expectTimer)
        expectTimer->stop();
    // Reported from the event loop, never from inside the bus worker's delivery.
    QMetaObject::invokeMethod(
        q, [q] { emit q->finished(!q->d_func()->answerMap.isEmpty()); }, Qt::QueuedConnection);
}

void QSendCommand::expect(int timeout)
{
    Q_D(QSendCommand);
    if (d->expecting)
        return;
    d->expecting = true;
    if (!d->answerMap.isEmpty() || !d->anyWorkerAlive() || !d->linkConnected()) {
        d->endExpect();
        return;
    }
    if (!d->expectTimer) {
        d->expectTimer = new QTimer(this);
        d->expectTimer->setSingleShot(true);
        connect(d->expectTimer, &QTimer::timeout, this, [this] {
            Q_D(QSendCommand);
            // An answer may sit in the bus socket, or read and on its way to this thread, while
            // the thread was busy elsewhere: let the worker handle it first (a few rounds at
            // most) rather than call it a time-out.
            if (d->unhandledDatagrams() && d->timeoutDeferrals < 10) {
                ++d->timeoutDeferrals;
                d->expectTimer->start(1);
                return;
            }
            d->endExpect();
        });
    }
    d->timeoutDeferrals = 0;
    d->expectTimer->start(qMax(0, timeout));
}

QCANPacket QSendCommand::answer(int node, int index, int subindex) const
{
    Q_D(const QSendCommand);
    const QList<QCANPacket> stored = d->answerMap.values(node);
    // values() lists equal keys newest first; the first stored one is wanted.
    for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
        const QCANPacket &a = *it;
        if (index == 0 && subindex == 0 && a.command >= 0 && a.command < 0x20)
            return a;
        if ((index < 0 || a.index == index) && (subindex < 0 || a.subindex == subindex))
            return a;
    }
    return QCANPacket();
}

void QSendCommand::clear()
{
    Q_D(QSendCommand);
    d->requestMap.clear();
    d->answerMap.clear();
}

QSendCommand::State QSendCommand::state() const
{
    Q_D(const QSendCommand);
    return d->state;
}

QList<QCANPacket> QSendCommand::requests() const
{
    Q_D(const QSendCommand);
    return d->requestMap.values();
}

QList<QCANPacket> QSendCommand::answers() const
{
    Q_D(const QSendCommand);
    return d->answerMap.values();
}

void QSendCommand::questionAnswer(QCANPacket q, QCANPacket a)
{
    Q_D(QSendCommand);
    const int node = q.id & 0x7F;
    const QList<QCANPacket> own = d->requestMap.values(node);
    for (const QCANPacket &request : own)
        if (QCANPacket::pairs(request, a))
            d->answerMap.insert(node, a);
    if (d->expecting && !own.isEmpty() && d->everyRequestAnswered())
        d->endExpect();
}

void QSendCommand::candumpStarted()
{
    Q_D(QSendCommand);
    qCDebug(lcLink) << "void QSendCommand::candumpStarted()"
                    << "candump started";
    if (d->state == Waiting)
        d->state = Restarted;
    d->endExpect();
}
