/*
 * Parses candump text lines into QCANPacket values and builds SDO request frames. parseLineHeader
 * scans a line for the first "can" that opens a well-formed header, checked by matchHeaderAt, and
 * parsePayload turns the hex digits after it into command, index, subindex and data. The line
 * constructor combines the two and leaves the packet unset on any failure. pairs decides whether
 * an answer belongs to a request, while toByteArray and the frame constructor convert between the
 * fields and the byte image, with the index low byte first.
 */
#include "plclink/qcanpacket.h"
#include "shell/hextext.h"

#include <QDebug>

#include <cstring>

namespace {

using HexText::isBlank;
using HexText::isDecimal;

inline int hexValue(char c)
{
    return HexText::digit(c);
}

// Matches "can\d+ +([0-9a-fA-F]+) +\[\d+\]" followed by at least one character at p.
// Returns the identifier, -1 when the text does not match here, -2 when it matches but the
// identifier is out of range.
int matchHeaderAt(const char *p, const char *end, const char **payload)
{
    // The caller has already checked that 'c', 'a', 'n' are at p.
    p += 3; // "can"
    const char *s = p;
    while (p < end && isDecimal(*p))
        ++p;
    if (p == s)
        return -1;
    s = p;
    while (p < end && *p == ' ')
        ++p;
    if (p == s)
        return -1;
    s = p;
    while (p < end && hexValue(*p) >= 0)
        ++p;
    const char *idEnd = p;
    if (p == s)
        return -1;
    const char *idBegin = s;
    s = p;
    while (p < end && *p == ' ')
        ++p;
    if (p == s || p == end || *p != '[')
        return -1;
    s = ++p;
    while (p < end && isDecimal(*p))
        ++p;
    if (p == s || p == end || *p != ']')
        return -1;
    ++p;
    if (p == end) // the payload group needs at least one character
        return -1;

    // Identifiers are 11 bits; longer digit runs are out of range (and would overflow).
    while (idBegin + 1 < idEnd && *idBegin == '0')
        ++idBegin;
    // Leading zeros are skipped but one digit is kept, so "0000123" gives 0x123 and "0" gives 0;
    // more than three significant digits are out of range.
    if (idEnd - idBegin > 3)
        return -2;
    int id = 0;
    for (const char *c = idBegin; c < idEnd; ++c)
        id = (id << 4) | hexValue(*c);
    // Three hex digits reach 0xFFF, so 0x800..0xFFF still fail the 11-bit check.
    if (id > 0x7FF)
        return -2;
    if (payload)
        *payload = p;
    return id;
}

} // namespace

QCANPacket::QCANPacket(int id, const QByteArray &frame)
    : id(id)
{
    // Shorter frames leave every field but id at -1.
    if (frame.size() < 4)
        return;
    const auto *b = reinterpret_cast<const uchar *>(frame.constData());
    command = b[0];
    index = b[1] | (b[2] << 8);
    subindex = b[3];
    data = frame.mid(4);
}

QCANPacket::QCANPacket(const QByteArray &line)
{
    const char *begin = line.constData();
    const char *end = begin + line.size();
    // Only the text up to the first newline counts.
    if (const void *nl = std::memchr(begin, '\n', size_t(line.size())))
        end = static_cast<const char *>(nl);
    const char *payload = nullptr;
    const int lineId = parseLineHeader(begin, end, &payload);
    if (lineId < 0)
        return;
    // Parsing into a copy keeps *this wholly unset when the payload is rejected, instead of
    // holding the id alone.
    QCANPacket p;
    p.id = lineId;
    if (parsePayload(payload, end, &p))
        *this = p;
}

QByteArray QCANPacket::toByteArray() const
{
    QByteArray out;
    out.reserve(4 + data.size());
    out.append(char(command));
    out.append(char(index & 0xFF));
    out.append(char((index >> 8) & 0xFF));
    out.append(char(subindex));
    out.append(data);
    return out;
}

QByteArray QCANPacket::requestFrame(int command, int index, int subindex, quint32 value, int width)
{
    QByteArray f(8, '\0');
    f[0] = char(command);
    f[1] = char(index & 0xFF);
    f[2] = char((index >> 8) & 0xFF);
    f[3] = char(subindex);
    // Example: width 1 with value 0x12345678 writes 78 56 into bytes 4 and 5; the remaining bytes
    // stay zero.
    const int bytes = width == 0 ? 1 : width == 1 ? 2 : 4;
    for (int i = 0; i < bytes; ++i)
        f[4 + i] = char((value >> (8 * i)) & 0xFF);
    return f;
}

