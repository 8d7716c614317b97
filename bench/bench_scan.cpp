// Scan and page-read time of a real session (engine, device window and pages) against the
// simulator's default bus (or, with --modules N, that bus filled up to N modules), compared with
// the minimum the bus allows for the same exchanges: the simulator accounts every frame it carried
// ("bustime") and gives the larger of the bus's busy time and the longest per-node chain of request
// + answer delay + answer (one transfer per node at a time). Binds the configuration port 6670: run
// it in a network namespace of its own (scripts/bench.sh does).
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "tavrixconf.h"

#include "../tests/plcsim/plcsimprocess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

// CPU time of this process so far (ms).
double cpuMs()
{
    // User plus system time, converted from seconds and microseconds to milliseconds.
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The real screen, with the link opened directly instead of through the dialog, and the scan's
// end (the periodic update starts) time-stamped.
class BenchDelegate : public QDeviceWindowDelegate
{
public:
    using QDeviceWindowDelegate::QDeviceWindowDelegate;
    // main() starts the clock just before connecting. The two marks are in nanoseconds on that
    // clock and stay -1 until they happen.
    QElapsedTimer clock;
    qint64 firstRequestAt = -1;
    qint64 scanEndAt = -1;
    int bytesWrites = 0;

    // Connects straight to the host and port held in the session, ignoring the two string
    // arguments. It blocks for up to 10 s and returns false when the connection fails.
    bool openLink(QTcpSocket **tcp, QVariantMap *session, const QString &, const QString &) override
    {
        QTcpSocket *socket = *tcp;
        // The socket is the context object, so this connection ends when the socket is destroyed.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this] {
            // The first write is the bus selection; the next one opens the scan.
            if (++bytesWrites == 2)
                firstRequestAt = clock.nsecsElapsed();
        });
        socket->connectToHost(QHostAddress(session->value(QStringLiteral("host")).toString()),
            quint16(session->value(QStringLiteral("port")).toUInt()));
        return socket->waitForConnected(10000);
    }
    void startPeriodicUpdates() override
    {
        // Only the first call sets the mark. Later calls, including the restart in main() before
        // the live measurement, leave the scan's end where it was.
        if (scanEndAt < 0)
            scanEndAt = clock.nsecsElapsed();
        QDeviceWindowDelegate::startPeriodicUpdates();
    }
};

// Access re-exposes the protected d_ptr, so &Access::d_ptr is a member pointer that applies to any
// QConnectionObject. get() returns the raw pointer, and the engine keeps ownership.
QConnectionObjectPrivate *privateOf(QConnectionObject *engine)
{
    struct Access : QConnectionObject
    {
        using QConnectionObject::d_ptr;
    };
    return (engine->*(&Access::d_ptr)).get();
}

// Figures parsed from one simulator bustime line. When no line arrives in time, they stay at 0 and
// overlaps stays at -1.
struct BusTime
{
    double minimumMs = 0;
    double busyMs = 0;
    double chainMs = 0;
    double spanMs = 0;
    int transfers = 0;
    int overlaps = -1;
    double forwardedChainMs = 0;
    double forwardedMinimumMs = 0;
};

// Asks the simulator for the bus time carried since the last reset, and resets it.
BusTime busTime(PlcSimProcess &sim)
{
    // Remembers the log size first, so only lines written after the command are searched.
    const int from = sim.logSize();
    sim.command(QStringLiteral("bustime reset"));
    const int at = sim.waitForLogLine(QStringLiteral("bustime:"), from, 20000);
    BusTime t;
    if (at < 0)
        return t;
    const QString line = sim.log().at(at);
    // Returns the first capture of the pattern as a number, or 0 when the line does not contain
    // the pattern.
    const auto number = [&line](const char *pattern) {
        return QRegularExpression(QLatin1String(pattern)).match(line).captured(1).toDouble();
    };
    t.transfers = int(number("sdo transfers (\\d+)"));
    t.busyMs = number("busy ([0-9.]+) ms");
    t.chainMs = number("longest node chain ([0-9.]+) ms");
    t.minimumMs = number("minimum ([0-9.]+) ms");
    t.spanMs = number("span ([0-9.]+) ms");
    t.overlaps = int(number("overlapping requests (\\d+)"));
    t.forwardedChainMs = number("forwarding: longest node chain ([0-9.]+) ms");
    t.forwardedMinimumMs = number("forwarding: .* minimum ([0-9.]+) ms");
    return t;
}

