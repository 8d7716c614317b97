// The session under real bus timing: modules that answer tens of milliseconds late (with
// jitter), a bridge that repeats frames, answers that come after the requester gave up, and
// faulty segmented transfers. Whatever the timing, the scan records every module's true
// identity, the pages get the true values, a write with unlock and read-back and a mode switch
// end with the module's values, and no module ever gets a request while its transfer is open.

#include "enginesim.h"
#include "fakesessiondelegate.h"
#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "qpropertyservice.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int WaitMs = 90000;

QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

QConnectionObjectPrivate *privateOf(QConnectionObject *engine)
{
    struct Access : QConnectionObject
    {
        using QConnectionObject::d_ptr;
    };
    return (engine->*(&Access::d_ptr)).get();
}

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

// The identities of the test bus's modules, as the simulator holds them.
struct Identity
{
    int node;
    QString productCode;
    QString name;
    QString version;
    uint serial;
    QString checksum;
};

const QList<Identity> &truth()
{
    static const QList<Identity> identities {
        // Nodes 1 to 3 are asked for their product code only.
        {3, QStringLiteral("5fdc0a8"), QString(), QString(), 0u, QString()},
        {7, QStringLiteral("5fdb93c"), QStringLiteral("AO8-420-G"), QStringLiteral("2.0.3"),
            25106426u, QStringLiteral("7455abf9")},
        {12, QStringLiteral("5fdad28"), QStringLiteral("DI16-24V"), QStringLiteral("1.4"),
            25101200u, QStringLiteral("87b5d4f2")},
    };
    return identities;
}

} // namespace

class tst_SdoTiming : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void session_data();
    void session();
    void unlockPeriodCountsFromTheSend();
};

void tst_SdoTiming::initTestCase()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loadDeviceDescriptions());
}

void tst_SdoTiming::session_data()
{
    // Simulator commands before the session, separated by "|"; the longest answer time of a
    // transfer (ms) for the bound on the write's wait, 0 for none (answers held back).
    QTest::addColumn<QString>("commands");
    QTest::addColumn<int>("answerMs");

    QTest::newRow("fast") << QString() << 20;
    QTest::newRow("60 ms, jitter 30") << QStringLiteral("delay 60 30") << 110;
    QTest::newRow("150 ms, jitter 50") << QStringLiteral("delay 150 50") << 220;
    QTest::newRow("60 ms, 30 % repeated") << QStringLiteral("delay 60 30|dup 30") << 110;
    QTest::newRow("20 ms, 50 % repeated") << QStringLiteral("delay 20 10|dup 50") << 50;
    QTest::newRow("nodes out of order, repeated")
        << QStringLiteral("delay 150 0 3|delay 20 0 7|delay 80 40 12|dup 30") << 220;
    QTest::newRow("late answers") << QStringLiteral("delay 30 10|late 5 4000") << 0;
    QTest::newRow("toggle error") << QStringLiteral("delay 30 10|toggle-error 7|toggle-error 12")
                                  << 60;
    QTest::newRow("abort on a segment")
        << QStringLiteral("delay 30 10|abort-segment 7|abort-segment 3") << 60;
}

