#include "plclink/qbusdatagramreader.h"
#include "plclink/qcandumpstreamworker.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Bound of every wait for a datagram: generous, a wait that succeeds ends early.
constexpr int WaitMs = 15000;

QByteArray line(const char *id, const char *bytes)
{
    const QByteArray payload = QByteArray::fromHex(bytes);
    QByteArray spaced;
    for (char c : payload)
        spaced += ' ' + QByteArray(1, c).toHex().toUpper();
    return QByteArray("  can0  ") + id + "   [" + QByteArray::number(payload.size()) + "] " + spaced
        + '\n';
}

QByteArray heartbeat(int node)
{
    return line(QByteArray::number(0x700 + node, 16).constData(), "05");
}

} // namespace

class tst_QCandumpStreamWorker : public QObject
{
    Q_OBJECT

private slots:
    void pairsWithinAndAcrossDatagrams();
    void pairingOrder();
    void presence();
    void reentrantDelivery();
    void deletedByReceiver();
    void datagramTextEndsAtZero();
    void malformedLinesAreSkipped();
    void pendingListsAreBounded();
    void startWritesBusSelection();
    void acceptsOnlyThePlc();
    void acceptsFurtherPlcAddresses();
    void receiverSpinningTheEventLoop();
    void readerThinsOutHeartbeats();
    void silentBusReportsModulesGone();
    void heartbeatDroppedAtTheQueueLimitIsNotHeard();
    void frameBits_data();
    void frameBits();
    void trafficOfTheLastSecond();
    void droppedLinesAreCounted();
};

void tst_QCandumpStreamWorker::pairsWithinAndAcrossDatagrams()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy pairs(&worker, &QCandumpWorker::questionAnswered);

    worker.processDatagram(
        line("605", "4018100200000000") + "  can0  585   [8]  43 18 10 02 d8 b8 fd 05\n");
    QCOMPARE(pairs.count(), 1);
    const auto q = pairs.at(0).at(0).value<QCANPacket>();
    const auto a = pairs.at(0).at(1).value<QCANPacket>();
    QCOMPARE(q.id, 0x605);
    QCOMPARE(q.command, 0x40);
    QCOMPARE(a.id, 0x585);
    QCOMPARE(a.command, 0x43);
    QCOMPARE(a.index, 0x1018);
    QCOMPARE(a.subindex, 2);
    QCOMPARE(a.data, QByteArray::fromHex("d8b8fd05"));

    // The request waits for its answer over later datagrams; an answer of another node does not
    // take it.
    worker.processDatagram(line("605", "4040200100000000"));
    worker.processDatagram(line("586", "4340200141493800"));
    QCOMPARE(pairs.count(), 1);
    QCOMPARE(worker.pendingRequestCount(), 1);
    QCOMPARE(worker.pendingAnswerCount(), 1);
    worker.processDatagram(line("585", "4340200141493800"));
    QCOMPARE(pairs.count(), 2);
    QCOMPARE(pairs.at(1).at(1).value<QCANPacket>().id, 0x585);
    QCOMPARE(worker.pendingRequestCount(), 0);
    QCOMPARE(worker.pendingAnswerCount(), 1);
    // A request arriving after its answer still pairs with it.
    worker.processDatagram(line("606", "4040200100000000"));
    QCOMPARE(pairs.count(), 3);
    QCOMPARE(pairs.at(2).at(1).value<QCANPacket>().id, 0x586);
    QCOMPARE(worker.pendingAnswerCount(), 0);
}

void tst_QCandumpStreamWorker::pairingOrder()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy pairs(&worker, &QCandumpWorker::questionAnswered);

    // A segment request 0x70 is not taken by a toggle-clear answer; the next request 0x60
    // takes it.
    worker.processDatagram(line("605", "7000000000000000") + line("585", "0041493800000000"));
    QCOMPARE(pairs.count(), 0);
    worker.processDatagram(line("605", "6000000000000000"));
    QCOMPARE(pairs.count(), 1);
    QCOMPARE(pairs.at(0).at(0).value<QCANPacket>().command, 0x60);
    QCOMPARE(pairs.at(0).at(1).value<QCANPacket>().command, 0x00);
    worker.processDatagram(line("585", "1d2e370000000000"));
    QCOMPARE(pairs.count(), 2);
    QCOMPARE(pairs.at(1).at(0).value<QCANPacket>().command, 0x70);
    QCOMPARE(pairs.at(1).at(1).value<QCANPacket>().command, 0x1d);
    // An abort ends a segmented transfer at any segment.
    worker.processDatagram(line("605", "7000000000000000") + line("585", "8040200100000208"));
    QCOMPARE(pairs.count(), 3);
    QCOMPARE(pairs.at(2).at(1).value<QCANPacket>().command, 0x80);
    QCOMPARE(worker.pendingRequestCount(), 0);
    QCOMPARE(worker.pendingAnswerCount(), 0);

    // Two answers in reverse order reach the right requests, in request order.
    pairs.clear();
    worker.processDatagram(line("607", "4018100200000000") + line("607", "4018100400000000")
        + line("587", "4318100401000000") + line("587", "4318100202000000"));
    QCOMPARE(pairs.count(), 2);
    QCOMPARE(pairs.at(0).at(0).value<QCANPacket>().subindex, 2);
    QCOMPARE(pairs.at(0).at(1).value<QCANPacket>().subindex, 2);
    QCOMPARE(pairs.at(1).at(0).value<QCANPacket>().subindex, 4);
    QCOMPARE(pairs.at(1).at(1).value<QCANPacket>().subindex, 4);
}