// Loads each description under /config/devices/ using its file name up to the first dot. It fails
// on the first file that does not load, and also when the directory holds no description.
bool loadDescriptions()
{
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        if (!loader.loadFile(file, QStringLiteral("/config/devices/") + base, base))
            return false;
    }
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/service/unlock"), QStringLiteral("0x5C3A91E7"));
    return !files.isEmpty();
}

// WaitForMoreEvents lets the thread sleep until something happens instead of spinning. The
// single-shot timer of at least 1 ms wakes it at the deadline, so the loop does not overrun by
// much.
void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(int(qMax<qint64>(1, ms - t.elapsed())));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

// The longest time the event loop did not serve a 10 ms timer, over the probe's life.
class StallProbe : public QObject
{
public:
    // PreciseTimer keeps the 10 ms interval from being coarsened, which would otherwise show up as
    // false stalls.
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // Each timeout records how far the gap exceeds 10 ms. For example, timeouts 35 ms
            // apart record a 25 ms stall. After restart() the first gap is measured from 0.
            m_longestNs = qMax(m_longestNs, now - m_lastNs - 10000000);
            m_lastNs = now;
        });
        restart();
    }
    void restart()
    {
        m_clock.start();
        m_lastNs = 0;
        m_longestNs = 0;
        m_timer.start(10);
    }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Unbuffered output, so every figure reaches the terminal even when the program leaves through
    // std::exit().
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // --modules N: the default bus filled up to N modules by the simulator.
    const int moduleArg = app.arguments().indexOf(QStringLiteral("--modules"));
    const QString modules = moduleArg > 0 ? app.arguments().value(moduleArg + 1) : QString();
    QStandardPaths::setTestModeEnabled(true);
    if (!loadDescriptions()) {
        std::printf("bench_scan: the module descriptions did not load\n");
        return 1;
    }

    PlcSimProcess sim;
    const QHostAddress address(QStringLiteral("127.0.0.2"));
    quint16 busPort = 0;
    {
        // Binding to port 0 gets free port numbers. The sockets are closed again so the simulator
        // can bind those numbers itself.
        QTcpServer tcp;
        QUdpSocket udp;
        if (!tcp.listen(address, 0) || !udp.bind(QHostAddress(QHostAddress::Any), quint16(0))) {
            std::printf("bench_scan: no free ports\n");
            return 1;
        }
        busPort = udp.localPort();
        const quint16 tcpPort = tcp.serverPort();
        tcp.close();
        udp.close();
        QStringList simArgs {QStringLiteral("--address"), address.toString(),
            QStringLiteral("--tcp-port"), QString::number(tcpPort), QStringLiteral("--dump-port"),
            QString::number(busPort)};
        if (!modules.isEmpty())
            simArgs << QStringLiteral("--modules") << modules;
        if (!sim.start(simArgs)) {
            std::printf(
                "bench_scan: the simulator did not start:\n%s\n", qPrintable(sim.logText()));
            return 1;
        }
    }
    TavrixConf link;
    // The spy must exist before connectToPLC(), or an early udpConnected signal would be missed.
    QSignalSpy handshake(&link, &TavrixConf::udpConnected);
    link.connectToPLC(sim.address());
    if (!handshake.wait(10000)) {
        std::printf("bench_scan: no handshake with the simulator (port 6670 taken?)\n");
        return 1;
    }

    QObject owner;
    QObject login;
    bool busy = true;
    // The QPointer becomes null when the engine is deleted, which is how main() and idle notice
    // that the session ended.
    QPointer<QConnectionObject> engine
        = new QConnectionObject(&owner, 40, 40, &link, &login, &busy);
    auto *screen = new BenchDelegate(engine);
    engine->setUiDelegate(screen);
    engine->setStackWait(100);
    engine->setBusPort(busPort);
    engine->setSession(QStringLiteral("Bench"),
        {{QStringLiteral("host"), sim.address().toString()},
            {QStringLiteral("port"), sim.tcpPort()},
            {QStringLiteral("username"), QStringLiteral("user")},
            {QStringLiteral("password"), QString()}},
        0, QStringLiteral("127.0.0.1"));
    screen->clock.start();
    engine->connect();
    // The result is discarded; the call only resets the simulator's counters, so the scan's
    // accounting starts here.
    busTime(sim);
    StallProbe stalls;

    QElapsedTimer limit;
    limit.start();
    double cpuAtScan = -1;
    // Spins until the scan ends, with a limit of 120 s. The CPU counter is sampled on the first
    // spin after the scan's first request was written.
    while (screen->scanEndAt < 0 && limit.elapsed() < 120000) {
        spinFor(1);
        if (cpuAtScan < 0 && screen->firstRequestAt >= 0)
            cpuAtScan = cpuMs();
    }
    const double scanCpu = cpuMs() - cpuAtScan;
    if (screen->scanEndAt < 0 || screen->firstRequestAt < 0) {
        std::printf("bench_scan: the scan did not end\n");
        return 1;
    }
    const double scanStallMs = stalls.longestMs();
    const BusTime scanBus = busTime(sim);
    // Measured from the scan's first request to the first start of the periodic update, on the
    // delegate's clock.
    const double scanMs = double(screen->scanEndAt - screen->firstRequestAt) / 1e6;
    const QList<int> pages = screen->pageNodes();
    std::printf("scan of %s: %d pages, %d SDO transfers, %.3f ms bus busy, longest "
                "node chain %.3f ms, simulator span %.1f ms, overlapping requests %d\n",
        modules.isEmpty() ? "the default bus" : qPrintable(modules + QStringLiteral(" modules")),
        int(pages.size()), scanBus.transfers, scanBus.busyMs, scanBus.chainMs, scanBus.spanMs,
        scanBus.overlaps);
    std::printf("program CPU during the scan: %.1f ms\n", scanCpu);
    std::printf("longest_event_loop_stall_during_scan_ms %.1f budget 50 ratio %.2f\n", scanStallMs,
        scanStallMs / 50.0);
    // A ratio of 0 stands for a missing reference figure, so no division by zero happens.
    std::printf("scan_time_ms %.1f reference_bus_minimum_ms %.1f ratio %.2f\n", scanMs,
        scanBus.minimumMs, scanBus.minimumMs > 0 ? scanMs / scanBus.minimumMs : 0.0);
    std::printf("scan_time_ms %.1f reference_with_bridge_forwarding_ms %.1f ratio %.2f\n", scanMs,
        scanBus.forwardedMinimumMs,
        scanBus.forwardedMinimumMs > 0 ? scanMs / scanBus.forwardedMinimumMs : 0.0);

    if (!engine) {
        std::printf("bench_scan: the session ended\n");
        return 1;
    }
    // A full page read, on its own: the periodic update is stopped meanwhile.
    screen->stopPeriodicUpdates();
    QConnectionObjectPrivate *d = privateOf(engine);
    // Ends the program if the engine is gone, because d would no longer be valid. Otherwise the
    // engine is idle when no page read is running and nothing is queued.
    const auto idle = [d, &engine] {
        if (!engine) {
            std::printf("bench_scan: the session ended\n");
            std::exit(1);
        }
        return d->pageReads == 0 && d->updateQueue.isEmpty();
    };
    // Waits for idle, lets 1.5 s pass, then waits again. Work that started during the pause is
    // finished before any page is timed.
    while (!idle() && limit.elapsed() < 180000)
        spinFor(20);
    spinFor(1500);
    while (!idle() && limit.elapsed() < 180000)
        spinFor(20);
    stalls.restart();
    // Every page once: the sums give the ratio, so that the small pages weigh little.
    double pageMs = 0;
    double chainMs = 0;
    double forwardedMs = 0;
    double pageCpu = 0;
    int transfers = 0;
    // Each page gets a reset counter and a timed updateDeviceData() until idle. For example, pages
    // of 100 ms against 50 ms and 10 ms against 2 ms give a ratio of 110 / 52 ≈ 2.1 instead of a
    // mean of 3.5.
    for (int node : pages) {
        busTime(sim);
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuMs();
        engine->updateDeviceData(node, QConnectionObject::AllParameters);
        // A do-while spins at least once before idle is tested.
        do
            spinFor(1);
        while (!idle() && t.elapsed() < 60000);
        pageMs += double(t.nsecsElapsed()) / 1e6;
        pageCpu += cpuMs() - cpu0;
        const BusTime pageBus = busTime(sim);
        chainMs += pageBus.chainMs;
        forwardedMs += pageBus.forwardedChainMs;
        transfers += pageBus.transfers;
    }
    std::printf("page reads of all %d pages: %d SDO transfers, program CPU %.1f ms, longest "
                "event-loop stall %.1f ms\n",
        int(pages.size()), transfers, pageCpu, stalls.longestMs());
    std::printf("page_read_ms %.1f reference_bus_and_answer_delay_ms %.1f ratio %.2f\n", pageMs,
        chainMs, chainMs > 0 ? pageMs / chainMs : 0.0);
    std::printf("page_read_ms %.1f reference_with_bridge_forwarding_ms %.1f ratio %.2f\n", pageMs,
        forwardedMs, forwardedMs > 0 ? pageMs / forwardedMs : 0.0);

    // Memory with every page built, beside a bare Qt window on the same platform.
    const auto rssMb = [](qint64 pid) {
        // VmRSS is given in kB, so it is divided by 1024 for MB. The function returns 0 when the
        // status file cannot be read, which leaves the ratio below at 0.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0.0;
        const QRegularExpression re(QStringLiteral("VmRSS:\\s+(\\d+)"));
        return re.match(QString::fromLatin1(status.readAll())).captured(1).toDouble() / 1024.0;
    };
    QProcess bare;
    // The bare window must sit next to this executable.
    bare.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/barewindow"));
    bare.start();
    double bareMb = 0;
    if (bare.waitForStarted(10000)) {
        QElapsedTimer wait;
        wait.start();
        // Waits until the bare window reports that it was exposed, for at most 20 s.
        while (!bare.readAllStandardError().contains("window exposed") && wait.elapsed() < 20000)
            bare.waitForReadyRead(100);
        // A further 2 s before sampling lets the bare window settle.
        spinFor(2000);
        bareMb = rssMb(bare.processId());
        bare.terminate();
        bare.waitForFinished(5000);
    }
    // This process is sampled after every page has been built and read.
    const double oursMb = rssMb(QCoreApplication::applicationPid());
    std::printf("device_window_rss_mb %.1f (%d pages) bare_window_mb %.1f ratio %.2f (difference "
                "%.1f MB)\n",
        oursMb, int(pages.size()), bareMb, bareMb > 0 ? oursMb / bareMb : 0.0, oursMb - bareMb);

    // A live page refreshing once a second, nothing else going on.
    const int liveSeconds = qEnvironmentVariableIsSet("LIVE_SECONDS")
        ? qEnvironmentVariableIntValue("LIVE_SECONDS")
        : 60;
    screen->startPeriodicUpdates();
    // The first 3 s after restarting the update are left out of the measurement.
    spinFor(3000);
    const double liveCpu0 = cpuMs();
    QElapsedTimer live;
    live.start();
    spinFor(liveSeconds * 1000);
    // A share of one core. For example, 300 ms of CPU over 60,000 ms is 0.5 %.
    const double livePercent = 100.0 * (cpuMs() - liveCpu0) / double(live.elapsed());
    std::printf("live_page_cpu_percent %.2f budget 0.5 ratio %.2f (over %d s)\n", livePercent,
        livePercent / 0.5, liveSeconds);

    engine->close();
    // Spinning for 300 ms lets the events of close() be handled before main() returns.
    spinFor(300);
    return 0;
}
