/*
 * Models one bus. submit() queues frames in m_pending, and processLoop() alternates between
 * finishing the frame on the wire (emitting frameTransmitted) and choosing the next frame by
 * arbitration, whose end follows from its bit count and the bit rate. When the next event lies in
 * the future, the single-shot timer is armed and its timeout re-enters process(). The m_processing
 * flag lets listeners submit during an emit without nesting. account() keeps the counters and the
 * one-second load window.
 */
#include "canbus.h"

#include "simlog.h"

#include <algorithm>
#include <cmath>

namespace plcsim {

CanBus::CanBus(int number, quint32 bitrate, QObject *parent)
    : QObject(parent)
    , m_number(number)
    , m_bitrate(bitrate ? bitrate : 250000)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CanBus::process);
}

void CanBus::setBitrate(quint32 bitrate)
{
    if (bitrate)
        m_bitrate = bitrate;
}

void CanBus::submit(const CanFrame &frame, qint64 readyNs)
{
    // Frames are pushed at the back, so the front is the oldest one submitted.
    if (m_pending.size() >= size_t(maxPending)) {
        // A bus loaded beyond its capacity: the oldest waiting frame is lost
        // (a real controller would keep retrying it forever).
        emit frameDropped(m_pending.front().frame);
        m_pending.pop_front();
    }
    Pending p;
    p.frame = frame;
    p.frame.bus = m_number;
    p.readyNs = readyNs;
    p.sequence = m_sequence++;
    m_pending.push_back(std::move(p));
    // While a frame is on the wire, the armed timer resumes the bus; while the loop is running, it
    // picks the frame up itself.
    if (!m_transmitting && !m_processing)
        process();
}

int CanBus::withdraw(quint16 id)
{
    const auto end = std::remove_if(
        m_pending.begin(), m_pending.end(), [id](const Pending &p) { return p.frame.id == id; });
    const int count = int(m_pending.end() - end);
    m_pending.erase(end, m_pending.end());
    return count;
}

double CanBus::recentLoad() const
{
    return m_lastLoad;
}

void CanBus::account(qint64 startNs, qint64 endNs, int bits)
{
    ++m_framesSent;
    m_bitsSent += quint64(bits);
    // Closes a window once it spans a second. Load is the busy time over the window's length up to
    // this frame's start: 400 ms busy over 1 s gives 0.4. The current frame counts toward the new
    // window.
    if (endNs - m_windowStartNs >= 1000000000LL) {
        m_lastLoad = double(m_windowBusyNs) / double(qMax<qint64>(1, startNs - m_windowStartNs));
        m_windowStartNs = startNs;
        m_windowBusyNs = 0;
    }
    m_windowBusyNs += endNs - startNs;
}

void CanBus::process()
{
    // Listeners submit answers while a frame is being delivered; the loop
    // below picks them up, so delivery never nests and stays in bus order.
    if (m_processing)
        return;
    m_processing = true;
    processLoop();
    m_processing = false;
}

void CanBus::processLoop()
{
    const qint64 now = nowNs();
    for (;;) {
        if (m_transmitting) {
            // The frame is still on the wire, so the bus wakes again when its last bit has passed.
            if (m_currentEndNs > now) {
                schedule(m_currentEndNs);
                return;
            }
            m_transmitting = false;
            m_busyUntilNs = m_currentEndNs;
            const CanFrame frame = m_current.frame;
            emit frameTransmitted(frame, m_currentEndNs);
            continue;
        }
        if (m_pending.empty())
            return;
        qint64 earliest = m_pending.front().readyNs;
        for (const Pending &p : m_pending)
            earliest = std::min(earliest, p.readyNs);
        // A frame can start only when the bus is free and at least one frame is ready.
        const qint64 start = std::max(m_busyUntilNs, earliest);
        if (start > now) {
            schedule(start);
            return;
        }
        // Arbitration among the frames ready at `start`: lowest identifier
        // wins, equal identifiers go in submission order.
        auto best = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->readyNs > start)
                continue;
            if (best == m_pending.end() || it->frame.id < best->frame.id
                || (it->frame.id == best->frame.id && it->sequence < best->sequence))
                best = it;
        }
        m_current = std::move(*best);
        m_pending.erase(best);
        const int bits = canFrameBits(m_current.frame);
        // For example, 100 bits at 250000 bit/s take 400000 ns.
        const qint64 duration = qint64(std::llround(double(bits) * 1e9 / double(m_bitrate)));
        m_currentEndNs = start + duration;
        m_transmitting = true;
        account(start, m_currentEndNs, bits);
    }
}

void CanBus::schedule(qint64 atNs)
{
    const qint64 delayNs = atNs - nowNs();
    // Rounds up to whole milliseconds so the timer never fires early: 0.4 ms becomes 1 ms. An
    // active timer that is due no later is kept, so the earliest wake-up wins.
    const int ms = delayNs <= 0 ? 0 : int((delayNs + 999999) / 1000000);
    if (m_timer.isActive() && m_timer.remainingTime() <= ms)
        return;
    m_timer.start(ms);
}

} // namespace plcsim
