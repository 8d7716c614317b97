#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"

#include "deviceui/qsdoabort.h"
#include "fakesessiondelegate.h"
#include "plclink/qcandumpstreamworker.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "tavrixconf.h"

#include "enginesim.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

namespace {

const char UnlockPath[] = "/settings/service/unlock";

QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// A simulator with a handshaken link, what the login window lends an engine, and a screen
// that draws nothing.
struct SimFixture
{
    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QObject login;
    bool busy = true;
    const QString localAddress = QStringLiteral("127.0.0.1");
    FakeSessionDelegate screen;
    QObject owner; // last: its engines go first

    bool start() { return startSim(sim, link, &busPort); }
    // An engine as the login window makes it, with short waits and the simulator's bus port.
    QConnectionObject *newEngine()
    {
        login.setProperty("enabled", false);
        busy = true;
        auto *engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
        engine->setUiDelegate(&screen);
        engine->setStackWait(300);
        engine->setBusPort(busPort);
        return engine;
    }
    // An engine for the simulator's site, with a short scan delay.
    QConnectionObject *newSessionEngine()
    {
        QConnectionObject *engine = newEngine();
        engine->setSession(QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()),
            0, &localAddress);
        engine->setScanDelay(300);
        return engine;
    }
};

} // namespace

class tst_QConnectionObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sameSubnet_data();
    void sameSubnet();
    void parseSenders_data();
    void parseSenders();
    void hostNameResolvedOnce_data();
    void hostNameResolvedOnce();
    void updateQueueDropsRepeats();
    void updateWaitsForThePageBeingBuilt();
    void fullUpdateShowsAndHidesProgress();
    void writeRefusesWithoutPageOrLink();

    void rejectedDialogDeletesEngine();
    void session();
    void moduleArrivingKeepsEdits();
    void silentNodeDoesNotBlockTheScan();
    void reconnects_data();
    void reconnects();
    void silentAfterReconnect();
    void handBackAfterLinkDrop();

private:
    static QConnectionObjectPrivate *privateOf(QConnectionObject *engine)
    {
        struct Access : QConnectionObject
        {
            using QConnectionObject::d_ptr;
        };
        return (engine->*(&Access::d_ptr)).get();
    }
};

void tst_QConnectionObject::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY2(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base),
            qPrintable(file.fileName()));
    }
    QVERIFY(store()
                ->readProperty(QStringLiteral("/config/devices/ai8-100516008/calibration/index"))
                .isValid());
}

void tst_QConnectionObject::init()
{
    store()->writeProperty(QLatin1String(UnlockPath), QStringLiteral("0x5C3A91E7"));
}

void tst_QConnectionObject::sameSubnet_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("same");
    QTest::newRow("same /24") << "192.168.1.5"
                              << "192.168.1.200" << true;
    QTest::newRow("other third byte") << "10.0.0.5"
                                      << "10.0.1.7" << false;
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.2" << true;
    QTest::newRow("no dot on one side") << ""
                                        << "10.0.0.1" << false;
    QTest::newRow("no dot on both sides") << "localhost"
                                          << "plc" << true;
}

void tst_QConnectionObject::sameSubnet()
{
    QFETCH(QString, local);
    QFETCH(QString, host);
    QFETCH(bool, same);
    QCOMPARE(QConnectionObjectPrivate::sameSubnet(local, host), same);
}

void tst_QConnectionObject::parseSenders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("rejected");

    QTest::newRow("empty") << QString() << QStringList() << QStringList();
    QTest::newRow("commas and blanks")
        << " 10.0.0.2, 10.0.0.3;10.0.0.4  10.0.0.2"
        << QStringList({"10.0.0.2", "10.0.0.3", "10.0.0.4"}) << QStringList();
    QTest::newRow("names and junk left out")
        << "plc-b.example, 10.0.0.9, 999.1.1.1" << QStringList({"10.0.0.9"})
        << QStringList({"plc-b.example", "999.1.1.1"});
}

void tst_QConnectionObject::parseSenders()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, rejected);
    QStringList refused;
    QStringList parsed;
    for (const QHostAddress &address : QConnectionObject::parseSenders(text, &refused))
        parsed << address.toString();
    QCOMPARE(parsed, addresses);
    QCOMPARE(refused, rejected);
}

// A site stored by host name: the name is looked up once, and the engine works with the address
// (hand-over, link, sender check); a name without an address ends the session before anything
// is sent, with an error the user sees.
void tst_QConnectionObject::hostNameResolvedOnce_data()
{
    QTest::addColumn<int>("lookupTimeout");
    QTest::addColumn<QString>("address");

    QTest::newRow("resolved") << 20000 << "127.0.0.1";
    // No answer within the bound counts as no address.
    QTest::newRow("not resolved") << 0 << "";
}

