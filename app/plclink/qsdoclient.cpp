/*
 * Runs SDO transfers with CAN nodes: each node has at most one open transfer, and the rest wait in
 * that node's queue. Requests leave as eight-byte frames, either through a QBusLink or as lines on
 * a write device. framesSeen feeds the bus traffic back in, matches answers to the node's open
 * transfer, and drives expedited and segmented uploads to their end. Every transfer ends exactly
 * once, in end(), which reports finished() from the event loop and only then lets the node's next
 * transfer start. A per-transfer timer turns silence into a time-out and an abort sent to the
 * node.
 */
#include "plclink/qsdoclient.h"
#include "plclink/linklogging.h"
#include "plclink/qbuslink.h"
#include "plclink/qsendcommand.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QTimer>
#include <QtEndian>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Zero-pads short input before reading, so the bytes 01 02 give 0x00000201.
quint32 le32(const QByteArray &data)
{
    QByteArray bytes = data.left(4);
    bytes.append(4 - bytes.size(), '\0');
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData()));
}

// Byte order is command, index low, index high, subindex, then the value little-endian. For
// example, frame(0x40, 0x1018, 1, 0) gives 40 18 10 01 00 00 00 00.
QByteArray frame(int command, int index, int subindex, quint32 value)
{
    QByteArray f(8, '\0');
    f[0] = char(command);
    f[1] = char(index & 0xFF);
    f[2] = char((index >> 8) & 0xFF);
    f[3] = char(subindex & 0xFF);
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(f.data() + 4));
    return f;
}

int frameIndex(const QByteArray &f)
{
    // Gives -1 for a frame too short to hold the field; match() accepts any object for -1 when it
    // checks a segment abort.
    return f.size() < 3 ? -1 : quint8(f.at(1)) | (quint8(f.at(2)) << 8);
}

int frameSubindex(const QByteArray &f)
{
    return f.size() < 4 ? -1 : quint8(f.at(3));
}

bool sameFrame(const QCANPacket &p, const QByteArray &f)
{
    return p.toByteArray() == f;
}

// How long a time-out waits, at most, for datagrams that arrived but were not handled yet.
constexpr int MaxDeferrals = 10;

} // namespace

// The timeout is clamped to at least zero. m_current starts as the request and is replaced by
// every segment request that is sent.
QSdoTransfer::QSdoTransfer(
    int node, const QByteArray &f, int timeoutMs, bool upload, QObject *parent)
    : QObject(parent)
    , m_node(node)
    , m_request(f)
    , m_current(f)
    , m_timeoutMs(qMax(0, timeoutMs))
    , m_upload(upload)
{ }

QSdoTransfer::~QSdoTransfer() = default;

int QSdoTransfer::node() const
{
    return m_node;
}

int QSdoTransfer::index() const
{
    return frameIndex(m_request);
}

int QSdoTransfer::subindex() const
{
    return frameSubindex(m_request);
}

QByteArray QSdoTransfer::request() const
{
    return m_request;
}

QSdoTransfer::Result QSdoTransfer::result() const
{
    return m_result;
}

bool QSdoTransfer::hasAnswer() const
{
    // A toggle-mismatch abort stores the offending segment, which is not an abort frame, so that
    // case gives false. Time-outs also give false.
    return m_result == Answered || (m_result == Aborted && m_answer.isAbort());
}

QCANPacket QSdoTransfer::answer() const
{
    return m_answer;
}

quint32 QSdoTransfer::abortCode() const
{
    return m_abortCode;
}

QByteArray QSdoTransfer::data() const
{
    return m_data;
}

bool QSdoTransfer::isSegmented() const
{
    return m_segmented;
}

qint64 QSdoTransfer::sentAt() const
{
    return m_sentAt;
}

qint64 QSdoTransfer::endedAt() const
{
    return m_endedAt;
}

class QSdoClientPrivate
{
public:
    explicit QSdoClientPrivate(QSdoClient *q)
        : q_ptr(q)
    { }
    virtual ~QSdoClientPrivate() = default;

