/*
 * Reads, writes and explains single CAN frames for the trace: candump log lines are parsed and
 * produced here, bare hex payloads are parsed, and each frame is sorted into a CANopen kind by its
 * identifier and first data byte. kind() and node() drive QBusTraceDecoded::decode(), which builds
 * a short, translated text and a value for the frame. For SDO frames, decode() hands the frame to
 * decodeSdo(). The parsing helpers advance a shared char pointer through the line, so each one
 * starts where the previous one stopped. Parsing goes into a local frame first, so a caller's line
 * is changed only when the whole text is accepted.
 */
#include "trace/qbustraceline.h"
#include "deviceui/qsdoabort.h"
#include "shell/hextext.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

using HexText::isBlank;

int hexDigit(char c)
{
    return HexText::digit(c);
}

// Bytes from..from+count-1 read as little-endian, with any byte at or past dlc taken as zero. For
// example, data 34 12 with from 0 and count 2 gives 0x1234; with dlc 1 it gives 0x0034.
quint32 littleEndian(const QBusTraceLine &line, int from, int count)
{
    quint32 v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = (v << 8) | (from + i < line.dlc ? line.data[from + i] : 0);
    return v;
}

// Upper-case hexadecimal digits, zero-padded to width.
QString hex(quint32 value, int width)
{
    // Width pads but never truncates: hex(0x12345, 4) gives "12345".
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

QString object(int index, int subindex)
{
    // Gives "1018:01" for index 0x1018 and subindex 1.
    return hex(quint32(index), 4) + QLatin1Char(':') + hex(quint32(subindex), 2);
}

// "0x000A (10)" for a value of bytes bytes.
QString number(quint32 value, int bytes)
{
    // Uses two hex digits per byte, so a 2-byte value of 10 reads "0x000A (10)".
    return QStringLiteral("0x%1 (%2)").arg(hex(value, bytes * 2)).arg(value);
}

// Hex bytes, with the text they spell when it is all printable ("41 49 \"AI\"").
QString bytesText(const quint8 *bytes, int count)
{
    QString out;
    QString ascii;
    // An empty byte run is never printable, so it gets no quoted part.
    bool printable = count > 0;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += hex(bytes[i], 2);
        printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
        ascii += QLatin1Char(char(bytes[i]));
    }
    if (printable)
        out += QStringLiteral(" \"%1\"").arg(ascii);
    return out;
}

QString heartbeatState(int state)
{
    // Callers mask the top bit of byte 0 before this, so only the low seven bits select the name.
    switch (state) {
    case 0x00:
        return QCoreApplication::translate("QBusTraceLine", "boot-up");
    case 0x04:
        return QCoreApplication::translate("QBusTraceLine", "stopped");
    case 0x05:
        return QCoreApplication::translate("QBusTraceLine", "operational");
    case 0x7F:
        return QCoreApplication::translate("QBusTraceLine", "pre-operational");
    default:
        return QCoreApplication::translate("QBusTraceLine", "state 0x%1")
            .arg(hex(quint32(state), 2));
    }
}

QString nmtCommand(int command)
{
    switch (command) {
    case 0x01:
        return QCoreApplication::translate("QBusTraceLine", "start");
    case 0x02:
        return QCoreApplication::translate("QBusTraceLine", "stop");
    case 0x80:
        return QCoreApplication::translate("QBusTraceLine", "enter pre-operational");
    case 0x81:
        return QCoreApplication::translate("QBusTraceLine", "reset node");
    case 0x82:
        return QCoreApplication::translate("QBusTraceLine", "reset communication");
    default:
        return QCoreApplication::translate("QBusTraceLine", "command 0x%1")
            .arg(hex(quint32(command), 2));
    }
}