void tst_QConnectionObject::hostNameResolvedOnce()
{
    QFETCH(int, lookupTimeout);
    QFETCH(QString, address);

    QTcpServer bridge;
    QVERIFY(bridge.listen(QHostAddress::LocalHost));
    SimFixture f;
    f.screen.acceptLink = false;
    QPointer<QConnectionObject> engine = f.newEngine();
    engine->setLookupTimeout(lookupTimeout);
    engine->setStackWait(0);
    engine->setSession(QStringLiteral("named"),
        site(QStringLiteral("localhost"), bridge.serverPort()), 0, QStringLiteral("127.0.0.1"));
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    engine->connect();
    QVERIFY(engine); // deleted later
    if (address.isEmpty()) {
        QCOMPARE(engine->error(), QConnectionObject::HostNotFoundError);
        QVERIFY(engine->errorString().contains(QLatin1String("localhost")));
        QCOMPARE(f.screen.errors, QStringList(engine->errorString()));
        QVERIFY(f.screen.calls.filter(QStringLiteral("openLink")).isEmpty());
        QVERIFY(engine->plcAddress().isNull());
    } else {
        QCOMPARE(engine->plcAddress(), QHostAddress(address));
        QCOMPARE(engine->session().value(QStringLiteral("host")).toString(), address);
        QCOMPARE(engine->error(), QConnectionObject::LinkRejectedError);
        QCOMPARE(f.screen.calls.filter(QStringLiteral("openLink")).size(), 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
    QVERIFY(f.login.property("enabled").toBool());
}

void tst_QConnectionObject::updateQueueDropsRepeats()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    QConnectionObjectPrivate *d = privateOf(&engine);
    engine.updateDeviceData(1, 2);
    engine.updateDeviceData(5, 2);
    engine.updateDeviceData(5, 2);
    engine.updateDeviceData(6, 2);
    engine.updateDeviceData(5, 2);
    const QList<QPair<int, int>> expected {{1, 2}, {5, 2}, {6, 2}, {5, 2}};
    QCOMPARE(d->updateQueue, expected);
    // A removed module's requests leave the queue.
    engine.removeDevice({5});
    QCOMPARE(d->updateQueue, (QList<QPair<int, int>> {{1, 2}, {6, 2}}));
    QTRY_VERIFY_WITH_TIMEOUT(d->updateQueue.isEmpty(), 20000);
}

// A request made while a page is being built (the read after Write, say) waits for it
// instead of being lost.
void tst_QConnectionObject::updateWaitsForThePageBeingBuilt()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    QConnectionObjectPrivate *d = privateOf(&engine);
    // A read under way (one that never ends on its own here).
    int served = 0;
    QPointer<QPageRead> running = new QPageRead(d, 9, 2, [&] {
        ++served;
        d->updateRead = nullptr;
        d->updateQueue.removeFirst();
        engine.nextUpdateData();
    });
    d->updateRead = running;
    d->updateQueue.append({9, 2});
    engine.updateDeviceData(3, 2);
    QTest::qWait(1000);
    QCOMPARE(d->updateQueue, (QList<QPair<int, int>> {{9, 2}, {3, 2}}));
    // Its end serves the next one.
    running->start();
    QCOMPARE(served, 1);
    QTRY_VERIFY_WITH_TIMEOUT(d->updateQueue.isEmpty(), 20000);
}

void tst_QConnectionObject::fullUpdateShowsAndHidesProgress()
{
    // The screen outlives the engine, whose destructor still talks to it.
    FakeSessionDelegate screen;
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    screen.window = screen.shown = true;
    engine.setUiDelegate(&screen);

    engine.updateDeviceData(5);
    QCOMPARE(screen.progress, 1);
    // A second caller keeps the note up after the first one is done.
    QVERIFY(engine.showProgress());
    QCOMPARE(screen.progress, 2);
    QVERIFY(!engine.hideProgress());
    // The full update of a node without page ends by taking the note down whatever the count.
    QVERIFY(engine.showProgress());
    QTRY_COMPARE_WITH_TIMEOUT(screen.progress, 0, 20000);
    QVERIFY(engine.hideProgress());
    // Without a window there is no note to show.
    screen.window = screen.shown = false;
    QVERIFY(!engine.showProgress());
    QVERIFY(engine.hideProgress());
}