    quint64 endedCount = 0;
    quint64 timedOutCount = 0;

    struct Node
    {
        // The transfer whose request is on the bus; framesSeen hands answers only to this one.
        QPointer<QSdoTransfer> open;
        QList<QPointer<QSdoTransfer>> queued;
        // A transfer has ended and its finished() is not delivered yet: the next one waits, so
        // that what its receiver queues next (QSdoClient::Next) goes first.
        bool held = false;
    };

    QSdoTransfer *enqueue(QSdoTransfer *t, QSdoClient::Placement placement);
    void startNext(int node);
    void release(int node);
    bool send(QSdoTransfer *t, const QByteArray &f);
    void sendAbort(int node, int index, int subindex, quint32 code);
    void timedOut(QSdoTransfer *t);
    void end(QSdoTransfer *t, QSdoTransfer::Result result);
    void answer(QSdoTransfer *t, const QCANPacket &a);
    void segment(QSdoTransfer *t, const QCANPacket &a);
    void unexpected(const QCANPacket &a);
    bool linkUp() const;

    QSdoClient *q_ptr;
    QPointer<QIODevice> writeDevice;
    int bus = 0;
    // The session's way to the bus; when set, requests go there instead of writeDevice.
    QPointer<QBusLink> busLink;
    bool useBusLink = false;
    bool write(int node, const QByteArray &f);
    // Asked by timedOut whether unhandled input is waiting; a true answer postpones the time-out.
    std::function<bool()> pendingInput;
    QHash<int, Node> nodes;
    // Set once the bridge has echoed a request of ours: from then on an answer counts only
    // after its request's echo.
    bool echoes = false;
    quint64 unexpectedCount = 0;

    Q_DECLARE_PUBLIC(QSdoClient)
};

bool QSdoClientPrivate::linkUp() const
{
    if (useBusLink)
        return busLink && busLink->isOpen();
    QIODevice *dev = writeDevice;
    if (!dev)
        return false;
    if (auto *socket = qobject_cast<QAbstractSocket *>(dev))
        return socket->state() == QAbstractSocket::ConnectedState;
    // A socket counts only in ConnectedState; any other device must be open and writable.
    return dev->isOpen() && dev->isWritable();
}

QSdoTransfer *QSdoClientPrivate::enqueue(QSdoTransfer *t, QSdoClient::Placement placement)
{
    Node &n = nodes[t->m_node];
    // Next goes ahead of everything queued, but never ahead of the transfer already open.
    if (placement == QSdoClient::Next)
        n.queued.prepend(t);
    else
        n.queued.append(t);
    // A held node starts nothing here; release() picks the queue up once finished() has been
    // delivered.
    if (!n.open && !n.held)
        startNext(t->m_node);
    return t;
}

// Runs from end()'s queued callback. It also removes the node's entry once nothing is open, held
// or queued, so nodes only keeps busy nodes.
void QSdoClientPrivate::release(int node)
{
    auto it = nodes.find(node);
    if (it == nodes.end())
        return;
    it->held = false;
    startNext(node);
    it = nodes.find(node);
    if (it != nodes.end() && !it->open && !it->held && it->queued.isEmpty())
        nodes.erase(it);
}

void QSdoClientPrivate::startNext(int node)
{
    auto it = nodes.find(node);
    if (it == nodes.end())
        return;
    while (!it->open && !it->held && !it->queued.isEmpty()) {
        QPointer<QSdoTransfer> t = it->queued.takeFirst();
        // Skips transfers that were deleted or already ended, for example cancelled ones.
        if (!t || t->m_result != QSdoTransfer::Pending)
            continue;
        it->open = t;
        if (!send(t, t->m_current)) {
            // Ends it like any other (the next one follows once that is reported).
            end(t, QSdoTransfer::NotSent);
            return;
        }
        // Stamps only the first start; the segment requests sent later through send() keep this
        // time.
        t->m_sentAt = t->m_sentAt ? t->m_sentAt : nowMs();
    }
}

