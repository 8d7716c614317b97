/*
 * Tallies the frames given to frame(). Every frame adds its bus time, while SDO requests (function
 * 0x600) and answers (0x580) build per-node chains under the key bus * 256 + node. forwarded()
 * adds the time answers waited for the bridge, and transferEnded() clears what a node owes.
 * minimumNs() and report() only read these totals. reset() replaces the whole object with a
 * default one.
 */
#include "busmeter.h"

#include <QStringList>

namespace plcsim {

void BusMeter::reset()
{
    *this = BusMeter();
}

void BusMeter::frame(
    const CanFrame &frame, qint64 endNs, qint64 durationNs, qint64 answerDelayNs, bool awaitsAnswer)
{
    ++m_frames;
    m_busyNs += durationNs;
    // For identifier 0x605, the function is 0x600 and the node is 5.
    const int function = frame.id & 0xF80;
    const int key = frame.bus * 256 + (frame.id & 0x7F);
    if (function == 0x600) {
        // The first request's start is its end minus its own duration.
        if (m_firstRequestNs < 0)
            m_firstRequestNs = endNs - durationNs;
        // A request that will not be answered still counts in the busy time and the span, but not
        // in any chain.
        if (!awaitsAnswer)
            return;
        int &owed = m_owed[key];
        // The node still owed an answer when this request came, which counts as an overlap.
        if (owed > 0) {
            ++m_overlaps;
            ++m_overlapsByNode[key];
        }
        ++owed;
        // The request's time and the answer's delay go in now; the answer frame's own time is
        // added when it arrives.
        m_chainNs[key] += durationNs + answerDelayNs;
        m_forwardedChainNs[key] += durationNs + answerDelayNs;
    } else if (function == 0x580) {
        // Only answers to a request seen since the reset close a transfer.
        const auto owed = m_owed.find(key);
        if (owed == m_owed.end() || owed.value() <= 0)
            return;
        --owed.value();
        m_chainNs[key] += durationNs;
        m_forwardedChainNs[key] += durationNs;
        // The answer now waits for forwarded(); an earlier unforwarded answer of the same node is
        // replaced.
        m_unforwarded.insert(key, endNs);
        m_lastAnswerNs = endNs;
        ++m_transfers;
    }
}

void BusMeter::transferEnded(int key)
{
    m_owed.remove(key);
}

void BusMeter::forwarded(qint64 atNs)
{
    // Each waiting answer adds the time it waited, clamped at zero, to its node's forwarded chain.
    for (auto it = m_unforwarded.cbegin(); it != m_unforwarded.cend(); ++it)
        m_forwardedChainNs[it.key()] += qMax<qint64>(0, atNs - it.value());
    m_unforwarded.clear();
}

// No client can beat either the longest single-node chain or the total bus time, so the larger of
// the two is the floor.
qint64 BusMeter::minimumNs() const
{
    qint64 chain = 0;
    for (auto it = m_chainNs.cbegin(); it != m_chainNs.cend(); ++it)
        chain = qMax(chain, it.value());
    return qMax(chain, m_busyNs);
}

QString BusMeter::report() const
{
    qint64 chain = 0;
    int chainNode = 0;
    for (auto it = m_chainNs.cbegin(); it != m_chainNs.cend(); ++it) {
        if (it.value() > chain) {
            chain = it.value();
            chainNode = it.key() & 0xFF;
        }
    }
    qint64 forwardedChain = 0;
    for (auto it = m_forwardedChainNs.cbegin(); it != m_forwardedChainNs.cend(); ++it)
        forwardedChain = qMax(forwardedChain, it.value());
    const auto ms = [](qint64 ns) { return QString::number(double(ns) / 1e6, 'f', 3); };
    const qint64 span
        = m_firstRequestNs >= 0 && m_lastAnswerNs >= 0 ? m_lastAnswerNs - m_firstRequestNs : 0;
    QString overlaps = QString::number(m_overlaps);
    if (!m_overlapsByNode.isEmpty()) {
        QStringList nodes;
        for (auto it = m_overlapsByNode.cbegin(); it != m_overlapsByNode.cend(); ++it) {
            const int bus = it.key() >> 8;
            nodes << QStringLiteral("node %1%2: %3")
                         .arg(it.key() & 0xFF)
                         .arg(bus ? QStringLiteral(" on can%1").arg(bus) : QString())
                         .arg(it.value());
        }
        overlaps += QStringLiteral(" (%1)").arg(nodes.join(QStringLiteral(", ")));
    }
    return QStringLiteral(
        "bustime: frames %1, sdo transfers %2, busy %3 ms, longest node chain "
        "%4 ms (node %5), minimum %6 ms, span %7 ms, overlapping requests %8, with the "
        "bridge's forwarding: longest node chain %9 ms, minimum %10 ms")
        .arg(m_frames)
        .arg(m_transfers)
        .arg(ms(m_busyNs))
        .arg(ms(chain))
        .arg(chainNode)
        .arg(ms(minimumNs()))
        .arg(ms(span))
        .arg(overlaps)
        .arg(ms(forwardedChain))
        .arg(ms(qMax(forwardedChain, m_busyNs)));
}

} // namespace plcsim