void tst_QConnectionObject::writeRefusesWithoutPageOrLink()
{
    FakeSessionDelegate screen; // outlives the engine (see above)
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    engine.setUiDelegate(&screen);
    QSignalSpy errors(&engine, &QConnectionObject::errorOccurred);
    // Not from a page: refused without a word.
    QVERIFY(!engine.write(0x2100, 2, QByteArray(2, '\0')));
    QCOMPARE(errors.count(), 0);
    QVERIFY(screen.errors.isEmpty());
    QCOMPARE(engine.error(), QConnectionObject::NoError);

    // The link is down: the user is told, and the error says so.
    QSignalSpy outcomes(&engine, &QConnectionObject::writeFinished);
    QVERIFY(!engine.writeObject(
        5, QStringLiteral("/config/devices/ai8-100516008"), 0x2100, 2, QByteArray(2, '\0')));
    QCOMPARE(outcomes.count(), 1);
    QCOMPARE(outcomes.first().at(3).value<QConnectionObject::WriteOutcome>(),
        QConnectionObject::WriteFailed);
    QCOMPARE(outcomes.first().at(5).toString(), QStringLiteral("Device is not available"));
    QCOMPARE(screen.errors, QStringList {QStringLiteral("Device is not available")});
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().value<QConnectionObject::SessionError>(),
        QConnectionObject::LinkError);
    QCOMPARE(engine.error(), QConnectionObject::LinkError);
    QCOMPARE(engine.errorString(), QStringLiteral("Device is not available"));
}

void tst_QConnectionObject::rejectedDialogDeletesEngine()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    f.screen.acceptLink = false;
    QPointer<QConnectionObject> engine = f.newEngine();
    // Another subnet: no service datagrams, the stack wait all the same.
    engine->setSession(QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0,
        QStringLiteral("10.0.0.5"));
    engine->setStackWait(2100);
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    engine->connect();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(engine->error(), QConnectionObject::LinkRejectedError);
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
    QVERIFY(f.login.property("enabled").toBool());
    QVERIFY(!f.busy);
    QCOMPARE(f.screen.calls.filter(QStringLiteral("showStackWait")).size(), 1);
    // The wait counts down its seconds.
    QCOMPARE(f.screen.calls.filter(QStringLiteral("stackWaitRemaining")),
        (QStringList {QStringLiteral("stackWaitRemaining 3"),
            QStringLiteral("stackWaitRemaining 2"), QStringLiteral("stackWaitRemaining 1")}));
    QVERIFY(f.screen.calls.filter(QStringLiteral("openDeviceWindow")).isEmpty());
    // A marker datagram sent after the session ended proves that nothing came before it.
    f.link.sendDatagram(sim.address(), QStringLiteral("marker;"));
    QVERIFY2(sim.waitForLog(QStringLiteral("config: unknown command \"marker\""), 10000),
        qPrintable(sim.logText()));
    QCOMPARE(sim.findLog(QStringLiteral("plc_serialmonitor")), -1);
    QCOMPARE(sim.findLog(QStringLiteral("can2udp")), -1);
}