bool QSdoClientPrivate::send(QSdoTransfer *t, const QByteArray &f)
{
    Q_Q(QSdoClient);
    // Only nodes 1 to 127 and exactly eight-byte frames are sent.
    if (t->m_node < 1 || t->m_node > 127 || f.size() != 8 || !linkUp())
        return false;
    if (!write(t->m_node, f))
        return false;
    t->m_current = f;
    // Each new frame needs its own echo before answers count, and gets a fresh budget of
    // deferrals.
    t->m_echoSeen = false;
    t->m_deferrals = 0;
    if (!t->m_timer) {
        // One timer per transfer, created lazily and parented to it, so it goes away with the
        // transfer; every send re-arms it.
        t->m_timer = new QTimer(t);
        t->m_timer->setSingleShot(true);
        t->m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(t->m_timer, &QTimer::timeout, t, [this, t] { timedOut(t); });
    }
    t->m_timer->start(t->m_timeoutMs);
    emit q->requestSent(t->m_node, f);
    return true;
}

// Sends an abort as a one-off frame: no transfer, no timer, and no check that it was written.
void QSdoClientPrivate::sendAbort(int node, int index, int subindex, quint32 code)
{
    Q_Q(QSdoClient);
    if (!linkUp())
        return;
    const QByteArray f = frame(0x80, index, subindex, code);
    if (write(node, f))
        emit q->requestSent(node, f);
}

bool QSdoClientPrivate::write(int node, const QByteArray &f)
{
    if (useBusLink)
        return busLink && busLink->sendRequest(node, f);
    const QByteArray line = QSendCommand::requestLine(node, bus, f);
    // Counts as success only when the whole formatted line was written.
    return writeDevice->write(line) == line.size();
}

void QSdoClientPrivate::timedOut(QSdoTransfer *t)
{
    if (t->m_result != QSdoTransfer::Pending)
        return;
    // The answer may wait in the bus socket, or be on its way to this thread, while the thread
    // was busy: let it be handled first rather than call it a time-out.
    if (pendingInput && t->m_deferrals < MaxDeferrals && pendingInput()) {
        ++t->m_deferrals;
        t->m_timer->start(1);
        return;
    }
    qCDebug(lcLink).noquote() << "SDO transfer with node" << t->m_node << "timed out after"
                              << t->m_timeoutMs << "ms:" << t->m_current.toHex(' ');
    // The module may still hold the transfer open: end it there as well.
    sendAbort(
        t->m_node, frameIndex(t->m_request), frameSubindex(t->m_request), QSdoClient::AbortTimeout);
    end(t, QSdoTransfer::TimedOut);
}

void QSdoClientPrivate::end(QSdoTransfer *t, QSdoTransfer::Result result)
{
    Q_Q(QSdoClient);
    // Repeated calls do nothing, so a transfer is counted and reported once.
    if (t->m_result != QSdoTransfer::Pending)
        return;
    t->m_result = result;
    t->m_endedAt = nowMs();
    // Cancellations count neither as ended nor as timed out.
    if (result != QSdoTransfer::Cancelled) {
        ++endedCount;
        if (result == QSdoTransfer::TimedOut)
            ++timedOutCount;
    }
    if (t->m_timer)
        t->m_timer->stop();
    const int node = t->m_node;
    auto it = nodes.find(node);
    const bool wasOpen = it != nodes.end() && it->open == t;
    if (wasOpen) {
        it->open = nullptr;
        // Held until the callback below has run, so whatever the receiver queues with Next still
        // goes first.
        it->held = true;
    }
    // Reported from the event loop: the receiver may queue the next transfer, show something or
    // end the session, none of which may happen inside the bus delivery.
    QPointer<QSdoTransfer> guarded(t);
    QPointer<QSdoClient> self(q);
    QMetaObject::invokeMethod(
        q,
        [this, self, guarded, node, wasOpen] {
            if (guarded) {
                emit guarded->finished();
                // The receiver may have deleted it during finished().
                if (guarded)
                    guarded->deleteLater();
            }
            // Only the node's open transfer held it; ending a queued one leaves the node as it
            // was.
            if (self && wasOpen)
                release(node);
        },
        Qt::QueuedConnection);
}

