/*
 * Data-driven Qt tests for QBusTraceLine and QBusTraceDecoded. Each *_data slot fills a table of
 * rows, and the slot of the same name without the suffix runs once per row, fetching the columns
 * with QFETCH. decode checks how a frame is classified and turned into index, subindex, value and
 * text. writeLog writes candump log text and reads it back with fromCandumpLog. readLog and
 * readLogRejects check log parsing, including that a failed parse leaves the target frame
 * unchanged, and hexPayload checks the space-separated hex parser.
 */
#include "trace/qbustraceline.h"

#include <QtTest>

namespace {

// Builds a row's frame from hex digits, so "0102" becomes the bytes 01 02 and "" an empty payload;
// only id, timeUs and the payload are set here, so rows needing extended, remote or dlc change
// them on the returned copy.
QBusTraceLine frame(quint32 id, const QByteArray &hexData, qint64 timeUs = 0)
{
    QBusTraceLine l;
    l.id = id;
    l.timeUs = timeUs;
    l.setPayload(QByteArray::fromHex(hexData));
    return l;
}

} // namespace

class tst_QBusTraceLine : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void writeLog_data();
    void writeLog();
    void readLog_data();
    void readLog();
    void readLogRejects_data();
    void readLogRejects();
    void hexPayload_data();
    void hexPayload();
};

