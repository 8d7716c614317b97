// CPU cost of the bus stream through the real socket path: a sender thread puts candump lines on
// loopback UDP at a fully loaded 250 kbit/s bus (2 000 frames/s) and a 1 Mbit/s bus (9 000
// frames/s), one frame per datagram and batched 16 per datagram; the main thread runs the
// stream worker on a QUdpSocket as the session does. Measured: the CPU time of the process
// (all but the sender thread, so the worker's reader thread counts) per 1 000 frames and its share
// of a core, against the budget (2 % and 8 % of a core) and against the parse and pairing of the
// same datagrams without sockets, measured in the same run.
#include "plclink/qcandumpstreamworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>
#include <QVector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

double cpuMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

QByteArray line(int id, const QByteArray &bytes)
{
    QByteArray out = "  can0  " + QByteArray::number(id, 16).toUpper().rightJustified(3, '0')
        + "   [" + QByteArray::number(bytes.size()) + "] ";
    for (char c : bytes)
        out += ' ' + QByteArray(1, c).toHex().toUpper();
    return out;
}

// The frames of a loaded bus: PDOs and SYNC, the modules' heartbeats (12 modules, once a second
// at 2 000 frames/s) and now and then an SDO exchange nobody here asked for.
QVector<QByteArray> busLines(int count)
{
    QVector<QByteArray> lines;
    lines.reserve(count);
    quint32 seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int r = int(seed >> 8);
        if (i % 167 == 0)
            lines << line(0x700 + 1 + (i / 167) % 12, QByteArray(1, '\x05'));
        else if (i % 500 == 1)
            lines << line(0x605, QByteArray::fromHex("4000210100000000"));
        else if (i % 500 == 2)
            lines << line(0x585, QByteArray::fromHex("4b00210134120000"));
        else if (i % 50 == 3)
            lines << line(0x080, QByteArray());
        else
            lines << line(
                0x181 + r % 0x37F, QByteArray::fromHex("0102030405060708").left(1 + r % 8));
    }
    return lines;
}

QVector<QByteArray> datagrams(const QVector<QByteArray> &lines, int perDatagram)
{
    QVector<QByteArray> out;
    for (int i = 0; i < lines.size(); i += perDatagram) {
        QByteArray d;
        for (int j = i; j < qMin(int(lines.size()), i + perDatagram); ++j)
            d += lines.at(j) + '\n';
        out << d;
    }
    return out;
}

struct Result
{
    double cpuMs = 0;
    double wallMs = 0;
    int frames = 0;
};

// Sends the datagrams to port at framesPerSecond (in 1 ms steps) while the main thread runs its
// event loop; returns the CPU time of the process over the run, the sender thread's own
// excepted (the worker's reader thread counts).
Result run(
    const QVector<QByteArray> &grams, int linesPerDatagram, int framesPerSecond, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::atomic<bool> done {false};
    double senderCpuMs = 0;
    Result r;
    r.frames = grams.size() * linesPerDatagram;
    const double perMs = double(framesPerSecond) / 1000.0 / linesPerDatagram;
    std::thread sender([&] {
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        double owed = 0;
        int i = 0;
        while (i < grams.size()) {
            owed += perMs;
            for (; owed >= 1.0 && i < grams.size(); owed -= 1.0, ++i)
                ::sendto(fd, grams.at(i).constData(), size_t(grams.at(i).size()), 0,
                    reinterpret_cast<const sockaddr *>(&to), sizeof to);
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        senderCpuMs = threadCpuMs();
        done = true;
    });
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    // The event loop as the program runs it: woken by the socket (and a check of the sender
    // every 50 ms), then a little longer for the last datagrams in flight.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done)
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    check.start(50);
    loop.exec();
    const double cpu1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    r.wallMs = double(wall.nsecsElapsed()) / 1e6;
    sender.join();
    r.cpuMs = cpu1 - cpu0 - senderCpuMs;
    ::close(fd);
    return r;
}

// Parse and pairing of the same datagrams without sockets (CPU ms per 1 000 frames).
double parseOnly(const QVector<QByteArray> &grams, int linesPerDatagram)
{
    QCandumpStreamWorker worker(nullptr, nullptr);
    qint64 now = 1000000;
    const double cpu0 = threadCpuMs();
    for (int round = 0; round < 5; ++round) {
        for (const QByteArray &d : grams)
            worker.processDatagram(d, ++now / 8);
    }
    const double frames = 5.0 * grams.size() * linesPerDatagram;
    return (threadCpuMs() - cpu0) / (frames / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QUdpSocket udp;
    if (!udp.bind(QHostAddress(QHostAddress::LocalHost), quint16(0))) {
        std::printf("bench_stream: cannot bind a UDP socket\n");
        return 1;
    }
    // The worker takes the socket over (and closes the QUdpSocket): the port is read first.
    const quint16 port = udp.localPort();
    QCandumpStreamWorker worker(nullptr, &udp);
    worker.setSourceAddress(QHostAddress::LocalHost);

    struct Case
    {
        int rate;
        int perDatagram;
        double budgetPercent;
    };
    const Case cases[] = {{2000, 1, 2.0}, {2000, 16, 2.0}, {9000, 1, 8.0}, {9000, 16, 8.0}};
    const int seconds = 5;
    for (const Case &c : cases) {
        const QVector<QByteArray> grams = datagrams(busLines(c.rate * seconds), c.perDatagram);
        // The worker's own count of the frames of the last second shows that they arrived.
        QTimer sample;
        int seen = 0;
        QObject::connect(
            &sample, &QTimer::timeout, [&] { seen = qMax(seen, worker.framesPerSecond()); });
        sample.start(1000);
        const Result r = run(grams, c.perDatagram, c.rate, port);
        sample.stop();
        const double perThousand = r.cpuMs / (double(r.frames) / 1000.0);
        const double percent = 100.0 * r.cpuMs / r.wallMs;
        const double reference = parseOnly(grams, c.perDatagram);
        std::printf("%d frames/s, %d frame(s) per datagram, %.1f s; the worker heard up to %d "
                    "frames/s\n",
            c.rate, c.perDatagram, r.wallMs / 1000.0, seen);
        std::printf("  cpu_percent_of_a_core %.2f budget %.1f ratio %.2f\n", percent,
            c.budgetPercent, percent / c.budgetPercent);
        std::printf("  cpu_ms_per_1000_frames %.3f parse_and_pairing_alone %.3f ratio %.1f\n",
            perThousand, reference, reference > 0 ? perThousand / reference : 0.0);
    }
    return 0;
}