// Only called for the four SDO kinds. fromServer is true for identifiers below 0x600, which are
// the 0x581-0x5FF responses.
void decodeSdo(const QBusTraceLine &line, bool fromServer, QBusTraceDecoded *d)
{
    const int cmd = line.data[0];
    const int specifier = cmd >> 5;
    const int toggle = (cmd >> 4) & 1;
    const bool hasObject = line.dlc >= 4;
    // Segment frames carry no object in bytes 1-3. For them index and subindex are left as they
    // are, and obj is built only when index is not negative.
    if (d->kind != QBusTraceLine::SdoSegment && d->kind != QBusTraceLine::Other) {
        if (!hasObject) {
            d->text = QCoreApplication::translate("QBusTraceLine", "SDO frame too short");
            return;
        }
        d->index = line.data[1] | (line.data[2] << 8);
        d->subindex = line.data[3];
    }
    const QString obj = d->index >= 0 ? object(d->index, d->subindex) : QString();
    // Initiate frames: bit 1 expedited, bit 0 size given, bits 2-3 bytes of 4 without data.
    const bool expedited = cmd & 0x02;
    const bool sized = cmd & 0x01;
    // For a sized initiate frame, bits 2-3 count the unused bytes of 4. For example, cmd 0x4F is
    // expedited and sized with 3 unused, so 1 byte of data follows. When the size is not given,
    // all 4 bytes are taken.
    const int bytes = sized ? 4 - ((cmd >> 2) & 3) : 4;
    // For a segment, bits 1-3 count the unused bytes of 7, capped by what dlc holds. For example,
    // cmd 0x0B leaves 5 unused, which gives 2 bytes. A frame with dlc 2 would still give only 1
    // byte.
    const int segmentBytes = qMax(0, qMin(7 - ((cmd >> 1) & 7), line.dlc - 1));
    // Bit 0 means "size given" in initiate frames and "last segment" in segment frames, so both
    // are read from the same bit.
    const bool last = cmd & 0x01;
    switch (d->kind) {
    case QBusTraceLine::SdoUpload:
        if (!fromServer) {
            d->text
                = QCoreApplication::translate("QBusTraceLine", "SDO upload request %1").arg(obj);
        } else if (expedited) {
            d->value = number(littleEndian(line, 4, bytes), bytes);
            d->text = QCoreApplication::translate("QBusTraceLine", "SDO upload %1 = %2")
                          .arg(obj, d->value);
        } else if (sized) {
            // A non-expedited sized initiate frame puts the total byte count in bytes 4-7.
            d->value = QString::number(littleEndian(line, 4, 4));
            d->text = QCoreApplication::translate("QBusTraceLine", "SDO upload %1, %2 bytes follow")
                          .arg(obj, d->value);
        } else {
            d->text
                = QCoreApplication::translate("QBusTraceLine", "SDO upload %1, segmented").arg(obj);
        }
        break;
    case QBusTraceLine::SdoDownload:
        if (fromServer) {
            d->text = QCoreApplication::translate("QBusTraceLine", "SDO download %1 confirmed")
                          .arg(obj);
        } else if (expedited) {
            d->value = number(littleEndian(line, 4, bytes), bytes);
            d->text = QCoreApplication::translate("QBusTraceLine", "SDO download %1 = %2")
                          .arg(obj, d->value);
        } else if (sized) {
            d->value = QString::number(littleEndian(line, 4, 4));
            d->text
                = QCoreApplication::translate("QBusTraceLine", "SDO download %1, %2 bytes follow")
                      .arg(obj, d->value);
        } else {
            d->text = QCoreApplication::translate("QBusTraceLine", "SDO download %1, segmented")
                          .arg(obj);
        }
        break;
    case QBusTraceLine::SdoSegment:
        // Client: 0 download segment, 3 upload segment request. Server: 0 upload segment,
        // 1 download segment confirmed.
        if (specifier == 0) {
            d->value = bytesText(line.data + 1, segmentBytes);
            d->text = (fromServer ? QCoreApplication::translate(
                           "QBusTraceLine", "SDO upload segment, toggle %1: %2")
                                  : QCoreApplication::translate(
                                      "QBusTraceLine", "SDO download segment, toggle %1: %2"))
                          .arg(toggle)
                          .arg(d->value);
            if (last)
                d->text += QCoreApplication::translate("QBusTraceLine", ", last");
        } else if (fromServer) {
            d->text = QCoreApplication::translate(
                "QBusTraceLine", "SDO download segment confirmed, toggle %1")
                          .arg(toggle);
        } else {
            d->text = QCoreApplication::translate(
                "QBusTraceLine", "SDO upload segment request, toggle %1")
                          .arg(toggle);
        }
        break;
    case QBusTraceLine::SdoAbort: {
        // The abort code is read from bytes 4-7, little-endian.
        const quint32 code = littleEndian(line, 4, 4);
        d->value = SdoAbort::describe(code);
        d->text
            = QCoreApplication::translate("QBusTraceLine", "SDO abort %1: %2").arg(obj, d->value);
        break;
    }
    default:
        d->text = QCoreApplication::translate("QBusTraceLine", "SDO command 0x%1")
                      .arg(hex(quint32(cmd), 2));
        break;
    }
}

} // namespace