void tst_SdoTiming::session()
{
    QFETCH(QString, commands);
    QFETCH(int, answerMs);

    Fixture f;
    QVERIFY2(f.start(), qPrintable(f.sim.logText()));
    // Node 9 has no description and a version text of thousands of bytes: at these answer
    // times its reading alone would take a minute.
    f.sim.command(QStringLiteral("remove 9"));
    for (const QString &command : commands.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        f.sim.command(command);
    QVERIFY(f.sim.sync());
    busOverlaps(f.sim);

    // The scan: every described module gets its page, with its true identity.
    QPointer<QConnectionObject> engine = f.newEngine();
    QSignalSpy identified(engine.data(), &QConnectionObject::moduleIdentified);
    engine->connect();
    QTRY_VERIFY_WITH_TIMEOUT(
        f.screen.calls.contains(QStringLiteral("startPeriodicUpdates")), WaitMs);
    QCOMPARE(f.screen.pageNodes(), (QList<int> {3, 7, 12}));
    const QString root = engine->devicesRoot();
    for (const Identity &id : truth()) {
        const auto value = [&](const char *key) {
            return store()->readProperty(
                root + QStringLiteral("/%1/").arg(id.node) + QLatin1String(key));
        };
        QCOMPARE(value("productCode").toString(), id.productCode);
        QCOMPARE(value("Manufacturer_DevName").toString(), id.name);
        if (!id.version.isEmpty()) {
            QCOMPARE(value("Manufacturer_SoftVer").toString(), id.version);
            QCOMPARE(value("Manufacturer_SerialNum").toUInt(), id.serial);
            QCOMPARE(value("Manufacturer_CRC32").toString(), id.checksum);
        }
    }
    for (const QList<QVariant> &args : qAsConst(identified)) {
        const int node = args.at(0).toInt();
        const QVariantMap identity = args.at(1).toMap();
        for (const Identity &id : truth())
            if (id.node == node && !id.name.isEmpty())
                QCOMPARE(identity.value(QStringLiteral("name")).toString(), id.name);
    }

    // The pages hold the modules' values: node 3's calibration points as the bus file has them.
    const QString point = f.screen.nameAt(3, 1, 0x2100);
    const QSessionUiDelegate::Parameter at = f.screen.parameter(3, point);
    QVERIFY(at.found);
    QCOMPARE(at.subindex, 2);
    QCOMPARE(f.screen.pages[3].values.value(point).toInt(), 10511);

    // A write of the calibration object: unlock, download, read-back; the page shows what the
    // module holds, and the wait ends with the last answer.
    QSignalSpy written(engine.data(), &QConnectionObject::writeFinished);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(engine->writeObject(
        3, f.screen.pageDescriptionPath(3), 0x2100, 2, QByteArray::fromHex("3412")));
    const qint64 took = clock.elapsed();
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.at(0).at(3).value<QConnectionObject::WriteOutcome>(),
        QConnectionObject::WriteAcknowledged);
    QCOMPARE(f.screen.pages[3].values.value(point).toInt(), 0x1234);
    if (answerMs > 0)
        QVERIFY2(took < 3 * answerMs + 1000, qPrintable(QString::number(took)));
    QVERIFY(f.sim.findLog(QStringLiteral("node 3: write 0x2100/2 = 34 12")) > 0);

    // A mode switch: the page is built again in the mode the module then holds.
    const QString path = f.screen.pageDescriptionPath(3);
    f.screen.calls.clear();
    engine->rebuildDevicePage(3, 1, true, path);
    QTRY_VERIFY_WITH_TIMEOUT(
        f.screen.calls.contains(QStringLiteral("startPeriodicUpdates")), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(f.screen.hasPage(3) && f.screen.pages[3].ready, WaitMs);
    QCOMPARE(f.screen.pages[3].setup.mode, 1);
    QVERIFY(f.sim.findLog(QStringLiteral("node 3: write 0x2011/0 = 01")) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.screen.pages[3].values.value(point).toInt(), 0x1234, WaitMs);

    // Live reads meanwhile and after: still one transfer per module.
    for (int i = 0; i < 3; ++i) {
        engine->updateDeviceData(12, 2);
        engine->updateDeviceData(3, 2);
        QTest::qWait(200);
    }
    QTRY_VERIFY_WITH_TIMEOUT(privateOf(engine)->updateQueue.isEmpty(), WaitMs);
    QVERIFY(f.sim.sync());
    QString bustime;
    QCOMPARE(busOverlaps(f.sim, &bustime), 0);
    qInfo().noquote() << bustime << "unexpected answers" << engine->unexpectedAnswerCount();

    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), WaitMs);
}

// A module relocks its calibration object a fixed time after it got the unlock value; the
// engine's own record of the unlock must count from the same moment (the send), not from the
// answer, which a slow module gives much later.
void tst_SdoTiming::unlockPeriodCountsFromTheSend()
{
    Fixture f;
    QVERIFY2(f.start(), qPrintable(f.sim.logText()));
    QPointer<QConnectionObject> engine = f.newEngine();
    engine->connect();
    QTRY_VERIFY_WITH_TIMEOUT(
        f.screen.calls.contains(QStringLiteral("startPeriodicUpdates")), WaitMs);
    f.sim.command(QStringLiteral("delay 1500"));
    QVERIFY(f.sim.waitForLog(QStringLiteral("delay 1500")));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(engine->writeObject(
        3, f.screen.pageDescriptionPath(3), 0x2100, 2, QByteArray::fromHex("3412")));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(after - before >= 3 * 1500);
    const qint64 unlocked = privateOf(engine)->unlockTimes.value(3);
    QVERIFY2(unlocked >= before && unlocked < before + 500,
        qPrintable(
            QStringLiteral("unlock recorded %1 ms after the write began").arg(unlocked - before)));
    f.sim.command(QStringLiteral("delay 1"));
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), WaitMs);
}

QTEST_MAIN(tst_SdoTiming)
#include "tst_sdotiming.moc"
