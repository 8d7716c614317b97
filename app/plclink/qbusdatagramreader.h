#ifndef QBUSDATAGRAMREADER_H
#define QBUSDATAGRAMREADER_H

#include "plclink/qcanpacket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QVector>

#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

class QIODevice;

// Calls f(id, payload, lineEnd) for every line of a datagram's text that is a bus frame, payload
// pointing just behind the frame's length; returns how many non-empty lines are no bus frame.
template<typename F> int forEachBusLine(const char *text, int size, F &&f)
{
    int bad = 0;
    const char *p = text;
    const char *const end = text + size;
    while (p < end) {
        const auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        const char *payload = nullptr;
        const int id = QCANPacket::parseLineHeader(p, lineEnd, &payload);
        if (id >= 0)
            f(id, payload, lineEnd);
        else if (lineEnd > p && !(lineEnd - p == 1 && *p == '\r'))
            ++bad;
        p = nl ? nl + 1 : end;
    }
    return bad;
}

// Whether device is a bound UDP socket with datagrams waiting to be read: the check for a bus
// socket read through the event loop rather than by a QBusDatagramReader.
bool boundUdpSocketHasDatagrams(QIODevice *device);

// Frames and bits heard per millisecond over the last second: a ring of one bucket per
// millisecond, so that a frame costs no allocation and no shifting, whatever the rate.
class QBusTrafficRing
{
public:
    static constexpr qint64 WindowMs = 1000;

    // Nominal bits of a standard data frame with dlc data bytes (without stuffing bits).
    static int frameBits(int dlc);
    // Bits of the frame whose payload text lies between payload and end.
    static int frameBits(const char *payload, const char *end);

    void count(qint64 now, qint64 bits, int frames = 1);
    // Frames and bits of the window before now (ms since the epoch).
    std::pair<int, qint64> before(qint64 now) const;

private:
    struct Bucket
    {
        qint64 ms = -1;
        int frames = 0;
        qint64 bits = 0;
    };
    QVector<Bucket> m_buckets;
};

// Reads the bus datagrams of a bound UDP descriptor on a thread of its own, many per system
// call, and hands on to the owner only those that someone waits for: datagrams with SDO
// requests or answers, a heartbeat of a module not heard for the heartbeat interval (its first
// one, or one after a silence that may have made it gone), and at least one datagram per tick
// while traffic flows (so that the owner's presence pass runs).
// Every datagram is handed on while forwardAll is set. Frames, bad lines and datagrams from
// other senders are counted here, for all datagrams read.
// The queue for the owner holds at most MaxQueuedBytes of datagram text: when the owner falls
// behind (a flood of large datagrams), what does not fit is dropped and its lines counted
// (overflowLines()), so that memory stays bounded whatever arrives.
class QBusDatagramReader
{
public:
    static constexpr qint64 TickMs = 250;
    // 4 MiB: a few seconds of a busy 1 Mbit/s bus as candump text, or 64 full-size datagrams.
    static constexpr qint64 MaxQueuedBytes = 4 * 1024 * 1024;

    struct Datagram
    {
        QByteArray text;
        qint64 time = 0; // arrival, ms since the epoch
        // Set for a note about a datagram from another sender: text is that sender.
        bool foreign = false;
        quint64 foreignCount = 0;
    };

    // Takes over descriptor (closed by the destructor). wake is called on the reader thread
    // whenever a datagram is queued while no wake-up is outstanding.
    QBusDatagramReader(int descriptor, std::function<void()> wake);
    ~QBusDatagramReader();
    QBusDatagramReader(const QBusDatagramReader &) = delete;
    QBusDatagramReader &operator=(const QBusDatagramReader &) = delete;

    bool start();

    void setSenders(const QList<QHostAddress> &senders);
    void setForwardAll(bool all);
    void setHeartbeatInterval(qint64 ms);

    // The oldest queued datagram; false when none is left. The first call after a wake-up
    // re-arms it.
    bool take(Datagram *out);

    // Counts the frames of one datagram from an accepted sender and queues its text (up to its
    // first zero byte) when the owner needs it; returns whether the owner is to be woken.
    bool queue(const char *text, int size, qint64 now);

    // Whether a datagram waits to be taken, or to be read from the socket.
    bool hasUnhandled() const;

    // Time of the last heartbeat heard from node (ms since the epoch; 0 when none).
    qint64 lastHeartbeat(int node) const;
    // Arrival of the last datagram from an accepted sender (ms since the epoch; 0 when none).
    qint64 lastRead() const;
    std::pair<int, qint64> trafficBefore(qint64 now) const;
    quint64 badLines() const;
    quint64 foreignDatagrams() const;
    // Lines of datagrams given up because the owner did not take them in time.
    quint64 overflowLines() const;

private:
    void run();
    bool acceptedSender(const void *address, unsigned length);

    int m_fd = -1;
    int m_stopFd = -1;
    std::function<void()> m_wake;
    std::thread m_thread;

    std::atomic<bool> m_forwardAll {false};
    std::atomic<qint64> m_heartbeatInterval {1000};
    std::atomic<qint64> m_heard[128];
    std::atomic<quint64> m_badLines {0};
    std::atomic<quint64> m_foreign {0};
    std::atomic<quint64> m_overflowLines {0};
    std::atomic<qint64> m_lastRead {0};

    // Guards what follows. Held only for a few steps, never while a datagram is parsed: the
    // owner's take() must not wait behind a flood of large datagrams.
    mutable std::mutex m_mutex;
    std::deque<Datagram> m_queue;
    qint64 m_queuedBytes = 0; // text of the datagrams in m_queue
    bool m_wakePending = false;
    QBusTrafficRing m_traffic;
    QList<QHostAddress> m_senders;
    int m_sendersVersion = 0;

    // Reader thread only (or the caller of queue()).
    qint64 m_lastForward = 0;
    int m_cacheVersion = -1;
    QByteArray m_acceptedRaw;
    QByteArray m_rejectedRaw;
};

#endif // QBUSDATAGRAMREADER_H
