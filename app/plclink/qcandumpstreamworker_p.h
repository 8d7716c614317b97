#ifndef QCANDUMPSTREAMWORKER_P_H
#define QCANDUMPSTREAMWORKER_P_H

#include "plclink/qcandumpstreamworker.h"
#include "plclink/qcandumpworker_p.h"

#include <QHostAddress>
#include <QMap>
#include <QPair>
#include <QVector>

#include <limits>
#include <utility>

class QUdpSocket;

class QCandumpStreamWorkerPrivate : public QCandumpWorkerPrivate
{
public:
    QCandumpStreamWorkerPrivate() = default;
    ~QCandumpStreamWorkerPrivate() override;

    // Files the lines of one datagram into the pending lists and the presence map; returns the
    // nodes heard for the first time, in order.
    QList<int> parseDatagram(const char *text, int size, qint64 now);
    QHostAddress expectedSource() const;
    // Reads the pending datagram (the caller has seen one) and handles it when it comes from the
    // PLC.
    void readDatagram(QUdpSocket *udp);

    QMap<int, qint64> presence; // node id -> last heartbeat, ms since the epoch
    qint64 presenceTimeout = QCandumpStreamWorker::DefaultPresenceTimeoutMs;
    QHostAddress sourceAddress; // explicit accepted sender, if set
    QList<QHostAddress> extraSources; // accepted as well
    QHostAddress lastPeerAddress; // TCP link's peer, remembered while it was connected
    quint64 foreignDatagrams = 0;
    qint64 lastDatagram = 0;
    // Non-empty lines that are no bus frame.
    quint64 badLines = 0;
    // Frames heard in the last traffic window, by millisecond of arrival (ms since the epoch):
    // a ring of one bucket per millisecond of the window, so that a frame costs no allocation
    // and no shifting, whatever the rate.
    struct TrafficBucket
    {
        qint64 ms = -1;
        int frames = 0;
        qint64 bits = 0;
    };
    QVector<TrafficBucket> traffic;
    void countFrame(qint64 now, int bits);
    // Frames and bits of the window before now.
    std::pair<int, qint64> trafficBefore(qint64 now) const;
    // No heartbeat is older than this (ms since the epoch): the presence pass can wait until
    // the presence timeout has passed since then.
    qint64 oldestHeartbeat = std::numeric_limits<qint64>::max();
    // Reused for every datagram read.
    QByteArray datagramBuffer;
    bool traced = false;

    Q_DECLARE_PUBLIC(QCandumpStreamWorker)
};

#endif // QCANDUMPSTREAMWORKER_P_H