void tst_QBusTraceLine::decode_data()
{
    QTest::addColumn<QBusTraceLine>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("subindex");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");

    // Expected for node, index and subindex when the frame carries none; rows show that both
    // node() and the decoded fields report -1 then, e.g. SYNC or an NMT command to all nodes.
    const int none = -1;
    // Heartbeats: the state is in the low 7 bits (bit 7 is the node guarding toggle).
    QTest::newRow("heartbeat boot-up")
        << frame(0x705, "00") << int(QBusTraceLine::Heartbeat) << 5 << none << none << "boot-up"
        << "node 5: heartbeat: boot-up";
    // 0x77F minus the 0x700 base gives node 0x7F = 127, and state byte 0x7F decodes as
    // pre-operational.
    QTest::newRow("heartbeat pre-operational")
        << frame(0x77F, "7f") << int(QBusTraceLine::Heartbeat) << 127 << none << none
        << "pre-operational"
        << "node 127: heartbeat: pre-operational";
    // 0x85 has bit 7 set, yet it still reads as operational, so the decoder must mask the toggle
    // bit off before naming the state.
    QTest::newRow("heartbeat operational, toggle set")
        << frame(0x703, "85") << int(QBusTraceLine::Heartbeat) << 3 << none << none << "operational"
        << "node 3: heartbeat: operational";
    // 0x42 matches no named state, so the text falls back to the raw byte in hex.
    QTest::newRow("heartbeat odd state")
        << frame(0x703, "42") << int(QBusTraceLine::Heartbeat) << 3 << none << none << "state 0x42"
        << "node 3: heartbeat: state 0x42";

    // Expedited upload: request, answers of 4, 2 and 1 bytes.
    QTest::newRow("upload request") << frame(0x605, "4018100200000000")
                                    << int(QBusTraceLine::SdoUpload) << 5 << 0x1018 << 2 << ""
                                    << "node 5: SDO upload request 1018:02";
    // Traced: command 0x43 is an expedited answer with 4 bytes; index bytes 18 10 read
    // little-endian give 0x1018, subindex 02; data d8 b8 fd 05 read little-endian give 0x05FDB8D8,
    // printed again in decimal.
    QTest::newRow("upload 4 bytes")
        << frame(0x585, "43181002d8b8fd05") << int(QBusTraceLine::SdoUpload) << 5 << 0x1018 << 2
        << "0x05FDB8D8 (100514008)"
        << "node 5: SDO upload 1018:02 = 0x05FDB8D8 (100514008)";
    // Command 0x4B gives 2 data bytes, so only 0a 00 counts and the ff ff padding is ignored; the
    // hex width follows the byte count.
    QTest::newRow("upload 2 bytes")
        << frame(0x58C, "4b0021010a00ffff") << int(QBusTraceLine::SdoUpload) << 12 << 0x2100 << 1
        << "0x000A (10)"
        << "node 12: SDO upload 2100:01 = 0x000A (10)";
    QTest::newRow("upload 1 byte")
        << frame(0x58C, "4f00200005ffffff") << int(QBusTraceLine::SdoUpload) << 12 << 0x2000 << 0
        << "0x05 (5)"
        << "node 12: SDO upload 2000:00 = 0x05 (5)";
    // Command 0x42 is expedited without the size flag, so all four data bytes are taken.
    QTest::newRow("upload expedited, size not given")
        << frame(0x585, "4200200001020304") << int(QBusTraceLine::SdoUpload) << 5 << 0x2000 << 0
        << "0x04030201 (67305985)"
        << "node 5: SDO upload 2000:00 = 0x04030201 (67305985)";

    // Segmented upload: initiate with the size, segment requests, segments.
    QTest::newRow("upload segmented start")
        << frame(0x587, "410810000c000000") << int(QBusTraceLine::SdoUpload) << 7 << 0x1008 << 0
        << "12"
        << "node 7: SDO upload 1008:00, 12 bytes follow";
    // Command 0x60 here comes on the 0x600 request identifier and means an upload segment request,
    // while the same byte on 0x583 below means a download confirmation, so the identifier's
    // direction must be checked before the command.
    QTest::newRow("upload segment request, toggle 0")
        << frame(0x607, "6000000000000000") << int(QBusTraceLine::SdoSegment) << 7 << none << none
        << ""
        << "node 7: SDO upload segment request, toggle 0";
    QTest::newRow("upload segment request, toggle 1")
        << frame(0x607, "7000000000000000") << int(QBusTraceLine::SdoSegment) << 7 << none << none
        << ""
        << "node 7: SDO upload segment request, toggle 1";
    // Command 0x00 means toggle 0 and no unused bytes, so all seven bytes are data; since they are
    // all printable they are also shown quoted.
    QTest::newRow("upload segment, 7 bytes")
        << frame(0x587, "00414f382d343230") << int(QBusTraceLine::SdoSegment) << 7 << none << none
        << "41 4F 38 2D 34 32 30 \"AO8-420\""
        << "node 7: SDO upload segment, toggle 0: 41 4F 38 2D 34 32 30 \"AO8-420\"";
    // 0x1B: toggle 1, 5 bytes without data, last.
    QTest::newRow("upload segment, last, 2 bytes")
        << frame(0x587, "1b2d470000000000") << int(QBusTraceLine::SdoSegment) << 7 << none << none
        << "2D 47 \"-G\""
        << "node 7: SDO upload segment, toggle 1: 2D 47 \"-G\", last";
    // 0x1D is toggle 1, last, with 6 unused bytes, so only 00 is data and the ff after it is
    // dropped; no quoted text appears, as it also does not for the 00 byte in the download segment
    // row.
    QTest::newRow("upload segment, binary bytes")
        << frame(0x587, "1d00ff0000000000") << int(QBusTraceLine::SdoSegment) << 7 << none << none
        << "00"
        << "node 7: SDO upload segment, toggle 1: 00, last";

    // Expedited download and its confirmation.
    QTest::newRow("download 2 bytes")
        << frame(0x60C, "2b0121030a000000") << int(QBusTraceLine::SdoDownload) << 12 << 0x2101 << 3
        << "0x000A (10)"
        << "node 12: SDO download 2101:03 = 0x000A (10)";
    QTest::newRow("download 4 bytes")
        << frame(0x603, "2311200278563412") << int(QBusTraceLine::SdoDownload) << 3 << 0x2011 << 2
        << "0x12345678 (305419896)"
        << "node 3: SDO download 2011:02 = 0x12345678 (305419896)";
    QTest::newRow("download 1 byte")
        << frame(0x603, "2f00200007000000") << int(QBusTraceLine::SdoDownload) << 3 << 0x2000 << 0
        << "0x07 (7)"
        << "node 3: SDO download 2000:00 = 0x07 (7)";
    // On the 0x580 answer identifier command 0x60 confirms the download and echoes index and
    // subindex, so value stays empty.
    QTest::newRow("download confirmed") << frame(0x583, "6011200200000000")
                                        << int(QBusTraceLine::SdoDownload) << 3 << 0x2011 << 2 << ""
                                        << "node 3: SDO download 2011:02 confirmed";
    // Segmented download: initiate with size, a segment, its confirmation.
    QTest::newRow("download segmented start")
        << frame(0x603, "2108100009000000") << int(QBusTraceLine::SdoDownload) << 3 << 0x1008 << 0
        << "9"
        << "node 3: SDO download 1008:00, 9 bytes follow";
    // Command 0x00 on the 0x600 request identifier is read as a download segment, the reverse
    // direction from the upload segment rows.
    QTest::newRow("download segment")
        << frame(0x603, "0041493820763100") << int(QBusTraceLine::SdoSegment) << 3 << none << none
        << "41 49 38 20 76 31 00"
        << "node 3: SDO download segment, toggle 0: 41 49 38 20 76 31 00";
    // Answer 0x30 confirms a download segment; bit 4 set gives toggle 1.
    QTest::newRow("download segment confirmed")
        << frame(0x583, "3000000000000000") << int(QBusTraceLine::SdoSegment) << 3 << none << none
        << ""
        << "node 3: SDO download segment confirmed, toggle 1";

    // Aborts, from the module and from the client, with the standard text.
    QTest::newRow("abort from module")
        << frame(0x585, "8000300000000206") << int(QBusTraceLine::SdoAbort) << 5 << 0x3000 << 0
        << "0x06020000 \"Object does not exist in the object dictionary\""
        << "node 5: SDO abort 3000:00: 0x06020000 \"Object does not exist in the object "
           "dictionary\"";
    // An abort can come on the request identifier too; code bytes 00 00 03 05 read little-endian
    // give 0x05030000.
    QTest::newRow("abort toggle")
        << frame(0x607, "8008100000000305") << int(QBusTraceLine::SdoAbort) << 7 << 0x1008 << 0
        << "0x05030000 \"Toggle bit not alternated\""
        << "node 7: SDO abort 1008:00: 0x05030000 \"Toggle bit not alternated\"";
    // A code with no known text still decodes, with a fallback description.
    QTest::newRow("abort unknown code")
        << frame(0x585, "8000200112345678") << int(QBusTraceLine::SdoAbort) << 5 << 0x2000 << 1
        << "0x78563412 \"Unknown abort code\""
        << "node 5: SDO abort 2000:01: 0x78563412 \"Unknown abort code\"";

    // Process data and network management.
    QTest::newRow("TPDO1") << frame(0x185, "0102") << int(QBusTraceLine::Pdo) << 5 << none << none
                           << "01 02"
                           << "node 5: TPDO1: 01 02";
    // 0x50A minus the 0x500 base gives node 10 and RPDO4; with no data the text ends after the PDO
    // name.
    QTest::newRow("RPDO4") << frame(0x50A, "") << int(QBusTraceLine::Pdo) << 10 << none << none
                           << ""
                           << "node 10: RPDO4";
    QTest::newRow("TPDO3 text") << frame(0x383, "4f4b") << int(QBusTraceLine::Pdo) << 3 << none
                                << none << "4F 4B \"OK\""
                                << "node 3: TPDO3: 4F 4B \"OK\"";
    // SYNC carries no node; an empty payload gives text without a counter.
    QTest::newRow("SYNC") << frame(0x080, "") << int(QBusTraceLine::Sync) << none << none << none
                          << ""
                          << "SYNC";
    QTest::newRow("SYNC with counter")
        << frame(0x080, "07") << int(QBusTraceLine::Sync) << none << none << none << "7"
        << "SYNC, counter 7";
    QTest::newRow("NMT start node")
        << frame(0x000, "0105") << int(QBusTraceLine::Nmt) << 5 << none << none << "start"
        << "node 5: NMT start";
    // NMT byte 0 is the command and byte 1 the node; node 0 addresses all nodes, so node stays -1.
    QTest::newRow("NMT reset all")
        << frame(0x000, "8100") << int(QBusTraceLine::Nmt) << none << none << none << "reset node"
        << "NMT reset node, all nodes";
    // Error code bytes 00 10 read little-endian give 0x1000; only the code goes into value, while
    // the error register 01 appears just in text.
    QTest::newRow("EMCY") << frame(0x085, "0010010000000000") << int(QBusTraceLine::Emcy) << 5
                          << none << none << "0x1000"
                          << "node 5: EMCY error code 0x1000, error register 0x01";

    // Frames without a standard meaning here.
    QTest::newRow("LSS") << frame(0x7E5, "04") << int(QBusTraceLine::Other) << none << none << none
                         << ""
                         << "";
    // Identifiers with no decoding give kind Other and empty text.
    QTest::newRow("TIME") << frame(0x100, "000000000000") << int(QBusTraceLine::Other) << none
                          << none << none << ""
                          << "";
    // An SDO identifier still yields the node, but with no command byte the kind stays Other.
    QTest::newRow("SDO without data")
        << frame(0x585, "") << int(QBusTraceLine::Other) << 5 << none << none << ""
        << "node 5: SDO frame too short";
    // The command byte picks SdoUpload, but two bytes cannot hold index and subindex, so both stay
    // -1.
    QTest::newRow("SDO upload too short")
        << frame(0x585, "4318") << int(QBusTraceLine::SdoUpload) << 5 << none << none << ""
        << "node 5: SDO frame too short";
    // Command 0xC0 is not decoded, so the raw command byte is reported and the kind is Other.
    QTest::newRow("SDO block command")
        << frame(0x585, "c000000000000000") << int(QBusTraceLine::Other) << 5 << none << none << ""
        << "node 5: SDO command 0xC0";
    // Same bits as the upload request row, but extended identifiers are not decoded at all, not
    // even the node.
    QBusTraceLine extended = frame(0x605, "4018100200000000");
    extended.extended = true;
    QTest::newRow("extended identifier")
        << extended << int(QBusTraceLine::Other) << none << none << none << ""
        << "";
    // A remote frame on a heartbeat identifier keeps kind and node but has no state to show.
    QBusTraceLine remote = frame(0x705, "");
    remote.remote = true;
    QTest::newRow("remote heartbeat request")
        << remote << int(QBusTraceLine::Heartbeat) << 5 << none << none << ""
        << "node 5: remote request";
}

