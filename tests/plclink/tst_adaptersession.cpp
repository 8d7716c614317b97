#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"

#include "enginesim.h"
#include "fakesessiondelegate.h"
#include "plclink/qcanadapterlink.h"
#include "qpropertyservice.h"

#include <QCanBus>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int WaitMs = 60000;
const QList<int> Pages {3, 7, 12};
const QString Unlock = QStringLiteral("node 3: write 0x2100/1 = E7 91 3A 5C");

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

QVariantMap adapterSite(const QString &plugin = QStringLiteral("virtualcan"),
    const QString &iface = QStringLiteral("can0"))
{
    return {{QStringLiteral("kind"), QStringLiteral("adapter")}, {QStringLiteral("plugin"), plugin},
        {QStringLiteral("interface"), iface}, {QStringLiteral("bitrate"), 250000},
        {QStringLiteral("username"), QStringLiteral("user")},
        {QStringLiteral("password"), QString()}};
}

// The simulator with its can0 on the virtual CAN bus, which it serves.
bool startOnVirtualBus(PlcSimProcess &sim)
{
    if (!sim.start({QStringLiteral("--bus"), engineFixture("engine.json"),
            QStringLiteral("--address"), QStringLiteral("127.0.0.61"), QStringLiteral("--canbus"),
            QStringLiteral("virtualcan:can0")}))
        return false;
    return sim.waitForLog(QStringLiteral("adapter: serving the virtual CAN bus can0"));
}

// A session engine of an adapter site with a screen, as the login window makes one.
struct AdapterSession
{
    AdapterSession()
    {
        login.setProperty("enabled", false);
        engine = new QConnectionObject(&owner, 0, 0, nullptr, &login, &busy);
        engine->setUiDelegate(&screen);
        engine->setScanDelay(300);
    }
    // The engine (owned by owner) goes first: it still calls its screen and the login.
    FakeSessionDelegate screen;
    QObject login;
    bool busy = true;
    QObject owner;
    QPointer<QConnectionObject> engine;
};

} // namespace

// Whole sessions over a CAN adapter (Qt's virtual CAN bus) against the simulator: the same scan,
// pages, writes and recovery as over the PLC's bridge, without hand-over or link dialog.
class tst_AdapterSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedAdapter_data();
    void refusedAdapter();
    void wholeSession_data();
    void wholeSession();
    // Last: the test process serves the virtual bus from then on.
    void unplugAndReturn();
};

void tst_AdapterSession::initTestCase()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loadDeviceDescriptions());
}

void tst_AdapterSession::refusedAdapter_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("iface");
    QTest::addColumn<QString>("said");
    QTest::newRow("no such plugin") << "nosuchcan"
                                    << "can0"
                                    << "There is no CAN plugin \"nosuchcan\"";
    QTest::newRow("no such interface") << "socketcan"
                                       << "nosuchcan7"
                                       << "nosuchcan7";
}

// A plugin or interface that cannot be had ends the session at once, told to the user; the
// login window is free again.
void tst_AdapterSession::refusedAdapter()
{
    QFETCH(QString, plugin);
    QFETCH(QString, iface);
    QFETCH(QString, said);
    if (!QCanBus::instance()->plugins().contains(plugin) && plugin != QLatin1String("nosuchcan"))
        QSKIP("plugin not installed");
    AdapterSession s;
    s.engine->setSession(QStringLiteral("Bench"), adapterSite(plugin, iface), 0, QString());
    QSignalSpy errors(s.engine.data(), &QConnectionObject::errorOccurred);
    s.engine->connect();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().value<QConnectionObject::SessionError>(),
        QConnectionObject::AdapterError);
    QCOMPARE(s.screen.errors.size(), 1);
    QVERIFY2(s.screen.errors.first().contains(said), qPrintable(s.screen.errors.first()));
    QVERIFY(!s.engine->hasDeviceWindow());
    QTRY_VERIFY(!s.engine);
    QVERIFY(s.login.property("enabled").toBool());
    QVERIFY(!s.busy);
}

void tst_AdapterSession::wholeSession_data()
{
    QTest::addColumn<QString>("timing");
    QTest::newRow("fast modules") << "";
    // Real modules answer in tens of milliseconds; the road repeats some frames.
    QTest::newRow("slow modules, repeated frames") << "delay 30 15|dup 30";
}