bool QBusTraceLine::setPayload(const QByteArray &bytes)
{
    // Payloads of more than 8 bytes are refused, and the line is left unchanged.
    if (bytes.size() > 8)
        return false;
    dlc = quint8(bytes.size());
    // Bytes past dlc are zeroed because operator== compares all eight bytes.
    std::memset(data, 0, sizeof data);
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    return true;
}

QBusTraceLine::Kind QBusTraceLine::kind() const
{
    // Only standard data and remote frames are sorted by identifier. Extended and error frames are
    // always Other.
    if (extended || error)
        return Other;
    const quint32 node = id & 0x7F;
    if (id == 0x000)
        return Nmt;
    if (id == 0x080)
        return Sync;
    // 0x081-0x0FF; 0x080 itself was taken as SYNC just above.
    if (id > 0x080 && id <= 0x0FF)
        return Emcy;
    // 0x180-0x57F spans TPDO1 to RPDO4. A node part of zero, as in 0x200, is no PDO.
    if (id >= 0x180 && id <= 0x57F)
        return node ? Pdo : Other;
    // This covers 0x700-0x77F; 0x700 itself, with node 0, is Other.
    if ((id & 0x780) == 0x700)
        return node ? Heartbeat : Other;
    // 0x581-0x5FF are server responses and 0x601-0x67F are client requests. Node 0 in either block
    // is left to Other.
    if ((id >= 0x581 && id <= 0x5FF) || (id >= 0x601 && id <= 0x67F)) {
        // A remote or empty SDO frame has no command byte to sort by.
        if (remote || dlc < 1)
            return Other;
        const bool fromServer = id < 0x600;
        // The command specifier is in the top three bits. The same number means different frames
        // in the two directions, so the direction decides the kind.
        switch (data[0] >> 5) {
        case 0:
            return SdoSegment;
        case 1:
            return fromServer ? SdoSegment : SdoDownload;
        case 2:
            return SdoUpload;
        case 3:
            return fromServer ? SdoDownload : SdoSegment;
        case 4:
            return SdoAbort;
        default:
            return Other;
        }
    }
    return Other;
}

int QBusTraceLine::node() const
{
    switch (kind()) {
    case Sync:
        return -1;
    case Nmt:
        // An NMT frame addresses the node in byte 1, and 0 there means all nodes, which gets -1.
        return dlc >= 2 && data[1] != 0 ? data[1] : -1;
    case Other:
        // SDO frames with a command outside the known ones still belong to their node.
        if (!extended && !error && ((id >= 0x581 && id <= 0x5FF) || (id >= 0x601 && id <= 0x67F)))
            return int(id & 0x7F);
        return -1;
    default:
        // Covers PDO, heartbeat, EMCY and the SDO kinds, where the node is the low seven bits of
        // the identifier.
        return int(id & 0x7F);
    }
}

