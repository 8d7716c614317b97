// Feeds arbitrary text to the bus trace's readers: each line to the candump -l reader (a line
// read is written back and must read as the same frame) and the whole input, as a datagram of
// the bridge, to the session's trace tap. Every frame either yields is decoded. The first bytes
// also make one raw frame of any identifier for the decoder.
#include "plclink/qbustracetap.h"
#include "trace/qbustraceline.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "fuzz_tracelog";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void check(const QBusTraceLine &l)
{
    if (l.dlc > 8 || (!l.extended && l.id > 0x7FF) || l.id > 0x1FFFFFFF)
        std::abort();
    const QBusTraceDecoded d = QBusTraceDecoded::decode(l);
    if (d.kind != l.kind() || d.node != l.node() || d.node > 255 || d.index > 0xFFFF
        || d.subindex > 0xFF)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApp();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    for (const QByteArray &text : input.split('\n')) {
        QBusTraceLine line;
        QByteArray iface;
        if (QBusTraceLine::fromCandumpLog(text, &line, &iface)) {
            check(line);
            QBusTraceLine back;
            QByteArray backIface;
            if (!QBusTraceLine::fromCandumpLog(line.toCandumpLog(iface), &back, &backIface)
                || backIface != iface)
                std::abort();
            back.direction = line.direction;
            if (back != line)
                std::abort();
        }
        QBusTraceLine payload;
        if (QBusTraceLine::parseHexPayload(
                text.constData(), text.constData() + text.size(), &payload))
            check(payload);
    }
    for (const QBusTraceLine &l : QBusTraceTap::fromDatagram(input, 0, 0))
        check(l);

    if (size >= 3) {
        QBusTraceLine raw;
        raw.id = (quint32(data[0]) << 8 | data[1]) & 0x7FF;
        raw.dlc = quint8(qMin<size_t>(size - 3, 8) & (data[2] & 0x0F));
        raw.remote = data[2] & 0x10;
        raw.extended = data[2] & 0x20;
        std::memcpy(raw.data, data + 3, qMin<size_t>(size - 3, 8));
        check(raw);
    }
    return 0;
}
