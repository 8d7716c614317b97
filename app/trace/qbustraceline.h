#ifndef QBUSTRACELINE_H
#define QBUSTRACELINE_H

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

// One line of the bus trace: a classic CAN frame as the session heard it on the bus or sent it
// as a request, with its time. Small on purpose: the trace keeps up to a hundred thousand.
struct QBusTraceLine
{
    enum Direction : quint8 { Received, Sent };

    // What a frame is, by its identifier and (for SDO) its command byte.
    enum Kind : quint8 {
        Heartbeat,
        SdoUpload,
        SdoDownload,
        SdoSegment,
        SdoAbort,
        Pdo,
        Sync,
        Nmt,
        Emcy,
        Other,
    };
    static constexpr int KindCount = Other + 1;

    qint64 timeUs = 0; // microseconds since the epoch
    quint32 id = 0; // 11 bits, or 29 when extended
    quint8 dlc = 0; // 0..8
    quint8 bus = 0; // the N of "canN"
    Direction direction = Received;
    bool extended = false;
    bool remote = false;
    // An error frame: id holds the error class bits (as SocketCAN and QCanBusFrame lay them
    // out), data the details; never extended or remote.
    bool error = false;
    quint8 data[8] = {};

    // The data bytes (none for a remote frame, whatever its dlc).
    QByteArray payload() const
    {
        return remote ? QByteArray() : QByteArray(reinterpret_cast<const char *>(data), dlc);
    }
    // Sets dlc and data from bytes; false (and nothing set) for more than 8 bytes.
    bool setPayload(const QByteArray &bytes);

    Kind kind() const;
    // The node the frame is from or to; -1 when it names none (SYNC, NMT to all, other).
    int node() const;

    // candump -l layout: "(seconds.micros) iface id#data", e.g.
    // "(1700000000.000123) can0 581#4B00210100000000"; no line end. An error frame is written
    // with the error flag 0x20000000 in its 8-digit identifier.
    QByteArray toCandumpLog(const QByteArray &iface) const;
    // Reads one candump -l line (trailing white space and a trailing " R"/" T" direction mark
    // allowed). Classic frames and error frames only; false for anything else (CAN FD),
    // leaving *line unchanged. The
    // interface's trailing number becomes bus; *iface gets the interface name.
    static bool fromCandumpLog(
        const char *begin, const char *end, QBusTraceLine *line, QByteArray *iface = nullptr);
    static bool fromCandumpLog(
        const QByteArray &text, QBusTraceLine *line, QByteArray *iface = nullptr);
    // Hexadecimal digit pairs with any white space between them (the data part of the bridge's
    // bus lines); false on a stray digit or character, or more than 8 bytes.
    static bool parseHexPayload(const char *begin, const char *end, QBusTraceLine *line);

    static QString kindName(Kind kind);

    bool operator==(const QBusTraceLine &o) const;
    bool operator!=(const QBusTraceLine &o) const { return !(*this == o); }
};

Q_DECLARE_TYPEINFO(QBusTraceLine, Q_PRIMITIVE_TYPE);
Q_DECLARE_METATYPE(QBusTraceLine)
Q_DECLARE_METATYPE(QVector<QBusTraceLine>)

// The decoded columns of one trace line.
struct QBusTraceDecoded
{
    QBusTraceLine::Kind kind = QBusTraceLine::Other;
    int node = -1;
    int index = -1; // SDO object index and subindex, -1 when the frame carries none
    int subindex = -1;
    // The value or state the frame carries, for the user ("0x0A (10)", "operational", ...).
    QString value;
    // One line for the user: what the frame is, object and value.
    QString text;

    // Decodes a line by the standard meaning of its identifier and SDO command byte.
    static QBusTraceDecoded decode(const QBusTraceLine &line);
};

#endif // QBUSTRACELINE_H