// Checks that the quick accessors kind() and node() agree with the full decode for every row.
void tst_QBusTraceLine::decode()
{
    QFETCH(QBusTraceLine, line);
    QFETCH(int, kind);
    QFETCH(int, node);
    QFETCH(int, index);
    QFETCH(int, subindex);
    QFETCH(QString, value);
    QFETCH(QString, text);

    QCOMPARE(int(line.kind()), kind);
    QCOMPARE(line.node(), node);
    const QBusTraceDecoded d = QBusTraceDecoded::decode(line);
    QCOMPARE(int(d.kind), kind);
    QCOMPARE(d.node, node);
    QCOMPARE(d.index, index);
    QCOMPARE(d.subindex, subindex);
    QCOMPARE(d.value, value);
    QCOMPARE(d.text, text);
}

void tst_QBusTraceLine::writeLog_data()
{
    QTest::addColumn<QBusTraceLine>("line");
    QTest::addColumn<QByteArray>("iface");
    QTest::addColumn<QByteArray>("expected");

    // Microseconds are split into seconds and a 6-digit fraction: 1700000000000123 becomes
    // 1700000000.000123; a standard identifier is written with 3 hex digits and data in upper
    // case.
    QTest::newRow("SDO answer") << frame(0x581, "4b00210100000000", 1700000000000123LL)
                                << QByteArray("can0")
                                << QByteArray("(1700000000.000123) can0 581#4B00210100000000");
    QTest::newRow("heartbeat, bus 1")
        << frame(0x705, "7f", 1700000001999999LL) << QByteArray("can1")
        << QByteArray("(1700000001.999999) can1 705#7F");
    // Seconds are zero-padded to 10 digits, so 5 us gives 0000000000.000005.
    QTest::newRow("no data") << frame(0x080, "", 5) << QByteArray("can0")
                             << QByteArray("(0000000000.000005) can0 080#");
    QBusTraceLine extended = frame(0x18FF50E5, "0102030405060708", 1000000);
    extended.extended = true;
    // An extended identifier is written with 8 hex digits.
    QTest::newRow("extended") << extended << QByteArray("vcan0")
                              << QByteArray("(0000000001.000000) vcan0 18FF50E5#0102030405060708");
    QBusTraceLine remote = frame(0x123, "", 2500000);
    remote.remote = true;
    remote.dlc = 2;
    // A remote frame has no data, so R followed by the dlc is written instead.
    QTest::newRow("remote with length")
        << remote << QByteArray("can0") << QByteArray("(0000000002.500000) can0 123#R2");
    // A negative time is clamped to zero before writing.
    QTest::newRow("negative time is written as zero") << frame(
        0x080, "", -7) << QByteArray("can0") << QByteArray("(0000000000.000000) can0 080#");
}