// One session against the simulator: hand-over, scan, pages, live values, writes with the
// calibration unlock, a module leaving, and the hand-back on close.
void tst_QConnectionObject::session()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    FakeSessionDelegate &screen = f.screen;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    QPointer<QConnectionObject> engine = f.newSessionEngine();
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    QSignalSpy progress(engine.data(), &QConnectionObject::progress);

    // Every frame in the log, to count the reads of the digital page.
    sim.command(QStringLiteral("verbose on"));
    QVERIFY(sim.waitForLog(QStringLiteral("verbose on")));
    engine->connect();
    QVERIFY(engine);
    QVERIFY(engine->hasDeviceWindow());
    QVERIFY(screen.calls.contains(QStringLiteral("openDeviceWindow Lab/Sim: CAN1")));
    QCOMPARE(engine->devicesRoot(), QStringLiteral("/devices/") + sim.address().toString());
    QVERIFY(!f.login.property("enabled").toBool());

    // Stack hand-over, in this order.
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"start can2udp;\""), 10000));
    const int stop = sim.findLog(QStringLiteral("config: \"stop plc_serialmonitor;\""));
    const int start = sim.findLog(QStringLiteral("config: \"start can2udp;\""));
    QVERIFY2(stop >= 0 && start > stop, qPrintable(sim.logText()));

    // Pages for the described modules; none for the undescribed one. The pass ends with the
    // busy note down, every page armed and the periodic update started.
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("startPeriodicUpdates")), 30000);
    QCOMPARE(screen.pageNodes(), (QList<int> {3, 7, 12}));
    QCOMPARE(screen.progress, 0);
    for (int node : {3, 7, 12}) {
        QVERIFY(screen.pages[node].armed);
        QVERIFY(screen.pages[node].ready);
        QVERIFY(!screen.pages[node].filling);
    }
    // Tabs name the product: as the module calls itself, else the description's family.
    QCOMPARE(screen.pages[7].setup.label, QStringLiteral("id: 7(0x7)\nAO8-420-G"));
    QCOMPARE(screen.pages[3].setup.label, QStringLiteral("id: 3(0x3)\nAI8"));
    // The scan told how far it was, module by module, and that it ended.
    QVERIFY(progress.size() >= 5);
    QCOMPARE(progress.first().at(0).toInt(), 1);
    QCOMPARE(progress.first().at(2).toString(), QStringLiteral("AI8"));
    for (int i = 0; i + 1 < progress.size(); ++i) {
        const int k = progress.at(i).at(0).toInt();
        QVERIFY2(k >= 1 && k <= progress.at(i).at(1).toInt(), qPrintable(QString::number(i)));
    }
    QCOMPARE(progress.last(), (QVariantList {0, 0, QString()}));
    const auto named = [&](const QString &name) {
        for (const QVariantList &entry : qAsConst(progress)) {
            if (entry.at(2).toString() == name)
                return true;
        }
        return false;
    };
    QVERIFY(named(QStringLiteral("AO8-420-G")));
    QCOMPARE(
        screen.pages[3].setup.descriptionPath, QStringLiteral("/config/devices/ai8-100516008"));
    QCOMPARE(screen.pages[3].setup.type, QStringLiteral("ai"));

    const QString root = engine->devicesRoot();
    const auto value = [&](int node, const char *key) {
        return store()->readProperty(root + QLatin1Char('/') + QString::number(node)
            + QLatin1Char('/') + QLatin1String(key));
    };
    // Identity: long name (segmented read), serial, checksum bytes reversed.
    QCOMPARE(value(7, "productCode").toString(), QString::number(100514108, 16));
    QCOMPARE(value(7, "Manufacturer_DevName").toString(), QStringLiteral("AO8-420-G"));
    QCOMPARE(value(7, "Manufacturer_SerialNum").toUInt(), 25106426u);
    QCOMPARE(value(7, "Manufacturer_CRC32").toString(), QStringLiteral("7455abf9"));
    QCOMPARE(value(12, "Manufacturer_DevName").toString(), QStringLiteral("DI16-24V"));
    // A short text comes in the first answer (expedited): no segments are asked for.
    QCOMPARE(value(12, "Manufacturer_SoftVer").toString(), QStringLiteral("1.4"));
    // An overlong text ends at the bound.
    QCOMPARE(value(9, "Manufacturer_SoftVer").toString(), QString(4096, QLatin1Char('v')));
    // Node 3 is not asked for name, version, serial or checksum.
    QCOMPARE(value(3, "productCode").toString(), QString::number(100516008, 16));
    QVERIFY(!value(3, "Manufacturer_DevName").isValid());
    // The undescribed module keeps its identity without page; its name read aborts and
    // stays empty instead of reading segments.
    QCOMPARE(value(9, "productCode").toString(), QString::number(100599001, 16));
    QCOMPARE(value(9, "Manufacturer_DevName").toString(), QString());
    QCOMPARE(value(9, "Manufacturer_SerialNum").toUInt(), 9009u);
    QVERIFY(!screen.hasPage(9));
    QCOMPARE(screen.calls.filter(QStringLiteral("noDescription")),
        QStringList {QStringLiteral("noDescription 9 %1").arg(100599001, 0, 16)});
    QVERIFY(!store()
                 ->readProperty(root + QStringLiteral("/new"))
                 .toMap()
                 .contains(QStringLiteral("9")));

    // Objects 0x2000..0x2007 set for the listed product code only.
    for (int index = 0x2000; index <= 0x2007; ++index) {
        const QString line
            = QStringLiteral("node 7: write 0x%1/1 = 01").arg(index, 4, 16, QLatin1Char('0'));
        QVERIFY2(sim.waitForLogLine(line) >= 0, qPrintable(line));
    }
    // Every line up to now has arrived once the simulator answered a later request.
    QVERIFY(sim.sync());
    QCOMPARE(sim.findLog(QStringLiteral("node 12: write 0x2000")), -1);
    QCOMPARE(sim.findLog(QStringLiteral("node 9: write 0x2000")), -1);

    // A digital page reads its packed object once and hands it to every channel.
    QCOMPARE(sim.log().filter(QStringLiteral("node 12: upload 0x6000/1 ")).size(), 1);
    const QStringList channels = screen.parameterNames(12, 0xFFFF);
    QVERIFY(channels.size() > 1);
    for (const QString &channel : channels)
        QVERIFY2(screen.pages[12].values.contains(channel), qPrintable(channel));

    // Mode byte: value 0 selects mode 2, 1 mode 1, disabled 0.
    const struct
    {
        int value;
        bool enable;
        const char *written;
    } modes[] = {{1, true, "01"}, {0, true, "02"}, {1, false, "00"}, {5, true, "00"}};
    for (const auto &m : modes) {
        const int from = sim.logSize();
        engine->setMode(7, m.value, m.enable);
        QVERIFY2(
            sim.waitForLog(QStringLiteral("node 7: write 0x2011/0 = ") + QLatin1String(m.written),
                10000, from),
            m.written);
    }

    // Live values follow the module at each update of the live category.
    const QString live = screen.nameAt(3, 2, 0x2200);
    QVERIFY(!live.isEmpty());
    QVERIFY(screen.pages[3].values.value(live).isValid());
    const QVariant first = screen.pages[3].values.value(live);
    QTRY_VERIFY_WITH_TIMEOUT(
        (engine->updateDeviceData(3, 2), screen.pages[3].values.value(live) != first), 20000);

    // A calibration write unlocks first; a second one within 16 s does not unlock again.
    const QString point = screen.nameAt(3, 1, 0x2100);
    QVERIFY(!point.isEmpty());
    const QSessionUiDelegate::Parameter a = screen.parameter(3, point);
    const QString ai = screen.pageDescriptionPath(3);
    int mark = sim.logSize();
    QVERIFY(engine->writeObject(3, ai, a.index, a.subindex, QByteArray::fromHex("3412")));
    const int unlocked
        = sim.waitForLogLine(QStringLiteral("node 3: calibration object 0x2100 unlocked"), mark);
    const QString writeLine = QStringLiteral("node 3: write 0x2100/%1 = 34 12").arg(a.subindex);
    QVERIFY2(unlocked >= 0, qPrintable(sim.logText()));
    QVERIFY2(sim.waitForLog(writeLine, 10000, mark) && sim.findLog(writeLine, mark) > unlocked,
        qPrintable(sim.logText()));
    mark = sim.logSize();
    QVERIFY(engine->writeObject(3, ai, a.index, a.subindex, QByteArray::fromHex("3512")));
    QVERIFY(sim.waitForLog(
        QStringLiteral("node 3: write 0x2100/%1 = 35 12").arg(a.subindex), 10000, mark));
    QCOMPARE(sim.findLog(QStringLiteral("unlocked"), mark), -1);
    // Once the last unlock is more than 16 s old, the next write unlocks again.
    privateOf(engine)->unlockTimes[3] = QDateTime::currentMSecsSinceEpoch() - 16001;
    mark = sim.logSize();
    QSignalSpy outcomes(engine.data(), &QConnectionObject::writeFinished);
    screen.pages[3].values.remove(point);
    QVERIFY(engine->writeObject(3, ai, a.index, a.subindex, QByteArray::fromHex("3612")));
    QVERIFY(sim.waitForLogLine(QStringLiteral("node 3: calibration object 0x2100 unlocked"), mark)
        >= 0);
    QCOMPARE(errors.count(), 0);
    // An acknowledged write is reported once, then read back once: the page shows what the
    // module holds, and nothing differs.
    QCOMPARE(outcomes.count(), 1);
    QCOMPARE(outcomes.first().at(0).toInt(), 3);
    QCOMPARE(outcomes.first().at(1).toInt(), a.index);
    QCOMPARE(outcomes.first().at(2).toInt(), a.subindex);
    QCOMPARE(outcomes.first().at(3).value<QConnectionObject::WriteOutcome>(),
        QConnectionObject::WriteAcknowledged);
    const QString written = QStringLiteral("node 3: write 0x2100/%1 = 36 12").arg(a.subindex);
    const QString readBack = QStringLiteral("node 3: upload 0x2100/%1").arg(a.subindex);
    QVERIFY(sim.sync());
    QVERIFY2(sim.findLog(readBack, sim.findLog(written, mark)) > 0, qPrintable(sim.logText()));
    QCOMPARE(sim.log().mid(mark).filter(readBack).size(), 1);
    QCOMPARE(screen.pages[3].values.value(point).toInt(), 0x1236);

    // A module that refuses a write: the write failed, and the refusal is reported with the
    // module's abort code and its text, and counted; nothing is read back.
    const quint64 aborts = engine->abortCount();
    mark = sim.logSize();
    outcomes.clear();
    QVERIFY(!engine->writeObject(
        7, screen.pageDescriptionPath(7), 0x2201, 1, QByteArray::fromHex("0100")));
    QVERIFY(sim.waitForLog(QStringLiteral("node 7: abort 0x2201/1"), 10000, mark));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(engine->abortCount(), aborts + 1);
    QCOMPARE(engine->error(), QConnectionObject::WriteAbortedError);
    QVERIFY2(engine->errorString().contains(QStringLiteral("0x2201:1")),
        qPrintable(engine->errorString()));
    const QRegularExpressionMatch code
        = QRegularExpression(QStringLiteral("node 7: abort 0x2201/1 code 0x([0-9a-fA-F]{8})"))
              .match(sim.log().at(sim.findLog(QStringLiteral("node 7: abort 0x2201/1"), mark)));
    QVERIFY(code.hasMatch());
    const quint32 abortCode = code.captured(1).toUInt(nullptr, 16);
    QCOMPARE(outcomes.count(), 1);
    QCOMPARE(outcomes.first().at(3).value<QConnectionObject::WriteOutcome>(),
        QConnectionObject::WriteFailed);
    QCOMPARE(outcomes.first().at(4).toUInt(), abortCode);
    const QString reason = outcomes.first().at(5).toString();
    QVERIFY2(reason.contains(QStringLiteral("0x%1").arg(abortCode, 8, 16, QLatin1Char('0')),
                 Qt::CaseInsensitive),
        qPrintable(reason));
    QVERIFY2(reason.contains(SdoAbort::text(abortCode)), qPrintable(reason));
    QCOMPARE(engine->errorString(), reason);
    QVERIFY(sim.sync());
    QCOMPARE(sim.findLog(QStringLiteral("node 7: upload 0x2201/1"), mark), -1);

    // Without the unlock setting a write to the calibration object is refused before anything
    // is sent; the mode write after it marks the end of what could have been sent.
    store()->removeProperty(QLatin1String(UnlockPath), false);
    mark = sim.logSize();
    QVERIFY(!engine->writeObject(
        7, screen.pageDescriptionPath(7), 0x2100, 2, QByteArray::fromHex("0000803f")));
    QCOMPARE(engine->error(), QConnectionObject::UnlockSettingError);
    QVERIFY2(engine->errorString().contains(QLatin1String(UnlockPath)),
        qPrintable(engine->errorString()));
    QCOMPARE(outcomes.last().at(3).value<QConnectionObject::WriteOutcome>(),
        QConnectionObject::WriteFailed);
    QCOMPARE(outcomes.last().at(4).toUInt(), 0u);
    QCOMPARE(outcomes.last().at(5).toString(), engine->errorString());
    engine->setMode(7, 1, true);
    QVERIFY(sim.waitForLog(QStringLiteral("node 7: write 0x2011/0 = 01"), 10000, mark));
    QCOMPARE(sim.findLog(QStringLiteral("0x2100/1"), mark), -1);
    QCOMPARE(sim.findLog(QStringLiteral("0x2100/2"), mark), -1);

    // A module that falls silent keeps its page, marked, and resumes in it when it returns:
    // its product code and serial number are checked, but no new page and no new
    // identification.
    auto *worker = engine->findChild<QCandumpStreamWorker *>();
    QVERIFY(worker);
    worker->setPresenceTimeout(2000);
    const int pagesMade = screen.calls.filter(QStringLiteral("createPage")).size();
    mark = sim.logSize();
    sim.command(QStringLiteral("silence 12"));
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("moduleSilent 12")), 20000);
    QCOMPARE(engine->silentModules(), QList<int> {12});
    QCOMPARE(screen.pageNodes(), (QList<int> {3, 7, 12}));
    sim.command(QStringLiteral("wake 12"));
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("moduleReturned 12")), 20000);
    QVERIFY(engine->silentModules().isEmpty());
    QCOMPARE(screen.pageNodes(), (QList<int> {3, 7, 12}));
    QCOMPARE(screen.calls.filter(QStringLiteral("createPage")).size(), pagesMade);
    QVERIFY(sim.waitForLog(QStringLiteral("node 12: upload 0x1018/4"), 10000, mark));
    QCOMPARE(sim.findLog(QStringLiteral("node 12: upload 0x2040"), mark), -1);

    // Silent beyond the leave timeout (counted from its last heartbeat), it loses its page.
    engine->setModuleLeaveTimeout(3000);
    sim.command(QStringLiteral("silence 12"));
    QTRY_COMPARE_WITH_TIMEOUT(screen.pageNodes(), (QList<int> {3, 7}), 20000);
    QVERIFY(engine->silentModules().isEmpty());

    // A module that goes away in the middle of its full read: the read stops, the page goes.
    mark = sim.logSize();
    bool duringRead = false;
    QTimer removal;
    removal.setInterval(5);
    QObject::connect(&removal, &QTimer::timeout, engine, [&] {
        if (!(privateOf(engine)->pageReads > 0)
            || sim.findLog(QStringLiteral("node 7: upload"), mark) < 0)
            return;
        duringRead = true;
        removal.stop();
        engine->removeDevice({7});
    });
    removal.start();
    engine->updateDeviceData(7);
    QTRY_COMPARE_WITH_TIMEOUT(screen.pageNodes(), (QList<int> {3}), 20000);
    QVERIFY(duringRead);
    QTRY_COMPARE_WITH_TIMEOUT(screen.progress, 0, 20000);

    // Closing hands the bus back and frees the login.
    mark = sim.logSize();
    engine->close();
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), 10000, mark));
    QVERIFY2(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), 10000, mark),
        qPrintable(sim.logText()));
    QVERIFY(sim.findLog(QStringLiteral("config: \"start plc_serialmonitor;\""), mark)
        > sim.findLog(QStringLiteral("config: \"stop can2udp;\""), mark));
    QVERIFY(f.login.property("enabled").toBool());
    QVERIFY(!f.busy);
    // The session is over: the engine goes too.
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
    QVERIFY(screen.errors.isEmpty());
}

