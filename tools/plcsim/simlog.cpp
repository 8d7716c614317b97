/*
 * Provides the simulator's clock and its log output. One QElapsedTimer, started on first use,
 * backs nowNs, nowMs and the time prefix of logEvent. Every log path ends in writeLine, which
 * writes to standard error. When standard error is a pipe, writeLine switches it to non-blocking
 * once, counts the lines it could not write and reports that count before the next line that gets
 * through. The verbose state is a file-level flag that only logDetail checks.
 */
#include "simlog.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plcsim {

namespace {
// The first call starts the timer, so time zero is the first call to any clock or log function.
QElapsedTimer &clock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}
bool g_verbose = false;
quint64 g_dropped = 0;

// A reader that stops draining a pipe must not stall the simulator: on a
// pipe, standard error is non-blocking and lines that do not fit are
// dropped (and counted). Lines up to PIPE_BUF bytes are written whole.
void writeLine(QByteArray line)
{
    // Evaluated once per process. Standard error is made non-blocking only when it is a FIFO and
    // F_SETFL succeeds; on a terminal or a file, writes keep blocking and the drop counting below
    // stays off.
    static const bool pipe = [] {
        struct stat st;
        if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode))
            return false;
        const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
        return flags >= 0 && ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) == 0;
    }();
    constexpr int maxLine = 4000;
    // Long lines are cut to 3996 bytes plus "...", 4000 in all before the newline, so a 5000-byte
    // line goes out as 4001 bytes.
    if (line.size() > maxLine)
        line = line.left(maxLine - 4) + "...";
    line += '\n';
    // The drop note is written before the next surviving line. The counter is cleared only if the
    // whole note was written; otherwise the note is tried again with the next line.
    if (g_dropped > 0 && pipe) {
        const QByteArray note
            = QByteArray("(") + QByteArray::number(g_dropped) + " log lines dropped)\n";
        if (::write(STDERR_FILENO, note.constData(), size_t(note.size())) == note.size())
            g_dropped = 0;
    }
    qint64 done = 0;
    while (done < line.size()) {
        const ssize_t n
            = ::write(STDERR_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (done == 0)
                ++g_dropped;
            return;
        }
    }
}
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
    // The prefix splits milliseconds into seconds and remainder, so 83456 ms prints as "[
    // 83.456] ".
    const qint64 ms = nowMs();
    writeLine(
        QString::asprintf("[%6lld.%03lld] ", ms / 1000, ms % 1000).toLatin1() + line.toLocal8Bit());
}

void logRaw(const QString &line)
{
    writeLine(line.toLocal8Bit());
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
    // Bytes outside 0x20..0x7E, including those above 0x7F, become \xNN with two lowercase hex
    // digits, so a newline shows as \x0a.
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
