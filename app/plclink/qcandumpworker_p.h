#ifndef QCANDUMPWORKER_P_H
#define QCANDUMPWORKER_P_H

#include "plclink/qcandumpworker.h"
#include "plclink/qcommandworker_p.h"

#include <QVector>

#include <utility>

struct QCandumpPending
{
    QCANPacket packet;
    qint64 time = 0; // arrival, ms since the epoch
};
Q_DECLARE_TYPEINFO(QCandumpPending, Q_MOVABLE_TYPE);

class QCandumpWorkerPrivate : public QCommandWorkerPrivate
{
public:
    QCandumpWorkerPrivate() = default;
    ~QCandumpWorkerPrivate() override;

    // Pairs pending requests with pending answers (requests in arrival order, each with the
    // first acceptable answer in arrival order), removes the pairs from the lists and returns
    // them in that order. Only combinations not compared by an earlier pass are compared.
    QVector<std::pair<QCANPacket, QCANPacket>> pairPending();
    // Drops unpaired entries older than the age limit at time now, then the oldest beyond the
    // count limit. Returns how many were dropped.
    int prunePending(qint64 now);

    QVector<QCandumpPending> pendingRequests;
    QVector<QCandumpPending> pendingAnswers;
    // Leading entries of each list that have already been compared with each other.
    int comparedRequests = 0;
    int comparedAnswers = 0;
    int maxPending = QCandumpWorker::DefaultMaxPending;
    qint64 maxPendingAge = QCandumpWorker::DefaultMaxPendingAgeMs;
    quint64 droppedPending = 0;

    Q_DECLARE_PUBLIC(QCandumpWorker)
};

#endif // QCANDUMPWORKER_P_H
