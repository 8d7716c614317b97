/*
 * Runs the command-line tool as its own process against a simulated PLC bus, then checks its exit
 * codes, its JSON and text output and what it did on the bus. initTestCase writes one temporary
 * home with sites, settings and device descriptions, and every later run shares it, so records
 * left by earlier tests (the inventory) are visible to later ones. init starts the simulator
 * before each test and cleanup stops it. start launches the tool with that home and no display,
 * and finish waits for it while still serving the event loop. Each non-empty JSON object printed
 * is collected so the last test can validate them all, which makes the order of the test functions
 * matter.
 */
#include "../plcsim/plcsimprocess.h"
#include "trace/qbustraceformat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Site name as Group/Name; it matches the [Lab] group and Simulator keys that initTestCase writes
// to Ortelia-500.ini.
const char Site[] = "Lab/Simulator";

// Bus definition the simulator is started with. busModules reads the same file, so expectations
// follow whatever modules it lists.
QString busFile()
{
    return QStringLiteral(ORTELIA_SOURCE_DIR "/tools/plcsim/buses/default.json");
}

// The bus file's modules by node (comments stripped).
QMap<int, QJsonObject> busModules()
{
    QFile file(busFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // JSON has no comments, so everything from // to the end of a line is cut before parsing. A
    // file that cannot be opened or parsed yields an empty map, which scanMatchesBusFile rejects.
    text.remove(QRegularExpression(QStringLiteral("//[^\n]*")));
    QMap<int, QJsonObject> modules;
    // Keyed by node, so a node listed twice keeps its last entry, and iteration runs in ascending
    // node order.
    for (const QJsonValue &m :
        QJsonDocument::fromJson(text.toUtf8()).object().value("modules").toArray())
        modules.insert(m.toObject().value("node").toInt(), m.toObject());
    return modules;
}

// Lower-case hex digest, as toHex gives it, for direct comparison with the manifest's sha256 text;
// a file that cannot be opened gives an empty string.
QString sha256(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The value writes in the simulator's log from line `from` on: not the unlocks, nor the
// settings every scan writes (0x2000..0x2007 of some products).
QStringList valueWrites(PlcSimProcess &sim, int from)
{
    // Two alternatives drop lines: writes to subindex 1 of 0x2000 to 0x2007, and any subindex-1
    // write carrying the fixed four bytes in the pattern, which is the unlock readAndWrite sees
    // before a calibration write. The pattern is static, so it is compiled once.
    static const QRegularExpression own(
        QStringLiteral("write 0x200[0-7]/1 |write 0x[0-9a-f]+/1 = e7 91 3a 5c"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList writes;
    // mid(from) skips log lines from before the command under test, so callers record logSize()
    // first. Each later line containing ': write ' that neither alternative matches counts as a
    // value write.
    for (const QString &line : sim.log().mid(from)) {
        if (line.contains(QLatin1String(": write ")) && !own.match(line).hasMatch())
            writes << line;
    }
    return writes;
}

// Outcome of one run. code is the exit code, or -1 when the process crashed or was killed. json is
// standard output parsed as an object and stays empty for text output.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json;
};

} // namespace

// The command line as a script runs it: its own process, no display, its own configuration
// (a site for the simulator), against the simulator's default bus.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusesWithoutYes();
    void scanMatchesBusFile_data();
    void scanMatchesBusFile();
    void readAndWrite();
    void backupThenRestore();
    void identityChecks_data();
    void identityChecks();
    void silentModuleFailsAlone();
    void terminationHandsBusBack();
    void recordsAndSites();
    void edsFile_data();
    void edsFile();
    void traceRecordsBus_data();
    void traceRecordsBus();
    void traceInterruptedKeepsFile();
    void jsonFollowsSchema();

private:
    // start returns at once so a test can act on the simulator while the tool runs; finish must
    // follow it to collect and release the process; run does both.
    QProcess *start(const QStringList &arguments);
    Run finish(QProcess *process, int timeoutMs = 120000);
    Run run(const QStringList &arguments, int timeoutMs = 120000);
    // --yes lets the tool take the bus over. The wait and timeout values are passed with most bus
    // commands; tests that leave them out do so deliberately, as refusesWithoutYes does without
    // --yes.
    static QStringList siteOptions()
    {
        return {QStringLiteral("--yes"), QStringLiteral("--stack-wait"), QStringLiteral("300"),
            QStringLiteral("--scan-delay"), QStringLiteral("300"), QStringLiteral("--timeout"),
            QStringLiteral("90")};
    }

    // One temporary home for the whole run: configuration written in initTestCase and records the
    // tool keeps there survive from one test function to the next.
    QTemporaryDir m_home;
    // Simulated PLC, started by init before each test and stopped by cleanup; its log is where the
    // tests look for bus traffic.
    PlcSimProcess m_sim;
    // Every JSON document written, to check against the schemas.
    QList<QJsonObject> m_documents;
};

void tst_Cli::initTestCase()
{
    QVERIFY(m_home.isValid());
    // CLI_PATH and ORTELIA_SOURCE_DIR are build-time macros naming the built tool and the source
    // tree.
    QVERIFY(QFileInfo::exists(QStringLiteral(CLI_PATH)));
    const QDir home(m_home.path());
    // The working directory is searched for configuration: the sites, the settings (unlock
    // value) and the module descriptions of the source tree.
    QVERIFY(home.mkpath(QStringLiteral("work")));
    QFile sites(home.filePath(QStringLiteral("work/Ortelia-500.ini")));
    QVERIFY(sites.open(QIODevice::WriteOnly));
    // Two sites: Lab/Simulator with the simulator's address, port and user, and Other/Nowhere, so
    // the site listing in recordsAndSites counts two.
    sites.write("[Lab]\nSimulator\\host=127.0.0.2\nSimulator\\port=6680\nSimulator\\username=user\n"
                "[Other]\nNowhere\\host=127.0.0.9\nNowhere\\port=6680\n");
    sites.close();
    QFile settings(home.filePath(QStringLiteral("work/settings.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[service]\nunlock=0x5C3A91E7\n");
    settings.close();
    // A link rather than a copy keeps the module descriptions those of the source tree; the link
    // target cannot already exist in a fresh temporary home.
    QVERIFY(QFile::link(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"),
        home.filePath(QStringLiteral("work/devices"))));
}

void tst_Cli::init()
{
    // Every test needs the simulator, so a build without it skips instead of failing; on a failed
    // start the simulator's log text is shown.
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    QVERIFY2(m_sim.start({QStringLiteral("--bus"), busFile()}), qPrintable(m_sim.logText()));
}

void tst_Cli::cleanup()
{
    m_sim.stop();
}

QProcess *tst_Cli::start(const QStringList &arguments)
{
    // Parented to the test object, so the process is still released if a test returns early
    // through a failed QVERIFY before finish.
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display of any kind: the command line must not need one.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
             "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_DIRS"})
        env.remove(QLatin1String(name));
    // HOME and the XDG directories point into the temporary home, so the tool reads and writes no
    // configuration or data of the user running the tests.
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("ORTELIA_PASSWORD"), QString());
    process->setProcessEnvironment(env);
    // The working directory holds the sites, settings and devices link written in initTestCase.
    process->setWorkingDirectory(m_home.filePath(QStringLiteral("work")));
    process->start(QStringLiteral(CLI_PATH), arguments);
    return process;
}