// A module arriving mid-session gets its page; the other pages keep their pending edits, and
// a page update asked for while the new page is being read is served afterwards.
void tst_QConnectionObject::moduleArrivingKeepsEdits()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    FakeSessionDelegate &screen = f.screen;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    // A queue left behind by an earlier session with this PLC is not scanned.
    const QString stale
        = QStringLiteral("/devices/") + sim.address().toString() + QStringLiteral("/new/44");
    store()->writeProperty(stale, 44);
    QPointer<QConnectionObject> engine = f.newSessionEngine();
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    sim.command(QStringLiteral("verbose on"));
    QVERIFY(sim.waitForLog(QStringLiteral("verbose on")));
    engine->connect();
    QTRY_COMPARE_WITH_TIMEOUT(screen.pageNodes(), (QList<int> {3, 7, 12}), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("startPeriodicUpdates")), 30000);
    QVERIFY(!store()->readProperty(stale).isValid());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(screen.pages[3].armCount, 1);

    // While node 20's page is read, node 3's calibration values are asked for.
    const int mark = sim.logSize();
    bool asked = false;
    QTimer during;
    during.setInterval(5);
    QObject::connect(&during, &QTimer::timeout, engine, [&] {
        if (!screen.hasPage(20) || !(privateOf(engine)->pageReads > 0))
            return;
        during.stop();
        asked = true;
        engine->updateDeviceData(3, 1);
    });
    during.start();
    sim.command(QStringLiteral("add 20 3"));
    QTRY_COMPARE_WITH_TIMEOUT(screen.pageNodes(), (QList<int> {3, 7, 12, 20}), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(screen.pages[20].armed, 30000);
    QVERIFY(asked);
    // Node 3's page was not armed again: its pending edits stay.
    QCOMPARE(screen.pages[3].armCount, 1);
    const QString calibration = screen.nameAt(3, 1, 0x2100);
    const QSessionUiDelegate::Parameter a = screen.parameter(3, calibration);
    QVERIFY(
        sim.waitForLog(QStringLiteral("node 3: upload 0x2100/%1").arg(a.subindex), 20000, mark));
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
}

