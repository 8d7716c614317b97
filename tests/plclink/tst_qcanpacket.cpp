/*
 * Exercises the CAN packet type with Qt Test data-driven cases. It parses candump-style text lines
 * into identifier, command, index, subindex and data, and extracts just the identifier from a line
 * header. It builds eight-byte request frames from a value or a byte array, decides whether an
 * answer packet pairs with a request, and forms cansend lines and bus names. Each _data slot fills
 * a row table, and its partner slot fetches those columns by name, so names and types must match
 * the QFETCH calls. A failed parse must equal a default-constructed packet, whose fields print as
 * -1.
 */
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qcanpacket.h"
#include "plclink/qsendcommand.h"

#include <QDebug>
#include <QVariant>
#include <QtTest>

// Qt Test runs each private slot as a test function; a slot ending in _data supplies rows to the
// slot with the same stem, which then runs once per row.
class tst_QCANPacket : public QObject
{
    Q_OBJECT

private slots:
    void parseLine_data();
    void parseLine();
    void lineHeader_data();
    void lineHeader();
    void frameFromValue_data();
    void frameFromValue();
    void frameFromData_data();
    void frameFromData();
    void pairing_data();
    void pairing();
    void requestLines();
    void imageDebugAndMetaType();
};

void tst_QCANPacket::parseLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("subindex");
    QTest::addColumn<QByteArray>("data");

    // Empty payload shared by the invalid rows. parseLine returns before fetching the numeric and
    // data columns for those rows, so their -1 values only fill the columns.
    const QByteArray none;
    // The index is read little-endian from bytes two and three (18 10 gives 0x1018), the subindex
    // from byte four, and the remaining four bytes become data.
    QTest::newRow("candump layout answer")
        << QByteArray("  can0  585   [8]  43 18 10 02 D8 B8 FD 05") << true << 0x585 << 0x43
        << 0x1018 << 2 << QByteArray::fromHex("d8b8fd05");
    QTest::newRow("own request echoed")
        << QByteArray("  can1  605   [8]  40 18 10 02 00 00 00 00") << true << 0x605 << 0x40
        << 0x1018 << 2 << QByteArray(4, '\0');
    QTest::newRow("abort") << QByteArray("  can0  5FF   [8]  80 40 20 01 00 00 02 06") << true
                           << 0x5FF << 0x80 << 0x2040 << 1 << QByteArray::fromHex("00000206");
    QTest::newRow("segment answer, toggle set, last")
        << QByteArray("  can0  585   [8]  1D 41 49 38 2D 34 00 00") << true << 0x585 << 0x1D
        << 0x4941 << 0x38 << QByteArray::fromHex("2d340000");
    // Four bytes is the smallest accepted payload: command, two index bytes and subindex, which
    // leaves data empty. The three-byte row below is rejected.
    QTest::newRow("exactly four bytes") << QByteArray("  can0  585   [4]  60 00 20 01") << true
                                        << 0x585 << 0x60 << 0x2000 << 1 << QByteArray();
    // Parsing accepts lowercase hex, a trailing carriage return, single spaces and any text before
    // the interface token, as in "vcan can12".
    QTest::newRow("no leading blanks, single spaces, CR")
        << QByteArray("can0 585 [8] 43 18 10 02 d8 b8 fd 05\r") << true << 0x585 << 0x43 << 0x1018
        << 2 << QByteArray::fromHex("d8b8fd05");
    QTest::newRow("prefix before the interface")
        << QByteArray("(12.5) vcan can12  585   [8]  43 18 10 02 d8 b8 fd 05") << true << 0x585
        << 0x43 << 0x1018 << 2 << QByteArray::fromHex("d8b8fd05");
    // Without separating blanks, the ten digits still split into five bytes, so data keeps only
    // the fifth byte, 0x43. The bracketed [8] does not size the data here.
    QTest::newRow("digits run together") << QByteArray("  can0  585   [8]  4318100243") << true
                                         << 0x585 << 0x43 << 0x1018 << 2 << QByteArray("\x43");

    // Which identifiers make SDO packets is the stream worker's business, not the parser's.
    QTest::newRow("other identifier class")
        << QByteArray("  can0  185   [8]  43 18 10 02 d8 b8 fd 05") << true << 0x185 << 0x43
        << 0x1018 << 2 << QByteArray::fromHex("d8b8fd05");
    // Rejected rows cover fewer than four bytes, a non-hex digit, an odd digit count, more than
    // eight bytes, identifiers above 11 bits (0xD85) or too large for an int, and lines without
    // the bracket or the payload.
    QTest::newRow("heartbeat, one byte")
        << QByteArray("  can0  705   [1]  05") << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("three payload bytes")
        << QByteArray("  can0  585   [3]  43 18 10") << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("bad hex") << QByteArray("  can0  585   [8]  43 18 1G 02 d8 b8 fd 05") << false
                             << -1 << -1 << -1 << -1 << none;
    QTest::newRow("odd digit count")
        << QByteArray("  can0  585   [8]  43 18 10 02 d") << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("nine bytes") << QByteArray("  can0  585   [9]  43 18 10 02 d8 b8 fd 05 01")
                                << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("identifier beyond 11 bits")
        << QByteArray("  can0  D85   [8]  43 18 10 02 d8 b8 fd 05") << false << -1 << -1 << -1 << -1
        << none;
    QTest::newRow("identifier overflowing int")
        << QByteArray("  can0  1000000000585   [8]  43 18 10 02 d8 b8 fd 05") << false << -1 << -1
        << -1 << -1 << none;
    // Only spaces act as separators; the same line split by tabs is rejected.
    QTest::newRow("tabs instead of blanks")
        << QByteArray("\tcan0\t585\t[8]\t43 18 10 02 d8 b8 fd 05") << false << -1 << -1 << -1 << -1
        << none;
    QTest::newRow("no bracketed length") << QByteArray("  can0  585   43 18 10 02 d8 b8 fd 05")
                                         << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("nothing after the bracket")
        << QByteArray("  can0  585   [8]") << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("empty") << QByteArray() << false << -1 << -1 << -1 << -1 << none;
    QTest::newRow("garbage") << QByteArray("ca can cancan0 [x] \xff\xfe") << false << -1 << -1 << -1
                             << -1 << none;
    // A header followed by 4000 hex digits must yield an invalid packet rather than a huge
    // payload.
    QTest::newRow("over-long line") << (QByteArray("  can0  585   [8]  ") + QByteArray(4000, '4'))
                                    << false << -1 << -1 << -1 << -1 << none;
}