void tst_QBusTraceLine::writeLog()
{
    QFETCH(QBusTraceLine, line);
    QFETCH(QByteArray, iface);
    QFETCH(QByteArray, expected);
    // Each row is checked twice: exact text first, then that the same text parses back into the
    // same frame.
    const QByteArray written = line.toCandumpLog(iface);
    QCOMPARE(written, expected);
    // What is written reads back as the same frame.
    QBusTraceLine back;
    QByteArray backIface;
    QVERIFY(QBusTraceLine::fromCandumpLog(written, &back, &backIface));
    QCOMPARE(backIface, iface);
    QCOMPARE(back.id, line.id);
    QCOMPARE(back.extended, line.extended);
    QCOMPARE(back.remote, line.remote);
    QCOMPARE(back.dlc, line.dlc);
    QCOMPARE(back.payload(), line.payload());
    // Compared with the clamped time, since a negative time cannot survive the write.
    QCOMPARE(back.timeUs, qMax<qint64>(0, line.timeUs));
}

void tst_QBusTraceLine::readLog_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("timeUs");
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("sent");

    QTest::newRow("plain") << QByteArray("(1436509052.249713) can0 123#DEADBEEF")
                           << qint64(1436509052249713LL) << 0x123 << QByteArray::fromHex("deadbeef")
                           << 0 << false;
    QTest::newRow("lower case, bus 1")
        << QByteArray("(1.000001) can1 585#4b00210100000000") << qint64(1000001) << 0x585
        << QByteArray::fromHex("4b00210100000000") << 1 << false;
    // A short fraction is padded on the right, so 12.5 gives 12500000 us; the bus number comes
    // from the interface's trailing digits, vcan3 giving 3.
    QTest::newRow("short fraction") << QByteArray("(12.5) vcan3 080#") << qint64(12500000) << 0x080
                                    << QByteArray() << 3 << false;
    // Digits past microseconds are cut, not rounded: .123456789 gives 123456, where rounding would
    // give 123457.
    QTest::newRow("nanoseconds cut to micros")
        << QByteArray("(7.123456789) can0 705#05") << qint64(7123456) << 0x705
        << QByteArray::fromHex("05") << 0 << false;
    // A trailing T marks the frame as sent.
    QTest::newRow("direction mark T")
        << QByteArray("(2.000000) can0 605#4018100200000000 T") << qint64(2000000) << 0x605
        << QByteArray::fromHex("4018100200000000") << 0 << true;
    // R leaves the direction as not sent, and a trailing CR LF is accepted.
    QTest::newRow("direction mark R, CRLF")
        << QByteArray("(2.000000) can0 705#7F R\r\n") << qint64(2000000) << 0x705
        << QByteArray::fromHex("7f") << 0 << false;
    QTest::newRow("blanks around") << QByteArray("  (3.000000)\tcan0   77F#00  ") << qint64(3000000)
                                   << 0x77F << QByteArray::fromHex("00") << 0 << false;
    // An interface name without trailing digits gives bus 0.
    QTest::newRow("interface without number")
        << QByteArray("(3.000000) slcan 77F#00") << qint64(3000000) << 0x77F
        << QByteArray::fromHex("00") << 0 << false;
}

