/*
 * Turns the bridge's datagram text and the session's own requests into bus trace lines. Each line
 * gets the time the caller passes in, and its bus number is clamped to 0..255.
 */
#include "plclink/qbustracetap.h"
#include "plclink/qcanpacket.h"

#include <chrono>
#include <cstring>

qint64 QBusTraceTap::nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QVector<QBusTraceLine> QBusTraceTap::fromDatagram(const QByteArray &text, int bus, qint64 timeUs)
{
    QVector<QBusTraceLine> lines;
    const char *p = text.constData();
    const char *const end = p + text.size();
    while (p < end) {
        // Splits the datagram at each newline; a last line without one runs to the end of the
        // text.
        const auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        const char *payload = nullptr;
        // A negative id means the line has no bus frame header, so it is skipped.
        const int id = QCANPacket::parseLineHeader(p, lineEnd, &payload);
        if (id >= 0) {
            QBusTraceLine line;
            line.timeUs = timeUs;
            line.id = quint32(id);
            line.bus = quint8(qBound(0, bus, 255));
            if (QBusTraceLine::parseHexPayload(payload, lineEnd, &line)) {
                lines.append(line);
            } else if (QByteArray::fromRawData(payload, int(lineEnd - payload))
                           .contains("remote request")) {
                // A remote request has no data bytes, so only its identifier and the remote flag
                // are kept.
                line.remote = true;
                lines.append(line);
            }
        }
        p = nl ? nl + 1 : end;
    }
    return lines;
}

QBusTraceLine QBusTraceTap::fromRequest(int node, int bus, const QByteArray &frame, qint64 timeUs)
{
    QBusTraceLine line;
    line.timeUs = timeUs;
    // Only the low seven bits of node are used, so node 130 gives 0x602.
    line.id = quint32(0x600 + (node & 0x7F));
    line.bus = quint8(qBound(0, bus, 255));
    line.direction = QBusTraceLine::Sent;
    // Anything past the eighth byte is cut off.
    line.setPayload(frame.left(8));
    return line;
}