void QSdoClientPrivate::unexpected(const QCANPacket &a)
{
    Q_Q(QSdoClient);
    ++unexpectedCount;
    qCDebug(lcLinkLowLevel) << "unexpected SDO answer dropped:" << a;
    emit q->unexpectedAnswer(a);
}

void QSdoClientPrivate::answer(QSdoTransfer *t, const QCANPacket &a)
{
    // A repeat of the segment just taken (a road that repeats frames, and no request echo to
    // tell old from new): it carries the old toggle bit, but it is no toggle error.
    if (t->m_segmented && t->m_answer.isValid() && a == t->m_answer)
        return unexpected(a);
    // Rebuilds the request as it appears on the bus (0x600 plus the node) so that match() can
    // compare node, command and object.
    const QCANPacket q(0x600 + t->m_node, t->m_current);
    const QSdoClient::Match m
        = QSdoClient::match(q, a, frameIndex(t->m_request), frameSubindex(t->m_request));
    if (m == QSdoClient::NoMatch)
        return unexpected(a);
    if (m == QSdoClient::ToggleMismatch) {
        qCWarning(lcLink).noquote() << "node" << t->m_node << "sent a segment with a wrong toggle"
                                    << "bit; aborting the upload";
        t->m_answer = a;
        t->m_abortCode = QSdoClient::AbortToggle;
        sendAbort(t->m_node, frameIndex(t->m_request), frameSubindex(t->m_request),
            QSdoClient::AbortToggle);
        return end(t, QSdoTransfer::Aborted);
    }
    t->m_answer = a;
    if (a.isAbort()) {
        t->m_abortCode = le32(a.data);
        return end(t, QSdoTransfer::Aborted);
    }
    if (!t->m_upload)
        return end(t, QSdoTransfer::Answered);
    if (t->m_segmented)
        return segment(t, a);
    // Example: command 0x4F has bit 0 set and (0x4F >> 2) & 3 = 3, so 4 - 3 = 1 data byte. Command
    // 0x42 has bit 0 clear, so all four bytes are taken.
    if (a.command & 0x02) {
        // Expedited: bits 2-3 count the bytes of the four that carry no data, when bit 0 is set.
        const int size = (a.command & 0x01) ? 4 - ((a.command >> 2) & 3) : 4;
        t->m_data = a.data.left(size);
        return end(t, QSdoTransfer::Answered);
    }
    t->m_segmented = true;
    // The limit is maxBytes, lowered to the announced size when bit 0 says a size is given. With
    // maxBytes 100 and 20 announced the limit is 20; with 0 announced the upload ends at once with
    // no data.
    t->m_limit = t->m_maxBytes;
    if (a.command & 0x01) {
        const quint32 announced = le32(a.data);
        if (announced < quint32(t->m_maxBytes))
            t->m_limit = int(announced);
    }
    if (t->m_limit == 0)
        return end(t, QSdoTransfer::Answered);
    t->m_toggle = 0;
    // The first segment request carries toggle 0 (0x60); the requests after it alternate 0x70,
    // 0x60, and so on.
    if (!send(t, frame(0x60, 0, 0, 0)))
        end(t, QSdoTransfer::NotSent);
}