// A module that sends heartbeats but never answers costs the others one identification try,
// not the scan: they get their pages, the busy note goes, and the failure is reported.
void tst_QConnectionObject::silentNodeDoesNotBlockTheScan()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    FakeSessionDelegate &screen = f.screen;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    QPointer<QConnectionObject> engine = f.newSessionEngine();
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    // Heartbeats of node 2, which has no module behind it; it is identified before the others.
    QTimer heartbeat;
    QObject::connect(
        &heartbeat, &QTimer::timeout, [&] { sim.command(QStringLiteral("send 702#05")); });
    heartbeat.start(200);
    engine->connect();
    QTRY_COMPARE_WITH_TIMEOUT(screen.pageNodes(), (QList<int> {3, 7, 12}), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(screen.progress, 0, 30000);
    QVERIFY(!errors.isEmpty());
    QCOMPARE(engine->error(), QConnectionObject::IdentificationError);
    QVERIFY2(engine->errorString().contains(QStringLiteral("Module 2 ")),
        qPrintable(engine->errorString()));
    heartbeat.stop();
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
}

void tst_QConnectionObject::reconnects_data()
{
    QTest::addColumn<QString>("fault");
    // Bounds set on the engine: 0 leaves its default.
    QTest::addColumn<int>("bridgeSilenceMs");
    QTest::addColumn<int>("lostMs");
    QTest::addColumn<QString>("errorText");
    const QString dropped = QStringLiteral("dropped");
    QTest::newRow("link dropped") << QStringLiteral("drop") << 0 << 0 << dropped;
    QTest::newRow("bridge restarted") << QStringLiteral("restart-bridge 1500") << 0 << 0 << dropped;
    // The TCP link stays up but nothing comes: taken for a hung bridge and reopened.
    QTest::newRow("bridge hung") << QStringLiteral("hang-bridge") << 2000 << 0
                                 << QStringLiteral("stopped sending");
    // Down longer than the lost bound: "lost", and still coming back by itself.
    QTest::newRow("bridge gone for long")
        << QStringLiteral("restart-bridge 5000") << 0 << 1000 << dropped;
}

