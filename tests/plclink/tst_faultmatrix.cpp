#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"

#include "enginesim.h"
#include "fakesessiondelegate.h"
#include "plclink/qcandumpstreamworker.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "tavrixconf.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

namespace {

constexpr int WaitMs = 60000;
const QList<int> Pages {3, 7, 12};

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

// The writes a session makes by itself: the channel enable of the identification and the mode
// of the start-up; everything else on the bus must be what the test asked for.
bool ownWrite(const QString &line)
{
    static const QRegularExpression own(
        QStringLiteral("node \\d+: write 0x(200[0-7]/1 = 01|2011/0 = )"));
    return own.match(line).hasMatch();
}

} // namespace

// The whole session against the simulator under one scripted fault per row: it neither crashes
// nor hangs, writes nothing it was not asked to, and is usable afterwards.
class tst_FaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faults_data();
    void faults();
};

void tst_FaultMatrix::initTestCase()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }
    store()->writeProperty(
        QStringLiteral("/settings/service/unlock"), QStringLiteral("0x5C3A91E7"));
}

void tst_FaultMatrix::faults_data()
{
    // When: "scan" once the first module is identified, "write" while a write waits for its
    // answer, "idle" after the first pass. Commands are separated by "|"; recover runs after the
    // fault (and after module gone left, when set).
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("recover");
    QTest::addColumn<int>("gone");
    QTest::addColumn<QString>("senders");
    // A node that must (>0) or must never (<0) be tried for identification.
    QTest::addColumn<int>("tried");

    QTest::newRow("link drop mid-scan") << "scan"
                                        << "drop"
                                        << "" << 0 << "" << 0;
    QTest::newRow("link drop mid-write") << "write"
                                         << "drop"
                                         << "" << 0 << "" << 0;
    QTest::newRow("bridge restart") << "scan"
                                    << "restart-bridge 1500"
                                    << "" << 0 << "" << 0;
    QTest::newRow("module silenced and woken") << "idle"
                                               << "silence 7"
                                               << "wake 7" << 7 << "" << 0;
    QTest::newRow("20 % frame loss") << "scan"
                                     << "loss 20"
                                     << "loss 0" << 0 << "" << 0;
    QTest::newRow("duplicated frames") << "scan"
                                       << "dup 50"
                                       << "dup 0" << 0 << "" << 0;
    QTest::newRow("garbage and over-long lines")
        << "scan"
        << "garbage|garbage can0  5  [8]  zz|overlong 7|truncated 12|overlong 3"
        << "" << 0 << "" << 0;
    QTest::newRow("foreign sender") << "idle"
                                    << "foreign 705#05|foreign 583#4318100201000000"
                                    << "" << 0 << "" << -5;
    QTest::newRow("foreign sender named by the site") << "idle"
                                                      << "foreign 705#05"
                                                      << "" << 0 << "127.0.0.3" << 5;
    QTest::newRow("node that answers nothing") << "idle"
                                               << "send 702#05"
                                               << "" << 0 << "" << 2;
}

