// A whole session against the simulator's default bus under real bus timing: modules that
// answer late (with jitter) and a bridge that repeats frames. Prints, over a number of sessions,
// the scan time, the requests the simulator saw while a module's transfer was still open, and
// how many identities and written values the session got wrong (compared with the bus file).
//
//   bench_sdotiming [--delay MS] [--jitter MS] [--dup PERCENT] [--sessions N]
//
// Binds the configuration port 6670: run it in a network namespace of its own (scripts/bench.sh
// does).

#include "../tests/plclink/enginesim.h"
#include "../tests/plclink/fakesessiondelegate.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "tavrixconf.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUdpSocket>

#include <cstdio>

namespace {

// Gives the property service that holds the device tree the scan fills in; each session clears it
// and then reads it back.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

struct Module
{
    int node = 0;
    quint32 productCode = 0;
    QString name;
    QString version;
    uint serial = 0;
    QString checksum;
};

// Reads the simulator's bus file and returns one entry per module. Whole-line // comments are
// stripped first, because JSON allows none and the parse would fail. A file that cannot be opened
// or parsed gives an empty list, so no identity is checked and the printed total is 0.
QList<Module> busModules()
{
    QFile file(QStringLiteral(ORTELIA_SOURCE_DIR "/tools/plcsim/buses/default.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.remove(
        QRegularExpression(QStringLiteral("^\\s*//[^\\n]*"), QRegularExpression::MultilineOption));
    QList<Module> modules;
    const QJsonArray list
        = QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("modules")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Module m;
        m.node = o.value(QLatin1String("node")).toInt();
        // Read as a double, so codes above the int range still reach the quint32 field intact.
        m.productCode = quint32(o.value(QLatin1String("productCode")).toDouble());
        m.name = o.value(QLatin1String("name")).toString();
        m.version = o.value(QLatin1String("version")).toString();
        m.serial = uint(o.value(QLatin1String("serial")).toDouble());
        // Drops the first two characters and lowercases the rest, so 0xDEADBEEF becomes deadbeef,
        // the form compared with Manufacturer_CRC32 below.
        m.checksum = o.value(QLatin1String("checksum")).toString().mid(2).toLower();
        modules << m;
    }
    return modules;
}

// Keeps the event loop running for ms milliseconds. Each processEvents call waits at most 5 ms, so
// the elapsed time is checked often. Zero or a negative value returns at once.
void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Unbuffered, so each session's line shows at once even if the run is cut short.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QCommandLineParser parser;
    const QCommandLineOption delayOption(QStringLiteral("delay"), QStringLiteral("Answer delay."),
        QStringLiteral("ms"), QStringLiteral("60"));
    const QCommandLineOption jitterOption(QStringLiteral("jitter"),
        QStringLiteral("Answer jitter."), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption dupOption(QStringLiteral("dup"),
        QStringLiteral("Share of repeated bus lines."), QStringLiteral("percent"),
        QStringLiteral("0"));
    const QCommandLineOption sessionsOption(QStringLiteral("sessions"),
        QStringLiteral("Sessions to run."), QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({delayOption, jitterOption, dupOption, sessionsOption});
    parser.addHelpOption();
    parser.process(app);
    QStandardPaths::setTestModeEnabled(true);
    if (!loadDeviceDescriptions()) {
        std::printf("bench_sdotiming: the module descriptions did not load\n");
        return 1;
    }
    const QList<Module> modules = busModules();

    PlcSimProcess sim;
    const QHostAddress address(QStringLiteral("127.0.0.2"));
    // Both sockets take ports the system picks and then close them, so the simulator can bind
    // those same ports. The bus port is also given to each engine below.
    quint16 busPort = 0;
    {
        QTcpServer tcp;
        QUdpSocket udp;
        if (!tcp.listen(address, 0) || !udp.bind(QHostAddress(QHostAddress::Any), quint16(0))) {
            std::printf("bench_sdotiming: no free ports\n");
            return 1;
        }
        busPort = udp.localPort();
        const quint16 tcpPort = tcp.serverPort();
        tcp.close();
        udp.close();
        if (!sim.start({QStringLiteral("--address"), address.toString(),
                QStringLiteral("--tcp-port"), QString::number(tcpPort),
                QStringLiteral("--dump-port"), QString::number(busPort)})) {
            std::printf("bench_sdotiming: the simulator did not start\n");
            return 1;
        }
    }
    // A plain delay is always set; with jitter above 0 a second command sets delay and jitter
    // together.
    sim.command(QStringLiteral("delay %1").arg(parser.value(delayOption)));
    if (parser.value(jitterOption).toInt() > 0)
        sim.command(QStringLiteral("delay %1 %2")
                        .arg(parser.value(delayOption), parser.value(jitterOption)));
    sim.command(QStringLiteral("dup %1").arg(parser.value(dupOption)));
    TavrixConf link;
    // The spy exists before connectToPLC, so an early udpConnected is still caught.
    QSignalSpy handshake(&link, &TavrixConf::udpConnected);
    link.connectToPLC(sim.address());
    if (!handshake.wait(10000)) {
        std::printf("bench_sdotiming: no handshake with the simulator (port 6670 taken?)\n");
        return 1;
    }

    // A zero or unreadable count runs one session, which also keeps the mean below from dividing
    // by zero.
    const int sessions = qMax(1, parser.value(sessionsOption).toInt());
    std::printf("bench_sdotiming: delay %s ms, jitter %s ms, repeated %s %%, %d sessions\n",
        qPrintable(parser.value(delayOption)), qPrintable(parser.value(jitterOption)),
        qPrintable(parser.value(dupOption)), sessions);
    int wrongIdentities = 0;
    int wrongValues = 0;
    int writes = 0;
    int overlapping = 0;
    double scanTotalMs = 0;
    for (int s = 0; s < sessions; ++s) {
        // The screen outlives the engine, whose destructor still talks to it.
        FakeSessionDelegate screen;
        QObject owner;
        QObject login;
        bool busy = true;
        // The engine belongs to owner and may be destroyed during the session; the QPointer then
        // turns null, which the checks below rely on.
        QPointer<QConnectionObject> engine
            = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
        engine->setUiDelegate(&screen);
        engine->setStackWait(100);
        engine->setScanDelay(300);
        engine->setBusPort(busPort);
        engine->setSession(QStringLiteral("Bench"),
            {{QStringLiteral("host"), sim.address().toString()},
                {QStringLiteral("port"), sim.tcpPort()},
                {QStringLiteral("username"), QStringLiteral("user")},
                {QStringLiteral("password"), QString()}},
            0, QStringLiteral("127.0.0.1"));
        // Called before the scan and again after the writes; only the second result is reported.
        busOverlaps(sim);
        const QString root = QStringLiteral("/devices/") + sim.address().toString();
        // Removes what an earlier session stored under this device, so the checks below see only
        // this scan's values.
        store()->removeProperty(root, false);
        engine->connect();
        QElapsedTimer clock;
        clock.start();
        // The delegate's startPeriodicUpdates call marks the end of the scan. After 300 s the loop
        // gives up and the checks run on whatever was stored.
        while (!screen.calls.contains(QStringLiteral("startPeriodicUpdates"))
            && clock.elapsed() < 300000)
            spinFor(5);
        const double scanMs = double(clock.elapsed());
        scanTotalMs += scanMs;
        int wrong = 0;
        for (const Module &m : modules) {
            const auto value = [&](const char *key) {
                return store()->readProperty(
                    root + QStringLiteral("/%1/").arg(m.node) + QLatin1String(key));
            };
            // QString::number with base 16 gives lowercase hex with no prefix, so code 0x1A2B is
            // compared as "1a2b".
            bool ok = value("productCode").toString() == QString::number(m.productCode, 16);
            // Only nodes above 3 have their manufacturer name, version, serial and checksum
            // checked as well.
            if (m.node > 3)
                ok = ok && value("Manufacturer_DevName").toString() == m.name
                    && value("Manufacturer_SoftVer").toString() == m.version
                    && value("Manufacturer_SerialNum").toUInt() == m.serial
                    && value("Manufacturer_CRC32").toString() == m.checksum;
            // A module counts once however many of its fields differ.
            wrong += ok ? 0 : 1;
        }
        wrongIdentities += wrong;

        // Calibration writes with read-back to one module: each must end holding its value.
        int wrongWrites = 0;
        // Writes run only while the engine still exists and the delegate has page 5.
        if (engine && screen.hasPage(5)) {
            QSignalSpy results(engine.data(), &QConnectionObject::writeFinished);
            const QString path = screen.pageDescriptionPath(5);
            for (int i = 0; i < 3; ++i) {
                // The values differ per session and per write, so a stale read-back shows up. For
                // example, session 0 writes 10500, 10501 and 10502, and session 2 writes 10520 to
                // 10522.
                const quint16 value = quint16(10500 + 10 * s + i);
                QByteArray bytes(2, '\0');
                // Low byte first: 10500 is 0x2904, sent as 0x04, 0x29.
                bytes[0] = char(value & 0xFF);
                bytes[1] = char(value >> 8);
                ++writes;
                if (!engine->writeObject(5, path, 0x2100, 2, bytes))
                    ++wrongWrites;
                // The engine can be destroyed during a write; the remaining writes are then
                // skipped.
                if (!engine)
                    break;
            }
            // Read after all writes; argument 3 of writeFinished is the outcome, and each
            // WriteReadBackDiffers counts as a wrong value.
            for (const QList<QVariant> &r : qAsConst(results))
                if (r.at(3).value<QConnectionObject::WriteOutcome>()
                    == QConnectionObject::WriteReadBackDiffers)
                    ++wrongWrites;
        }
        wrongValues += wrongWrites;
        const int o = busOverlaps(sim);
        // A negative result is printed for the session but adds nothing to the total.
        overlapping += qMax(0, o);
        std::printf("session %d: scan %.0f ms, wrong identities %d, wrong written values %d, "
                    "overlapping requests %d\n",
            s + 1, scanMs, wrong, wrongWrites, o);
        if (engine)
            engine->close();
        // Gives the close 300 ms of event processing before this session's objects go out of scope
        // and the next session starts.
        spinFor(300);
    }
    // The mean scan time is over all sessions; identities are checked once per module per session.
    std::printf("scan_time_ms_mean %.0f wrong_identities %d of %d wrong_values %d of %d "
                "overlapping_requests %d\n",
        scanTotalMs / sessions, wrongIdentities, int(modules.size()) * sessions, wrongValues,
        writes, overlapping);
    return 0;
}