void QSdoClientPrivate::segment(QSdoTransfer *t, const QCANPacket &a)
{
    QByteArray image = a.toByteArray();
    // Pads a short frame to eight bytes so the data bytes 1 to 7 are always there.
    image.append(8 - qMin(8, image.size()), '\0');
    const bool last = a.command & 0x01;
    // Example: command 0x0B is last and (0x0B >> 1) & 7 = 5, so 7 - 5 = 2 data bytes. A segment
    // that is not last gives all 7.
    const int count = last ? 7 - ((a.command >> 1) & 7) : 7;
    t->m_data.append(image.mid(1, qMax(0, count)));
    // Example with limit 10: segments of 7 and 7 bytes give 14. The second is not last, so the
    // data is cut to 10, an out-of-memory abort goes out, and the transfer still ends Answered. A
    // last segment over the limit is trimmed without an abort.
    if (t->m_data.size() >= t->m_limit) {
        const bool cut = t->m_data.size() > t->m_limit || !last;
        t->m_data.truncate(t->m_limit);
        // More than announced or allowed: the module is told that the client stops here.
        if (cut && !last)
            sendAbort(t->m_node, frameIndex(t->m_request), frameSubindex(t->m_request),
                QSdoClient::AbortOutOfMemory);
        return end(t, QSdoTransfer::Answered);
    }
    if (last)
        return end(t, QSdoTransfer::Answered);
    t->m_toggle ^= 0x10;
    if (!send(t, frame(0x60 | t->m_toggle, 0, 0, 0)))
        end(t, QSdoTransfer::NotSent);
}

QSdoClient::QSdoClient(QObject *parent)
    : QObject(parent)
    , d_ptr(new QSdoClientPrivate(this))
{
    // Registered so packets can travel through queued signal connections.
    qRegisterMetaType<QCANPacket>("QCANPacket");
    qRegisterMetaType<QVector<QCANPacket>>("QVector<QCANPacket>");
}

QSdoClient::~QSdoClient() = default;

void QSdoClient::setLink(QIODevice *writeDevice, int bus)
{
    Q_D(QSdoClient);
    // Choosing the line path drops any bus link, and setBusLink does the reverse, so exactly one
    // path is in use.
    d->writeDevice = writeDevice;
    d->bus = bus;
    d->busLink = nullptr;
    d->useBusLink = false;
}

void QSdoClient::setBusLink(QBusLink *link)
{
    Q_D(QSdoClient);
    d->busLink = link;
    d->useBusLink = true;
    d->writeDevice = nullptr;
}

void QSdoClient::setPendingInput(std::function<bool()> check)
{
    d_func()->pendingInput = std::move(check);
}

QSdoTransfer *QSdoClient::request(int node, const QByteArray &f, int timeoutMs, Placement placement)
{
    Q_D(QSdoClient);
    return d->enqueue(new QSdoTransfer(node, f, timeoutMs, false, this), placement);
}

QSdoTransfer *QSdoClient::upload(
    int node, int index, int subindex, int timeoutMs, int maxBytes, Placement placement)
{
    Q_D(QSdoClient);
    // The upload request carries command 0x40 and a zero value.
    auto *t = new QSdoTransfer(node, frame(0x40, index, subindex, 0), timeoutMs, true, this);
    t->m_maxBytes = qMax(0, maxBytes);
    return d->enqueue(t, placement);
}

void QSdoClient::cancelQueued(int node)
{
    Q_D(QSdoClient);
    auto it = d->nodes.find(node);
    if (it == d->nodes.end())
        return;
    // Only the queue is ended, as Cancelled; the open transfer keeps running.
    const auto queued = it->queued;
    it->queued.clear();
    for (const auto &t : queued)
        if (t)
            d->end(t, QSdoTransfer::Cancelled);
}

void QSdoClient::cancelAll()
{
    Q_D(QSdoClient);
    const auto nodes = d->nodes;
    // The map is cleared first, so end() finds no entry and schedules no release(); nothing starts
    // afterwards.
    d->nodes.clear();
    for (const auto &n : nodes) {
        if (n.open)
            d->end(n.open, QSdoTransfer::Cancelled);
        for (const auto &t : n.queued)
            if (t)
                d->end(t, QSdoTransfer::Cancelled);
    }
}

