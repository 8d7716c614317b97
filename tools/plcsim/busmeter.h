// Accounts the bus time a stretch of traffic carried, for comparing a client's
// timing with what the bus itself allows: the busy time of every frame, and per
// node the chain of its SDO transfers (request, answer delay, answer), which a
// client that keeps one transfer per node open cannot beat. Also counts, in
// all and per node, requests sent to a node while it still owed an answer (one
// not yet on the bus, however long it is held back). A second chain adds the
// time each answer waited in the bridge for its datagram.
#pragma once

#include "canframe.h"

#include <QHash>
#include <QMap>
#include <QString>

namespace plcsim {

class BusMeter
{
public:
    void reset();
    // A frame whose last bit passed at endNs after occupying durationNs of the
    // bus. answerDelayNs: the delay of the answer to this request; awaitsAnswer:
    // a request the addressed module will answer.
    void frame(const CanFrame &frame, qint64 endNs, qint64 durationNs, qint64 answerDelayNs,
        bool awaitsAnswer);
    // The module of bus * 256 + node dropped the answers it owed (a client
    // abort, a reboot): its transfer is over.
    void transferEnded(int key);
    // The bridge sent its batch of lines at atNs: answers in it reached the client then.
    void forwarded(qint64 atNs);
    // One line: frames, SDO transfers, busy time, the longest node chain, the
    // minimum (the larger of the two), the span from the first SDO request to
    // the last answer, and overlapping requests with their count per node
    // ("overlapping requests 3 (node 5: 2, node 7 on can1: 1)").
    QString report() const;

    qint64 busyNs() const { return m_busyNs; }
    qint64 minimumNs() const;
    quint64 overlaps() const { return m_overlaps; }

private:
    quint64 m_frames = 0;
    quint64 m_transfers = 0;
    quint64 m_overlaps = 0;
    qint64 m_busyNs = 0;
    qint64 m_firstRequestNs = -1;
    qint64 m_lastAnswerNs = -1;
    QHash<int, qint64> m_chainNs; // bus * 256 + node
    QHash<int, int> m_owed; // answers a node owes
    QMap<int, quint64> m_overlapsByNode;
    // The chains with the bridge's forwarding of each answer, and answers not sent on yet.
    QHash<int, qint64> m_forwardedChainNs;
    QHash<int, qint64> m_unforwarded;
};

} // namespace plcsim
