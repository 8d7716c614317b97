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

QString printableText(const QByteArray &bytes, int max)
{
    QString out;
    for (char c : bytes.left(max)) {
        const uchar u = uchar(c);
        if (u >= 0x20 && u < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    if (bytes.size() > max)
        out += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return out;
}

} // namespace plcsim