// The bridge link comes back by itself: the bus is selected again, the pages stay with their
// state, and reads resume.
void tst_QConnectionObject::reconnects()
{
    QFETCH(QString, fault);
    QFETCH(int, bridgeSilenceMs);
    QFETCH(int, lostMs);
    QFETCH(QString, errorText);
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    FakeSessionDelegate &screen = f.screen;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    QPointer<QConnectionObject> engine = f.newSessionEngine();
    if (bridgeSilenceMs > 0)
        engine->setBridgeSilenceTimeout(bridgeSilenceMs);
    if (lostMs > 0)
        engine->setLinkLostTimeout(lostMs);
    QSignalSpy states(engine.data(), &QConnectionObject::linkStateChanged);
    engine->connect();
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("startPeriodicUpdates")), 30000);
    QCOMPARE(engine->linkState(), QConnectionObject::Connected);
    screen.pages[3].values.insert(QStringLiteral("edit"), 42);

    const int mark = sim.logSize();
    sim.command(fault);
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("linkLost")), 20000);
    QCOMPARE(engine->error(), QConnectionObject::LinkError);
    QVERIFY2(engine->errorString().contains(errorText), qPrintable(engine->errorString()));
    QVERIFY(sim.waitForLog(QStringLiteral("bus can0 selected"), 20000, mark));
    QTRY_COMPARE_WITH_TIMEOUT(engine->linkState(), QConnectionObject::Connected, 20000);
    QVERIFY(screen.calls.contains(QStringLiteral("linkRestored")));
    QList<QConnectionObject::LinkState> passed;
    for (const QList<QVariant> &state : qAsConst(states))
        passed.append(state.first().value<QConnectionObject::LinkState>());
    QVERIFY(passed.contains(QConnectionObject::Reconnecting));
    QCOMPARE(passed.contains(QConnectionObject::Lost), lostMs > 0);
    // Nothing of the pages was lost, and no second hand-over was asked for.
    QCOMPARE(screen.pageNodes(), (QList<int> {3, 7, 12}));
    QCOMPARE(screen.pages[3].values.value(QStringLiteral("edit")).toInt(), 42);
    QCOMPARE(sim.findLog(QStringLiteral("config: \"stop plc_serialmonitor;\""), mark), -1);
    // Reads resume.
    const QString live = screen.nameAt(3, 2, 0x2200);
    const int before = sim.logSize();
    sim.command(QStringLiteral("verbose on"));
    QVERIFY(sim.waitForLog(QStringLiteral("verbose on"), 20000, before));
    QTRY_VERIFY_WITH_TIMEOUT((engine->updateDeviceData(3, 2),
                                 sim.findLog(QStringLiteral("node 3: upload 0x2200"), before) >= 0),
        20000);
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
}

