// A live session under a flood of full-size bus datagrams from the PLC's own address: the PLC
// simulator with its default bus, and a session with the device window open showing live values
// (tools/screenshots --live ... --hold, offscreen). After a quiet baseline, a sender thread puts
// 64 KB datagrams of SDO lines that pair with nothing on UDP to the session's bus port from the
// PLC's address, as fast as loopback takes them, for 20 s; then normal traffic again. Measured:
//   - resident memory of the session: the baseline, the peak during and after the flood
//     (sampled every 20 ms), against baseline + 32 MB;
//   - the time from the flood's end until the session is back (its CPU share over 250 ms below
//     30 % of a core, i.e. no backlog left), against 2 s;
//   - whether the session is still live afterwards (the simulator logs its SDO reads);
//   - the lines the session wrote to its log during the flood, against 100;
//   - a second flood with SIGTERM to the session 3 s in: the time until the simulator logs
//     "stop can2udp;" (the bus handed back), against 1 s.
// Binds the simulator's fixed ports: run under /tmp/ortelia-ports.lock or in a network namespace
// of its own (scripts/bench.sh does). Exit status 0 when every figure is within its bound.
//
//   bench_flood [--seconds N]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

const char PlcAddress[] = "127.0.0.2";
const quint16 BridgePort = 6680;
const quint16 BusPort = 8123;

// One clock for the lines of every child, so that their times compare.
qint64 sinceStart()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

struct Line
{
    qint64 ms;
    QString text;
};

// A child process whose output lines are kept with their arrival time.
class Child
{
public:
    explicit Child(QProcess::ProcessChannelMode mode)
    {
        m_process.setProcessChannelMode(mode);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
            [this] { read(QProcess::StandardOutput, &m_outPartial, &m_out); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
            [this] { read(QProcess::StandardError, &m_errPartial, &m_err); });
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    qint64 now() const { return sinceStart(); }
    const QList<Line> &out() const { return m_out; }
    const QList<Line> &err() const { return m_err; }
    int find(const QList<Line> &lines, const QRegularExpression &pattern, int from = 0) const
    {
        for (int i = from; i < lines.size(); ++i) {
            if (pattern.match(lines.at(i).text).hasMatch())
                return i;
        }
        return -1;
    }

private:
    void read(QProcess::ProcessChannel channel, QByteArray *partial, QList<Line> *lines)
    {
        m_process.setReadChannel(channel);
        *partial += m_process.readAll();
        int nl;
        while ((nl = partial->indexOf('\n')) >= 0) {
            lines->append({now(), QString::fromUtf8(partial->left(nl))});
            partial->remove(0, nl + 1);
        }
    }

    QProcess m_process;
    QByteArray m_outPartial, m_errPartial;
    QList<Line> m_out, m_err;
};

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

qint64 rssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User and system CPU time of the process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may itself hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// One datagram of SDO lines that nobody waits for, just under 64 KB.
QByteArray floodDatagram()
{
    QByteArray datagram;
    int i = 0;
    for (;;) {
        const QByteArray line = QByteArray("  can0  5") + QByteArray::number(0x81 + i % 0x7e, 16)
            + "   [8]  43 " + QByteArray::number(0x10 + i % 0x60, 16).toUpper()
            + " 20 01 00 00 00 00\n";
        if (datagram.size() + line.size() > 65000)
            return datagram;
        datagram += line;
        ++i;
    }
}

// Sends datagrams from the PLC's address to the session's bus port as fast as loopback takes
// them, until stopped.
class Flood
{
public:
    ~Flood() { stop(); }
    bool start()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, PlcAddress, &from.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)
            return false;
        m_stop = false;
        m_thread = std::thread([this] {
            const QByteArray datagram = floodDatagram();
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(BusPort);
            ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            while (!m_stop) {
                if (::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0,
                        reinterpret_cast<sockaddr *>(&to), sizeof to)
                    > 0)
                    ++m_sent;
            }
        });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    quint64 sent() const { return m_sent; }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop {false};
    std::atomic<quint64> m_sent {0};
    std::thread m_thread;
};