QByteArray QBusTraceLine::toCandumpLog(const QByteArray &iface) const
{
    // Negative times are written as zero. For example, timeUs 1500000 gives "(0000000001.500000)
    // ".
    const qint64 t = qMax<qint64>(0, timeUs);
    char head[48];
    std::snprintf(head, sizeof head, "(%010lld.%06lld) ", static_cast<long long>(t / 1000000),
        static_cast<long long>(t % 1000000));
    QByteArray out;
    out.reserve(int(std::strlen(head)) + iface.size() + 30);
    out += head;
    out += iface;
    out += ' ';
    char idText[16];
    // Error frames are written as eight digits with 0x20000000 set, which is the form readLogFrame
    // reads back as an error frame.
    if (error)
        std::snprintf(idText, sizeof idText, "%08X", unsigned(0x20000000 | (id & 0x1FFFFFFF)));
    else if (extended)
        std::snprintf(idText, sizeof idText, "%08X", unsigned(id & 0x1FFFFFFF));
    else
        std::snprintf(idText, sizeof idText, "%03X", unsigned(id & 0x7FF));
    out += idText;
    out += '#';
    if (remote && !error) {
        // A remote frame has no data, only "R" and, when dlc is above zero, its length digit.
        out += 'R';
        if (dlc > 0)
            out += char('0' + qMin<int>(dlc, 8));
        return out;
    }
    static const char digits[] = "0123456789ABCDEF";
    // dlc is capped at 8 so data is never read past its end.
    for (int i = 0; i < dlc && i < 8; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

namespace {

// "(seconds.fraction)" at p into microseconds; p moves past it.
bool readLogTime(const char *&p, const char *end, qint64 *timeUs)
{
    if (p == end || *p != '(')
        return false;
    ++p;
    qint64 seconds = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
        // More than 12 digits of seconds are rejected, which keeps the qint64 microsecond total
        // far from overflow.
        if (digits >= 12)
            return false;
        seconds = seconds * 10 + (*p - '0');
    }
    if (digits == 0 || p == end || *p != '.')
        return false;
    ++p;
    qint64 micros = 0;
    digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
        // Up to 9 fraction digits are accepted, but only the first 6 count. Extra digits are cut
        // off, not rounded: "(1.1234567)" gives 1123456 us.
        if (digits >= 9)
            return false;
        if (digits < 6)
            micros = micros * 10 + (*p - '0');
    }
    if (digits == 0 || p == end || *p != ')')
        return false;
    // A shorter fraction is scaled up, so "(12.5)" gives 12500000 us.
    for (; digits < 6; ++digits)
        micros *= 10;
    *timeUs = seconds * 1000000 + micros;
    ++p;
    return true;
}

// The blank-separated interface name at p (its trailing number is the bus); p moves past the
// blanks after it.
bool readLogInterface(const char *&p, const char *end, const char **name, int *nameSize, int *bus)
{
    // The interface must be separated from the time by at least one blank.
    if (p == end || !isBlank(*p))
        return false;
    while (p < end && isBlank(*p))
        ++p;
    *name = p;
    while (p < end && !isBlank(*p))
        ++p;
    *nameSize = int(p - *name);
    // Names of 1 to 16 characters are accepted.
    if (*nameSize == 0 || *nameSize > 16)
        return false;
    *bus = 0;
    int factor = 1;
    // Up to three trailing digits form the bus number: "can12" gives 12, "vcan" gives 0. The
    // caller caps the result at 255.
    for (const char *c = p; c > *name && c[-1] >= '0' && c[-1] <= '9' && factor <= 100; --c) {
        *bus += (c[-1] - '0') * factor;
        factor *= 10;
    }
    while (p < end && isBlank(*p))
        ++p;
    return true;
}

// "identifier#data" or "identifier#R[length]" at p; p moves past it.
bool readLogFrame(const char *&p, const char *end, QBusTraceLine *parsed)
{
    const char *idStart = p;
    quint32 id = 0;
    for (; p < end && hexDigit(*p) >= 0; ++p) {
        // A ninth hex digit rejects the identifier.
        if (p - idStart >= 8)
            return false;
        id = (id << 4) | quint32(hexDigit(*p));
    }
    const int idDigits = int(p - idStart);
    // The digit count decides the frame type. Three digits up to 0x7FF give a standard frame.
    // Eight digits up to 0x1FFFFFFF give an extended frame. Eight digits whose top three bits are
    // 001 give an error frame. Anything else, such as four digits, is refused.
    if (idDigits == 3 && id <= 0x7FF)
        parsed->extended = false;
    else if (idDigits == 8 && id <= 0x1FFFFFFF)
        parsed->extended = true;
    else if (idDigits == 8 && (id & 0xE0000000) == 0x20000000)
        parsed->error = true;
    else
        return false;
    parsed->id = id & 0x1FFFFFFF;
    if (p == end || *p != '#')
        return false;
    ++p;
    // data, or R with an optional length; '#' here would be a CAN FD frame
    if (p < end && (*p == 'R' || *p == 'r') && !parsed->error) {
        parsed->remote = true;
        ++p;
        if (p < end && *p >= '0' && *p <= '8')
            parsed->dlc = quint8(*p++ - '0');
        return true;
    }
    int count = 0;
    // Only whole hex pairs are taken. A stray odd digit stays at p, and the caller then refuses
    // the line because a blank must follow.
    while (p + 1 < end && hexDigit(p[0]) >= 0 && hexDigit(p[1]) >= 0) {
        // A ninth data byte rejects the line.
        if (count == 8)
            return false;
        parsed->data[count++] = quint8(hexDigit(p[0]) << 4 | hexDigit(p[1]));
        p += 2;
    }
    parsed->dlc = quint8(count);
    return true;
}

} // namespace

