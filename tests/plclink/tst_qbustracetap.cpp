/*
 * Tests the bus trace. Candump-style datagram text is parsed into received trace lines, each
 * stamped with the bus number and time it was given. A request the session sends becomes a sent
 * trace line that decodes as an SDO request. The stream worker hands out the datagram text only
 * while its traced flag is set, and it hands out that text before it dispatches the lines. Against
 * the simulator, a live session traces a request, the bus echo of that request and the answer in
 * that order, and it stops handing out lines once tracing is switched off.
 */
#include "plclink/qbustracetap.h"

#include "fakesessiondelegate.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "tavrixconf.h"

#include "enginesim.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Builds an expected line from an identifier and a hex payload. The other fields keep their
// defaults, which is why sameFrame looks only at the identifier, the payload and the remote flag.
QBusTraceLine frame(quint32 id, const QByteArray &hexData)
{
    QBusTraceLine l;
    l.id = id;
    l.setPayload(QByteArray::fromHex(hexData));
    return l;
}

// Direction, time and bus are left out because a sent request and its echo on the bus must compare
// equal here; fromDatagram checks those fields on their own.
bool sameFrame(const QBusTraceLine &a, const QBusTraceLine &b)
{
    return a.id == b.id && a.payload() == b.payload() && a.remote == b.remote;
}

} // namespace

class tst_QBusTraceTap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fromDatagram_data();
    void fromDatagram();
    void fromRequest();
    void workerHandsOutOnlyWhileTraced();
    void sessionTrace();
};

void tst_QBusTraceTap::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
}

void tst_QBusTraceTap::fromDatagram_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVector<QBusTraceLine>>("expected");

    QTest::newRow("candump layout")
        << QByteArray("  can0  585   [8]  43 18 10 02 D8 B8 FD 05\n  can0  705   [1]  7F\n")
        << QVector<QBusTraceLine> {frame(0x585, "43181002d8b8fd05"), frame(0x705, "7f")};
    // Every identifier reaches the trace, not only those the session pairs.
    QTest::newRow("other identifiers")
        << QByteArray("  can0  080   [0]  \n  can0  185   [2]  01 02\n  can0  000   [2]  01 00")
        << QVector<QBusTraceLine> {frame(0x080, ""), frame(0x185, "0102"), frame(0x000, "0100")};
    QBusTraceLine remote = frame(0x705, "");
    remote.remote = true;
    QTest::newRow("remote request")
        << QByteArray("  can0  705   [1]  remote request\r\n") << QVector<QBusTraceLine> {remote};
    // Bad hex, the four-digit identifier 9999 and a nine-byte payload under "[8]" are all skipped,
    // along with plain text and empty lines; only node 3's heartbeat is left, even though it has
    // no trailing newline.
    QTest::newRow("lines that are no frame")
        << QByteArray("hello\n\n  can0  585   [8]  43 18 zz\n  can0  9999   [1]  00\n"
                      "  can0  605   [8]  40 18 10 02 00 00 00 00 00\n  can0  703   [1]  05")
        << QVector<QBusTraceLine> {frame(0x703, "05")};
    QTest::newRow("empty") << QByteArray() << QVector<QBusTraceLine> {};
}

void tst_QBusTraceTap::fromDatagram()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<QBusTraceLine>, expected);
    // Bus 1 and time 1234567 go in here, and every parsed line must carry exactly these values and
    // the Received direction.
    const QVector<QBusTraceLine> lines = QBusTraceTap::fromDatagram(text, 1, 1234567);
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(sameFrame(lines.at(i), expected.at(i)), qPrintable(QString::number(i)));
        QCOMPARE(lines.at(i).timeUs, qint64(1234567));
        QCOMPARE(int(lines.at(i).bus), 1);
        QCOMPARE(lines.at(i).direction, QBusTraceLine::Received);
    }
}

void tst_QBusTraceTap::fromRequest()
{
    // Node 5 on bus 0 gives identifier 0x600 + 5 = 0x605; the decoder reads index 0x1018
    // little-endian from bytes 1–2 and subindex 2 from byte 3.
    const QBusTraceLine l
        = QBusTraceTap::fromRequest(5, 0, QByteArray::fromHex("4018100200000000"), 42);
    QCOMPARE(l.id, 0x605u);
    QCOMPARE(l.direction, QBusTraceLine::Sent);
    QCOMPARE(l.payload(), QByteArray::fromHex("4018100200000000"));
    QCOMPARE(l.timeUs, qint64(42));
    QCOMPARE(
        QBusTraceDecoded::decode(l).text, QStringLiteral("node 5: SDO upload request 1018:02"));
}

