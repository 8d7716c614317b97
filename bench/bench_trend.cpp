// CPU cost of the live trend plot: the plot window shown, 32 values with ten minutes of history
// each, a new value of every one each second (as the live update delivers them), over a period.
// Measured against the same process idling for the same time; the target is under 2 % of one
// core. Usage: bench_trend [--seconds N] (each phase, default 60, so that the plot's once a
// minute redraw of whole lines is in it).
#include "trend/ui/qtrendwindow.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr int Series = 32;
constexpr double TargetPercent = 2.0;

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double value(int series, qint64 time)
{
    const double t = double(time) / 1000.0;
    return 32768.0 + 20000.0 * std::sin(t / (20.0 + series)) + 500.0 * std::sin(t * 1.7 + series);
}

// CPU % of one core used by the process while the event loop runs for `seconds`.
double measure(int seconds)
{
    const double cpu = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return 100.0 * (processCpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int seconds = 60;
    const QStringList args = QCoreApplication::arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < args.size())
        seconds = qMax(1, args.at(at + 1).toInt());

    // Reference: the same process, event loop only.
    const double idle = measure(seconds);

    QTrendWindow trend;
    trend.resize(1000, 700);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    for (int s = 0; s < Series; ++s) {
        const QString key = QString::number(s);
        trend.addSeries(key, QStringLiteral("ai %1: Channel %2").arg(1 + s / 8).arg(1 + s % 8));
        for (qint64 t = start - QTrendBuffer::DefaultSpanMs; t <= start; t += 1000)
            trend.addSample(key, t, value(s, t), value(s, t) * 25.0 / 65535.0);
    }
    trend.show();
    trend.refresh();

    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&trend] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int s = 0; s < Series; ++s)
            trend.addSample(QString::number(s), now, value(s, now), value(s, now) * 25.0 / 65535.0);
    });
    feed.start(1000);
    const double plot = measure(seconds);
    feed.stop();

    std::printf("trend plot, %d values x 1 Hz, 10 min history, %d s each phase\n", Series, seconds);
    std::printf("  idle process (reference): %6.2f %% of a core\n", idle);
    std::printf("  plot shown and fed:       %6.2f %% of a core\n", plot);
    std::printf("  ratio plot / idle:        %6.1f\n", idle > 0.0 ? plot / idle : 0.0);
    std::printf("  samples kept per value:   %d\n", trend.buffer(QStringLiteral("0"))->size());
    std::printf("  target < %.0f %%: %s\n", TargetPercent, plot < TargetPercent ? "met" : "MISSED");
    return 0;
}
