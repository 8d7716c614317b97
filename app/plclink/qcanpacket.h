#ifndef QCANPACKET_H
#define QCANPACKET_H

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

class QDebug;

// One SDO-style CAN frame: identifier, command byte, object index, subindex and the data bytes
// that follow them. Unset fields are -1 (data empty).
class QCANPacket
{
public:
    QCANPacket() = default;
    // From an identifier and the frame bytes (command, index low/high, subindex, data).
    QCANPacket(int id, const QByteArray &frame);
    // From one bus text line in candump layout, whatever its identifier; unset when the line
    // does not count or its payload is not 4 to 8 valid bytes.
    explicit QCANPacket(const QByteArray &line);

    // Unset packets have no command (the identifier alone is not enough).
    bool isValid() const { return id >= 0 && command >= 0; }
    int node() const { return id < 0 ? -1 : (id & 0x7F); }
    bool isAbort() const { return command >= 0 && (command & 0xF0) == 0x80; }

    // Byte image: command, index low, index high, subindex, data.
    QByteArray toByteArray() const;

    // 8-byte request frames. Width code 0 stores the value's low byte, 1 its low 16 bits,
    // anything else all 32 bits.
    static QByteArray requestFrame(int command, int index, int subindex, quint32 value, int width);
    // A 1-byte datum selects command 0x2F, 2 bytes 0x2B, anything else 0x23 (first four bytes,
    // zero-padded); the selection replaces the given command only when it is 0x20..0x2F.
    static QByteArray requestFrame(int command, int index, int subindex, const QByteArray &data);

    // Whether answer a answers request q (node, toggle bit, object and command pairing).
    static bool pairs(const QCANPacket &q, const QCANPacket &a);

    // Parses the header of one bus line ("can<n> <hex id> [<len>]<payload>", found anywhere in
    // the line). Returns the identifier (0..0x7FF) or -1 when the line does not count; on success
    // *payload points just behind the closing bracket.
    static int parseLineHeader(const char *begin, const char *end, const char **payload = nullptr);
    // Decodes a payload (white space ignored, hexadecimal digit pairs) into p's command, index,
    // subindex and data. Fails on bad hexadecimal, fewer than 4 or more than 8 bytes.
    static bool parsePayload(const char *begin, const char *end, QCANPacket *p);

    bool operator==(const QCANPacket &o) const
    {
        return id == o.id && command == o.command && index == o.index && subindex == o.subindex
            && data == o.data;
    }
    bool operator!=(const QCANPacket &o) const { return !(*this == o); }

    int id = -1;
    int command = -1;
    int index = -1;
    int subindex = -1;
    QByteArray data;
};

Q_DECLARE_TYPEINFO(QCANPacket, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(QCANPacket)

QDebug operator<<(QDebug dbg, const QCANPacket &p);

#endif // QCANPACKET_H
