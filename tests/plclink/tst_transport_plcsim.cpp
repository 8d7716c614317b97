// The transport against the PLC simulator on loopback: bus selection, request lines through the
// bridge, expedited, segmented and aborted reads, module arrival and departure, foreign senders.
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qsendcommand.h"

#include "../plcsim/plcsimprocess.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

namespace {

// The simulator runs on its own loopback address and free ports, so that it does not meet other
// simulators on the machine (they use 127.0.0.2, 6670, 6680 and 8123).
const QHostAddress plcAddress(QStringLiteral("127.0.0.42"));
quint16 bridgePort = 0;
quint16 busPort = 0;

// Bound of every wait for the simulator: generous, a wait that succeeds ends early.
constexpr int WaitMs = 20000;

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(plcAddress, 0) ? probe.serverPort() : 0;
}

quint16 freeUdpPort(const QHostAddress &address)
{
    QUdpSocket probe;
    return probe.bind(address, 0) ? probe.localPort() : 0;
}

// One session as the engine holds it: TCP link, UDP socket on the bus port, stream worker.
struct Session
{
    QTcpSocket link;
    QUdpSocket bus;
    QObject owner;
    QCandumpStreamWorker *worker = nullptr;

    bool open(int busNumber)
    {
        if (!QCandumpStreamWorker::bindBusSocket(&bus, busPort))
            return false;
        link.connectToHost(plcAddress, bridgePort);
        if (!link.waitForConnected(WaitMs))
            return false;
        worker = new QCandumpStreamWorker(&link, &bus, &owner);
        worker->setCommand(QCandumpStreamWorker::busSelection(busNumber));
        worker->start();
        return true;
    }
};

// The segmented text upload as the session engine performs it.
QByteArray readString(QSendCommand &cmd, int node, int index, int subindex)
{
    cmd.clear();
    if (!cmd.send(node, 0, QCANPacket::requestFrame(0x40, index, subindex, 0, 2))
        || !cmd.wait(WaitMs))
        return QByteArray();
    const QCANPacket first = cmd.answer(node, index, subindex);
    if (first.data.isEmpty() || first.data.at(0) == 0)
        return QByteArray();
    QByteArray text;
    int toggle = 0;
    for (int segment = 0; segment < 100; ++segment) {
        cmd.clear();
        cmd.send(node, 0, QCANPacket::requestFrame(0x60 | toggle, 0, 0, 0, 2));
        if (!cmd.wait(WaitMs))
            return QByteArray();
        const QByteArray image = cmd.answer(node, 0, 0).toByteArray();
        if (image.size() < 8)
            return QByteArray();
        const int command = uchar(image.at(0));
        if (command & 0x01) {
            text += image.mid(1, 7 - ((command >> 1) & 7));
            break;
        }
        text += image.mid(1, 7);
        toggle ^= 0x10;
    }
    return text;
}

} // namespace

class tst_TransportPlcsim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void readThroughTheBridge();
    void segmentedRead();
    void abortReachesTheCaller();
    void busSelection();
    void arrivalAndDeparture();
    void foreignSenderIgnored();

private:
    void simCommand(const QByteArray &line);
    PlcSimProcess m_sim;
};

void tst_TransportPlcsim::initTestCase()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    bridgePort = freeTcpPort();
    busPort = freeUdpPort(QHostAddress::Any);
    const quint16 configPort = freeUdpPort(plcAddress);
    QVERIFY(bridgePort && busPort && configPort);
    QVERIFY2(m_sim.start({QStringLiteral("--bus"),
                             QStringLiteral(
                                 ORTELIA_SOURCE_DIR "/tests/plclink/fixtures/transport-bus.json"),
                             QStringLiteral("--address"), plcAddress.toString(),
                             QStringLiteral("--tcp-port"), QString::number(bridgePort),
                             QStringLiteral("--config-port"), QString::number(configPort),
                             QStringLiteral("--dump-port"), QString::number(busPort)},
                 WaitMs),
        qPrintable(m_sim.logText()));
}

void tst_TransportPlcsim::cleanupTestCase()
{
    m_sim.stop();
}

// Until the bridge has seen a session's link go, it keeps sending that session's bus to the
// bus port, where the next test's socket would take it for its own.
void tst_TransportPlcsim::cleanup()
{
    const auto count = [this](const QString &text) { return m_sim.log().filter(text).size(); };
    QVERIFY2(m_sim.waitFor(
                 [&] {
                     return count(QStringLiteral("connected; bus lines go to"))
                         == count(QStringLiteral(" disconnected"))
                         + count(QStringLiteral("new client replaces"));
                 },
                 WaitMs),
        qPrintable(m_sim.logText()));
}

