// Throughput of the candump stream worker: datagrams of bus lines (SDO exchanges, heartbeats,
// background traffic) through the real parse and pairing path, without sockets; and the cost of
// the pairing pass when 1,000 unpaired entries are pending.
#include "plclink/qcandumpstreamworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace {

// Builds one candump text line with the id as at least three upper-case hex digits. For example,
// id 0x581 with bytes 4B 01 20 gives "  can0  581   [3]  4B 01 20", and id 0x80 gives "080".
QByteArray line(int id, const QByteArray &bytes)
{
    QByteArray spaced;
    for (char c : bytes)
        spaced += ' ' + QByteArray(1, c).toHex().toUpper();
    return "  can0  " + QByteArray::number(id, 16).toUpper().rightJustified(3, '0') + "   ["
        + QByteArray::number(bytes.size()) + "] " + spaced + '\n';
}

QByteArray sdo(int command, int index, int subindex, quint32 value)
{
    return QCANPacket::requestFrame(command, index, subindex, value, 2);
}

// Datagrams of 16 lines as the bridge batches them: two SDO exchanges (request and answer each),
// two heartbeats and ten background frames (PDOs, SYNC).
QVector<QByteArray> makeDatagrams(int count)
{
    QVector<QByteArray> out;
    out.reserve(count);
    // A fixed seed gives the same datagrams on every run, so the figures compare between runs. The
    // shift drops the low bits, which are the least random in a linear congruential generator.
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < count; ++i) {
        QByteArray d;
        for (int k = 0; k < 2; ++k) {
            // Node 1..32 and subindex 1..8. The request on 0x600+node and the answer on 0x580+node
            // carry the same index and subindex, so each pair can match.
            const int node = 1 + int(next() % 32);
            const int sub = 1 + int(next() % 8);
            d += line(0x600 + node, sdo(0x40, 0x2001, sub, 0));
            d += line(0x580 + node, sdo(0x4B, 0x2001, sub, next() & 0xFFFF));
        }
        for (int k = 0; k < 2; ++k)
            d += line(0x700 + 1 + int(next() % 32), QByteArray(1, 0x05));
        for (int k = 0; k < 10; ++k) {
            // The tenth background frame is an empty one on 0x080. The other nine are 8 random
            // bytes on ids 0x180..0x4FE.
            if (k == 9) {
                d += line(0x080, QByteArray());
                continue;
            }
            QByteArray pdo(8, '\0');
            for (auto &b : pdo)
                b = char(next());
            d += line(0x180 + int(next() % 0x37F), pdo);
        }
        out.append(d);
    }
    return out;
}

struct Result
{
    double seconds = 0;
    qint64 lines = 0;
    qint64 datagrams = 0;
    qint64 pairs = 0;
};

// Counts each questionAnswered emission while the datagrams are fed in, rounds times over.
Result run(QCandumpStreamWorker &worker, const QVector<QByteArray> &datagrams, int rounds)
{
    Result r;
    const auto c = QObject::connect(&worker, &QCandumpWorker::questionAnswered,
        [&r](const QCANPacket &, const QCANPacket &) { ++r.pairs; });
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < rounds; ++round) {
        for (const QByteArray &d : datagrams)
            worker.processDatagram(d);
        r.datagrams += datagrams.size();
    }
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    // The line count assumes 16 lines per datagram, as makeDatagrams builds them. The fill
    // datagram in pendingCost is processed before run() and is not counted.
    r.lines = r.datagrams * 16;
    // The lambda holds a reference to r, which is a local, so the connection must end before r
    // goes out of scope.
    QObject::disconnect(c);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // 4096 datagrams times 60 rounds is 245,760 datagrams, or 3,932,160 lines, per timed run.
    const QVector<QByteArray> datagrams = makeDatagrams(4096);
    const int rounds = 60;

    {
        // A throwaway worker does two rounds first, so first-use costs do not land in the measured
        // figures.
        QCandumpStreamWorker warm(nullptr, nullptr);
        run(warm, datagrams, 2);
    }

    QCandumpStreamWorker plain(nullptr, nullptr);
    const Result base = run(plain, datagrams, rounds);
    out << "candump stream worker, " << base.lines << " lines in " << base.datagrams
        << " datagrams of 16 (4 SDO, 2 heartbeat, 10 background)\n";
    out << "  lines per second:          " << qint64(base.lines / base.seconds) << "\n";
    out << "  datagrams per second:      " << qint64(base.datagrams / base.seconds) << "\n";
    // Each datagram holds two request and answer exchanges, so the expected total is twice the
    // datagram count.
    out << "  pairs found:               " << base.pairs << " of " << base.datagrams * 2 << "\n";
    const double baseUs = base.seconds * 1e6 / base.datagrams;
    out << "  time per datagram:         " << QString::number(baseUs, 'f', 2) << " us\n";

    // Pending requests that never get an answer (other objects, all nodes), and unpaired answers.
    auto pendingCost = [&](bool requests) {
        QCandumpStreamWorker worker(nullptr, nullptr);
        // The first limit, 4096, is above the 1,000 entries the fill adds.
        worker.setPendingLimits(4096, 3600 * 1000);
        QByteArray fill;
        for (int i = 0; i < 1000; ++i) {
            // Nodes cycle over 1..127 and each entry has its own index 0x3000+i. None of them
            // matches the timed traffic, which uses index 0x2001.
            const int node = 1 + i % 127;
            fill += requests ? line(0x600 + node, sdo(0x40, 0x3000 + i, 1, 0))
                             : line(0x580 + node, sdo(0x43, 0x3000 + i, 1, 0));
        }
        worker.processDatagram(fill);
        // 60 / 4 = 15 rounds. Each datagram now also pays for the pairing pass over the pending
        // entries; the difference to baseUs is printed as that cost.
        const Result r = run(worker, datagrams, rounds / 4);
        const double us = r.seconds * 1e6 / r.datagrams;
        out << "  with 1,000 pending " << (requests ? "requests" : "answers ") << ":  "
            << QString::number(us, 'f', 2) << " us per datagram ("
            << QString::number(us - baseUs, 'f', 2) << " us pairing cost), "
            << qint64(r.lines / r.seconds) << " lines/s, pending left "
            << (requests ? worker.pendingRequestCount() : worker.pendingAnswerCount()) << "\n";
    };
    pendingCost(true);
    pendingCost(false);
    out.flush();
    return 0;
}
