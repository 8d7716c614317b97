// Timing model of one CAN bus: frames wait for the bus, win arbitration by
// lowest identifier, occupy their real bit length at the bit rate and are
// then delivered in bus order. One single-shot timer drives it.
#pragma once

#include "canframe.h"

#include <QObject>
#include <QTimer>

#include <deque>

namespace plcsim {

class CanBus : public QObject
{
    Q_OBJECT
public:
    CanBus(int number, quint32 bitrate, QObject *parent = nullptr);

    int number() const { return m_number; }
    quint32 bitrate() const { return m_bitrate; }
    void setBitrate(quint32 bitrate);

    // Queues a frame that may start no earlier than readyNs (simulator clock;
    // a value in the past means now).
    void submit(const CanFrame &frame, qint64 readyNs);

    // Removes the waiting frames with identifier `id` (not one already on the
    // wire); returns how many.
    int withdraw(quint16 id);

    int pendingCount() const { return int(m_pending.size()); }
    quint64 framesSent() const { return m_framesSent; }
    quint64 bitsSent() const { return m_bitsSent; }
    // Share of the bus occupied during the last completed second, 0..1.
    double recentLoad() const;

    static constexpr int maxPending = 20000;

signals:
    // Emitted when the frame's last bit has passed; endNs is that moment on
    // the simulator clock.
    void frameTransmitted(const plcsim::CanFrame &frame, qint64 endNs);
    void frameDropped(const plcsim::CanFrame &frame);

private:
    struct Pending
    {
        CanFrame frame;
        qint64 readyNs = 0;
        quint64 sequence = 0;
    };
    void process();
    void processLoop();
    void schedule(qint64 atNs);
    void account(qint64 startNs, qint64 endNs, int bits);

    int m_number;
    quint32 m_bitrate;
    std::deque<Pending> m_pending;
    quint64 m_sequence = 0;
    bool m_transmitting = false;
    bool m_processing = false;
    Pending m_current;
    qint64 m_currentEndNs = 0;
    qint64 m_busyUntilNs = 0;
    QTimer m_timer;
    quint64 m_framesSent = 0;
    quint64 m_bitsSent = 0;
    qint64 m_windowStartNs = 0;
    qint64 m_windowBusyNs = 0;
    double m_lastLoad = 0;
};

} // namespace plcsim
