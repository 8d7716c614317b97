/*
 * Reads candump text datagrams from a UDP descriptor on a thread of its own and decides which ones
 * the owner gets. run() polls the socket together with a stop eventfd and drains up to 16
 * datagrams per recvmmsg call. It screens each sender through acceptedSender and passes accepted
 * text to queue(). queue() counts frames and bits into the traffic ring, updates per-node
 * heartbeat times and queues the text only when needed; the owner then drains the queue with
 * take(). The mutex guards the queue, the traffic ring and the sender list, while counters and
 * heartbeat times are atomics read without it. The destructor signals the stop descriptor and
 * joins the thread before closing both descriptors.
 */
#include "plclink/qbusdatagramreader.h"
#include "plclink/linklogging.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QUdpSocket>

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// Any other device, or a UDP socket that is not bound, gives false.
bool boundUdpSocketHasDatagrams(QIODevice *device)
{
    auto *udp = qobject_cast<QUdpSocket *>(device);
    return udp && udp->state() == QAbstractSocket::BoundState && udp->hasPendingDatagrams();
}

namespace {
// Datagrams taken per system call, each with room for the largest UDP datagram (the pages of
// a slot are only touched as far as a datagram fills it).
constexpr int Slots = 16;
constexpr int SlotSize = 65536;
} // namespace

// The DLC is clamped to 0..8, so dlc 8 gives 47 + 64 = 111 bits, and so do 12; -1 gives 47.
int QBusTrafficRing::frameBits(int dlc)
{
    // Start of frame, 11-bit identifier, RTR, IDE, r0, 4-bit DLC, data, 15-bit CRC, CRC
    // delimiter, ACK slot and delimiter, 7-bit end of frame, 3-bit intermission.
    return 47 + 8 * qBound(0, dlc, 8);
}

// Counts hex digits and ignores any other characters, two per byte, so an odd trailing digit is
// dropped; for example 8 digits give 4 bytes, which is 47 + 32 = 79 bits.
int QBusTrafficRing::frameBits(const char *payload, const char *end)
{
    int nibbles = 0;
    for (const char *c = payload; c < end; ++c)
        nibbles += std::isxdigit(uchar(*c)) ? 1 : 0;
    return frameBits(qMin(8, nibbles / 2));
}

void QBusTrafficRing::count(qint64 now, qint64 bits, int frames)
{
    // The 1000 buckets are allocated on the first count.
    if (m_buckets.isEmpty())
        m_buckets.resize(int(WindowMs));
    // The index is now modulo 1000, kept non-negative; now = 1234567 uses bucket 567. A bucket
    // still holding an older millisecond is reset before adding, so counts from a second ago are
    // overwritten.
    Bucket &b = m_buckets[int(((now % WindowMs) + WindowMs) % WindowMs)];
    if (b.ms != now) {
        b.ms = now;
        b.frames = 0;
        b.bits = 0;
    }
    b.frames += frames;
    b.bits += bits;
}

std::pair<int, qint64> QBusTrafficRing::before(qint64 now) const
{
    int frames = 0;
    qint64 bits = 0;
    for (const Bucket &b : m_buckets) {
        // Only milliseconds in (now - 1000, now] count: for now = 5000 that is 4001 to 5000;
        // unused buckets (-1) and later times are skipped.
        if (b.ms >= 0 && b.ms <= now && now - b.ms < WindowMs) {
            frames += b.frames;
            bits += b.bits;
        }
    }
    return {frames, bits};
}

QBusDatagramReader::QBusDatagramReader(int descriptor, std::function<void()> wake)
    : m_fd(descriptor)
    , m_wake(std::move(wake))
{
    // Zero means the node has never been heard.
    for (auto &heard : m_heard)
        heard.store(0, std::memory_order_relaxed);
}