Run tst_Cli::finish(QProcess *process, int timeoutMs)
{
    Run r;
    // The test's own timers (the simulator's commands) keep running meanwhile.
    QElapsedTimer waited;
    waited.start();
    // Polling in 50 ms slices with processEvents in between lets the test's timers fire while the
    // tool runs, such as the heartbeat in silentModuleFailsAlone. A single blocking wait would
    // stall them.
    while (process->state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
        process->waitForFinished(50);
        QCoreApplication::processEvents();
    }
    // Past the timeout, the tool is killed so one hung run cannot block the rest of the suite.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
    // A crash or kill counts as -1, so a test expecting any real exit code fails.
    r.code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    r.out = process->readAllStandardOutput();
    r.err = process->readAllStandardError();
    // Text output does not parse as an object and leaves json empty; only non-empty objects are
    // kept for jsonFollowsSchema.
    r.json = QJsonDocument::fromJson(r.out).object();
    if (!r.json.isEmpty())
        m_documents << r.json;
    process->deleteLater();
    return r;
}

Run tst_Cli::run(const QStringList &arguments, int timeoutMs)
{
    return finish(start(arguments), timeoutMs);
}

// Taking the bus over is never silent: without --yes nothing reaches the PLC.
void tst_Cli::refusesWithoutYes()
{
    // No siteOptions here means no --yes. The tool must end with code 4, give the same code in its
    // JSON and name the missing option in the error.
    const Run r = run({QStringLiteral("scan"), QLatin1String(Site), QStringLiteral("--json")});
    QCOMPARE(r.code, 4);
    QCOMPARE(r.json.value("exitCode").toInt(), 4);
    QVERIFY(r.json.value("error").toString().contains("--yes"));
    QVERIFY(m_sim.sync());
    // After sync, no plc_serialmonitor line may be in the log: the bus configuration was never
    // touched.
    QCOMPARE(m_sim.findLog(QStringLiteral("plc_serialmonitor")), -1);

    // An unknown site, even with --yes, and an unknown command are both usage errors, with code 1.
    const Run unknown = run({QStringLiteral("scan"), QStringLiteral("Lab/None"),
        QStringLiteral("--yes"), QStringLiteral("--json")});
    QCOMPARE(unknown.code, 1);
    QCOMPARE(run({QStringLiteral("frobnicate")}).code, 1);
}

