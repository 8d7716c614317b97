/*
 * Adapts the PLC's bridge to QBusLink: requests go out as text lines on the write device, and
 * arrivals, silences, frame counts and traces are relayed from the stream worker's signals. Both
 * pointers are QPointers, so once either object is gone the queries below answer false or zero
 * instead of touching it.
 */
#include "plclink/qbridgebuslink.h"

#include "plclink/qbustracetap.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qsendcommand.h"

#include <QAbstractSocket>

QBridgeBusLink::QBridgeBusLink(
    QIODevice *writeDevice, QCandumpStreamWorker *worker, int bus, QObject *parent)
    : QBusLink(parent)
    , m_writeDevice(writeDevice)
    , m_worker(worker)
    , m_bus(bus)
{
    // Without a worker the link can only send; no bus signal is relayed.
    if (!worker)
        return;
    connect(worker, &QCandumpWorker::addDeviced, this, &QBusLink::modulesArrived);
    connect(worker, &QCandumpWorker::removeDeviced, this, &QBusLink::modulesSilent);
    connect(worker, &QCandumpStreamWorker::framesSeen, this, &QBusLink::framesSeen);
    // Each trace is stamped with the current time and this link's bus number; a datagram yielding
    // no trace lines emits nothing.
    connect(worker, &QCandumpStreamWorker::datagramTraced, this, [this](const QByteArray &text) {
        const QVector<QBusTraceLine> lines
            = QBusTraceTap::fromDatagram(text, m_bus, QBusTraceTap::nowUs());
        if (!lines.isEmpty())
            emit traced(lines);
    });
}

QBridgeBusLink::~QBridgeBusLink() = default;

bool QBridgeBusLink::isOpen() const
{
    QIODevice *dev = m_writeDevice;
    if (!dev)
        return false;
    // Open and writable is not enough for a socket: only the connected state counts, so a socket
    // that is still connecting or is closing reports closed.
    if (auto *socket = qobject_cast<QAbstractSocket *>(dev))
        return socket->state() == QAbstractSocket::ConnectedState;
    return dev->isOpen() && dev->isWritable();
}

bool QBridgeBusLink::sendRequest(int node, const QByteArray &frame)
{
    // Only node ids 1 to 127 and exactly 8 data bytes are accepted; anything else is refused
    // before writing.
    if (node < 1 || node > 127 || frame.size() != 8 || !isOpen())
        return false;
    const QByteArray line = QSendCommand::requestLine(node, m_bus, frame);
    // A short write, or -1 on failure, makes the request fail; it is not retried.
    return m_writeDevice->write(line) == line.size();
}

bool QBridgeBusLink::hasPendingInput() const
{
    return m_worker && m_worker->hasPendingDatagrams();
}

void QBridgeBusLink::setTraced(bool traced)
{
    if (m_worker)
        m_worker->setTraced(traced);
}

int QBridgeBusLink::framesPerSecond() const
{
    return m_worker ? m_worker->framesPerSecond() : 0;
}

double QBridgeBusLink::busLoad(int bitRate) const
{
    return m_worker ? m_worker->busLoad(bitRate) : 0.0;
}

quint64 QBridgeBusLink::droppedCount() const
{
    return m_worker ? m_worker->droppedLineCount() : 0;
}

qint64 QBridgeBusLink::presenceTimeout() const
{
    return m_worker ? m_worker->presenceTimeout() : 0;
}

QCandumpStreamWorker *QBridgeBusLink::worker() const
{
    return m_worker;
}
