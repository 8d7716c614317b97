/*
 * Helpers for standard 11-bit CAN frames: canFrameBits counts a frame's full length on the wire,
 * including stuff bits, candumpLine formats a frame as a candump-style line, and parseFrameText
 * reads the "ID#HEX" form.
 */
#include "canframe.h"

#include <cctype>
#include <vector>

namespace plcsim {

int canFrameBits(const CanFrame &frame)
{
    std::vector<bool> bits;
    bits.reserve(160);
    auto push = [&bits](quint32 value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1u);
    };
    // At most 8 data bytes are counted; any further bytes are ignored.
    const int dlc = qMin(frame.data.size(), 8);
    push(0, 1); // start of frame
    push(frame.id & 0x7FFu, 11);
    push(0, 1); // RTR
    push(0, 1); // IDE
    push(0, 1); // r0
    push(quint32(dlc), 4);
    for (int i = 0; i < dlc; ++i)
        push(quint8(frame.data.at(i)), 8);

    // CRC-15 with polynomial 0x4599, computed over the bits from start of frame through the data.
    quint32 crc = 0;
    for (bool bit : bits) {
        const bool next = bit ^ ((crc >> 14) & 1u);
        crc = (crc << 1) & 0x7FFFu;
        if (next)
            crc ^= 0x4599u;
    }
    push(crc, 15);

    // A stuff bit of the opposite level follows five equal bits; it counts
    // towards the next run.
    int stuffBits = 0;
    // Stuffing is counted from start of frame through the CRC; the fixed-form fields after it are
    // added as plain counts.
    int run = 1;
    bool level = bits.front();
    for (size_t i = 1; i < bits.size(); ++i) {
        if (bits[i] == level) {
            if (++run == 5) {
                ++stuffBits;
                level = !level;
                run = 1;
            }
        } else {
            level = bits[i];
            run = 1;
        }
    }
    // CRC delimiter, ACK slot and delimiter, end of frame, interframe space.
    return int(bits.size()) + stuffBits + 1 + 2 + 7 + 3;
}

QByteArray candumpLine(const CanFrame &frame)
{
    // Bus 0, identifier 0x12 and data 01 02 give "  can0  012   [2]  01 02". The bracket shows the
    // full data size.
    QByteArray line = "  can" + QByteArray::number(frame.bus) + "  "
        + QByteArray::number(frame.id, 16).toUpper().rightJustified(3, '0') + "   ["
        + QByteArray::number(frame.data.size()) + "]";
    if (!frame.data.isEmpty())
        line += "  " + frame.data.toHex(' ').toUpper();
    return line;
}

bool parseFrameText(const QString &text, CanFrame *frame, int maxBytes)
{
    const int hash = text.indexOf(QLatin1Char('#'));
    // The identifier takes one to three hex digits before the '#'.
    if (hash < 1 || hash > 3)
        return false;
    bool ok = false;
    const uint id = text.left(hash).toUInt(&ok, 16);
    if (!ok || id > 0x7FF)
        return false;
    const QString hex = text.mid(hash + 1);
    // Needs an even number of hex digits, at most maxBytes bytes; "123#" gives a frame with no
    // data.
    if (hex.size() % 2 != 0 || hex.size() > 2 * maxBytes)
        return false;
    for (QChar c : hex) {
        if (!isxdigit(c.toLatin1()))
            return false;
    }
    frame->id = quint16(id);
    frame->data = QByteArray::fromHex(hex.toLatin1());
    return true;
}

} // namespace plcsim