void tst_Cli::scanMatchesBusFile_data()
{
    QTest::addColumn<QStringList>("timing");
    QTest::newRow("fast") << QStringList();
    // Modules answering in tens of milliseconds through a bridge that repeats lines.
    QTest::newRow("slow modules, repeated lines") << QStringList {QStringLiteral("--answer-delay"),
        QStringLiteral("25"), QStringLiteral("--answer-jitter"), QStringLiteral("15"),
        QStringLiteral("--dup"), QStringLiteral("20")};
}

void tst_Cli::scanMatchesBusFile()
{
    QFETCH(QStringList, timing);
    // The fast row keeps the simulator started by init; the slow row calls start again with the
    // timing options appended.
    if (!timing.isEmpty())
        QVERIFY2(m_sim.start(QStringList {QStringLiteral("--bus"), busFile()} + timing),
            qPrintable(m_sim.logText()));
    const Run r
        = run(QStringList {QStringLiteral("scan"), QLatin1String(Site), QStringLiteral("--json")}
            + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());
    // Progress goes to standard error only on a terminal.
    QVERIFY2(!r.err.contains("Scanning"), r.err.constData());

    const QMap<int, QJsonObject> bus = busModules();
    QVERIFY(!bus.isEmpty());
    QMap<int, QJsonObject> found;
    for (const QJsonValue &m : r.json.value("modules").toArray())
        found.insert(m.toObject().value("node").toInt(), m.toObject());
    // Both maps are ordered by node, so comparing their keys checks that exactly the bus file's
    // nodes were found, no more and no fewer.
    QCOMPARE(found.keys(), bus.keys());
    for (auto it = bus.cbegin(); it != bus.cend(); ++it) {
        const QJsonObject got = found.value(it.key());
        const QByteArray where = QByteArray::number(it.key());
        QCOMPARE(got.value("status").toString(), QStringLiteral("identified"));
        QVERIFY2(got.value("productCode").toDouble() == it->value("productCode").toDouble(), where);
        // Nodes 1 to 3 are identified by their product code alone.
        if (it.key() > 3) {
            QCOMPARE(got.value("name").toString(), it->value("name").toString());
            QCOMPARE(got.value("serial").toDouble(), it->value("serial").toDouble());
            QCOMPARE(got.value("firmware").toString(), it->value("version").toString());
            // mid(2) drops the first two characters of the bus file's checksum, and toLower
            // matches the tool's lower-case hex.
            QCOMPARE(got.value("checksum").toString(),
                it->value("checksum").toString().mid(2).toLower());
        } else {
            // For nodes 1 to 3 the tool reports no serial, as a JSON null.
            QVERIFY2(got.value("serial").isNull(), where);
        }
        // Every module has a description but the power supply.
        QCOMPARE(got.value("described").toBool(), it->value("productCode").toDouble() != 100599001);
    }
    // The bus was taken and handed back.
    QVERIFY(m_sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\"")));
    // The bus counts as handed back only when stop plc_serialmonitor is in the log and stop
    // can2udp comes later.
    const int stop = m_sim.findLog(QStringLiteral("config: \"stop plc_serialmonitor;\""));
    const int back = m_sim.findLog(QStringLiteral("config: \"stop can2udp;\""));
    QVERIFY2(stop >= 0 && back > stop, qPrintable(m_sim.logText()));

    // Text: one line per module.
    const Run text = run(QStringList {QStringLiteral("scan"), QLatin1String(Site)} + siteOptions());
    QCOMPARE(text.code, 0);
    // One line per module plus one more line, for example seven lines for a bus of six modules.
    QCOMPARE(text.out.count('\n'), bus.size() + 1);
    QVERIFY(text.out.contains("AO8-420-G"));
}

