// The scan serves every queued module at once: the modules' transfers interleave on the bus,
// no module ever has two open transfers (a blocking exchange started meanwhile waits for the
// scan's), each module's own sequence of requests is the one of a module scanned alone, and a
// module that never answers delays nobody.
#include "plclink/qconnectionobject.h"

#include "fakesessiondelegate.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "tavrixconf.h"

#include "enginesim.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

namespace {

struct Fixture
{
    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QObject login;
    bool busy = true;
    const QString localAddress = QStringLiteral("127.0.0.1");
    FakeSessionDelegate screen;
    QObject owner;

    bool start() { return startSim(sim, link, &busPort); }
    QConnectionObject *newEngine()
    {
        auto *engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
        engine->setUiDelegate(&screen);
        engine->setStackWait(300);
        engine->setBusPort(busPort);
        engine->setScanDelay(300);
        engine->setSession(QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()),
            0, &localAddress);
        return engine;
    }
};

// The request frames node sent, in bus order, as "command index/subindex" ("40 1018/2"), from
// the simulator's log of every frame.
QStringList requestsOf(const QStringList &log, int node, int from = 0)
{
    const QRegularExpression re(
        QStringLiteral("bus:\\s+can\\d+\\s+%1\\s+\\[8\\]\\s+(.*)$").arg(0x600 + node, 0, 16));
    QStringList out;
    for (int i = from; i < log.size(); ++i) {
        const QRegularExpressionMatch m = re.match(log.at(i));
        if (!m.hasMatch())
            continue;
        const QByteArray b = QByteArray::fromHex(m.captured(1).toLatin1());
        if (b.size() < 4)
            continue;
        out << QStringLiteral("%1 %2/%3")
                   .arg(quint8(b.at(0)), 2, 16, QLatin1Char('0'))
                   .arg(quint8(b.at(1)) | (quint8(b.at(2)) << 8), 4, 16, QLatin1Char('0'))
                   .arg(quint8(b.at(3)));
    }
    return out;
}

int overlapsReported(PlcSimProcess &sim)
{
    return busOverlaps(sim);
}

} // namespace

class tst_ParallelScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modulesInterleaveOneTransferEach();
    void silentModuleDelaysNobody();
};

void tst_ParallelScan::initTestCase()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loadDeviceDescriptions());
}