void tst_QCandumpStreamWorker::presence()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);
    QSignalSpy removed(&worker, &QCandumpWorker::removeDeviced);

    worker.processDatagram(heartbeat(9) + heartbeat(9), 1000);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<QList<int>>(), QList<int> {9});
    worker.processDatagram(heartbeat(12) + heartbeat(3) + heartbeat(9), 5000);
    QCOMPARE(added.count(), 3);
    QCOMPARE(added.at(1).at(0).value<QList<int>>(), QList<int> {12});
    QCOMPARE(added.at(2).at(0).value<QList<int>>(), QList<int> {3});
    QCOMPARE(worker.presence().value(9), qint64(5000));

    // Heartbeat-free traffic notices the silence: 10000 ms is still present, 10001 ms is gone,
    // and all nodes gone at once come in one report in ascending order.
    worker.processDatagram(line("181", "0102"), 15000);
    QCOMPARE(removed.count(), 0);
    worker.processDatagram(line("181", "0102"), 15001);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).value<QList<int>>(), (QList<int> {3, 9, 12}));
    QVERIFY(worker.presence().isEmpty());

    // A module heard again is new again; node 0 is no module.
    worker.processDatagram(heartbeat(9) + line("700", "00"), 16000);
    QCOMPARE(added.count(), 4);
    QCOMPARE(worker.presence().keys(), QList<int> {9});

    worker.setPresenceTimeout(50);
    worker.processDatagram(QByteArray(), 16051);
    QCOMPARE(removed.count(), 2);
}

void tst_QCandumpStreamWorker::reentrantDelivery()
{
    // A receiver that spins the event loop can make the next datagram arrive in the middle of
    // this one's signals; the request of the outer datagram is paired exactly once.
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy pairs(&worker, &QCandumpWorker::questionAnswered);
    connect(&worker, &QCandumpWorker::addDeviced, this,
        [&worker] { worker.processDatagram(line("585", "43181002d8b8fd05") + heartbeat(9)); });
    worker.processDatagram(line("605", "4018100200000000") + heartbeat(9));
    QCOMPARE(pairs.count(), 1);
    QCOMPARE(worker.pendingRequestCount(), 0);
    QCOMPARE(worker.pendingAnswerCount(), 0);
    QCOMPARE(worker.presence().keys(), QList<int> {9});
}

void tst_QCandumpStreamWorker::deletedByReceiver()
{
    // A receiver of the first report deletes the worker; the rest of the datagram is not
    // reported and nothing of the worker is touched afterwards.
    auto *worker = new QCandumpStreamWorker(nullptr, nullptr);
    int reports = 0;
    connect(worker, &QCandumpWorker::addDeviced, this, [&] {
        ++reports;
        delete worker;
    });
    connect(worker, &QCandumpWorker::questionAnswered, this, [&] { ++reports; });
    worker->processDatagram(heartbeat(9) + heartbeat(10) + line("605", "4018100200000000")
        + line("585", "43181002d8b8fd05"));
    QCOMPARE(reports, 1);
}

void tst_QCandumpStreamWorker::datagramTextEndsAtZero()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);
    worker.processDatagram(heartbeat(5) + QByteArray(1, '\0') + heartbeat(6));
    QCOMPARE(worker.presence().keys(), QList<int> {5});
    QCOMPARE(added.count(), 1);
}