void tst_Cli::readAndWrite()
{
    // Node 2, index 0x2100, subindex 2: the calibration object used throughout the read, write and
    // restore tests.
    const QStringList object {
        QLatin1String(Site), QStringLiteral("2"), QStringLiteral("0x2100"), QStringLiteral("2")};
    Run r = run(QStringList {QStringLiteral("read")} + object
        + QStringList {QStringLiteral("--type"), QStringLiteral("uint16"), QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());
    // 10511 is 0x290F; raw lists the bytes low first, giving 0f29.
    QCOMPARE(r.json.value("value").toInt(), 10511);
    QCOMPARE(r.json.value("raw").toString(), QStringLiteral("0f29"));

    // The calibration object is unlocked first, then written and read back.
    r = run(QStringList {QStringLiteral("write")} + object
        + QStringList {QStringLiteral("10600"), QStringLiteral("--type"), QStringLiteral("uint16"),
            QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(r.json.value("outcome").toString(), QStringLiteral("acknowledged"));
    // 10600 is 0x2968, so the logged write shows 68 29, low byte first.
    QVERIFY(m_sim.waitForLog(QStringLiteral("node 2: write 0x2100/2 = 68 29")));
    // The subindex-1 unlock write must appear at an earlier log index than the value write to
    // subindex 2.
    const int unlock = m_sim.findLog(QStringLiteral("node 2: write 0x2100/1"));
    QVERIFY2(unlock >= 0 && unlock < m_sim.findLog(QStringLiteral("node 2: write 0x2100/2")),
        qPrintable(m_sim.logText()));

    // Aborts come with their code and text.
    r = run({QStringLiteral("read"), QLatin1String(Site), QStringLiteral("2"),
        QStringLiteral("0x5FFF"), QStringLiteral("1"), QStringLiteral("--json"),
        QStringLiteral("--yes"), QStringLiteral("--stack-wait"), QStringLiteral("300")});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.json.value("abortCode").toString(), QStringLiteral("0x06020000"));
    QVERIFY(!r.json.value("abortText").toString().isEmpty());

    // Value x with no --type on index 1, subindex 1 is rejected as a usage error, with code 1.
    r = run({QStringLiteral("write"), QLatin1String(Site), QStringLiteral("2"), QStringLiteral("1"),
        QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("--yes")});
    QCOMPARE(r.code, 1);
}

void tst_Cli::backupThenRestore()
{
    QTemporaryDir backup;
    Run r = run(QStringList {QStringLiteral("backup"), QLatin1String(Site), backup.path(),
                    QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());

    // The manifest names every described module's file with its hash.
    QFile manifestFile(QDir(backup.path()).filePath(QStringLiteral("manifest.json")));
    QVERIFY(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    QCOMPARE(manifest.value("site").toString(), QLatin1String(Site));
    QVERIFY(!manifest.value("time").toString().isEmpty());
    QVERIFY(!manifest.value("toolVersion").toString().isEmpty());
    const QJsonArray modules = manifest.value("modules").toArray();
    // One module fewer than on the bus: the power supply has no description and so gets no file.
    QCOMPARE(modules.size(), busModules().size() - 1);
    QString node5File;
    for (const QJsonValue &v : modules) {
        const QJsonObject m = v.toObject();
        const QString file = QDir(backup.path()).filePath(m.value("file").toString());
        QCOMPARE(m.value("status").toString(), QStringLiteral("saved"));
        // Each file's recomputed hash must equal the one the manifest records for it.
        QCOMPARE(sha256(file), m.value("sha256").toString());
        if (m.value("node").toInt() == 5)
            node5File = file;
    }
    // The file as the page exports it: the values and the identity block.
    QFile exported(node5File);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QJsonObject content = QJsonDocument::fromJson(exported.readAll()).object();
    // The identity block holds serial and product code as strings, not numbers.
    QCOMPARE(content.value("identity").toObject().value("serialNumber").toString(),
        QStringLiteral("25105459"));
    QCOMPARE(content.value("identity").toObject().value("productCode").toString(),
        QStringLiteral("100516108"));
    QVERIFY(!content.value("ai").toObject().isEmpty());

    // Nothing changed since: nothing to restore, nothing written.
    const int from = m_sim.logSize();
    r = run(QStringList {QStringLiteral("restore"), QLatin1String(Site), backup.path(),
                QStringLiteral("--dry-run"), QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, (r.err + QJsonDocument(r.json).toJson()).constData());
    QCOMPARE(r.json.value("modules").toArray().size(), modules.size());
    for (const QJsonValue &m : r.json.value("modules").toArray())
        QCOMPARE(m.toObject().value("status").toString(), QStringLiteral("unchanged"));

    // One calibration value changed on the module: the dry run shows it and writes nothing,
    // the restore writes exactly that value back.
    m_sim.command(QStringLiteral("set 2 0x2100 2 11111"));
    QVERIFY(m_sim.sync());
    r = run(QStringList {QStringLiteral("restore"), QLatin1String(Site), backup.path(),
                QStringLiteral("--dry-run"), QStringLiteral("--node"), QStringLiteral("2"),
                QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());
    // --node 2 limits the report to one module, so it is element 0.
    QJsonObject node2 = r.json.value("modules").toArray().at(0).toObject();
    QCOMPARE(node2.value("status").toString(), QStringLiteral("wouldChange"));
    QCOMPARE(node2.value("changes").toArray().size(), 1);
    QCOMPARE(node2.value("changes").toArray().at(0).toObject().value("module").toInt(), 11111);
    QCOMPARE(node2.value("changes").toArray().at(0).toObject().value("file").toInt(), 10511);
    QVERIFY(m_sim.sync());
    // The dry run must leave no value write in the log.
    QCOMPARE(valueWrites(m_sim, from), QStringList());

    r = run(QStringList {QStringLiteral("restore"), QLatin1String(Site), backup.path(),
                QStringLiteral("--node"), QStringLiteral("2"), QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, (r.err + QJsonDocument(r.json).toJson()).constData());
    node2 = r.json.value("modules").toArray().at(0).toObject();
    QCOMPARE(node2.value("status").toString(), QStringLiteral("restored"));
    QVERIFY(m_sim.sync());
    const QStringList writes = valueWrites(m_sim, from);
    // Exactly one write, of 0F 29, which is 10511 low byte first: the restore writes back only the
    // one changed value.
    QVERIFY2(writes.size() == 1, qPrintable(writes.join(QLatin1Char('\n'))));
    QVERIFY2(writes.first().contains(QStringLiteral("node 2: write 0x2100/2 = 0F 29")),
        qPrintable(writes.first()));
}

void tst_Cli::identityChecks_data()
{
    // otherProduct puts node 2's file in place of node 5's. accept adds --accept-other-serial.
    // code, status and error are what node 5's report must show, with error checked as a
    // substring.
    QTest::addColumn<bool>("otherProduct");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("other product") << true << false << 4 << "refused"
                                   << "100516008";
    // Accepting another serial does not extend to another product; the error still names the
    // product code.
    QTest::newRow("other product, --accept-other-serial") << true << true << 4 << "refused"
                                                          << "100516008";
    QTest::newRow("other unit") << false << false << 4 << "refused"
                                << "--accept-other-serial";
    // With another unit accepted, the file's values match the module, so the status is unchanged
    // and the exit code is 0.
    QTest::newRow("other unit accepted") << false << true << 0 << "unchanged" << QString();
}

// The window's import checks: a file of another product is refused, one of another unit of
// the same product only when accepted; a refused file writes nothing.
void tst_Cli::identityChecks()
{
    QFETCH(bool, otherProduct);
    QFETCH(bool, accept);
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QString, error);

    QTemporaryDir backup;
    Run r = run(QStringList {QStringLiteral("backup"), QLatin1String(Site), backup.path(),
                    QStringLiteral("--json")}
        + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());
    const QDir dir(backup.path());
    // Backup files carry the node in their names: ai-2-* belongs to node 2 and ai-5-* to node 5.
    const QString ai8 = dir.entryList({QStringLiteral("ai-2-*.json")}).value(0);
    const QString ai8g = dir.entryList({QStringLiteral("ai-5-*.json")}).value(0);
    QVERIFY(!ai8.isEmpty() && !ai8g.isEmpty());
    // Node 5's file is overwritten either with node 2's content (another product) or with its own
    // content whose serial is replaced by 1234 (another unit of the same product).
    QFile file(dir.filePath(otherProduct ? ai8 : ai8g));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject content = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (!otherProduct) {
        QJsonObject identity = content.value("identity").toObject();
        identity.insert(QStringLiteral("serialNumber"), QStringLiteral("1234"));
        content.insert(QStringLiteral("identity"), identity);
    }
    QFile target(dir.filePath(ai8g));
    QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
    target.write(QJsonDocument(content).toJson());
    target.close();

    const int from = m_sim.logSize();
    QStringList arguments {QStringLiteral("restore"), QLatin1String(Site), backup.path(),
        QStringLiteral("--node"), QStringLiteral("5"), QStringLiteral("--json")};
    if (accept)
        arguments << QStringLiteral("--accept-other-serial");
    r = run(arguments + siteOptions());
    QCOMPARE(r.code, code);
    const QJsonObject node5 = r.json.value("modules").toArray().at(0).toObject();
    QCOMPARE(node5.value("status").toString(), status);
    QVERIFY2(node5.value("error").toString().contains(error),
        qPrintable(node5.value("error").toString()));
    QVERIFY(m_sim.sync());
    // In every row the log must show no value write, whether the file was refused or found
    // unchanged.
    QCOMPARE(valueWrites(m_sim, from), QStringList());
}

// A module heard on the bus that never answers: it fails, every other module is saved.
void tst_Cli::silentModuleFailsAlone()
{
    QTemporaryDir backup;
    QProcess *process = start(QStringList {QStringLiteral("backup"), QLatin1String(Site),
                                  backup.path(), QStringLiteral("--json")}
        + siteOptions());
    // Heartbeats of node 20, which has no module behind it.
    QTimer heartbeat;
    // The frame id 0x714 is 0x700 + 20, resent every 250 ms so node 20 stays heard throughout the
    // backup; finish keeps the event loop turning so the timer fires.
    connect(&heartbeat, &QTimer::timeout, this,
        [this] { m_sim.command(QStringLiteral("send 714#05")); });
    heartbeat.start(250);
    // Allows 180 s instead of the default 120 s for this run.
    const Run r = finish(process, 180000);
    heartbeat.stop();
    // Code 3: the run ended, but not every module was saved.
    QCOMPARE(r.code, 3);
    int saved = 0;
    bool failed20 = false;
    for (const QJsonValue &v : r.json.value("modules").toArray()) {
        const QJsonObject m = v.toObject();
        if (m.value("node").toInt() == 20)
            failed20 = m.value("status").toString() == QLatin1String("failed");
        else if (m.value("status").toString() == QLatin1String("saved"))
            ++saved;
    }
    QVERIFY(failed20);
    // Every bus module is saved; the one non-saved module is node 20, which the bus file does not
    // list.
    QCOMPARE(saved, busModules().size() - 1);
}

void tst_Cli::terminationHandsBusBack()
{
    // Verbose logging makes the simulator log each upload, and the test waits for one so it can
    // terminate the tool in the middle of reading.
    m_sim.command(QStringLiteral("verbose on"));
    QVERIFY(m_sim.waitForLog(QStringLiteral("verbose on")));
    QProcess *process
        = start(QStringList {QStringLiteral("scan"), QLatin1String(Site), QStringLiteral("--json")}
            + siteOptions());
    // Terminated while the scan reads the modules.
    QVERIFY2(m_sim.waitForLog(QStringLiteral(": upload 0x"), 30000), qPrintable(m_sim.logText()));
    // terminate sends SIGTERM on Unix; the tool must still exit normally with code 5 and print its
    // JSON.
    process->terminate();
    const Run r = finish(process);
    QCOMPARE(r.code, 5);
    QCOMPARE(r.json.value("exitCode").toInt(), 5);
    // Even after termination, the log must show the bus configuration put back.
    QVERIFY(m_sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\"")));
    QVERIFY(m_sim.findLog(QStringLiteral("config: \"stop can2udp;\"")) >= 0);
}

void tst_Cli::recordsAndSites()
{
    Run r = run({QStringLiteral("sites"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    const QJsonArray sites = r.json.value("sites").toArray();
    QCOMPARE(sites.size(), 2);
    QCOMPARE(sites.at(0).toObject().value("name").toString(), QLatin1String(Site));
    QCOMPARE(sites.at(0).toObject().value("address").toString(), QStringLiteral("127.0.0.2:6680"));

    // The scans above are kept in the inventory.
    r = run({QStringLiteral("inventory"), QLatin1String(Site), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.json.value("sites").toArray().size(), 1);
    QCOMPARE(r.json.value("sites").toArray().at(0).toObject().value("modules").toArray().size(),
        busModules().size());

    // A serial with no recorded calibration runs gives an empty run list and a null
    // calibrationDue.
    r = run({QStringLiteral("history"), QStringLiteral("25102320"), QStringLiteral("--json")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.json.value("runs").toArray().isEmpty());
    QVERIFY(r.json.value("calibrationDue").isNull());
}

void tst_Cli::edsFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the sample of config/eds
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("warningLines");
    QTest::addColumn<QString>("entry"); // index/subindex of an entry expected, with its default

    // The sample description from the source tree; its entry 0x1018/2 must have default 100599001.
    QTest::newRow("sample EDS") << QByteArray() << 0 << QList<int>() << "0x1018/2=100599001";
    // A vendor's usual slips: each a warning with its line, the rest of the file read.
    QTest::newRow("broken EDS") << QByteArray("[DeviceInfo]\n"
                                              "ProductName=Broken\n"
                                              "VendorNumber=0X12\n"
                                              "\n"
                                              "[1000]\n"
                                              "ParameterName=Device type\n"
                                              "ObjectType=0x7\n"
                                              "DataType=0x0007\n"
                                              "AccessType=ro\n"
                                              "DefaultValue=0\n"
                                              "DefaultValue=1\n"
                                              "\n"
                                              "[1018sub1]\n"
                                              "ParameterName=Vendor-ID\n"
                                              "DataType=0x0007\n"
                                              "AccessType=ro\n"
                                              "DefaultValue=0x12\n")
                                << 0 << QList<int> {3, 11, 13} << "0x1000/0=1";
    // The literal is split after \x7f because a hex escape would otherwise swallow the following
    // E; the explicit length 8 keeps the four zero bytes that would end a plain C string.
    QTest::newRow("not text") << QByteArray("\x7f"
                                            "ELF\0\0\0\0",
        8) << 4 << QList<int>()
                              << QString();
    // "-" stands for a file that does not exist: a name in the empty temporary directory.
    QTest::newRow("missing") << QByteArray("-") << 4 << QList<int>() << QString();
}

// A description read offline: every entry, the warnings with their lines; refused only when
// it cannot be read at all.
void tst_Cli::edsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QList<int>, warningLines);
    QFETCH(QString, entry);

    QTemporaryDir dir;
    QString fileName = QStringLiteral(ORTELIA_SOURCE_DIR "/config/eds/ps24-can.eds");
    // An empty content column keeps the sample file; other content is written to device.eds first.
    if (content == "-") {
        fileName = dir.filePath(QStringLiteral("none.eds"));
    } else if (!content.isEmpty()) {
        fileName = dir.filePath(QStringLiteral("device.eds"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Run r = run({QStringLiteral("eds"), fileName, QStringLiteral("--json")});
    QCOMPARE(r.code, code);
    QCOMPARE(r.json.value("exitCode").toInt(), code);
    // A file that cannot be read at all is refused with code 4 and an error text, and no objects
    // are reported.
    if (code != 0) {
        QVERIFY(!r.json.value("error").toString().isEmpty());
        QVERIFY(!r.json.contains("objects"));
        return;
    }
    QList<int> lines;
    for (const QJsonValue &w : r.json.value("warnings").toArray()) {
        QVERIFY(!w.toObject().value("text").toString().isEmpty());
        lines << w.toObject().value("line").toInt();
    }
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, warningLines);

    const QStringList want = entry.split(QLatin1Char('='));
    bool found = false;
    int entries = 0;
    for (const QJsonValue &o : r.json.value("objects").toArray()) {
        for (const QJsonValue &v : o.toObject().value("entries").toArray()) {
            const QJsonObject e = v.toObject();
            ++entries;
            // Each entry repeats its object's index, which the text form below relies on.
            QCOMPARE(e.value("index").toInt(), o.toObject().value("index").toInt());
            // Entries are matched in the row's notation: the index as four hex digits after 0x and
            // the subindex in decimal. For example, index 0x1018 with subindex 2 gives 0x1018/2.
            if (QStringLiteral("0x%1/%2")
                    .arg(e.value("index").toInt(), 4, 16, QLatin1Char('0'))
                    .arg(e.value("subindex").toInt())
                == want.at(0)) {
                found = true;
                // For the broken file the expected default is 1, so of the two DefaultValue lines
                // in [1000] the second one must be kept.
                QCOMPARE(e.value("defaultValue").toString(), want.at(1));
                QCOMPARE(e.value("dataType").toString(), QStringLiteral("UNSIGNED32"));
                QCOMPARE(e.value("access").toString(), QStringLiteral("ro"));
            }
        }
    }
    QVERIFY2(found, qPrintable(entry));

    // Text: the header, one line per entry (and per ARRAY or RECORD), one per warning.
    const Run text = run({QStringLiteral("eds"), fileName});
    QCOMPARE(text.code, 0);
    // Each warning is printed on its own line starting with "warning: " and containing ":line: "
    // for its line number.
    QCOMPARE(text.out.count("\nwarning: "), warningLines.size());
    for (int line : warningLines)
        QVERIFY2(text.out.contains(":" + QByteArray::number(line) + ": "), text.out.constData());
    // At least one line beginning with 0x per entry; ARRAY and RECORD objects may add more.
    QVERIFY(text.out.count("\n0x") >= entries);
}

void tst_Cli::traceRecordsBus_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("candump") << "candump"
                             << "bus.log";
    // The format from --format, not from the file's suffix.
    QTest::newRow("asc") << "asc"
                         << "bus.txt";
}

// Two seconds of the default bus in a file: read back, it holds the heartbeats of every
// module; the bus is handed back afterwards.
void tst_Cli::traceRecordsBus()
{
    QFETCH(QString, format);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    const Run r
        = run(QStringList {QStringLiteral("trace"), QLatin1String(Site),
                  QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("--output"),
                  path, QStringLiteral("--format"), format, QStringLiteral("--json")}
            + siteOptions());
    QVERIFY2(r.code == 0, r.err.constData());
    // The format reported is the one given with --format, even for bus.txt.
    QCOMPARE(r.json.value("format").toString(), format);
    QVERIFY(m_sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\"")));

    QBusTraceFormat::Format f;
    // The test reads the file with the library's own reader, independent of the tool.
    QVERIFY(QBusTraceFormat::fromName(format.toLatin1(), &f));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QBusTraceReader reader(f, &file);
    QBusTraceLine line;
    int frames = 0;
    QSet<int> heartbeats;
    while (reader.readNext(&line)) {
        ++frames;
        // Heartbeats are one-byte frames with ids above 0x700 and below 0x780; the node is id -
        // 0x700, so 0x705 gives node 5.
        if (line.id > 0x700 && line.id < 0x780 && line.dlc == 1)
            heartbeats.insert(int(line.id - 0x700));
    }
    QVERIFY2(reader.errorString().isEmpty(), qPrintable(reader.errorString()));
    // The tool's frame count must equal what the file actually holds.
    QCOMPARE(frames, r.json.value("frames").toInt());
    const QList<int> nodes = busModules().keys();
    // The set of nodes heard must be exactly the set of bus file nodes.
    QCOMPARE(QSet<int>(nodes.cbegin(), nodes.cend()), heartbeats);

    const Run usage = run(
        QStringList {QStringLiteral("trace"), QLatin1String(Site), QStringLiteral("--seconds"),
            QStringLiteral("0"), QStringLiteral("--output"), path}
        + siteOptions());
    // --seconds 0 is a usage error, code 1.
    QCOMPARE(usage.code, 1);
}

// SIGTERM during a recording: the bus handed back, the file closed and kept, exit 5.
void tst_Cli::traceInterruptedKeepsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.asc"));
    QProcess *process = start(
        QStringList {QStringLiteral("trace"), QLatin1String(Site), QStringLiteral("--seconds"),
            QStringLiteral("60"), QStringLiteral("--output"), path, QStringLiteral("--json")}
        + siteOptions());
    // Waits until the bus is taken over, lets the recording run about 2.5 s, then terminates the
    // tool.
    QVERIFY(m_sim.waitForLog(QStringLiteral("config: \"stop plc_serialmonitor;\""), 30000));
    QTest::qWait(2500);
    process->terminate();
    const Run r = finish(process, 30000);
    QCOMPARE(r.code, 5);
    QCOMPARE(r.json.value("format").toString(), QStringLiteral("asc"));
    // The JSON is still printed after termination, with at least one frame counted.
    QVERIFY(r.json.value("frames").toInt() > 0);
    QVERIFY(m_sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\"")));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // No --format was given; the .asc output was reported as asc, so it is read back as Vector
    // ASC.
    QBusTraceReader reader(QBusTraceFormat::VectorAsc, &file);
    QBusTraceLine line;
    int frames = 0;
    while (reader.readNext(&line))
        ++frames;
    QCOMPARE(frames, r.json.value("frames").toInt());
    QVERIFY(file.seek(0));
    // The ASC closing line shows the file was finished and closed, not cut off mid-write.
    QVERIFY(file.readAll().contains("End TriggerBlock"));
}

// Every document written above follows the schema of its command.
void tst_Cli::jsonFollowsSchema()
{
    QProcess python;
    python.start(
        QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral("import jsonschema")});
    // Without the jsonschema module the check is skipped instead of failed.
    if (!python.waitForFinished() || python.exitCode() != 0)
        QSKIP("python3-jsonschema is not installed");
    QVERIFY(!m_documents.isEmpty());
    QSet<QString> commands;
    for (const QJsonObject &document : qAsConst(m_documents))
        commands.insert(document.value("command").toString());
    // Ten distinct command values must appear among the collected documents. This slot is declared
    // last so it runs after every test that produced them.
    QCOMPARE(commands.size(), 10);

    QTemporaryDir dir;
    QFile all(dir.filePath(QStringLiteral("documents.json")));
    QVERIFY(all.open(QIODevice::WriteOnly));
    QJsonArray list;
    for (const QJsonObject &document : qAsConst(m_documents))
        list.append(document);
    all.write(QJsonDocument(list).toJson());
    all.close();
    // For each document the script checks its schema, read from <schema dir>/<command>.json,
    // against draft 2020-12 itself, then prints every validation error with the command and JSON
    // path. Any error makes it exit 1.
    const QString script = QStringLiteral(
        "import json, sys, jsonschema\n"
        "docs = json.load(open(sys.argv[1]))\n"
        "bad = 0\n"
        "for d in docs:\n"
        "    schema = json.load(open(sys.argv[2] + '/' + d['command'] + '.json'))\n"
        "    jsonschema.Draft202012Validator.check_schema(schema)\n"
        "    for e in jsonschema.Draft202012Validator(schema).iter_errors(d):\n"
        "        bad += 1\n"
        "        print(d['command'], list(e.path), e.message)\n"
        "sys.exit(1 if bad else 0)\n");
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"), script, all.fileName(),
            QStringLiteral(ORTELIA_SOURCE_DIR "/app/cli/schema")});
    QVERIFY(python.waitForFinished(60000));
    // On failure, the script's printed errors become the failure message.
    QVERIFY2(python.exitCode() == 0,
        (python.readAllStandardOutput() + python.readAllStandardError()).constData());
}

// The test itself needs no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