void tst_ParallelScan::modulesInterleaveOneTransferEach()
{
    Fixture f;
    QVERIFY2(f.start(), qPrintable(f.sim.logText()));
    QPointer<QConnectionObject> engine = f.newEngine();
    f.sim.command(QStringLiteral("verbose on"));
    QVERIFY(f.sim.waitForLog(QStringLiteral("verbose on")));
    const int mark = f.sim.logSize();

    // A blocking exchange with node 7 while its scan runs (a write of its mode object, read
    // back): it waits for the scan's open transfer, and the scan's next one waits for it. (A
    // mode switch would not do: its 50 ms time-out may end it before the module answers.)
    bool switched = false;
    QTimer during;
    during.setInterval(2);
    QObject::connect(&during, &QTimer::timeout, engine, [&] {
        if (f.sim.findLog(QRegularExpression(QStringLiteral("node 7: .*upload 0x2040/1")), mark)
            < 0)
            return;
        during.stop();
        switched = true;
        engine->writeObject(
            7, QStringLiteral("/config/devices/ao8-100514108"), 0x2011, 0, QByteArray(1, '\x01'));
    });
    during.start();
    overlapsReported(f.sim);
    engine->connect();
    QTRY_VERIFY_WITH_TIMEOUT(
        f.screen.calls.contains(QStringLiteral("startPeriodicUpdates")), 60000);
    QCOMPARE(f.screen.pageNodes(), (QList<int> {3, 7, 12}));
    QVERIFY(switched);
    QVERIFY(f.sim.sync());
    QCOMPARE(overlapsReported(f.sim), 0);
    QVERIFY(f.sim.findLog(QStringLiteral("node 7: write 0x2011/0 = 01"), mark) > 0);

    // The modules took turns: node 3's page read was under way before node 7's scan ended.
    const QStringList log = f.sim.log();
    const int node7Last = f.sim.findLog(QStringLiteral("node 7: upload 0x2040/3"), mark);
    QVERIFY(node7Last > mark);
    int node3PageReads = 0;
    for (int i = mark; i >= 0 && i < node7Last; ++i)
        node3PageReads += log.at(i).contains(QLatin1String("node 3: upload 0x2")) ? 1 : 0;
    QVERIFY2(node3PageReads > 0, qPrintable(f.sim.logText()));

    // Each module's own sequence is that of a module scanned alone: identification (texts in
    // segments of alternating toggle), channel enables, serial, checksum, mode, then the page's
    // parameters in order. The write asked for meanwhile (and its read-back) went in between.
    QStringList seven = requestsOf(log, 7, mark);
    const int write = seven.indexOf(QStringLiteral("2f 2011/0"));
    QVERIFY(write > 0);
    seven.removeAt(write);
    QCOMPARE(seven.value(write), QStringLiteral("40 2011/0"));
    seven.removeAt(write);
    QStringList plain;
    int toggle = 0x60;
    for (const QString &request : qAsConst(seven)) {
        if (request.startsWith(QLatin1String("60 ")) || request.startsWith(QLatin1String("70 "))) {
            QCOMPARE(request, QStringLiteral("%1 0000/0").arg(toggle, 2, 16));
            toggle ^= 0x10;
            continue;
        }
        toggle = 0x60;
        plain << request;
    }
    QStringList expected {
        QStringLiteral("40 1018/2"), QStringLiteral("40 2040/1"), QStringLiteral("40 2040/2")};
    for (int index = 0x2000; index <= 0x2007; ++index)
        expected << QStringLiteral("2f %1/1").arg(index, 4, 16);
    expected << QStringLiteral("40 1018/4") << QStringLiteral("40 2040/3")
             << QStringLiteral("40 2011/0");
    const QStringList names = f.screen.parameterNames(7, QConnectionObject::AllParameters);
    for (const QString &name : names) {
        const QSessionUiDelegate::Parameter p = f.screen.parameter(7, name);
        expected
            << QStringLiteral("40 %1/%2").arg(p.index, 4, 16, QLatin1Char('0')).arg(p.subindex);
    }
    QCOMPARE(plain.mid(0, expected.size()), expected);
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
}

// Heartbeats of node 2, which has no module behind it: its identification waits 12 s for an
// answer, while the other modules get their pages filled meanwhile.
void tst_ParallelScan::silentModuleDelaysNobody()
{
    Fixture f;
    QVERIFY2(f.start(), qPrintable(f.sim.logText()));
    QPointer<QConnectionObject> engine = f.newEngine();
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    QTimer heartbeat;
    QObject::connect(
        &heartbeat, &QTimer::timeout, [&] { f.sim.command(QStringLiteral("send 702#05")); });
    heartbeat.start(200);
    engine->connect();
    QTRY_VERIFY_WITH_TIMEOUT(f.screen.pages.value(3).ready && f.screen.pages.value(7).ready
            && f.screen.pages.value(12).ready,
        60000);
    // Node 2 is still on its first try: nothing has failed yet.
    QVERIFY2(errors.isEmpty(), qPrintable(engine->errorString()));
    QCOMPARE(f.screen.progress, 1);
    // Then its try ends, it is reported, and the pass ends.
    QTRY_COMPARE_WITH_TIMEOUT(f.screen.progress, 0, 30000);
    QCOMPARE(engine->error(), QConnectionObject::IdentificationError);
    heartbeat.stop();
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
}

QTEST_MAIN(tst_ParallelScan)
#include "tst_parallelscan.moc"