void tst_QCandumpStreamWorker::malformedLinesAreSkipped()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy pairs(&worker, &QCandumpWorker::questionAnswered);
    QByteArray datagram = line("605", "4018100200000000");
    datagram += "  can0  585   [3]  43 18 10\n"; // short payload
    datagram += "  can0  585   [8]  43 18 10 02 zz b8 fd 05\n"; // bad hex
    datagram += "  can0  985   [8]  43 18 10 02 d8 b8 fd 05\n"; // out of range
    datagram += "  can0  585   [9]  43 18 10 02 d8 b8 fd 05 00\n"; // over-long
    datagram += QByteArray(300, 'x') + "\n\n\r\n"; // garbage
    datagram += line("585", "43181002d8b8fd05");
    worker.processDatagram(datagram);
    QCOMPARE(pairs.count(), 1);
    QCOMPARE(pairs.at(0).at(1).value<QCANPacket>().data, QByteArray::fromHex("d8b8fd05"));
    QCOMPARE(worker.pendingAnswerCount(), 0);
}

void tst_QCandumpStreamWorker::pendingListsAreBounded()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy pairs(&worker, &QCandumpWorker::questionAnswered);
    worker.setPendingLimits(4, 1000);

    // By count: the oldest go first.
    QByteArray requests;
    for (int sub = 1; sub <= 10; ++sub)
        requests += line("605",
            ("400021" + QByteArray::number(sub, 16).rightJustified(2, '0') + "00000000")
                .constData());
    worker.processDatagram(requests, 0);
    QCOMPARE(worker.pendingRequestCount(), 4);
    worker.processDatagram(line("585", "4300210100000000"), 10);
    QCOMPARE(pairs.count(), 0); // subindex 1 was dropped
    worker.processDatagram(line("585", "4300210a00000000"), 20);
    QCOMPARE(pairs.count(), 1);

    // By age: entries older than the limit are dropped when the next datagram arrives.
    QCOMPARE(worker.pendingRequestCount(), 3);
    QCOMPARE(worker.pendingAnswerCount(), 1);
    worker.processDatagram(line("606", "4018100200000000"), 1015);
    QCOMPARE(worker.pendingRequestCount(), 1);
    QCOMPARE(worker.pendingAnswerCount(), 0);
    worker.processDatagram(line("586", "4318100201000000"), 1500);
    QCOMPARE(pairs.count(), 2);
}

void tst_QCandumpStreamWorker::startWritesBusSelection()
{
    QBuffer link;
    link.open(QIODevice::WriteOnly);
    QCandumpStreamWorker worker(&link, nullptr);
    QSignalSpy started(&worker, &QCommandWorker::started);
    worker.setCommand(QCandumpStreamWorker::busSelection(1));
    worker.start();
    QCOMPARE(link.data(), QByteArray("can1"));
    QCOMPARE(started.count(), 1);
}

