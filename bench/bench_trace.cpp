// Cost of the bus trace window on a busy bus: the stream worker is fed datagrams of bridge lines
// at a fixed rate (default 10,000 lines/s) for a while (default 60 s), first with no trace (the
// reference), then with the trace window open (a real widget, shown) taking every line through
// the session's trace tap. Prints the process's CPU time as a share of one core and its resident
// memory growth for both phases, the difference and the ratio, and whether the trace phase stays
// within its targets (RSS growth < 20 MB, CPU < 10 % of a core; "MISSED" otherwise).
//
//   bench_trace [--seconds N] [--rate LINES_PER_SECOND]
#include "plclink/qbustracetap.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qcanpacket.h"
#include "trace/qbustracemodel.h"
#include "trace/ui/qbustracewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

QByteArray line(int id, const QByteArray &bytes)
{
    QByteArray spaced;
    for (char c : bytes)
        spaced += ' ' + QByteArray(1, c).toHex().toUpper();
    return "  can0  " + QByteArray::number(id, 16).toUpper().rightJustified(3, '0') + "   ["
        + QByteArray::number(bytes.size()) + "] " + spaced + '\n';
}

// Lines of a busy session: SDO exchanges, heartbeats, PDOs and SYNC, in a repeating mix.
QVector<QByteArray> makeLines(int count)
{
    QVector<QByteArray> out;
    out.reserve(count);
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    while (out.size() < count) {
        const int node = 1 + int(next() % 32);
        const int sub = 1 + int(next() % 8);
        out.append(line(0x600 + node, QCANPacket::requestFrame(0x40, 0x2001, sub, 0, 2)));
        out.append(line(0x580 + node, QCANPacket::requestFrame(0x4B, 0x2001, sub, next(), 2)));
        out.append(line(0x700 + node, QByteArray(1, 0x05)));
        for (int k = 0; k < 6; ++k) {
            QByteArray pdo(8, '\0');
            for (auto &b : pdo)
                b = char(next());
            out.append(line(0x180 + int(next() % 0x37F), pdo));
        }
        out.append(line(0x080, QByteArray()));
    }
    out.resize(count);
    return out;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double rssMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Phase
{
    double cpuPercent = 0;
    double rssStart = 0;
    double rssEnd = 0;
    double rssPeak = 0;
    qint64 lines = 0;
    double growth() const { return rssEnd - rssStart; }
};

// Feeds the worker for seconds at rate lines/s, in datagrams every 10 ms, with the event loop
// running (so that the window paints as it would).
Phase feed(QCandumpStreamWorker &worker, const QVector<QByteArray> &lines, int seconds, int rate,
    double rssStart)
{
    Phase phase;
    phase.rssStart = rssStart;
    phase.rssPeak = rssStart;
    const double cpu0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    qint64 fed = 0;
    int next = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 elapsed = clock.elapsed();
        if (elapsed >= qint64(seconds) * 1000) {
            loop.quit();
            return;
        }
        const qint64 due = elapsed * rate / 1000;
        QByteArray datagram;
        for (; fed < due; ++fed) {
            // The bridge packs lines into datagrams of at most about 1400 bytes.
            if (datagram.size() > 1400) {
                worker.processDatagram(datagram);
                datagram.clear();
            }
            datagram += lines.at(next);
            next = (next + 1) % lines.size();
        }
        if (!datagram.isEmpty())
            worker.processDatagram(datagram);
        phase.rssPeak = qMax(phase.rssPeak, rssMb());
    });
    tick.start(10);
    loop.exec();
    const double wall = double(clock.elapsed()) / 1000.0;
    phase.cpuPercent = 100.0 * (cpuSeconds() - cpu0) / wall;
    phase.rssEnd = rssMb();
    phase.rssPeak = qMax(phase.rssPeak, phase.rssEnd);
    phase.lines = fed;
    return phase;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int seconds = 60;
    int rate = 10000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = qMax(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rate") && i + 1 < argc)
            rate = qMax(100, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_trace [--seconds N] [--rate LINES_PER_SECOND]\n");
            return 2;
        }
    }
    const QVector<QByteArray> lines = makeLines(10000);
    QCandumpStreamWorker worker(nullptr, nullptr);

    std::printf("bus trace: %d lines/s for %d s per phase (platform %s)\n", rate, seconds,
        qPrintable(QGuiApplication::platformName()));
    // Reference: the same stream with no trace window.
    const Phase reference = feed(worker, lines, seconds, rate, rssMb());

    const double before = rssMb();
    QBusTraceWindow window;
    window.show();
    QObject::connect(
        &worker, &QCandumpStreamWorker::datagramTraced, &window, [&window](const QByteArray &text) {
            window.appendLines(QBusTraceTap::fromDatagram(text, 0, QBusTraceTap::nowUs()));
        });
    worker.setTraced(true);
    const Phase trace = feed(worker, lines, seconds, rate, before);
    window.model()->flush();

    std::printf("%-22s %10s %10s %12s %10s %10s\n", "phase", "lines", "CPU %", "RSS start MB",
        "growth MB", "peak MB");
    const auto row = [](const char *name, const Phase &p) {
        std::printf("%-22s %10lld %10.2f %12.1f %10.1f %10.1f\n", name,
            static_cast<long long>(p.lines), p.cpuPercent, p.rssStart, p.growth(), p.rssPeak);
    };
    row("reference (no trace)", reference);
    row("trace window open", trace);
    std::printf("trace adds %.2f %% of a core (ratio %.2f) and %.1f MB; the window holds %d lines "
                "(at most %d), %d rows shown\n",
        trace.cpuPercent - reference.cpuPercent,
        reference.cpuPercent > 0 ? trace.cpuPercent / reference.cpuPercent : 0.0,
        trace.growth() - reference.growth(), window.model()->buffer().size(),
        window.model()->buffer().capacity(), window.model()->rowCount());
    const bool rssOk = trace.growth() < 20.0;
    const bool cpuOk = trace.cpuPercent < 10.0;
    std::printf("targets: RSS growth %.1f MB < 20 MB: %s; CPU %.2f %% < 10 %%: %s\n",
        trace.growth(), rssOk ? "met" : "MISSED", trace.cpuPercent, cpuOk ? "met" : "MISSED");
    return 0;
}
