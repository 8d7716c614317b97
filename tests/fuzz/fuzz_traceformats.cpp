// Feeds arbitrary files to the trace file readers: byte 0 picks the format (candump -l, ASC,
// TRC), the rest is the file, read through a device as a file is opened. Every frame read must
// be a classic CAN frame and decode; all of them written in the same format and read again must
// give the same frames (an ASC or TRC error frame keeps no class, details or, in ASC, direction).
#include "trace/qbustraceformat.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "fuzz_traceformats";
    static char *argv[] = {name, nullptr};
    // ASC and TRC times are local: one zone, so that none of its gaps is in the way.
    static const bool utc = qputenv("TZ", "UTC");
    static QCoreApplication app(argc, argv);
    Q_UNUSED(utc)
}

QVector<QBusTraceLine> readAll(QBusTraceFormat::Format format, const QByteArray &data)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QBusTraceReader reader(format, &in);
    QVector<QBusTraceLine> lines;
    QBusTraceLine l;
    while (reader.readNext(&l))
        lines << l;
    if (reader.skippedLines() > reader.lineNumber())
        std::abort();
    return lines;
}

void check(const QBusTraceLine &l)
{
    if (l.dlc > 8 || (!l.extended && !l.error && l.id > 0x7FF) || l.id > 0x1FFFFFFF
        || (l.error && (l.extended || l.remote)))
        std::abort();
    const QBusTraceDecoded d = QBusTraceDecoded::decode(l);
    if (d.kind != l.kind() || d.node > 255)
        std::abort();
}

QBusTraceLine normal(QBusTraceFormat::Format format, QBusTraceLine l)
{
    if (l.error && format != QBusTraceFormat::CandumpLog) {
        l.id = 0x80;
        l.dlc = 0;
        std::memset(l.data, 0, sizeof l.data);
        if (format == QBusTraceFormat::VectorAsc)
            l.direction = QBusTraceLine::Received;
    }
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApp();
    if (size == 0)
        return 0;
    const auto format = QBusTraceFormat::Format(data[0] % QBusTraceFormat::FormatCount);
    const QByteArray file(reinterpret_cast<const char *>(data + 1), int(size - 1));
    QBusTraceFormat::Format detected;
    QBusTraceFormat::detect(file, &detected);

    const QVector<QBusTraceLine> lines = readAll(format, file);
    bool sane = true;
    for (const QBusTraceLine &l : lines) {
        check(l);
        // Times a file of another tool may hold but no writer is asked for.
        sane = sane && l.timeUs >= 0 && l.timeUs < 100000000000000000LL;
    }
    if (!sane)
        return 0;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QBusTraceWriter writer(format, &out);
    for (const QBusTraceLine &l : lines)
        if (!writer.append(l))
            std::abort();
    if (!writer.finish())
        std::abort();
    const QVector<QBusTraceLine> back = readAll(format, out.data());
    if (back.size() != lines.size())
        std::abort();
    for (int i = 0; i < lines.size(); ++i)
        if (normal(format, back[i]) != normal(format, lines[i]))
            std::abort();
    return 0;
}
