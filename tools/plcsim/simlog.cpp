#include "simlog.h"

#include <QElapsedTimer>

#include <cstdio>

namespace plcsim {

namespace {
QElapsedTimer &clock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}
bool g_verbose = false;
} // namespace

qint64 nowNs()
{
    return clock().nsecsElapsed();
}

qint64 nowMs()
{
    return clock().elapsed();
}

void logEvent(const QString &line)
{
    const qint64 ms = nowMs();
    std::fprintf(stderr, "[%6lld.%03lld] %s\n", ms / 1000, ms % 1000, line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void logDetail(const QString &line)
{
    if (g_verbose)
        logEvent(line);
}

void setVerbose(bool on)
{
    g_verbose = on;
}

bool isVerbose()
{
    return g_verbose;
}

QString hexBytes(const QByteArray &bytes, char separator)
{
    return QString::fromLatin1(bytes.toHex(separator).toUpper());
}

} // namespace plcsim