void tst_QCANPacket::parseLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);

    const QCANPacket p(line);
    QCOMPARE(p.isValid(), valid);
    if (!valid) {
        // A failed parse must leave every field at its default, so the whole packet compares equal
        // to QCANPacket().
        QCOMPARE(p, QCANPacket());
        return;
    }
    QFETCH(int, id);
    QFETCH(int, command);
    QFETCH(int, index);
    QFETCH(int, subindex);
    QFETCH(QByteArray, data);
    QCOMPARE(p.id, id);
    QCOMPARE(p.command, command);
    QCOMPARE(p.index, index);
    QCOMPARE(p.subindex, subindex);
    QCOMPARE(p.data, data);
}

void tst_QCANPacket::lineHeader_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("id");

    // parseLineHeader looks only at the identifier, so frames of any length or identifier class
    // return their id here.
    QTest::newRow("heartbeat") << QByteArray("  can0  705   [1]  05") << 0x705;
    QTest::newRow("background frame") << QByteArray("  can1  18A   [2]  01 02") << 0x18A;
    // Leading zeros are accepted as long as the value stays within the 11-bit range.
    QTest::newRow("leading zeros") << QByteArray("  can0  00000701   [1]  7F") << 0x701;
    // A "can0" not followed by an identifier is skipped, and the search continues to the next
    // occurrence.
    QTest::newRow("second occurrence matches") << QByteArray("can0 x can0  701   [1]  00") << 0x701;
    // Once a header parses, its out-of-range identifier 0x800 yields -1, even though a valid
    // header follows later in the line.
    QTest::newRow("first match out of range decides")
        << QByteArray("  can0  800   [1]  00 can0  701   [1]  00") << -1;
    QTest::newRow("no digits after can") << QByteArray("  can  701   [1]  00") << -1;
}