void tst_AdapterSession::wholeSession()
{
    QFETCH(QString, timing);
    store()->removeProperty(QStringLiteral("/devices"), false);
    PlcSimProcess sim;
    QVERIFY2(startOnVirtualBus(sim), qPrintable(sim.logText()));
    for (const QString &command : timing.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        sim.command(command);

    AdapterSession s;
    s.engine->setSession(QStringLiteral("Bench"), adapterSite(), 0, QString());
    QSignalSpy traced(s.engine.data(), &QConnectionObject::busTraced);
    s.engine->setBusTraceEnabled(true);
    s.engine->connect();
    QVERIFY(s.engine);
    QVERIFY(s.engine->isAdapterSession());
    QVERIFY2(s.engine->routeText().contains(QStringLiteral("CAN adapter can0")),
        qPrintable(s.engine->routeText()));

    // The scan finds every module and their pages are read.
    QTRY_VERIFY_WITH_TIMEOUT(
        s.screen.calls.contains(QStringLiteral("startPeriodicUpdates")), WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(s.screen.pageNodes(), Pages, WaitMs);
    QCOMPARE(s.engine->linkState(), QConnectionObject::Connected);
    const QString root = s.engine->devicesRoot();
    QVERIFY(root.startsWith(QStringLiteral("/devices/virtualcan")));
    QVERIFY(store()->contains(root + QStringLiteral("/3/productCode")));
    QTRY_VERIFY_WITH_TIMEOUT(s.screen.pages.value(3).ready, WaitMs);
    QVERIFY(!s.screen.pages.value(3).values.isEmpty());

    // A calibration write goes out with its unlock before it and is read back.
    const QString ai = s.screen.pageDescriptionPath(3);
    const QSessionUiDelegate::Parameter point
        = s.screen.parameter(3, s.screen.nameAt(3, 1, 0x2100));
    QVERIFY(point.found);
    QSignalSpy written(s.engine.data(), &QConnectionObject::writeFinished);
    const int mark = sim.logSize();
    QVERIFY2(s.engine->writeObject(3, ai, point.index, point.subindex, QByteArray::fromHex("3412")),
        qPrintable(s.engine->errorString()));
    QVERIFY2(sim.waitForLog(Unlock, WaitMs, mark), qPrintable(sim.logText()));
    QVERIFY(sim.waitForLog(
        QStringLiteral("node 3: write 0x2100/%1 = 34 12").arg(point.subindex), WaitMs, mark));
    QCOMPARE(written.first().at(3).value<QConnectionObject::WriteOutcome>(),
        QConnectionObject::WriteAcknowledged);
    QTest::qWait(300);
    QCOMPARE(written.count(), 1);

    // A wizard's input step: a current fed into a channel shows in the live values.
    const QString live = s.screen.nameAt(3, 2, 0x2200);
    if (!live.isEmpty()) {
        const QVariant before = s.screen.pages.value(3).values.value(live);
        sim.command(QStringLiteral("input 3 1 20"));
        QVERIFY(sim.waitForLog(QStringLiteral("node 3 input 1 at 20")));
        QTRY_VERIFY_WITH_TIMEOUT((s.engine->updateDeviceData(3, 2),
                                     s.screen.pages.value(3).values.value(live) != before),
            WaitMs);
    }

    // The trace hears the modules on the adapter as on the bridge, the requests sent as well.
    QVERIFY(!traced.isEmpty());
    bool heartbeat = false;
    bool request = false;
    for (const QList<QVariant> &batch : qAsConst(traced)) {
        for (const QBusTraceLine &line : batch.first().value<QVector<QBusTraceLine>>()) {
            heartbeat = heartbeat || line.id == 0x703;
            request = request || (line.id == 0x603 && line.direction == QBusTraceLine::Sent);
        }
    }
    QVERIFY(heartbeat);
    QVERIFY(request);
    QVERIFY(s.engine->framesPerSecond() > 0);

    // No hand-over was asked and none is given back.
    s.engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!s.engine, WaitMs);
    QVERIFY(s.login.property("enabled").toBool());
    QVERIFY(!s.busy);
    QVERIFY(sim.sync());
    QVERIFY2(
        !sim.logText().contains(QStringLiteral("plc_serialmonitor")), qPrintable(sim.logText()));
    QVERIFY(!s.screen.calls.join(QLatin1Char('\n')).contains(QStringLiteral("openLink")));
    QVERIFY(!s.screen.calls.join(QLatin1Char('\n')).contains(QStringLiteral("showStackWait")));
}

// The simulator leaves the bus (every device on the virtual bus drops, as an unplugged adapter
// does) and comes back: the session reports it, reopens the adapter, and resumes in its pages.
void tst_AdapterSession::unplugAndReturn()
{
    store()->removeProperty(QStringLiteral("/devices"), false);
    PlcSimProcess sim;
    QVERIFY2(startOnVirtualBus(sim), qPrintable(sim.logText()));
    AdapterSession s;
    s.engine->setSession(QStringLiteral("Bench"), adapterSite(), 0, QString());
    QSignalSpy states(s.engine.data(), &QConnectionObject::linkStateChanged);
    QSignalSpy errors(s.engine.data(), &QConnectionObject::errorOccurred);
    s.engine->connect();
    QTRY_COMPARE_WITH_TIMEOUT(s.screen.pageNodes(), Pages, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        s.screen.calls.contains(QStringLiteral("startPeriodicUpdates")), WaitMs);
    QVERIFY(privateOf(s.engine)->adapter);
    privateOf(s.engine)->adapter->setPresenceTimeout(1500);
    states.clear();

    sim.command(QStringLiteral("leave-bus"));
    QVERIFY(sim.waitForLog(QStringLiteral("adapter: left the bus can0")));
    QTRY_VERIFY_WITH_TIMEOUT(s.screen.calls.contains(QStringLiteral("linkLost")), WaitMs);
    QCOMPARE(states.first().first().value<QConnectionObject::LinkState>(),
        QConnectionObject::Reconnecting);
    QVERIFY2(s.engine->errorString().contains(QStringLiteral("left the bus")),
        qPrintable(s.engine->errorString()));
    QCOMPARE(
        s.engine->checkConnected(false), s.engine->linkState() == QConnectionObject::Connected);
    // Without the modules' heartbeats their pages are kept, marked silent.
    QTRY_VERIFY_WITH_TIMEOUT(s.screen.calls.contains(QStringLiteral("moduleSilent 3")), WaitMs);
    QCOMPARE(s.screen.pageNodes(), Pages);

    sim.command(QStringLiteral("join-bus"));
    // The session's adapter serves the virtual bus by now; the simulator joins it.
    QVERIFY2(sim.waitForLog(QStringLiteral("joined the virtual CAN bus can0 served by another")),
        qPrintable(sim.logText()));
    QTRY_COMPARE_WITH_TIMEOUT(s.engine->linkState(), QConnectionObject::Connected, WaitMs);
    QVERIFY(s.screen.calls.contains(QStringLiteral("linkRestored")));
    QTRY_VERIFY_WITH_TIMEOUT(s.screen.calls.contains(QStringLiteral("moduleReturned 3")), WaitMs);
    QCOMPARE(s.screen.pageNodes(), Pages);

    // Usable again: a write goes through.
    const QString ai = s.screen.pageDescriptionPath(3);
    const QSessionUiDelegate::Parameter point
        = s.screen.parameter(3, s.screen.nameAt(3, 1, 0x2100));
    QVERIFY(point.found);
    const int mark = sim.logSize();
    bool done = false;
    QTRY_VERIFY_WITH_TIMEOUT((done = done
                                     || s.engine->writeObject(3, ai, point.index, point.subindex,
                                         QByteArray::fromHex("3712"))),
        WaitMs);
    QVERIFY(sim.waitForLog(
        QStringLiteral("node 3: write 0x2100/%1 = 37 12").arg(point.subindex), WaitMs, mark));
    s.engine->close();
    QTRY_VERIFY_WITH_TIMEOUT(!s.engine, WaitMs);
}

QTEST_MAIN(tst_AdapterSession)
#include "tst_adaptersession.moc"
