#ifndef QCANDUMPSTREAMWORKER_P_H
#define QCANDUMPSTREAMWORKER_P_H

#include "plclink/qbusdatagramreader.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qcandumpworker_p.h"

#include <QHostAddress>
#include <QMap>
#include <QPair>
#include <QVector>

#include <limits>
#include <memory>
#include <utility>

class QSocketNotifier;
class QTimer;
class QUdpSocket;

class QCandumpStreamWorkerPrivate : public QCandumpWorkerPrivate
{
public:
    QCandumpStreamWorkerPrivate() = default;
    ~QCandumpStreamWorkerPrivate() override;

    // Files the lines of one datagram into the pending lists and the presence map (counting its
    // frames unless the reader already did); returns the nodes heard for the first time, in
    // order.
    QList<int> parseDatagram(const char *text, int size, qint64 now, bool count);
    // Handles one datagram's text (up to its first zero byte) that arrived at time now.
    void handleDatagram(const char *text, int size, qint64 now, bool counted);
    QHostAddress expectedSource() const;
    // Reads the pending datagram (the caller has seen one) and handles it when it comes from the
    // PLC.
    void readDatagram(QUdpSocket *udp);
    // Reads a bound socket's descriptor on a reader thread from now on; the socket is closed.
    bool takeOver(QUdpSocket *udp);
    // Hands the accepted senders and the trace and presence settings on to the reader.
    void updateReader();
    // Handles what the reader queued, in arrival order.
    void deliver();
    // Last heartbeat of node, as the reader heard it (it hands on only some of them).
    qint64 lastHeard(int node) const;
    std::pair<int, qint64> trafficBefore(qint64 now) const;
    void logForeign(const QString &sender, quint64 count);

    QMap<int, qint64> presence; // node id -> last heartbeat, ms since the epoch
    qint64 presenceTimeout = QCandumpStreamWorker::DefaultPresenceTimeoutMs;
    QHostAddress sourceAddress; // explicit accepted sender, if set
    QList<QHostAddress> extraSources; // accepted as well
    QHostAddress lastPeerAddress; // TCP link's peer, remembered while it was connected
    quint64 foreignDatagrams = 0;
    qint64 lastDatagram = 0;
    // SDO frames (requests and answers) of the datagram being handled, in bus order.
    QVector<QCANPacket> sdoFrames;
    qint64 startedAt = 0; // last start(), ms since the epoch
    // Non-empty lines that are no bus frame.
    quint64 badLines = 0;
    // Frames heard in the last traffic window (besides those the reader counted).
    QBusTrafficRing traffic;
    // No heartbeat is older than this (ms since the epoch): the presence pass can wait until
    // the presence timeout has passed since then.
    qint64 oldestHeartbeat = std::numeric_limits<qint64>::max();
    // Reports the modules whose last heartbeat is older than the presence timeout.
    void presencePass(qint64 now);
    QTimer *presenceTimer = nullptr;
    // Reused for every datagram read.
    QByteArray datagramBuffer;
    bool traced = false;
    std::unique_ptr<QBusDatagramReader> reader;
    // The reader's wake-ups: an eventfd it writes and a notifier on it here. A descriptor, not
    // a posted call, so that the event loop polls it beside every other one (a termination
    // signal, the link's sockets) however fast datagrams come. Re-armed by deliver() while a
    // turn leaves datagrams queued.
    int wakeFd = -1;
    QSocketNotifier *wakeNotifier = nullptr;
    void wake();

    Q_DECLARE_PUBLIC(QCandumpStreamWorker)
};

#endif // QCANDUMPSTREAMWORKER_P_H