void tst_QBusTraceLine::readLog()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, timeUs);
    QFETCH(int, id);
    QFETCH(QByteArray, data);
    QFETCH(int, bus);
    QFETCH(bool, sent);
    QBusTraceLine l;
    // The interface output argument is left out here; the writeLog test passes it.
    QVERIFY(QBusTraceLine::fromCandumpLog(text, &l));
    QCOMPARE(l.timeUs, timeUs);
    QCOMPARE(int(l.id), id);
    QCOMPARE(l.payload(), data);
    QCOMPARE(int(l.bus), bus);
    QCOMPARE(l.direction == QBusTraceLine::Sent, sent);
    QVERIFY(!l.extended);
    QVERIFY(!l.remote);
}

void tst_QBusTraceLine::readLogRejects_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no time") << QByteArray("can0 123#00");
    QTest::newRow("time without fraction") << QByteArray("(12) can0 123#00");
    QTest::newRow("time not closed") << QByteArray("(12.0 can0 123#00");
    QTest::newRow("no interface") << QByteArray("(12.0) 123#00");
    // Interface names have a length limit, and going past it fails the whole line.
    QTest::newRow("interface name too long") << QByteArray("(12.0) averyveryverylongname0 123#00");
    QTest::newRow("no separator") << QByteArray("(12.0) can0 12300");
    // A standard identifier must have exactly 3 digits, even with a leading zero.
    QTest::newRow("identifier of 4 digits") << QByteArray("(12.0) can0 0123#00");
    // 0x800 is beyond the 11-bit maximum 0x7FF.
    QTest::newRow("standard identifier beyond 11 bits") << QByteArray("(12.0) can0 800#00");
    // An 8-digit identifier whose flag bits mix the error flag with another flag is refused.
    QTest::newRow("error flag with another flag")
        << QByteArray("(12.0) can0 A0000080#0000000000000000");
    QTest::newRow("odd digit") << QByteArray("(12.0) can0 123#001");
    QTest::newRow("nine bytes") << QByteArray("(12.0) can0 123#000102030405060708");
    // The ## form is refused rather than read as classic data.
    QTest::newRow("CAN FD") << QByteArray("(12.0) can0 123##10011");
    QTest::newRow("junk after data") << QByteArray("(12.0) can0 123#00 junk");
    QTest::newRow("two marks") << QByteArray("(12.0) can0 123#00 R T");
    // Seconds too large to convert are refused instead of wrapping.
    QTest::newRow("seconds overflow") << QByteArray("(99999999999999999999.0) can0 123#00");
    // A line in another tool's layout, without time or #, is refused rather than guessed.
    QTest::newRow("bridge layout") << QByteArray("  can0  585   [8]  43 18 10 02 d8 b8 fd 05");
}