// A bridge that sends nothing at all after its link was reopened is noticed (silence counts from
// the reopening), and its modules are taken for silent although no datagram arrives.
void tst_QConnectionObject::silentAfterReconnect()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    FakeSessionDelegate &screen = f.screen;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    QPointer<QConnectionObject> engine = f.newSessionEngine();
    engine->setBridgeSilenceTimeout(2000);
    engine->connect();
    QTRY_VERIFY_WITH_TIMEOUT(screen.calls.contains(QStringLiteral("startPeriodicUpdates")), 30000);
    QSignalSpy states(engine.data(), &QConnectionObject::linkStateChanged);
    sim.command(QStringLiteral("loss 100"));
    sim.command(QStringLiteral("drop"));
    const auto passed = [&states] {
        QList<QConnectionObject::LinkState> list;
        for (const QList<QVariant> &state : qAsConst(states))
            list.append(state.first().value<QConnectionObject::LinkState>());
        return list;
    };
    // Reopened, then taken for hung once the bridge stays silent.
    QTRY_VERIFY_WITH_TIMEOUT(passed().count(QConnectionObject::Reconnecting) >= 2, 20000);
    QVERIFY(passed().contains(QConnectionObject::Connected));
    QVERIFY2(engine->errorString().contains(QLatin1String("stopped sending")),
        qPrintable(engine->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!screen.calls.filter(QStringLiteral("moduleSilent")).isEmpty(), 20000);
    engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
}

// A bridge link that dropped is reported, and does not leave the PLC's own services stopped:
// closing still gives the bus back.
void tst_QConnectionObject::handBackAfterLinkDrop()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    SimFixture f;
    PlcSimProcess &sim = f.sim;
    QVERIFY2(f.start(), qPrintable(sim.logText()));
    QPointer<QConnectionObject> engine = f.newSessionEngine();
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);
    engine->connect();
    QVERIFY(engine);
    QTRY_VERIFY_WITH_TIMEOUT(!f.screen.pages.isEmpty(), 20000);

    sim.command(QStringLiteral("drop"));
    QTRY_VERIFY_WITH_TIMEOUT(f.screen.calls.contains(QStringLiteral("linkLost")), 10000);
    QVERIFY(!errors.isEmpty());
    bool linkError = false;
    for (const QList<QVariant> &e : qAsConst(errors))
        linkError
            |= e.first().value<QConnectionObject::SessionError>() == QConnectionObject::LinkError;
    QVERIFY(linkError);
    const int mark = sim.logSize();
    engine->close();
    QVERIFY2(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), 10000, mark),
        qPrintable(sim.logText()));
    QVERIFY2(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), 10000, mark),
        qPrintable(sim.logText()));
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 20000);
    QVERIFY(f.login.property("enabled").toBool());
    QVERIFY(!f.busy);
}

QTEST_MAIN(tst_QConnectionObject)
#include "tst_qconnectionobject.moc"