void tst_QBusTraceTap::workerHandsOutOnlyWhileTraced()
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    QSignalSpy traced(&worker, &QCandumpStreamWorker::datagramTraced);
    QSignalSpy added(&worker, &QCandumpWorker::addDeviced);
    QVERIFY(!worker.isTraced());
    // While untraced, the heartbeat still reaches presence (one addDeviced), but nothing is
    // traced.
    worker.processDatagram("  can0  705   [1]  05\n", 1000);
    QCOMPARE(added.size(), 1);
    QCOMPARE(traced.size(), 0);

    worker.setTraced(true);
    // The text up to the first zero byte, before the lines are dispatched.
    QByteArray datagram("  can0  706   [1]  05\n");
    datagram += '\0';
    datagram += "  can0  707   [1]  05\n";
    // The slot runs at the moment datagramTraced is emitted; finding only node 5 added then shows
    // the text is handed out before node 6's heartbeat is dispatched. Node 7, after the zero byte,
    // is neither traced nor added, which is why added ends at 2.
    connect(
        &worker, &QCandumpStreamWorker::datagramTraced, this, [&] { QCOMPARE(added.size(), 1); });
    worker.processDatagram(datagram, 2000);
    QCOMPARE(traced.size(), 1);
    QCOMPARE(traced.first().first().toByteArray(), QByteArray("  can0  706   [1]  05\n"));
    QCOMPARE(added.size(), 2);
}

void tst_QBusTraceTap::sessionTrace()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QVERIFY2(startSim(sim, link, &busPort), qPrintable(sim.logText()));
    QObject login;
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    FakeSessionDelegate screen;
    QObject owner;
    // The QPointer turns null once the engine has been deleted, which is what the final wait after
    // close relies on.
    QPointer<QConnectionObject> engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
    engine->setUiDelegate(&screen);
    engine->setStackWait(300);
    engine->setScanDelay(300);
    engine->setBusPort(busPort);
    engine->setSession(
        QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);

    QVector<QBusTraceLine> lines;
    connect(engine.data(), &QConnectionObject::busTraced, this,
        [&](const QVector<QBusTraceLine> &more) { lines += more; });
    // Tracing is switched on before connect, so the frames of the very first identification are
    // captured.
    engine->setBusTraceEnabled(true);
    engine->connect();
    QVERIFY(engine);

    // The first identification: the request sent, heard back on the bus, then answered.
    const QBusTraceLine request
        = QBusTraceTap::fromRequest(3, 0, QByteArray::fromHex("4018100200000000"), 0);
    const auto find = [&](int from, QBusTraceLine::Direction direction, auto &&match) {
        for (int i = qMax(0, from); i < lines.size(); ++i)
            if (lines.at(i).direction == direction && match(lines.at(i)))
                return i;
        return -1;
    };
    const auto answer = [](const QBusTraceLine &l) {
        const QBusTraceDecoded d = QBusTraceDecoded::decode(l);
        return l.id == 0x583 && d.kind == QBusTraceLine::SdoUpload && d.index == 0x1018
            && d.subindex == 2;
    };
    // It first waits for node 3's answer (0x580 + 3 = 0x583) to arrive at all. Each following
    // search starts just after the previous hit, so the checks enforce the order sent, then echo,
    // then answer.
    QTRY_VERIFY_WITH_TIMEOUT(find(0, QBusTraceLine::Received, answer) >= 0, 30000);
    const int sent = find(
        0, QBusTraceLine::Sent, [&](const QBusTraceLine &l) { return sameFrame(l, request); });
    QVERIFY(sent >= 0);
    const int echo = find(sent + 1, QBusTraceLine::Received,
        [&](const QBusTraceLine &l) { return sameFrame(l, request); });
    QVERIFY(echo > sent);
    QVERIFY(find(echo + 1, QBusTraceLine::Received, answer) > echo);

    // Heartbeats of every module; times never go back.
    for (int node : {3, 7, 12}) {
        QVERIFY2(find(0, QBusTraceLine::Received,
                     [node](const QBusTraceLine &l) {
                         return l.kind() == QBusTraceLine::Heartbeat && l.node() == node;
                     })
                >= 0,
            qPrintable(QString::number(node)));
    }
    // Timestamps must not go backwards anywhere in the collected trace, across every batch
    // busTraced delivered.
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY(lines.at(i).timeUs >= lines.at(i - 1).timeUs);

    // Off again: lines that arrive afterwards are not handed out.
    auto *worker = engine->findChild<QCandumpStreamWorker *>();
    QVERIFY(worker && worker->isTraced());
    engine->setBusTraceEnabled(false);
    QVERIFY(!worker->isTraced());
    QSignalSpy traced(engine.data(), &QConnectionObject::busTraced);
    QSignalSpy added(worker, &QCandumpWorker::addDeviced);
    // Node 5's heartbeat proves that frames still arrive after tracing is off (addDeviced with
    // node 5), while busTraced stays silent.
    sim.command(QStringLiteral("send 705#05"));
    QVERIFY(added.wait(15000));
    QCOMPARE(added.first().first().value<QList<int>>(), QList<int> {5});
    QCOMPARE(traced.size(), 0);

    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
}

QTEST_MAIN(tst_QBusTraceTap)
#include "tst_qbustracetap.moc"