bool QBusTraceLine::fromCandumpLog(
    const char *begin, const char *end, QBusTraceLine *line, QByteArray *iface)
{
    const char *p = begin;
    // Blanks at both ends are trimmed before parsing, so a line end or padding does not break the
    // direction check.
    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;
    QBusTraceLine parsed;
    const char *name = nullptr;
    int nameSize = 0;
    int bus = 0;
    // Parsing goes into a local frame, so *line and *iface are left untouched whenever the text is
    // refused.
    if (!readLogTime(p, end, &parsed.timeUs) || !readLogInterface(p, end, &name, &nameSize, &bus))
        return false;
    parsed.bus = quint8(qMin(bus, 255));
    if (!readLogFrame(p, end, &parsed))
        return false;
    // an optional direction mark
    if (p < end) {
        if (!isBlank(*p))
            return false;
        while (p < end && isBlank(*p))
            ++p;
        if (p + 1 != end || (*p != 'R' && *p != 'r' && *p != 'T' && *p != 't'))
            return false;
        parsed.direction = (*p == 'T' || *p == 't') ? Sent : Received;
    }
    *line = parsed;
    if (iface)
        *iface = QByteArray(name, nameSize);
    return true;
}

bool QBusTraceLine::fromCandumpLog(const QByteArray &text, QBusTraceLine *line, QByteArray *iface)
{
    return fromCandumpLog(text.constData(), text.constData() + text.size(), line, iface);
}

bool QBusTraceLine::parseHexPayload(const char *begin, const char *end, QBusTraceLine *line)
{
    // Bytes are gathered locally so that the line is untouched on failure.
    quint8 bytes[8] = {};
    int count = 0;
    int high = -1;
    for (const char *p = begin; p < end; ++p) {
        // Blanks may come anywhere, even inside a byte: "1 2" gives 0x12.
        if (isBlank(*p))
            continue;
        const int v = hexDigit(*p);
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
            continue;
        }
        if (count == 8)
            return false;
        bytes[count++] = quint8(high << 4 | v);
        high = -1;
    }
    // An odd number of digits is refused.
    if (high >= 0)
        return false;
    line->dlc = quint8(count);
    // All eight bytes are copied, so bytes past the new dlc are zero.
    std::memcpy(line->data, bytes, sizeof bytes);
    return true;
}

QString QBusTraceLine::kindName(Kind kind)
{
    switch (kind) {
    case Heartbeat:
        return QCoreApplication::translate("QBusTraceLine", "heartbeat");
    case SdoUpload:
        return QCoreApplication::translate("QBusTraceLine", "SDO upload");
    case SdoDownload:
        return QCoreApplication::translate("QBusTraceLine", "SDO download");
    case SdoSegment:
        return QCoreApplication::translate("QBusTraceLine", "SDO segment");
    case SdoAbort:
        return QCoreApplication::translate("QBusTraceLine", "SDO abort");
    case Pdo:
        return QCoreApplication::translate("QBusTraceLine", "PDO");
    case Sync:
        return QCoreApplication::translate("QBusTraceLine", "SYNC");
    case Nmt:
        return QCoreApplication::translate("QBusTraceLine", "NMT");
    case Emcy:
        return QCoreApplication::translate("QBusTraceLine", "EMCY");
    // Other shares the fallback return below with any value outside the listed kinds.
    case Other:
        break;
    }
    return QCoreApplication::translate("QBusTraceLine", "other");
}

bool QBusTraceLine::operator==(const QBusTraceLine &o) const
{
    // The whole data array is compared, including bytes past dlc, so two lines with the same
    // payload match only when their unused bytes are equal too.
    return timeUs == o.timeUs && id == o.id && dlc == o.dlc && bus == o.bus
        && direction == o.direction && extended == o.extended && remote == o.remote
        && error == o.error && std::memcmp(data, o.data, sizeof data) == 0;
}

