#ifndef QSDOCLIENT_H
#define QSDOCLIENT_H

#include "plclink/qcanpacket.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

class QBusLink;
class QIODevice;
class QSdoClient;
class QSdoClientPrivate;
class QTimer;

// One SDO transfer queued on a QSdoClient: a request object that ends exactly once, with
// finished() (always delivered from the event loop, never from inside the call that queued it
// or from the bus delivery). The client deletes it (deferred) right after finished(): read its
// result in the slot, or hold it through a QPointer.
class QSdoTransfer : public QObject
{
    Q_OBJECT
public:
    enum Result {
        Pending,
        // The module answered (download confirmed, upload complete).
        Answered,
        // The module aborted (abortCode()), or the client aborted it (a toggle error: 0x05030000).
        Aborted,
        // No fitting answer within the time-out; the client told the module (abort 0x05040000).
        TimedOut,
        // Dropped by the client before it ended (module forgotten, link reopened, session over).
        Cancelled,
        // The request could not be written to the link.
        NotSent,
    };
    Q_ENUM(Result)

    ~QSdoTransfer() override;

    int node() const;
    // The object of the transfer (from the first request frame).
    int index() const;
    int subindex() const;
    // The first request frame (8 bytes).
    QByteArray request() const;
    Result result() const;
    // The module answered (Answered) or refused (Aborted by the module).
    bool hasAnswer() const;
    // The module's last answer: the confirmation, the upload's first answer, or the abort.
    QCANPacket answer() const;
    quint32 abortCode() const;
    // An upload's value bytes: those of an expedited answer (as many as it indicates, else 4),
    // or every segment's data bytes.
    QByteArray data() const;
    // The module opened a segmented upload.
    bool isSegmented() const;
    // When the first request went out (ms since the epoch; 0 when it never did).
    qint64 sentAt() const;
    // When it ended (ms since the epoch).
    qint64 endedAt() const;

Q_SIGNALS:
    void finished();

private:
    friend class QSdoClient;
    friend class QSdoClientPrivate;
    QSdoTransfer(int node, const QByteArray &frame, int timeoutMs, bool upload, QObject *parent);

    int m_node;
    QByteArray m_request;
    QByteArray m_current;
    int m_timeoutMs;
    bool m_upload;
    bool m_segmented = false;
    bool m_echoSeen = false;
    int m_toggle = 0;
    int m_maxBytes = 4096;
    int m_limit = 4096;
    int m_deferrals = 0;
    Result m_result = Pending;
    QCANPacket m_answer;
    quint32 m_abortCode = 0;
    QByteArray m_data;
    qint64 m_sentAt = 0;
    qint64 m_endedAt = 0;
    QTimer *m_timer = nullptr;
};

// The SDO client of one session: every transfer with a module goes through that module's
// queue, so exactly one transfer is open per module at a time (a module serves one), while the
// modules are served side by side. A transfer ends on its answer, its abort or its time-out;
// the next one of that module starts only then.
//
// Answers are matched strictly: an answer belongs to the open transfer of its module only when
// it came after that request went out (after the request's own echo on the bus, once the bridge
// is seen to echo), its command specifier fits the request, it names the same object where the
// frame carries one, and a segment carries the expected toggle bit. Anything else is counted
// (unexpectedAnswers()) and dropped. Nothing here spins an event loop.
class QSdoClient : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 AbortToggle = 0x05030000;
    static constexpr quint32 AbortTimeout = 0x05040000;
    static constexpr quint32 AbortOutOfMemory = 0x05040005;
    static constexpr int DefaultMaxUploadBytes = 4096;

    enum Match {
        // Not an answer to this request.
        NoMatch,
        // The answer (or an abort) of this request.
        Fits,
        // A segment answer whose toggle bit is not the one asked for.
        ToggleMismatch,
    };
    Q_ENUM(Match)

    explicit QSdoClient(QObject *parent = nullptr);
    ~QSdoClient() override;

    // Where request lines go (not owned) and the bus they name.
    void setLink(QIODevice *writeDevice, int bus);
    // The session's way to the bus (not owned): requests go there, whichever way it is.
    void setBusLink(QBusLink *link);
    // Whether bus datagrams wait to be handled: a time-out waits for them first (a few rounds of
    // a millisecond at most), since the answer may be among them.
    void setPendingInput(std::function<bool()> check);

    enum Placement {
        // Behind every transfer of the module queued so far.
        Append,
        // Before them: the next step of a transfer that has just ended (queued from its
        // finished()), so that nothing gets in between (a write's read-back, say).
        Next,
    };

    // Queues one request frame (8 bytes) for node; its answer (or abort) ends the transfer.
    QSdoTransfer *request(
        int node, const QByteArray &frame, int timeoutMs, Placement placement = Append);
    // Queues an upload of index:subindex: expedited, or segmented when the module opens a
    // segmented transfer (then at most maxBytes are taken; a longer one is aborted there).
    QSdoTransfer *upload(int node, int index, int subindex, int timeoutMs,
        int maxBytes = DefaultMaxUploadBytes, Placement placement = Append);

    // Drops node's queued transfers (Cancelled); an open one runs to its end.
    void cancelQueued(int node);
    // Ends every transfer, open or queued (Cancelled): the session is over.
    void cancelAll();
    // The link was opened again: requests still open were lost with it and end (Cancelled).
    void restart();

    bool hasOpenTransfer(int node) const;
    // Transfers of node open or waiting.
    int pending(int node) const;
    // Answers that belonged to no open transfer.
    quint64 unexpectedAnswers() const;
    // Transfers that ended with an answer, an abort or a time-out, and those that timed out.
    quint64 endedTransfers() const;
    quint64 timedOutTransfers() const;

    // Whether answer a belongs to request q of the same module. index/subindex: the object of the
    // transfer, checked against an abort answering a segment request (negative: not checked).
    static Match match(const QCANPacket &q, const QCANPacket &a, int index = -1, int subindex = -1);

public Q_SLOTS:
    // SDO frames heard on the bus (answers 0x580 + n and requests 0x600 + n), in bus order.
    void framesSeen(const QVector<QCANPacket> &frames);

Q_SIGNALS:
    // A request line was written for node (for the bus trace).
    void requestSent(int node, const QByteArray &frame);
    void unexpectedAnswer(const QCANPacket &answer);

private:
    std::unique_ptr<QSdoClientPrivate> const d_ptr;
    Q_DECLARE_PRIVATE(QSdoClient)
};

#endif // QSDOCLIENT_H