void tst_QCANPacket::lineHeader()
{
    QFETCH(QByteArray, line);
    QFETCH(int, id);
    // The header parser takes a begin/end pointer pair rather than the array itself.
    QCOMPARE(QCANPacket::parseLineHeader(line.constBegin(), line.constEnd()), id);
}

void tst_QCANPacket::frameFromValue_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("subindex");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("frame");

    // Expected frames are command, index low byte, index high byte, subindex, then four
    // little-endian value bytes. Width 2 writes all 32 bits, which are zero here.
    QTest::newRow("read 0x1018/2")
        << 0x40 << 0x1018 << 2 << 0u << 2 << QByteArray::fromHex("4018100200000000");
    // Width 0 truncates 0x1234 to 0x34 and zero-fills the other three value bytes.
    QTest::newRow("width 0 keeps the low byte")
        << 0x2F << 0x2011 << 0 << 0x1234u << 0 << QByteArray::fromHex("2f11200034000000");
    // Width 1 keeps 0xCDEF of 0xABCDEF, written low byte first as ef cd.
    QTest::newRow("width 1 keeps 16 bits")
        << 0x2B << 0x2001 << 1 << 0xABCDEFu << 1 << QByteArray::fromHex("2b012001efcd0000");
    // Widths other than 0 and 1, such as 7 here and 2 elsewhere, write all four bytes: 0x5C3A91E7
    // becomes e7 91 3a 5c.
    QTest::newRow("other width: 32 bits")
        << 0x23 << 0x2100 << 1 << 0x5C3A91E7u << 7 << QByteArray::fromHex("23002101e7913a5c");
}

void tst_QCANPacket::frameFromValue()
{
    QFETCH(int, command);
    QFETCH(int, index);
    QFETCH(int, subindex);
    QFETCH(uint, value);
    QFETCH(int, width);
    QFETCH(QByteArray, frame);
    QCOMPARE(
        QCANPacket::requestFrame(command, index, subindex, value, width).toHex(), frame.toHex());
}

void tst_QCANPacket::frameFromData_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("frame");

    // The byte-array overload rewrites the 0x2x commands by data length: one byte gives 0x2F, two
    // give 0x2B, and three or four give 0x23. Commands 0x40 and 0x80 pass through unchanged.
    QTest::newRow("1 byte, 0x20 -> 0x2f")
        << 0x20 << QByteArray("\x01", 1) << QByteArray::fromHex("2f00210101000000");
    QTest::newRow("1 byte, 0x40 stays")
        << 0x40 << QByteArray("\x01", 1) << QByteArray::fromHex("4000210101000000");
    QTest::newRow("2 bytes -> 0x2b")
        << 0x23 << QByteArray::fromHex("3412") << QByteArray::fromHex("2b00210134120000");
    // Three bytes get 0x23 and a zero pad byte, even though 0x2F was passed.
    QTest::newRow("3 bytes -> 0x23, padded")
        << 0x2F << QByteArray::fromHex("010203") << QByteArray::fromHex("2300210101020300");
    QTest::newRow("4 bytes -> 0x23")
        << 0x20 << QByteArray::fromHex("0000803f") << QByteArray::fromHex("230021010000803f");
    // Bytes beyond the fourth are dropped.
    QTest::newRow("6 bytes: first four")
        << 0x20 << QByteArray::fromHex("aabbccddeeff") << QByteArray::fromHex("23002101aabbccdd");
    // No data still produces a full eight-byte frame, with 0x23 and zero value bytes.
    QTest::newRow("empty -> 0x23, zeros")
        << 0x20 << QByteArray() << QByteArray::fromHex("2300210100000000");
    QTest::newRow("0x80 stays") << 0x80 << QByteArray::fromHex("3412")
                                << QByteArray::fromHex("8000210134120000");
}