QBusDatagramReader::~QBusDatagramReader()
{
    // Writing to the eventfd makes run()'s poll see the stop descriptor and return; the join comes
    // before closing the descriptors, so the thread never polls a closed one.
    if (m_thread.joinable()) {
        const quint64 one = 1;
        if (::write(m_stopFd, &one, sizeof one) != sizeof one)
            qCWarning(lcLink) << "QBusDatagramReader: cannot stop the bus reader:"
                              << qt_error_string(errno);
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool QBusDatagramReader::start()
{
    // Refuses without a descriptor, and refuses a second start while the thread runs.
    if (m_fd < 0 || m_thread.joinable())
        return false;
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0)
        return false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void QBusDatagramReader::setSenders(const QList<QHostAddress> &senders)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An equal list keeps the version, so the reader thread's accept/reject cache stays valid.
    if (senders == m_senders)
        return;
    m_senders = senders;
    // The new version makes acceptedSender drop its cached addresses on the next datagram.
    ++m_sendersVersion;
}

void QBusDatagramReader::setForwardAll(bool all)
{
    m_forwardAll = all;
}

void QBusDatagramReader::setHeartbeatInterval(qint64 ms)
{
    // Negative values become 0, with which every heartbeat is handed on.
    m_heartbeatInterval = qMax<qint64>(0, ms);
}

bool QBusDatagramReader::take(Datagram *out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared even when the queue is empty; later datagrams wake the owner once more, so the owner
    // drains until this returns false.
    m_wakePending = false;
    if (m_queue.empty())
        return false;
    *out = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= out->text.size();
    return true;
}

bool QBusDatagramReader::hasUnhandled() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue.empty())
            return true;
    }
    // A datagram still in the socket buffer counts too; the zero timeout keeps poll from blocking.
    pollfd fd = {m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

qint64 QBusDatagramReader::lastHeartbeat(int node) const
{
    // Nodes outside 0..127 read as never heard.
    return node >= 0 && node < 128 ? m_heard[node].load(std::memory_order_relaxed) : 0;
}

std::pair<int, qint64> QBusDatagramReader::trafficBefore(qint64 now) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_traffic.before(now);
}

qint64 QBusDatagramReader::lastRead() const
{
    return m_lastRead.load(std::memory_order_relaxed);
}

quint64 QBusDatagramReader::badLines() const
{
    return m_badLines;
}

quint64 QBusDatagramReader::foreignDatagrams() const
{
    return m_foreign;
}

quint64 QBusDatagramReader::overflowLines() const
{
    return m_overflowLines;
}

bool QBusDatagramReader::queue(const char *text, int size, qint64 now)
{
    // Text from the first zero byte on is neither parsed nor queued.
    if (const void *zero = std::memchr(text, '\0', size_t(size)))
        size = int(static_cast<const char *>(zero) - text);
    // Updated for every accepted datagram, even one that is then not queued.
    m_lastRead.store(now, std::memory_order_relaxed);
    bool needed = false;
    const qint64 interval = m_heartbeatInterval;
    int frames = 0;
    qint64 bits = 0;
    // Heartbeats of this datagram: node and the time heard before.
    std::vector<std::pair<int, qint64>> heard;
    const int bad = forEachBusLine(text, size, [&](int id, const char *payload, const char *end) {
        ++frames;
        bits += QBusTrafficRing::frameBits(payload, end);
        // The low 7 bits are the node, e.g. 0x70A is node 10 under function 0x700; node 0 frames
        // count as traffic but never make the datagram needed.
        const int node = id & 0x7F;
        if (node == 0)
            return;
        switch (id & 0xF80) {
        case 0x700: {
            // The exchange stores now and returns the previous time: with interval 1000, before
            // 4000 and now 5200 the heartbeat is needed, with now 4600 it is not.
            const qint64 before = m_heard[node].exchange(now, std::memory_order_relaxed);
            if (before == 0 || now - before >= interval)
                needed = true;
            // Kept so the previous times can be put back if the datagram is dropped below.
            heard.push_back({node, before});
            break;
        }
        case 0x580:
        case 0x600:
            needed = true;
            break;
        default:
            break;
        }
    });
    if (bad)
        m_badLines += quint64(bad);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (frames > 0)
        m_traffic.count(now, bits, frames);
    // Without other need, one datagram per 250 ms still goes through: last forward at 1000 and now
    // 1250 queues it.
    needed = needed || m_forwardAll || now - m_lastForward >= TickMs;
    if (!needed)
        return false;
    if (m_queuedBytes + size > MaxQueuedBytes) {
        m_overflowLines += quint64(frames + bad);
        // The owner never sees these heartbeats: they stay unheard, so that the next one of
        // each module is handed on (a module first heard here would be lost for good).
        for (auto it = heard.crbegin(); it != heard.crend(); ++it)
            m_heard[it->first].store(it->second, std::memory_order_relaxed);
        return false;
    }
    // Advances only when a datagram is actually queued, so dropped datagrams do not postpone the
    // next tick.
    m_lastForward = now;
    Datagram d;
    d.text = QByteArray(text, size);
    d.time = now;
    m_queuedBytes += size;
    m_queue.push_back(std::move(d));
    // True only for the first datagram after take() cleared the flag, so the owner is woken once
    // per batch.
    if (!m_wakePending) {
        m_wakePending = true;
        return true;
    }
    return false;
}