void tst_QBusTraceLine::readLogRejects()
{
    QFETCH(QByteArray, text);
    // The frame is filled with known values first, so the comparison after the failed parse proves
    // nothing was partly written.
    QBusTraceLine l = frame(0x7FF, "aa", 42);
    const QBusTraceLine before = l;
    QVERIFY(!QBusTraceLine::fromCandumpLog(text, &l));
    QCOMPARE(l, before);
}

void tst_QBusTraceLine::hexPayload_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("candump spacing") << QByteArray("  43 18 10 02 d8 b8 fd 05") << true
                                     << QByteArray::fromHex("43181002d8b8fd05");
    QTest::newRow("no blanks, CR") << QByteArray("7F\r") << true << QByteArray::fromHex("7f");
    QTest::newRow("empty") << QByteArray("  ") << true << QByteArray();
    // Blanks between the two digits of one byte are skipped, so " 4 3" gives the single byte 0x43.
    QTest::newRow("digits split by a blank")
        << QByteArray(" 4 3") << true << QByteArray::fromHex("43");
    // An odd number of digits leaves half a byte and fails.
    QTest::newRow("stray digit") << QByteArray(" 43 1") << false << QByteArray();
    QTest::newRow("not hex") << QByteArray(" 43 zz") << false << QByteArray();
    // More than 8 bytes exceeds a classic frame and fails.
    QTest::newRow("nine bytes") << QByteArray("00 01 02 03 04 05 06 07 08") << false
                                << QByteArray();
}

void tst_QBusTraceLine::hexPayload()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, data);
    QBusTraceLine l;
    // The parser takes a begin and end pointer rather than a terminated string, so the range is
    // passed from constData and size.
    QCOMPARE(
        QBusTraceLine::parseHexPayload(text.constData(), text.constData() + text.size(), &l), ok);
    // The payload is only compared on success, since no row defines it after a failure.
    if (ok)
        QCOMPARE(l.payload(), data);
}

// Runs the tests without creating an application object, so nothing here may need an event loop.
QTEST_APPLESS_MAIN(tst_QBusTraceLine)
#include "tst_qbustraceline.moc"
