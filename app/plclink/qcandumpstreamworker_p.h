#ifndef QCANDUMPSTREAMWORKER_P_H
#define QCANDUMPSTREAMWORKER_P_H

#include "qcandumpstreamworker.h"
#include "qcandumpworker_p.h"

#include <QHostAddress>
#include <QMap>

class QCandumpStreamWorkerPrivate : public QCandumpWorkerPrivate
{
public:
    QCandumpStreamWorkerPrivate() = default;
    ~QCandumpStreamWorkerPrivate() override;

    // Files the lines of one datagram into the pending lists and the presence map; returns the
    // nodes heard for the first time, in order.
    QList<int> parseDatagram(const char *text, int size, qint64 now);
    QHostAddress expectedSource() const;
    // Queues ready() when a datagram is still pending after one was handled.
    void fetchRemainingDatagram();

    QMap<int, qint64> presence; // node id -> last heartbeat, ms since the epoch
    qint64 presenceTimeout = QCandumpStreamWorker::DefaultPresenceTimeoutMs;
    QHostAddress sourceAddress;   // explicit accepted sender, if set
    QHostAddress lastPeerAddress; // TCP link's peer, remembered while it was connected
    quint64 foreignDatagrams = 0;
    bool readQueued = false; // a ready() call is queued by fetchRemainingDatagram()

    Q_DECLARE_PUBLIC(QCandumpStreamWorker)
};

#endif // QCANDUMPSTREAMWORKER_P_H