void tst_QCandumpStreamWorker::acceptsOnlyThePlc()
{
    // The PLC is the peer of the TCP link (127.0.0.2); bus datagrams from 127.0.0.3 are dropped.
    QTcpServer bridge;
    QVERIFY(bridge.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    QTcpSocket link;
    link.connectToHost(bridge.serverAddress(), bridge.serverPort());
    QVERIFY(link.waitForConnected(WaitMs));

    QUdpSocket bus;
    QVERIFY(bus.bind(QHostAddress::LocalHost, 0,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    // The worker takes the socket over and closes it: its port is read first.
    const quint16 port = bus.localPort();
    QCandumpStreamWorker worker(&link, &bus);
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);
    QSignalSpy pairs(&worker, &QCandumpWorker::questionAnswered);
    QSignalSpy log(&worker, &QCandumpWorker::logger);

    QUdpSocket plc, stranger;
    QVERIFY(plc.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    const QByteArray exchange
        = heartbeat(4) + line("604", "4018100200000000") + line("584", "4318100201000000");
    stranger.writeDatagram(exchange, QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(worker.foreignDatagramCount(), quint64(1), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, WaitMs);
    QVERIFY(log.at(0).at(0).toString().contains(QLatin1String("127.0.0.3")));
    QCOMPARE(worker.pendingRequestCount(), 0);

    plc.writeDatagram(exchange, QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, WaitMs);
    QCOMPARE(pairs.count(), 1);
    QCOMPARE(added.at(0).at(0).value<QList<int>>(), QList<int> {4});
    QCOMPARE(worker.foreignDatagramCount(), quint64(1));
}

// A site may name further addresses the PLC sends its bus datagrams from; those are taken as
// well, and every other sender still is not.
void tst_QCandumpStreamWorker::acceptsFurtherPlcAddresses()
{
    QTcpServer bridge;
    QVERIFY(bridge.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    QTcpSocket link;
    link.connectToHost(bridge.serverAddress(), bridge.serverPort());
    QVERIFY(link.waitForConnected(WaitMs));
    QUdpSocket bus;
    QVERIFY(bus.bind(QHostAddress::LocalHost, 0,
        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    const quint16 port = bus.localPort();
    QCandumpStreamWorker worker(&link, &bus);
    worker.setExtraSources({QHostAddress(QStringLiteral("127.0.0.3"))});
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);

    QUdpSocket second, stranger;
    QVERIFY(second.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.4")), 0));
    stranger.writeDatagram(heartbeat(6), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(worker.foreignDatagramCount(), quint64(1), WaitMs);
    second.writeDatagram(heartbeat(5), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, WaitMs);
    QCOMPARE(added.at(0).at(0).value<QList<int>>(), QList<int> {5});
    QCOMPARE(worker.foreignDatagramCount(), quint64(1));
    QCOMPARE(worker.sourceAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
}

// Read on the worker's own thread, a module's heartbeats reach the worker's thread only now and
// then, and frames nobody waits for not at all; presence still follows every heartbeat heard.
void tst_QCandumpStreamWorker::readerThinsOutHeartbeats()
{
    QUdpSocket bus;
    QVERIFY(bus.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = bus.localPort();
    QCandumpStreamWorker worker(nullptr, &bus);
    worker.setSourceAddress(QHostAddress(QHostAddress::LocalHost));
    worker.setPresenceTimeout(400);
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);
    QSignalSpy gone(&worker, &QCandumpWorker::removeDeviced);
    QUdpSocket plc;
    QVERIFY(plc.bind(QHostAddress(QHostAddress::LocalHost), 0));

    // Node 4 beats every 20 ms for 1.2 s (three presence timeouts), a PDO between beats; node 5
    // beats only at the start.
    plc.writeDatagram(heartbeat(5), QHostAddress::LocalHost, port);
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    while (clock.elapsed() < 1200) {
        plc.writeDatagram(heartbeat(4), QHostAddress::LocalHost, port);
        plc.writeDatagram(line("184", "0102"), QHostAddress::LocalHost, port);
        lastBeat = QDateTime::currentMSecsSinceEpoch();
        QTest::qWait(20);
    }
    QCOMPARE(added.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, WaitMs);
    QCOMPARE(gone.at(0).at(0).value<QList<int>>(), QList<int> {5});
    QTRY_VERIFY_WITH_TIMEOUT(worker.presence().value(4) >= lastBeat - 5, WaitMs);

    // Once node 4 is silent as well, it goes with the next datagram handled after its timeout
    // (frames nobody waits for still keep the worker's clock going now and then).
    QTest::qWait(500);
    plc.writeDatagram(line("184", "0102"), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 2, WaitMs);
    QCOMPARE(gone.at(1).at(0).value<QList<int>>(), QList<int> {4});
    QCOMPARE(worker.droppedLineCount(), quint64(0));
}

// Without any datagram at all (the whole bus silent, the bridge hung) the modules still go.
void tst_QCandumpStreamWorker::silentBusReportsModulesGone()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    worker.setPresenceTimeout(300);
    QSignalSpy gone(&worker, &QCandumpWorker::removeDeviced);
    worker.processDatagram(heartbeat(9) + heartbeat(4));
    QVERIFY(gone.wait(WaitMs));
    QCOMPARE(gone.at(0).at(0).value<QList<int>>(), (QList<int> {4, 9}));
}

// The reader's queue is bounded in bytes: full-size datagrams stop at the limit (their lines
// counted as dropped), and a datagram dropped there must not count its heartbeats as handed
// on: the module's next heartbeat is.
void tst_QCandumpStreamWorker::heartbeatDroppedAtTheQueueLimitIsNotHeard()
{
    QBusDatagramReader reader(-1, [] {});
    reader.setForwardAll(true);
    const QByteArray request = line("605", "4018100200000000");
    const int perDatagram = 65000 / request.size();
    const QByteArray big = request.repeated(perDatagram);
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    qint64 queued = 0;
    while (queued + big.size() <= QBusDatagramReader::MaxQueuedBytes) {
        reader.queue(big.constData(), big.size(), t);
        queued += big.size();
    }
    QCOMPARE(reader.overflowLines(), quint64(0));
    reader.queue(big.constData(), big.size(), t);
    QCOMPARE(reader.overflowLines(), quint64(perDatagram));
    // What is left is filled up to the byte.
    for (; queued < QBusDatagramReader::MaxQueuedBytes; ++queued)
        reader.queue("\n", 1, t);
    const QByteArray beat = heartbeat(9);
    reader.queue(beat.constData(), beat.size(), t);
    QCOMPARE(reader.lastHeartbeat(9), qint64(0));
    QCOMPARE(reader.overflowLines(), quint64(perDatagram + 1));
    QBusDatagramReader::Datagram d;
    while (reader.take(&d)) { }
    reader.queue(beat.constData(), beat.size(), t + 10);
    QVERIFY(reader.take(&d));
    QCOMPARE(d.text, beat);
    QCOMPARE(reader.lastHeartbeat(9), t + 10);
}

void tst_QCandumpStreamWorker::receiverSpinningTheEventLoop()
{
    // A receiver that waits (spins the event loop) while the first datagram is being delivered:
    // the datagrams sent meanwhile must still be read, then and afterwards.
    QUdpSocket bus;
    QVERIFY(bus.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = bus.localPort();
    QCandumpStreamWorker worker(nullptr, &bus);
    worker.setSourceAddress(QHostAddress(QHostAddress::LocalHost));
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);
    QUdpSocket plc;
    QVERIFY(plc.bind(QHostAddress(QHostAddress::LocalHost), 0));
    bool waited = false;
    bool arrivedWhileWaiting = false;
    connect(&worker, &QCandumpWorker::addDeviced, this, [&] {
        if (waited)
            return;
        waited = true;
        plc.writeDatagram(heartbeat(2), QHostAddress::LocalHost, port);
        // The receiver's own wait, as an exchange's would be: it lasts until the second
        // datagram has been read, and its event loop runs once more with it pending.
        arrivedWhileWaiting
            = QTest::qWaitFor([&] { return worker.framesPerSecond() >= 2; }, WaitMs);
        QCoreApplication::processEvents();
    });

    plc.writeDatagram(heartbeat(1), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, WaitMs);
    QVERIFY(arrivedWhileWaiting);
    plc.writeDatagram(heartbeat(3), QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 3, WaitMs);
    QCOMPARE(worker.presence().keys(), (QList<int> {1, 2, 3}));
}

void tst_QCandumpStreamWorker::frameBits_data()
{
    QTest::addColumn<int>("dlc");
    QTest::addColumn<int>("bits");
    QTest::newRow("no data") << 0 << 47;
    QTest::newRow("heartbeat") << 1 << 55;
    QTest::newRow("SDO frame") << 8 << 111;
    QTest::newRow("beyond 8 counts as 8") << 12 << 111;
}

void tst_QCandumpStreamWorker::frameBits()
{
    QFETCH(int, dlc);
    QFETCH(int, bits);
    QCOMPARE(QCandumpStreamWorker::frameBits(dlc), bits);
}

// Frames of the second before the time asked for, their bits from their data length.
void tst_QCandumpStreamWorker::trafficOfTheLastSecond()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QCOMPARE(worker.framesPerSecond(1000), 0);
    QCOMPARE(worker.busLoad(250000, 1000), 0.0);

    // 100 SDO frames (111 bits each) and 50 heartbeats (55 bits) within a second.
    QByteArray burst;
    for (int i = 0; i < 100; ++i)
        burst += line("605", "4018100200000000");
    for (int i = 0; i < 50; ++i)
        burst += heartbeat(5);
    worker.processDatagram(burst, 10000);
    worker.processDatagram(line("181", "0102"), 10500);
    QCOMPARE(worker.framesPerSecond(10600), 151);
    QCOMPARE(worker.busLoad(250000, 10600), (100 * 111 + 50 * 55 + 63) / 250000.0);
    QCOMPARE(worker.busLoad(500000, 10600), (100 * 111 + 50 * 55 + 63) / 500000.0);
    // A second later only the last frame counts, and then none.
    QCOMPARE(worker.framesPerSecond(11000), 1);
    QCOMPARE(worker.busLoad(250000, 11000), 63 / 250000.0);
    QCOMPARE(worker.framesPerSecond(11500), 0);
}

// Lines that are no frame, from another sender, or requests that never found their answer.
void tst_QCandumpStreamWorker::droppedLinesAreCounted()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    worker.setPendingLimits(2, 1000);
    worker.processDatagram("garbage\n\n" + line("181", "0102") + "can0 zz [1] 00\n", 1000);
    QCOMPARE(worker.droppedLineCount(), quint64(2));
    for (int i = 0; i < 3; ++i)
        worker.processDatagram(line("605", "4018100200000000"), 1000);
    // Beyond two pending requests the oldest goes.
    QCOMPARE(worker.droppedLineCount(), quint64(3));
    // Aged out.
    worker.processDatagram(QByteArray(), 2500);
    QCOMPARE(worker.droppedLineCount(), quint64(5));
}

QTEST_GUILESS_MAIN(tst_QCandumpStreamWorker)
#include "tst_qcandumpstreamworker.moc"