bool QBusDatagramReader::acceptedSender(const void *address, unsigned length)
{
    // The raw sockaddr bytes serve as the cache key; fromRawData does not copy them, so a copy is
    // made before storing.
    const auto raw = QByteArray::fromRawData(static_cast<const char *>(address), int(length));
    QList<QHostAddress> senders;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A changed sender list empties the cache.
        if (m_cacheVersion != m_sendersVersion) {
            m_cacheVersion = m_sendersVersion;
            m_acceptedRaw.clear();
            m_rejectedRaw.clear();
        }
        // One accepted and one rejected address are remembered, so a steady stream from one bridge
        // is checked without building a QHostAddress each time.
        if (raw == m_acceptedRaw)
            return true;
        if (raw == m_rejectedRaw)
            return false;
        senders = m_senders;
    }
    // Compared outside the lock; TolerantConversion lets an IPv4-mapped IPv6 sender match a plain
    // IPv4 address.
    const QHostAddress sender(static_cast<const sockaddr *>(address));
    bool accepted = false;
    for (const QHostAddress &a : qAsConst(senders))
        accepted = accepted || (!a.isNull() && sender.isEqual(a, QHostAddress::TolerantConversion));
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cached only if the list did not change meanwhile, so a result from an old list is never
    // stored under the new version.
    if (m_cacheVersion == m_sendersVersion)
        (accepted ? m_acceptedRaw : m_rejectedRaw) = QByteArray(raw.constData(), raw.size());
    return accepted;
}

void QBusDatagramReader::run()
{
    // 16 slots of 64 KiB, 1 MiB in all, allocated once for the thread's life.
    std::unique_ptr<char[]> buffer(new char[size_t(Slots) * SlotSize]);
    mmsghdr messages[Slots];
    iovec vectors[Slots];
    sockaddr_storage senders[Slots];
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    int failures = 0;
    for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            qCWarning(lcLink) << "QBusDatagramReader: poll failed:" << qt_error_string(errno);
            return;
        }
        // Any event on the stop descriptor ends the thread, even with datagrams still waiting.
        if (fds[1].revents)
            return;
        if (!fds[0].revents)
            continue;
        int n = Slots;
        // A full batch of 16 means more may be waiting, so the loop reads again; a shorter batch
        // goes back to poll.
        while (n == Slots) {
            for (int i = 0; i < Slots; ++i) {
                vectors[i].iov_base = buffer.get() + size_t(i) * SlotSize;
                vectors[i].iov_len = SlotSize;
                // Reset on every pass because recvmmsg overwrites msg_namelen and msg_len.
                messages[i].msg_hdr = msghdr {};
                messages[i].msg_hdr.msg_name = &senders[i];
                messages[i].msg_hdr.msg_namelen = sizeof senders[i];
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_len = 0;
            }
            n = ::recvmmsg(m_fd, messages, Slots, MSG_DONTWAIT, nullptr);
            if (n < 0) {
                // EAGAIN means the socket is drained; other errors are logged on the 1st, 1001st
                // and so on.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    if (++failures % 1000 == 1)
                        qCWarning(lcLink) << "QBusDatagramReader: reading the bus socket failed:"
                                          << qt_error_string(errno);
                    // A lasting error must not turn into a busy loop.
                    ::usleep(10000);
                }
                break;
            }
            // One timestamp serves the whole batch.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            bool wake = false;
            for (int i = 0; i < n; ++i) {
                const char *text = buffer.get() + size_t(i) * SlotSize;
                if (!acceptedSender(&senders[i], messages[i].msg_hdr.msg_namelen)) {
                    const quint64 count = ++m_foreign;
                    // The first few and then every power of two, so a flood cannot flood the
                    // log too.
                    if (count > 8 && (count & (count - 1)) != 0)
                        continue;
                    Datagram note;
                    note.foreign = true;
                    note.foreignCount = count;
                    note.text = QHostAddress(reinterpret_cast<const sockaddr *>(&senders[i]))
                                    .toString()
                                    .toUtf8();
                    note.time = now;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // A note is queued whatever MaxQueuedBytes allows; the power-of-two rule keeps
                    // such notes few.
                    m_queuedBytes += note.text.size();
                    m_queue.push_back(std::move(note));
                    if (!m_wakePending)
                        wake = m_wakePending = true;
                    continue;
                }
                wake = queue(text, int(messages[i].msg_len), now) || wake;
            }
            // The owner is woken once, on this thread, after the whole batch is queued.
            if (wake && m_wake)
                m_wake();
        }
    }
}