void tst_TransportPlcsim::simCommand(const QByteArray &line)
{
    m_sim.command(QString::fromLatin1(line));
}

void tst_TransportPlcsim::readThroughTheBridge()
{
    Session s;
    QVERIFY(s.open(0));
    QSignalSpy pairs(s.worker, &QCandumpWorker::questionAnswered);
    QSendCommand cmd(&s.link, &s.bus, &s.owner);
    const QByteArray frame = QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2);
    QVERIFY(cmd.send(5, 0, frame));
    QVERIFY(cmd.wait(WaitMs));
    const QCANPacket a = cmd.answer(5, 0x1018, 2);
    QCOMPARE(a.id, 0x585);
    QCOMPARE(qFromLittleEndian<quint32>(a.data.constData()), 100514008u);

    // The request line reached the bridge: its frame came back on the bus.
    QVERIFY(pairs.count() >= 1);
    const auto q = pairs.at(0).at(0).value<QCANPacket>();
    QCOMPARE(q.id, 0x605);
    QCOMPARE(q.toByteArray(), frame);
}

void tst_TransportPlcsim::segmentedRead()
{
    Session s;
    QVERIFY(s.open(0));
    QSendCommand cmd(&s.link, &s.bus, &s.owner);
    QCOMPARE(readString(cmd, 5, 0x2040, 1), QByteArray("AI8-420 transport probe"));
}

void tst_TransportPlcsim::abortReachesTheCaller()
{
    Session s;
    QVERIFY(s.open(0));
    QSendCommand cmd(&s.link, &s.bus, &s.owner);
    QVERIFY(cmd.send(5, 0, QCANPacket::requestFrame(0x40, 0x2999, 1, 0, 2)));
    QVERIFY(cmd.wait(WaitMs));
    const QCANPacket a = cmd.answer(5, 0x2999, 1);
    QVERIFY(a.isAbort());
    QCOMPARE(a.command & 0xF0, 0x80);
}

void tst_TransportPlcsim::busSelection()
{
    // Node 6 lives on can1, nodes 5 and 9 on can0.
    Session s;
    QVERIFY(s.open(1));
    QSignalSpy added(s.worker, &QCandumpWorker::addDeviced);
    // Traced, every datagram read reaches this thread.
    s.worker->setTraced(true);
    QSignalSpy datagrams(s.worker, &QCandumpStreamWorker::datagramTraced);
    QTRY_VERIFY_WITH_TIMEOUT(s.worker->presence().contains(6), WaitMs);
    // Five datagrams of the selected bus: long enough for the other bus's modules to show.
    QTRY_VERIFY_WITH_TIMEOUT(datagrams.count() >= 5, WaitMs);
    QCOMPARE(s.worker->presence().keys(), QList<int> {6});
    QCOMPARE(added.count(), 1);
}

void tst_TransportPlcsim::arrivalAndDeparture()
{
    Session s;
    QVERIFY(s.open(0));
    // Short enough to see a departure soon, long enough that a loaded machine delaying this
    // process between two heartbeats (200 ms apart) does not make a module leave.
    s.worker->setPresenceTimeout(4000);
    QSignalSpy added(s.worker, &QCandumpWorker::addDeviced);
    QSignalSpy removed(s.worker, &QCandumpWorker::removeDeviced);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, WaitMs);
    QList<int> nodes {added.at(0).at(0).value<QList<int>>().value(0),
        added.at(1).at(0).value<QList<int>>().value(0)};
    std::sort(nodes.begin(), nodes.end());
    QCOMPARE(nodes, (QList<int> {5, 9}));

    simCommand("silence 9");
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, WaitMs);
    QCOMPARE(removed.at(0).at(0).value<QList<int>>(), QList<int> {9});
    QCOMPARE(s.worker->presence().keys(), QList<int> {5});

    simCommand("wake 9");
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 3, WaitMs);
    QCOMPARE(added.at(2).at(0).value<QList<int>>(), QList<int> {9});
    QCOMPARE(removed.count(), 1);
}

void tst_TransportPlcsim::foreignSenderIgnored()
{
    Session s;
    QVERIFY(s.open(0));
    QSignalSpy added(s.worker, &QCandumpWorker::addDeviced);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, WaitMs);

    simCommand("foreign 70A#05");
    QTRY_VERIFY_WITH_TIMEOUT(s.worker->foreignDatagramCount() >= 1, WaitMs);
    QVERIFY(!s.worker->presence().contains(10));
    QCOMPARE(added.count(), 2);
}

QTEST_GUILESS_MAIN(tst_TransportPlcsim)
#include "tst_transport_plcsim.moc"