void tst_QCANPacket::frameFromData()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, frame);
    // Every row targets object 0x2100/1, which appears as 00 21 01 in the expected frames.
    QCOMPARE(QCANPacket::requestFrame(command, 0x2100, 1, data).toHex(), frame.toHex());
}

void tst_QCANPacket::pairing_data()
{
    // Frames as id#bytes; the request is always to node 5 unless its id says otherwise.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("match");

    // Request 0x605 pairs with an answer from 0x585; both carry node 5 in the low bits. The answer
    // must repeat the index and subindex and carry a command that fits the request.
    QTest::newRow("read, expedited answer")
        << QByteArray("605#4018100200000000") << QByteArray("585#43181002d8b8fd05") << true;
    QTest::newRow("read, answer of node 6")
        << QByteArray("605#4018100200000000") << QByteArray("586#43181002d8b8fd05") << false;
    QTest::newRow("read, other subindex")
        << QByteArray("605#4018100200000000") << QByteArray("585#43181004d8b8fd05") << false;
    QTest::newRow("read, other index")
        << QByteArray("605#4018100200000000") << QByteArray("585#43191002d8b8fd05") << false;
    // A read (0x40) accepts 0x43, 0x41 and abort 0x80, but not a segment answer 0x00 or a download
    // confirmation 0x60.
    QTest::newRow("read, segmented initiate")
        << QByteArray("605#4040200100000000") << QByteArray("585#4140200108000000") << true;
    QTest::newRow("read, abort") << QByteArray("605#4040200100000000")
                                 << QByteArray("585#8040200100000206") << true;
    QTest::newRow("read, segment answer")
        << QByteArray("605#4040200100000000") << QByteArray("585#0040200100000000") << false;
    // Writes pair with confirmation 0x60 or an abort, but not with the upload answer 0x43.
    QTest::newRow("write 1 byte, confirmed")
        << QByteArray("605#2f11200002000000") << QByteArray("585#6011200000000000") << true;
    QTest::newRow("write 4 bytes, upload answer")
        << QByteArray("605#2300210101000000") << QByteArray("585#4300210101000000") << false;
    QTest::newRow("write 3 bytes, confirmed")
        << QByteArray("605#2700210101020300") << QByteArray("585#6000210100000000") << true;
    QTest::newRow("write 3 bytes, abort")
        << QByteArray("605#2700210101020300") << QByteArray("585#8000210100000206") << true;
    QTest::newRow("read, download confirmation")
        << QByteArray("605#4018100200000000") << QByteArray("585#6018100200000000") << false;
    // Segment requests 0x60 and 0x70 pair only with segment answers whose bit 0x10 is clear after
    // 0x60 and set after 0x70, as in 0x00 and 0x1D. The answer's index bytes differ from the
    // request's and still match, but the node must agree (0x586 fails).
    QTest::newRow("segment 0x60, initiate answer")
        << QByteArray("605#6000000000000000") << QByteArray("585#4140200108000000") << false;
    QTest::newRow("segment 0x70, download confirmation")
        << QByteArray("605#7000000000000000") << QByteArray("585#6040200100000000") << false;
    QTest::newRow("write 4 bytes, abort")
        << QByteArray("605#2300210101020300") << QByteArray("585#8000210100000206") << true;
    QTest::newRow("segment 0x60, toggle clear")
        << QByteArray("605#6000000000000000") << QByteArray("585#0041493820343000") << true;
    QTest::newRow("segment 0x60, toggle set")
        << QByteArray("605#6000000000000000") << QByteArray("585#1041493820343000") << false;
    QTest::newRow("segment 0x60, abort")
        << QByteArray("605#6000000000000000") << QByteArray("585#8040200100000208") << true;
    QTest::newRow("segment 0x70, toggle set")
        << QByteArray("605#7000000000000000") << QByteArray("585#1d2e370000000000") << true;
    QTest::newRow("segment 0x70, toggle clear")
        << QByteArray("605#7000000000000000") << QByteArray("585#0d2e370000000000") << false;
    QTest::newRow("segment 0x70, abort")
        << QByteArray("605#7000000000000000") << QByteArray("585#8040200100000208") << true;
    QTest::newRow("segment 0x70, other node")
        << QByteArray("605#7000000000000000") << QByteArray("586#1d2e370000000000") << false;
    // A client abort pairs with a 0x60 confirmation only when the index and subindex are the same.
    QTest::newRow("client abort, confirm")
        << QByteArray("605#8040200100000208") << QByteArray("585#6040200100000000") << true;
    QTest::newRow("client abort, upload answer")
        << QByteArray("605#8040200100000208") << QByteArray("585#4340200100000000") << false;
    QTest::newRow("client abort, other object")
        << QByteArray("605#8040200100000208") << QByteArray("585#6040200200000000") << false;
    // Request command 0x21 does not pair, even with a confirmation for the same object.
    QTest::newRow("unknown request command")
        << QByteArray("605#2140200108000000") << QByteArray("585#6040200100000000") << false;
}

