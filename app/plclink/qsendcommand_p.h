#ifndef QSENDCOMMAND_P_H
#define QSENDCOMMAND_P_H

#include "plclink/qcandumpworker.h"
#include "plclink/qcommandworker_p.h"
#include "plclink/qsendcommand.h"

#include <QList>
#include <QMultiMap>
#include <QPointer>
#include <QTimer>

class QSendCommandPrivate : public QCommandWorkerPrivate
{
public:
    QSendCommandPrivate() = default;
    ~QSendCommandPrivate() override;

    bool anyWorkerAlive() const;
    // Every request has an answer stored.
    bool everyRequestAnswered() const;
    // Whether a bus worker (or the bus socket) holds datagrams not handled yet.
    bool unhandledDatagrams() const;
    bool linkConnected() const;

    // Keyed by node id. QMultiMap hands out equal keys newest first.
    QMultiMap<int, QCANPacket> requestMap;
    QMultiMap<int, QCANPacket> answerMap;
    QList<QPointer<QCandumpWorker>> workers;
    QSendCommand::State state = QSendCommand::Idle;

    // expect(): its time-out, and the end it reports (once, queued).
    QTimer *expectTimer = nullptr;
    bool expecting = false;
    int timeoutDeferrals = 0;
    void endExpect();

    Q_DECLARE_PUBLIC(QSendCommand)
};

#endif // QSENDCOMMAND_P_H