QByteArray QCANPacket::requestFrame(int command, int index, int subindex, const QByteArray &data)
{
    int selected;
    int bytes;
    if (data.size() == 1) {
        selected = 0x2F;
        bytes = 1;
    } else if (data.size() == 2) {
        selected = 0x2B;
        bytes = 2;
    } else {
        selected = 0x23;
        // Empty data selects 0x23 and copies no bytes; more than four bytes are cut to the first
        // four.
        bytes = qMin(4, data.size());
    }
    QByteArray f(8, '\0');
    // Example: command 0x22 with 2 data bytes becomes 0x2B, while command 0x40 stays 0x40.
    f[0] = char((command & 0xF0) == 0x20 ? selected : command);
    f[1] = char(index & 0xFF);
    f[2] = char((index >> 8) & 0xFF);
    f[3] = char(subindex);
    for (int i = 0; i < bytes; ++i)
        f[4 + i] = data.at(i);
    return f;
}

bool QCANPacket::pairs(const QCANPacket &q, const QCANPacket &a)
{
    // Only the low 7 node bits must match, so a request on 0x605 and an answer on 0x585 qualify.
    if ((q.id & 0x7F) != (a.id & 0x7F))
        return false;
    const int qc = q.command;
    const int ac = a.command;
    // A segment answer names no object; it must carry the toggle bit asked for. An abort ends
    // a segmented transfer whichever segment it answers.
    if (qc == 0x60 || qc == 0x70)
        return ac == 0x80 || ((ac & 0xE0) == 0x00 && (ac & 0x10) == (qc & 0x10));
    if (q.index != a.index || q.subindex != a.subindex)
        return false;
    switch (qc) {
    case 0x23:
    case 0x27:
    case 0x2B:
    case 0x2F:
        // Expedited download requests are confirmed by 0x60 or ended by an abort 0x80.
        return ac == 0x60 || ac == 0x80;
    case 0x40:
        // An initiate answer (0x40..0x4F), not a download confirmation (0x60).
        return (ac & 0xE0) == 0x40 || ac == 0x80;
    case 0x80: // a client abort seen on the bus
        return ac == 0x23 || ac == 0x2B || ac == 0x2F || ac == 0x40 || ac == 0x60 || ac == 0x70;
    default:
        return false;
    }
}

int QCANPacket::parseLineHeader(const char *begin, const char *end, const char **payload)
{
    const char *p = begin;
    while (end - p >= 3) {
        // The search stops two bytes short of end, so p[1] and p[2] stay inside the line.
        const void *c = std::memchr(p, 'c', size_t(end - p - 2));
        if (!c)
            return -1;
        p = static_cast<const char *>(c);
        if (p[1] == 'a' && p[2] == 'n') {
            const int id = matchHeaderAt(p, end, payload);
            if (id != -1)
                return id < 0 ? -1 : id; // the first match decides, in range or not
        }
        // A "can" that does not open a header is skipped and the scan goes on from the next byte.
        ++p;
    }
    return -1;
}

bool QCANPacket::parsePayload(const char *begin, const char *end, QCANPacket *p)
{
    uchar bytes[8];
    int nibbles = 0;
    for (const char *c = begin; c < end; ++c) {
        if (isBlank(*c))
            continue;
        const int v = hexValue(*c);
        // A 17th digit fails before it could write past the 8-byte buffer.
        if (v < 0 || nibbles >= 16)
            return false;
        // The odd nibble shifts the stored high digit left, so "2B" yields 0x2B.
        if (nibbles & 1)
            bytes[nibbles >> 1] = uchar((bytes[nibbles >> 1] << 4) | v);
        else
            bytes[nibbles >> 1] = uchar(v);
        ++nibbles;
    }
    // An odd digit count, or fewer than 8 digits, fails. Example: "40 00 10 00" gives command
    // 0x40, index 0x1000, subindex 0 and empty data.
    if ((nibbles & 1) || nibbles < 8)
        return false;
    p->command = bytes[0];
    p->index = bytes[1] | (bytes[2] << 8);
    p->subindex = bytes[3];
    p->data = QByteArray(reinterpret_cast<const char *>(bytes + 4), (nibbles >> 1) - 4);
    return true;
}

static QString hex(int v)
{
    // Unset fields (-1) print in decimal, all others in hex without a prefix.
    return v < 0 ? QString::number(v) : QString::number(v, 16);
}

QDebug operator<<(QDebug dbg, const QCANPacket &p)
{
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "QCANPacket(" << hex(p.id) << ", " << hex(p.command) << ", "
                            << hex(p.index) << ", " << hex(p.subindex) << ", "
                            << QString::fromLatin1(p.data.toHex(' ')) << ")";
    return dbg;
}