QBusTraceDecoded QBusTraceDecoded::decode(const QBusTraceLine &line)
{
    QBusTraceDecoded d;
    d.kind = line.kind();
    d.node = line.node();
    const quint32 id = line.id;
    if (line.error) {
        // For an error frame, the identifier is shown as its class, followed by any data bytes.
        d.text = QCoreApplication::translate("QBusTraceLine", "error frame, class 0x%1")
                     .arg(hex(id, 8));
        if (line.dlc)
            d.text += QStringLiteral(": ") + bytesText(line.data, line.dlc);
    } else if (line.remote) {
        d.text = QCoreApplication::translate("QBusTraceLine", "remote request");
    } else {
        switch (d.kind) {
        case QBusTraceLine::Heartbeat:
            if (line.dlc < 1) {
                d.text = QCoreApplication::translate("QBusTraceLine", "heartbeat without state");
            } else {
                // The top bit of the state byte is dropped before the state is named.
                d.value = heartbeatState(line.data[0] & 0x7F);
                d.text = QCoreApplication::translate("QBusTraceLine", "heartbeat: %1").arg(d.value);
            }
            break;
        case QBusTraceLine::SdoUpload:
        case QBusTraceLine::SdoDownload:
        case QBusTraceLine::SdoSegment:
        case QBusTraceLine::SdoAbort:
            // Identifiers below 0x600 come from the server side.
            decodeSdo(line, id < 0x600, &d);
            break;
        case QBusTraceLine::Pdo: {
            // 0x180 TPDO1, 0x200 RPDO1, 0x280 TPDO2, ... 0x500 RPDO4.
            const int function = int(id >> 7);
            // For example, 0x281 gives function 5, which is TPDO2, and 0x301 gives function 6,
            // which is RPDO2. Odd functions transmit.
            const int number = (function - 3) / 2 + 1;
            const bool transmit = function % 2 == 1;
            d.value = bytesText(line.data, line.dlc);
            d.text = (transmit ? QStringLiteral("TPDO") : QStringLiteral("RPDO"))
                + QString::number(number);
            if (line.dlc)
                d.text += QStringLiteral(": ") + d.value;
            break;
        }
        case QBusTraceLine::Sync:
            d.text = line.dlc >= 1
                ? QCoreApplication::translate("QBusTraceLine", "SYNC, counter %1").arg(line.data[0])
                : QCoreApplication::translate("QBusTraceLine", "SYNC");
            if (line.dlc >= 1)
                d.value = QString::number(line.data[0]);
            break;
        case QBusTraceLine::Nmt:
            if (line.dlc < 1) {
                d.text = QCoreApplication::translate("QBusTraceLine", "NMT without command");
                break;
            }
            d.value = nmtCommand(line.data[0]);
            // node() returns -1 for a zero target, so any positive node means an addressed
            // command.
            d.text = d.node > 0
                ? QCoreApplication::translate("QBusTraceLine", "NMT %1").arg(d.value)
                : QCoreApplication::translate("QBusTraceLine", "NMT %1, all nodes").arg(d.value);
            break;
        case QBusTraceLine::Emcy: {
            // The error code is read from bytes 0-1, little-endian. The error register is in byte
            // 2 when present.
            const quint32 code = littleEndian(line, 0, 2);
            d.value = QStringLiteral("0x") + hex(code, 4);
            d.text = line.dlc >= 3
                ? QCoreApplication::translate(
                    "QBusTraceLine", "EMCY error code %1, error register 0x%2")
                      .arg(d.value)
                      .arg(hex(line.data[2], 2))
                : QCoreApplication::translate("QBusTraceLine", "EMCY error code %1").arg(d.value);
            break;
        }
        case QBusTraceLine::Other:
            // Only SDO-range frames with an unknown command or no data get a text here. Other
            // Other frames keep an empty text.
            if (!line.extended && ((id >= 0x581 && id <= 0x5FF) || (id >= 0x601 && id <= 0x67F))) {
                d.text = line.dlc
                    ? QCoreApplication::translate("QBusTraceLine", "SDO command 0x%1")
                          .arg(hex(line.data[0], 2))
                    : QCoreApplication::translate("QBusTraceLine", "SDO frame too short");
            }
            break;
        }
    }
    // Frames with a node and a text get a prefix, as in "node 5: heartbeat: operational". Frames
    // with an empty text stay empty.
    if (d.node >= 0 && !d.text.isEmpty())
        d.text
            = QCoreApplication::translate("QBusTraceLine", "node %1: %2").arg(d.node).arg(d.text);
    return d;
}