// Builds a packet from the test notation "id#hex", reading the identifier as hex (605 is 0x605);
// the text must contain a '#'.
static QCANPacket packetOf(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('#');
    return QCANPacket(parts.at(0).toInt(nullptr, 16), QByteArray::fromHex(parts.at(1)));
}

void tst_QCANPacket::pairing()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(bool, match);
    QCOMPARE(QCANPacket::pairs(packetOf(request), packetOf(answer)), match);
}

void tst_QCANPacket::requestLines()
{
    // For this read of 0x1018/2, width 2 writes all four value bytes, which are zero.
    const QByteArray read = QCANPacket::requestFrame(0x40, 0x1018, 2, 0, 2);
    // requestLine prints "cansend canN" for bus N, then 0x600 plus the node in lowercase hex, then
    // the frame: node 5 on bus 0 gives 605, and node 0x7F on bus 1 gives 67f.
    QCOMPARE(
        QSendCommand::requestLine(5, 0, read), QByteArray("cansend can0 605#4018100200000000"));
    QCOMPARE(QSendCommand::requestLine(
                 0x7F, 1, QCANPacket::requestFrame(0x23, 0x2100, 1, 0x5C3A91E7u, 2)),
        QByteArray("cansend can1 67f#23002101e7913a5c"));
    // busSelection turns a bus number into its interface name.
    QCOMPARE(QCandumpStreamWorker::busSelection(0), QByteArray("can0"));
    QCOMPARE(QCandumpStreamWorker::busSelection(1), QByteArray("can1"));
}

void tst_QCANPacket::imageDebugAndMetaType()
{
    const QByteArray frame = QByteArray::fromHex("43181002d8b8fd05");
    // A packet built from an identifier and eight raw bytes returns those bytes from toByteArray
    // and equals the packet parsed from the matching candump line.
    const QCANPacket p(0x585, frame);
    QCOMPARE(p.toByteArray(), frame);
    QCOMPARE(p, QCANPacket("  can0  585   [8]  43 18 10 02 d8 b8 fd 05"));
    // Two bytes are too short for a frame, so command stays -1, as in a failed parse.
    QCOMPARE(QCANPacket(0x585, QByteArray("\x43\x18", 2)).command, -1);

    QString text;
    // The debug form prints the id, command and index as bare hex and the data as space-separated
    // hex; trimmed() drops the space QDebug appends.
    QDebug(&text) << p;
    QCOMPARE(text.trimmed(), QStringLiteral("QCANPacket(585, 43, 1018, 2, d8 b8 fd 05)"));
    text.clear();
    QDebug(&text) << QCANPacket();
    // A default packet prints -1 for each number and nothing for the data.
    QCOMPARE(text.trimmed(), QStringLiteral("QCANPacket(-1, -1, -1, -1, )"));

    // Registering by name lets QMetaType::type find the type, and the QVariant round trip must
    // return an equal packet.
    qRegisterMetaType<QCANPacket>("QCANPacket");
    QVERIFY(QMetaType::type("QCANPacket") != QMetaType::UnknownType);
    QCOMPARE(QVariant::fromValue(p).value<QCANPacket>(), p);
}

// Runs the tests without a GUI application object. The moc include supplies the meta-object for
// the QObject class declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_QCANPacket)
#include "tst_qcanpacket.moc"