void tst_FaultMatrix::faults()
{
    QFETCH(QString, when);
    QFETCH(QString, fault);
    QFETCH(QString, recover);
    QFETCH(int, gone);
    QFETCH(QString, senders);
    QFETCH(int, tried);

    store()->removeProperty(QStringLiteral("/devices"), false);
    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QVERIFY2(startSim(sim, link, &busPort), qPrintable(sim.logText()));
    QObject login;
    login.setProperty("enabled", false);
    bool busy = true;
    const QString localAddress = QStringLiteral("127.0.0.1");
    FakeSessionDelegate screen;
    QObject owner;
    QPointer<QConnectionObject> engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
    engine->setUiDelegate(&screen);
    engine->setStackWait(300);
    engine->setBusPort(busPort);
    engine->setScanDelay(300);
    QVariantMap session = site(sim.address().toString(), sim.tcpPort());
    session.insert(QStringLiteral("senders"), senders);
    engine->setSession(QStringLiteral("Lab/Faults"), session, 0, localAddress);
    QSignalSpy errors(engine.data(), &QConnectionObject::errorOccurred);

    const auto run = [&](const QString &commands) {
        for (const QString &command : commands.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            sim.command(command);
    };
    const auto triedToIdentify = [&](int node) {
        for (const QList<QVariant> &e : qAsConst(errors)) {
            if (e.first().value<QConnectionObject::SessionError>()
                == QConnectionObject::IdentificationError)
                return true;
        }
        Q_UNUSED(node)
        return false;
    };

    engine->connect();
    QVERIFY(engine);
    QVERIFY(engine->hasDeviceWindow());
    const QString root = engine->devicesRoot();
    // A module leaves two seconds after its last heartbeat rather than ten.
    if (gone)
        QTRY_VERIFY_WITH_TIMEOUT(privateOf(engine)->worker, WaitMs);
    if (gone)
        privateOf(engine)->worker->setPresenceTimeout(2000);

    QString ai;
    QSessionUiDelegate::Parameter point;
    const auto prepareWrite = [&] {
        ai = screen.pageDescriptionPath(3);
        point = screen.parameter(3, screen.nameAt(3, 1, 0x2100));
        return point.found && !ai.isEmpty();
    };

    if (when == QLatin1String("scan")) {
        QTRY_VERIFY_WITH_TIMEOUT(
            store()->contains(root + QStringLiteral("/3/productCode")), WaitMs);
        run(fault);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(
            screen.calls.contains(QStringLiteral("startPeriodicUpdates")), WaitMs);
        QCOMPARE(screen.pageNodes(), Pages);
        if (when == QLatin1String("write")) {
            QVERIFY(prepareWrite());
            // The module answers late, so that the fault comes while the write waits.
            sim.command(QStringLiteral("delay 800"));
            QVERIFY(sim.waitForLog(QStringLiteral("delay 800")));
            QTimer::singleShot(200, &owner, [&] { run(fault); });
            engine->writeObject(3, ai, point.index, point.subindex, QByteArray::fromHex("3412"));
            QVERIFY(engine);
            sim.command(QStringLiteral("delay 1"));
        } else {
            run(fault);
        }
    }
    if (gone) {
        QTRY_VERIFY_WITH_TIMEOUT(
            screen.calls.contains(QStringLiteral("removePages %1").arg(gone)), WaitMs);
        QVERIFY(!screen.hasPage(gone));
    }
    run(recover);

    if (tried > 0)
        QTRY_VERIFY_WITH_TIMEOUT(triedToIdentify(tried), WaitMs);
    if (tried > 0)
        QVERIFY2(engine->errorString().contains(QStringLiteral("Module %1 ").arg(tried)),
            qPrintable(engine->errorString()));

    // Usable afterwards: the link is up, every described module has its page, a write goes
    // through.
    QTRY_COMPARE_WITH_TIMEOUT(engine->linkState(), QConnectionObject::Connected, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(screen.pageNodes(), Pages, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(prepareWrite(), WaitMs);
    const int mark = sim.logSize();
    bool written = false;
    // A write that a loss burst or the back-off of a reopening link refuses is asked again.
    QTRY_VERIFY_WITH_TIMEOUT((written = written
                                     || engine->writeObject(3, ai, point.index, point.subindex,
                                         QByteArray::fromHex("3712"))),
        WaitMs);
    const QString writeLine = QStringLiteral("node 3: write 0x2100/%1 = 37 12").arg(point.subindex);
    QVERIFY2(sim.waitForLog(writeLine, WaitMs, mark), qPrintable(sim.logText()));

    if (tried < 0) {
        QVERIFY(sim.sync());
        QVERIFY(!store()->contains(root + QStringLiteral("/%1").arg(-tried)));
        QVERIFY(privateOf(engine)->worker->foreignDatagramCount() > 0);
        QVERIFY(!triedToIdentify(-tried));
    }

    engine->close();
    QVERIFY2(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), WaitMs, mark),
        qPrintable(sim.logText()));
    QTRY_VERIFY_WITH_TIMEOUT(!engine, WaitMs);
    QVERIFY(login.property("enabled").toBool());
    QVERIFY(!busy);

    // Nothing was written that the session did not ask for.
    QVERIFY(sim.sync());
    const QStringList writes = sim.logText()
                                   .split(QLatin1Char('\n'))
                                   .filter(QRegularExpression(QStringLiteral(": write 0x")));
    // The user's writes: the value, and the calibration unlock that goes before it.
    const QString value = QStringLiteral("node 3: write 0x2100/%1 = ").arg(point.subindex);
    const QString unlock = QStringLiteral("node 3: write 0x2100/1 = E7 91 3A 5C");
    for (const QString &line : writes) {
        const bool asked = line.endsWith(value + QStringLiteral("34 12"))
            || line.endsWith(value + QStringLiteral("37 12")) || line.endsWith(unlock);
        QVERIFY2(asked || ownWrite(line), qPrintable(line));
    }
}

QTEST_MAIN(tst_FaultMatrix)
#include "tst_faultmatrix.moc"
