#ifndef QSENDCOMMAND_H
#define QSENDCOMMAND_H

#include "plclink/qcanpacket.h"
#include "plclink/qcommandworker.h"

class QSendCommandPrivate;

// One SDO exchange or a short series of them: writes request lines to the bridge and collects
// the answers that the bus workers of its parent pair with its requests.
class QSendCommand : public QCommandWorker
{
    Q_OBJECT
public:
    enum State { Idle = 0, Waiting = 1, Restarted = 3 };
    Q_ENUM(State)

    // Listens to every QCandumpWorker among the parent's descendants.
    QSendCommand(QIODevice *writeDevice, QIODevice *readDevice, QObject *parent);
    ~QSendCommand() override;

    // "cansend can<bus> <6xx>#<16 hex digits>" for node (1..127) and an 8-byte frame.
    static QByteArray requestLine(int node, int bus, const QByteArray &frame);

    // Records the request under the node and writes its line. False (nothing recorded) for a
    // node outside 1..127, a frame that is not 8 bytes, or a link that refuses the line.
    bool send(int node, int bus, const QByteArray &frame);
    // Processes events until every request has an answer, the time-out (ms) passes, or a bus
    // worker restarts. True when at least one answer is stored. Spins the event loop: the
    // object may be deleted meanwhile (hold it in a QPointer), and a nested wait() on the same
    // object returns false at once.
    bool wait(int timeout);
    // wait() without blocking: finished() follows (queued) once every request has an answer,
    // the time-out (ms) passes, a bus worker restarts, or at once when wait() would return at
    // once. Never spins the event loop.
    void expect(int timeout);
    // First stored answer of the node for index/subindex (negative: any). With both 0, segment
    // answers (command below 0x20) match too. Unset packet when there is none.
    QCANPacket answer(int node, int index, int subindex) const;
    void clear();

    State state() const;
    QList<QCANPacket> requests() const;
    QList<QCANPacket> answers() const;

signals:
    // The end of expect(): true when at least one answer is stored.
    void finished(bool answered);

public slots:
    void questionAnswer(QCANPacket q, QCANPacket a);
    void candumpStarted();

private:
    Q_DECLARE_PRIVATE(QSendCommand)
};

#endif // QSENDCOMMAND_H
