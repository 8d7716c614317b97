#ifndef QCANDUMPWORKER_H
#define QCANDUMPWORKER_H

#include "plclink/qcanpacket.h"
#include "plclink/qcommandworker.h"

#include <QList>

class QCandumpWorkerPrivate;

// A worker that watches the bus: reports modules arriving and leaving, and request/answer pairs.
// Requests and answers seen on the bus wait in pending lists until they find a partner; entries
// that never do are dropped once older than the age limit or beyond the count limit.
class QCandumpWorker : public QCommandWorker
{
    Q_OBJECT
public:
    ~QCandumpWorker() override;

    static constexpr int DefaultMaxPending = 1024;
    static constexpr qint64 DefaultMaxPendingAgeMs = 30000;

    int pendingRequestCount() const;
    int pendingAnswerCount() const;
    // Bounds on each pending list (count per list, age in ms); values below 1 are ignored.
    void setPendingLimits(int maxCount, qint64 maxAgeMs);
    int maxPending() const;
    qint64 maxPendingAge() const;

signals:
    void addDeviced(QList<int> nodes);
    void removeDeviced(QList<int> nodes);
    void questionAnswered(QCANPacket question, QCANPacket answer);
    void logger(QString message);

public slots:
    void ready() override;
    void readyError() override;
    void finish() override;

protected:
    QCandumpWorker(
        QCandumpWorkerPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent);

private:
    Q_DECLARE_PRIVATE(QCandumpWorker)
};

#endif // QCANDUMPWORKER_H