// Samples the session's memory every 20 ms for ms milliseconds; returns the largest.
qint64 peakRssDuring(qint64 pid, int ms)
{
    qint64 peak = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        peak = qMax(peak, rssKb(pid));
        pause(20);
    }
    return peak;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int floodSeconds = 20;
    const QStringList args = app.arguments();
    if (args.indexOf(QStringLiteral("--seconds")) > 0)
        floodSeconds = qMax(1, args.value(args.indexOf(QStringLiteral("--seconds")) + 1).toInt());
    QTemporaryDir dir;

    Child sim(QProcess::MergedChannels);
    sim.process().start(QStringLiteral(PLCSIM_PATH),
        {QStringLiteral("--parent-pid"), QString::number(QCoreApplication::applicationPid())});
    if (!waitFor(
            [&] {
                return sim.find(sim.out(), QRegularExpression(QStringLiteral("^plcsim ready")))
                    >= 0;
            },
            15000)) {
        std::fprintf(stderr, "bench_flood: the simulator did not start\n");
        return 1;
    }

    Child tool(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tool.process().setProcessEnvironment(env);
    tool.process().start(QStringLiteral(SCREENSHOTS_PATH),
        {QStringLiteral("--live"), QLatin1String(PlcAddress), QString::number(BridgePort),
            dir.path(), QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"),
            QStringLiteral("--hold"), QStringLiteral("600")});
    if (!waitFor(
            [&] {
                return tool.find(
                           tool.out(), QRegularExpression(QStringLiteral("^holding the session")))
                    >= 0;
            },
            180000)) {
        std::fprintf(stderr, "bench_flood: the session did not come up\n");
        for (const Line &l : tool.err())
            std::fprintf(stderr, "  %s\n", qPrintable(l.text));
        return 1;
    }
    const qint64 pid = tool.process().processId();

    // Baseline: the session showing live values, no flood.
    pause(3000);
    const qint64 baseline = peakRssDuring(pid, 2000);

    const int logBefore = tool.err().size();
    Flood flood;
    if (!flood.start()) {
        std::fprintf(stderr, "bench_flood: cannot send from %s\n", PlcAddress);
        return 1;
    }
    qint64 peak = peakRssDuring(pid, floodSeconds * 1000);
    flood.stop();
    const quint64 sent = flood.sent();

    // Back: the session's CPU share over a quarter of a second below 30 % of a core.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    QElapsedTimer since;
    since.start();
    qint64 backMs = -1;
    qint64 lastTicks = cpuTicks(pid);
    qint64 lastMs = 0;
    while (since.elapsed() < 10000) {
        pause(250);
        peak = qMax(peak, rssKb(pid));
        const qint64 ticks = cpuTicks(pid);
        const qint64 ms = since.elapsed();
        const double share
            = double(ticks - lastTicks) * 1000.0 / ticksPerSecond / double(ms - lastMs);
        lastTicks = ticks;
        lastMs = ms;
        if (share < 0.3) {
            backMs = ms;
            break;
        }
    }
    peak = qMax(peak, peakRssDuring(pid, 1000));
    const int logLines = tool.err().size() - logBefore;

    // Live: the simulator logs the session's SDO reads.
    const int mark = sim.out().size();
    sim.process().write("verbose on\n");
    const QRegularExpression upload(QStringLiteral("node [0-9]+: (segmented )?upload"));
    const bool live = waitFor([&] { return sim.find(sim.out(), upload, mark) >= 0; }, 5000);
    sim.process().write("verbose off\n");
    pause(500);

    // The second flood, with SIGTERM 3 s in.
    Flood again;
    again.start();
    pause(3000);
    const int termMark = sim.out().size();
    const int toolMark = tool.err().size();
    const qint64 termAt = sim.now();
    ::kill(pid_t(pid), SIGTERM);
    const QRegularExpression handBack(QStringLiteral("config: \"stop can2udp;\""));
    int at = -1;
    waitFor([&] { return (at = sim.find(sim.out(), handBack, termMark)) >= 0; }, 10000);
    const qint64 handBackMs = at >= 0 ? sim.out().at(at).ms - termAt : -1;
    const bool ended
        = waitFor([&] { return tool.process().state() == QProcess::NotRunning; }, 10000);
    again.stop();

    const qint64 limit = baseline + 32 * 1024;
    const bool memoryOk = peak <= limit;
    const bool backOk = backMs >= 0 && backMs <= 2000;
    const bool logOk = logLines <= 100;
    const bool handBackOk = handBackMs >= 0 && handBackMs <= 1000;
    std::printf("flood: %d s of %d-byte datagrams from %s to UDP %u, %llu sent\n", floodSeconds,
        floodDatagram().size(), PlcAddress, BusPort, static_cast<unsigned long long>(sent));
    std::printf("rss baseline %lld kB, peak %lld kB (+%lld kB; bound +32768 kB)  %s\n",
        static_cast<long long>(baseline), static_cast<long long>(peak),
        static_cast<long long>(peak - baseline), memoryOk ? "ok" : "FAIL");
    std::printf("back after the flood: %lld ms (bound 2000 ms)  %s\n",
        static_cast<long long>(backMs), backOk ? "ok" : "FAIL");
    std::printf("session live afterwards: %s\n", live ? "yes  ok" : "no  FAIL");
    std::printf(
        "log lines during the flood: %d (bound 100)  %s\n", logLines, logOk ? "ok" : "FAIL");
    std::printf("SIGTERM during a flood: bus handed back after %lld ms (bound 1000 ms)  %s; "
                "program %s\n",
        static_cast<long long>(handBackMs), handBackOk ? "ok" : "FAIL",
        ended ? "ended" : "still running");
    if (!logOk || logLines > 0) {
        for (int i = logBefore; i < logBefore + qMin(logLines, 10); ++i)
            std::printf("  log: %s\n", qPrintable(tool.err().at(i).text));
    }
    if (!handBackOk) {
        for (int i = toolMark; i < qMin(tool.err().size(), toolMark + 20); ++i)
            std::printf("  after SIGTERM +%lld ms: %s\n",
                static_cast<long long>(tool.err().at(i).ms - termAt),
                qPrintable(tool.err().at(i).text));
    }
    return memoryOk && backOk && live && logOk && handBackOk ? 0 : 1;
}