void QSdoClient::restart()
{
    Q_D(QSdoClient);
    // The open transfers are collected before ending them because end() changes the entries. Each
    // one was open, so its node is held and then released, and its queued transfers start next.
    QList<QPointer<QSdoTransfer>> open;
    for (const auto &n : qAsConst(d->nodes))
        if (n.open)
            open.append(n.open);
    for (const auto &t : qAsConst(open))
        if (t)
            d->end(t, QSdoTransfer::Cancelled);
}

bool QSdoClient::hasOpenTransfer(int node) const
{
    Q_D(const QSdoClient);
    const auto it = d->nodes.constFind(node);
    return it != d->nodes.constEnd() && it->open;
}

quint64 QSdoClient::endedTransfers() const
{
    return d_func()->endedCount;
}

quint64 QSdoClient::timedOutTransfers() const
{
    return d_func()->timedOutCount;
}

int QSdoClient::pending(int node) const
{
    Q_D(const QSdoClient);
    const auto it = d->nodes.constFind(node);
    if (it == d->nodes.constEnd())
        return 0;
    // The open transfer counts as one, plus every entry in the queue.
    return (it->open ? 1 : 0) + int(it->queued.size());
}

quint64 QSdoClient::unexpectedAnswers() const
{
    return d_func()->unexpectedCount;
}

QSdoClient::Match QSdoClient::match(
    const QCANPacket &q, const QCANPacket &a, int index, int subindex)
{
    // Nodes are compared by the low seven bits of the id; a negative command never matches.
    if ((q.id & 0x7F) != (a.id & 0x7F) || q.command < 0 || a.command < 0)
        return NoMatch;
    const int qc = q.command;
    const int ac = a.command;
    // Recognises both toggle states of the segment request by masking bit 4.
    const bool segmentRequest = (qc & 0xEF) == 0x60;
    if (segmentRequest) {
        // A segment answer names no object; an abort names the object of the transfer.
        if (ac == 0x80)
            return (index < 0 || a.index == index) && (subindex < 0 || a.subindex == subindex)
                ? Fits
                : NoMatch;
        // A segment answer must have its top three bits clear; its toggle bit must then equal the
        // request's.
        if ((ac & 0xE0) != 0x00)
            return NoMatch;
        return (ac & 0x10) == (qc & 0x10) ? Fits : ToggleMismatch;
    }
    // Apart from segment requests, the answer must name the same index and subindex as the
    // request.
    if (q.index != a.index || q.subindex != a.subindex)
        return NoMatch;
    if (ac == 0x80)
        return (qc & 0xE0) == 0x20 || qc == 0x40 ? Fits : NoMatch;
    switch (qc & 0xE0) {
    case 0x20: // expedited download: the confirmation
        return ac == 0x60 ? Fits : NoMatch;
    case 0x40: // upload initiate: an initiate answer (expedited or opening the segments)
        return qc == 0x40 && (ac & 0xE0) == 0x40 ? Fits : NoMatch;
    default:
        return NoMatch;
    }
}

void QSdoClient::framesSeen(const QVector<QCANPacket> &frames)
{
    Q_D(QSdoClient);
    for (const QCANPacket &p : frames) {
        // Example: id 0x58A gives node 10 and function 0x580, an answer. Id 0x60A is the echo of
        // our own request to node 10. Every other function is skipped.
        const int node = p.id & 0x7F;
        const int function = p.id & 0xF80;
        if (function != 0x580 && function != 0x600)
            continue;
        const auto it = d->nodes.constFind(node);
        QSdoTransfer *open = it == d->nodes.constEnd() ? nullptr : it->open.data();
        if (function == 0x600) {
            // Our own request on the bus: answers to it may follow from now on.
            if (open && !open->m_echoSeen && sameFrame(p, open->m_current)) {
                open->m_echoSeen = true;
                d->echoes = true;
            }
            continue;
        }
        // An answer before the request was on the bus belongs to an earlier one (a late or a
        // repeated answer).
        if (!open || (d->echoes && !open->m_echoSeen)) {
            d->unexpected(p);
            continue;
        }
        d->answer(open, p);
    }
}
