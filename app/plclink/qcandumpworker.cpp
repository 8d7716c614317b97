/*
 * Keeps the pending request and answer lists of a bus-watching worker. pairPending matches
 * requests with answers through QCANPacket::pairs and compacts both lists, while prunePending
 * trims them by age and by count. comparedRequests and comparedAnswers mark the leading entries
 * already compared with each other, so a pass examines only combinations that involve new entries.
 * Pruning lowers those counters by the number of entries removed, so they keep marking the same
 * entries. The public accessors read and set the limits; ready, readyError and finish do nothing
 * here.
 */
#include "plclink/qcandumpworker.h"
#include "plclink/qcandumpworker_p.h"

#include <algorithm>
#include <bitset>

QCandumpWorkerPrivate::~QCandumpWorkerPrivate() = default;

QVector<std::pair<QCANPacket, QCANPacket>> QCandumpWorkerPrivate::pairPending()
{
    QVector<std::pair<QCANPacket, QCANPacket>> pairs;
    const int nq = pendingRequests.size();
    const int na = pendingAnswers.size();
    // Nothing new since the last pass: every pending pair has been compared already.
    if (nq == 0 || na == 0 || (nq == comparedRequests && na == comparedAnswers)) {
        // With one list empty, every entry of the other is marked compared. A request added later
        // is still new, so it is compared with all answers from index 0.
        comparedRequests = nq;
        comparedAnswers = na;
        return pairs;
    }
    // Nodes of the answers that arrived since the last pass.
    std::bitset<128> newAnswerNodes;
    for (int j = comparedAnswers; j < na; ++j)
        newAnswerNodes.set(size_t(pendingAnswers.at(j).packet.id & 0x7F));
    // Each answer pairs with at most one request: the first request, in arrival order, that
    // accepts it.
    QVector<char> answerUsed(na, 0);
    QVector<char> requestUsed(nq, 0);
    for (int i = 0; i < nq; ++i) {
        const QCANPacket &q = pendingRequests.at(i).packet;
        // An old request has already been compared with every old answer still pending; the
        // rule depends on the two packets only, so only newer answers of its node can pair.
        const bool old = i < comparedRequests;
        if (old && !newAnswerNodes.test(size_t(q.id & 0x7F)))
            continue;
        // Example: with comparedRequests 2, comparedAnswers 3 and na 5, requests 0 and 1 try only
        // answers 3 and 4, while request 2 tries all five.
        for (int j = old ? comparedAnswers : 0; j < na; ++j) {
            if (answerUsed.at(j))
                continue;
            const QCANPacket &a = pendingAnswers.at(j).packet;
            if (QCANPacket::pairs(q, a)) {
                pairs.append({q, a});
                answerUsed[j] = 1;
                requestUsed[i] = 1;
                break;
            }
        }
    }
    if (!pairs.isEmpty()) {
        // Stable in-place compaction keeps arrival order, which prunePending relies on (stale
        // entries lead).
        int w = 0;
        for (int i = 0; i < nq; ++i)
            if (!requestUsed.at(i))
                pendingRequests[w++] = std::move(pendingRequests[i]);
        pendingRequests.resize(w);
        w = 0;
        for (int j = 0; j < na; ++j)
            if (!answerUsed.at(j))
                pendingAnswers[w++] = std::move(pendingAnswers[j]);
        pendingAnswers.resize(w);
    }
    // Every remaining combination has now been compared, so both counters equal the list sizes.
    comparedRequests = pendingRequests.size();
    comparedAnswers = pendingAnswers.size();
    return pairs;
}

int QCandumpWorkerPrivate::prunePending(qint64 now)
{
    int dropped = 0;
    auto prune = [&](QVector<QCandumpPending> &list, int &compared) {
        // Entries are in arrival order, so the stale ones lead the list.
        int n = 0;
        while (n < list.size() && now - list.at(n).time > maxPendingAge)
            ++n;
        // The count limit can raise n: with maxPending 1024 and 1030 entries, at least the 6
        // oldest go even if none is stale.
        n = std::max(n, int(list.size()) - maxPending);
        if (n > 0) {
            list.erase(list.begin(), list.begin() + n);
            // Compared entries lead the list, so removing n leading entries shrinks the compared
            // prefix by n, down to zero at least.
            compared = std::max(0, compared - n);
            dropped += n;
        }
    };
    prune(pendingRequests, comparedRequests);
    prune(pendingAnswers, comparedAnswers);
    droppedPending += quint64(dropped);
    return dropped;
}

QCandumpWorker::QCandumpWorker(
    QCandumpWorkerPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent)
    : QCommandWorker(dd, writeDevice, readDevice, parent)
{
    // Registration lets QCANPacket and QList<int> travel through queued signal connections.
    qRegisterMetaType<QCANPacket>("QCANPacket");
    qRegisterMetaType<QList<int>>("QList<int>");
}

QCandumpWorker::~QCandumpWorker() = default;

int QCandumpWorker::pendingRequestCount() const
{
    Q_D(const QCandumpWorker);
    return d->pendingRequests.size();
}

int QCandumpWorker::pendingAnswerCount() const
{
    Q_D(const QCandumpWorker);
    return d->pendingAnswers.size();
}

void QCandumpWorker::setPendingLimits(int maxCount, qint64 maxAgeMs)
{
    Q_D(QCandumpWorker);
    if (maxCount > 0)
        d->maxPending = maxCount;
    if (maxAgeMs > 0)
        d->maxPendingAge = maxAgeMs;
}

int QCandumpWorker::maxPending() const
{
    Q_D(const QCandumpWorker);
    return d->maxPending;
}

qint64 QCandumpWorker::maxPendingAge() const
{
    Q_D(const QCandumpWorker);
    return d->maxPendingAge;
}

void QCandumpWorker::ready() { }

void QCandumpWorker::readyError() { }

void QCandumpWorker::finish() { }
