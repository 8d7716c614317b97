/*
 * Tests the bus trace readers and writers in the candump log, ASC and TRC formats. Frames are
 * built and compared as candump log text through frame() and text(). write() and read() run a
 * QBusTraceWriter or QBusTraceReader over an in-memory QBuffer, and shapes() gives the frames that
 * must survive a round trip. Other tests feed files laid out as other tools write them, check
 * format detection, bound the writer's buffer with a counting device and exercise QBusTraceFile's
 * failure and cancel paths. Where a python3 with python-can is present, written files are also
 * read back with a helper script and compared field by field.
 */
#include "trace/qbustraceformat.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Lets Format serve as a column type of the data-driven tests.
Q_DECLARE_METATYPE(QBusTraceFormat::Format)

namespace {

using Format = QBusTraceFormat::Format;

// Frames in candump -l notation ("(seconds.micros) canN id#data", " T" for a sent one).
QBusTraceLine frame(const QByteArray &candump)
{
    QBusTraceLine l;
    // A fixture that does not parse is a mistake in the test itself, so the run stops instead of
    // failing a comparison.
    if (!QBusTraceLine::fromCandumpLog(candump, &l))
        qFatal("bad fixture %s", candump.constData());
    return l;
}

QByteArray text(const QBusTraceLine &l)
{
    // The bus number becomes the interface name, e.g. bus 1 gives can1; the ' T' mark of a sent
    // frame is added here to match the fixtures.
    QByteArray out = l.toCandumpLog("can" + QByteArray::number(l.bus));
    if (l.direction == QBusTraceLine::Sent)
        out += " T";
    return out;
}

QList<QByteArray> texts(const QVector<QBusTraceLine> &lines)
{
    QList<QByteArray> out;
    // Frame lists are compared as text, so a failed QCOMPARE shows which frame differs.
    for (const QBusTraceLine &l : lines)
        out << text(l);
    return out;
}

// Every shape a classic bus carries: both identifier lengths, DLC 0 to 8, remote frames with
// and without a length, an error frame, a sent frame, a second bus, and times from a start that
// is no whole millisecond to more than a day later.
QVector<QBusTraceLine> shapes()
{
    QVector<QBusTraceLine> lines;
    // The last frame is 90000 s, that is 25 hours, after the first; 20000080# is the error frame,
    // as the ASC fixture's ErrorFrame line shows.
    for (const QByteArray &c : {
             "(1700000000.123457) can0 703#",
             "(1700000000.123458) can0 583#05",
             "(1700000000.200000) can0 583#0506",
             "(1700000000.300001) can0 583#050607",
             "(1700000000.400002) can0 583#05060708",
             "(1700000000.500003) can0 583#0506070809",
             "(1700000000.600004) can0 583#050607080900",
             "(1700000000.700005) can0 583#05060708090A0B",
             "(1700000000.800006) can0 583#43181002D8B8FD05",
             "(1700000000.900007) can0 603#4018100200000000 T",
             "(1700000001.000000) can0 000#00000000",
             "(1700000001.000001) can0 7FF#FF",
             "(1700000002.000000) can0 00000000#11",
             "(1700000002.000001) can0 1FFFFFFF#0102030405060708",
             "(1700000002.500000) can0 18FF50E5#A1B2",
             "(1700000003.000000) can0 705#R",
             "(1700000003.000001) can0 705#R8",
             "(1700000003.100000) can0 18FF50E5#R2",
             "(1700000004.000000) can0 20000080#",
             "(1700000005.000000) can1 585#4B00210100000000",
             "(1700003600.000001) can1 605#2B002101E803 T",
             "(1700090000.999999) can0 080#",
         })
        lines << frame(c);
    return lines;
}

// Returns an empty array when append or finish fails; for a format with no header, an empty trace
// gives an empty array as well.
QByteArray write(Format format, const QVector<QBusTraceLine> &lines)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QBusTraceWriter writer(format, &out);
    for (const QBusTraceLine &l : lines)
        if (!writer.append(l))
            return QByteArray();
    if (!writer.finish())
        return QByteArray();
    return out.data();
}

// Reads until readNext returns false, then reports the skipped-line count and error text when
// asked; frames read before an error stopped the reader are still returned.
QVector<QBusTraceLine> read(
    Format format, const QByteArray &data, qint64 *skipped = nullptr, QString *error = nullptr)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QBusTraceReader reader(format, &in);
    QVector<QBusTraceLine> lines;
    QBusTraceLine l;
    while (reader.readNext(&l))
        lines << l;
    if (skipped)
        *skipped = reader.skippedLines();
    if (error)
        *error = reader.errorString();
    return lines;
}

// A frame as tests/trace/python_can_trace.py prints it; channel as python-can gives it.
QString pythonText(const QBusTraceLine &l, const QString &channel, qint64 timeUs)
{
    if (l.error)
        return QStringLiteral("%1 0 0 0 1 0 - - R").arg(timeUs);
    const QByteArray data = l.payload().toHex().toUpper();
    return QStringLiteral("%1 %2 %3 %4 0 %5 %6 %7 %8")
        .arg(timeUs)
        .arg(QString::number(l.id, 16).toUpper())
        .arg(int(l.extended))
        .arg(int(l.remote))
        .arg(l.dlc)
        .arg(data.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(data))
        .arg(channel)
        .arg(l.direction == QBusTraceLine::Sent ? QLatin1Char('T') : QLatin1Char('R'));
}

} // namespace

class tst_QBusTraceFormat : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readsOtherWriters_data();
    void readsOtherWriters();
    void boundsAndErrors();
    void detect_data();
    void detect();
    void writerStaysBounded();
    void fileReportsFailure();
    void pythonCanReadsWhatWeWrite_data();
    void pythonCanReadsWhatWeWrite();
};

void tst_QBusTraceFormat::roundTrip_data()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("candump") << QBusTraceFormat::CandumpLog;
    QTest::newRow("asc") << QBusTraceFormat::VectorAsc;
    QTest::newRow("trc") << QBusTraceFormat::PeakTrc;
}

// Whatever is written is read back as the same frames, to the microsecond.
void tst_QBusTraceFormat::roundTrip()
{
    QFETCH(Format, format);
    const QVector<QBusTraceLine> lines = shapes();
    const QByteArray data = write(format, lines);
    QVERIFY(!data.isEmpty());
    // Starting at -1 shows that read() really set the count.
    qint64 skipped = -1;
    QCOMPARE(texts(read(format, data, &skipped)), texts(lines));
    QCOMPARE(skipped, qint64(0));
    // An empty trace is a file with its header and trailer alone.
    const QByteArray empty = write(format, {});
    QCOMPARE(read(format, empty, &skipped).size(), 0);
    QCOMPARE(skipped, qint64(0));
    Format detected = QBusTraceFormat::CandumpLog;
    // A candump log has no header, so its empty trace carries nothing to detect; the other formats
    // must be recognised from header and trailer alone.
    if (format != QBusTraceFormat::CandumpLog) {
        QVERIFY(QBusTraceFormat::detect(empty, &detected));
        QCOMPARE(detected, format);
    }
    QVERIFY(QBusTraceFormat::detect(data, &detected));
    QCOMPARE(detected, format);
}

void tst_QBusTraceFormat::readsOtherWriters_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<int>("skipped");

    // Expected: vcan0 maps to bus 0, a time of 1.5 is written as 1.500000, the R mark reads as
    // received, the blank line is not counted, and the FD line with its ## separator is the one
    // skipped line.
    QTest::newRow("candump: direction marks, error frame with details, FD left out")
        << QBusTraceFormat::CandumpLog
        << QByteArray("(1.000000) vcan0 123#11 R\r\n"
                      "(1.5) vcan0 124#R3 T\n"
                      "\n"
                      "(2.000000) can1 20000004#0000080000000000\n"
                      "(3.000000) can0 123##1112233\n")
        << QByteArrayList {"(0000000001.000000) can0 123#11", "(0000000001.500000) can0 124#R3 T",
               "(0000000002.000000) can1 20000004#0000080000000000"}
        << 1;

    // Channels, "x" ids, remote frames with and without a length, DLC 9..15, fields after the
    // data, events and CAN FD lines between the frames.
    const QByteArray ascHead = "date Thu Nov 14 10:13:20.250 pm 2023\n"
                               "base hex  timestamps absolute\n"
                               "internal events logged\n"
                               "// version 13.0.0\n"
                               "Begin Triggerblock Tue Nov 14 10:13:20.123 PM 2023\n"
                               "   0.000000 Start of measurement\n";
    // Frame times are offsets from the Begin Triggerblock time, read as local time, not from the
    // date line, whose time differs.
    const qint64 start
        = QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20, 123), Qt::LocalTime).toMSecsSinceEpoch();
    // Example: us 1000 adds one millisecond to start, and a total of 5000001 microseconds would
    // print as (0000000005.000001).
    auto at = [start](qint64 us, const char *rest) {
        const qint64 t = start * 1000 + us;
        return QByteArray("(") + QByteArray::number(t / 1000000).rightJustified(10, '0') + '.'
            + QByteArray::number(t % 1000000).rightJustified(6, '0') + ") " + rest;
    };
    // Channel 1 is bus 0 and channel 2 is bus 1, an x after the id marks it extended, Tx is a sent
    // frame, a DLC of F still carries eight bytes, and ErrorFrame becomes an error frame. The
    // three skipped lines are the CANFD line, the Statistic line and the last frame, whose DLC of
    // 8 has only two bytes.
    QTest::newRow("asc: vector layout")
        << QBusTraceFormat::VectorAsc
        << QByteArray(ascHead
               + "   0.001000 1  583             Rx   d 8 43 18 10 02 D8 B8 FD 05  Length = 240000 "
                 "BitCount = 124 ID = 1411\n"
                 "   0.002000 2  18FF50E5x       Tx   d 2 A1 B2\n"
                 "   0.003000 1  705             Rx   r\n"
                 "   0.003500 1  705             Rx   r 2\n"
                 "   0.004000 1  123             Rx   d F 01 02 03 04 05 06 07 08\n"
                 "   0.005000 CANFD   1 Rx 123  1 0 8  8 01 02 03 04 05 06 07 08 0 0 1000 0 0 0 0 "
                 "0\n"
                 "   0.006000 1  Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%\n"
                 "   0.007000 1  ErrorFrame\n"
                 "   0.008000 1  123             Rx   d 8 01 02\n"
                 "End TriggerBlock\n")
        << QByteArrayList {at(1000, "can0 583#43181002D8B8FD05"), at(2000, "can1 18FF50E5#A1B2 T"),
               at(3000, "can0 705#R"), at(3500, "can0 705#R2"),
               at(4000, "can0 123#0102030405060708"), at(7000, "can0 20000080#")}
        << 3;
    // Decimal ids and data: 1411 is 583 hex, 16 255 is 10 FF and 419385573x is 18FF50E5. Relative
    // times add up, 1.0 then 1.5. The third line, id 2048, lies past 7FF, the largest standard id,
    // and is the one skipped.
    QTest::newRow("asc: base dec, relative timestamps, no date")
        << QBusTraceFormat::VectorAsc
        << QByteArray("base dec  timestamps relative\n"
                      "no internal events logged\n"
                      "   1.000000 1  1411            Rx   d 2 16 255\n"
                      "   0.500000 1  419385573x      Rx   d 1 10\n"
                      "   0.500000 1  2048            Rx   d 1 10\n")
        << QByteArrayList {"(0000000001.000000) can0 583#10FF",
               "(0000000001.500000) can0 18FF50E5#0A"}
        << 1;

    // Columns in another order and without bus or reserved ones; types other than data.
    QTest::newRow("trc 2.1: columns as the header says")
        << QBusTraceFormat::PeakTrc
        << QByteArray(";$FILEVERSION=2.1\r\n"
                      ";$STARTTIME=45244.5\r\n"
                      ";$COLUMNS=N,O,T,I,d,L,D\r\n"
                      ";   comment\r\n"
                      "     1      1000.100 DT     0583 Rx 8    43 18 10 02 D8 B8 FD 05\r\n"
                      "     2      1000.200 DT 18FF50E5 Tx 2    A1 B2\r\n"
                      "     3      1000.300 RR     0705 Rx 1\r\n"
                      "     4      1000.400 FD     0123 Rx 8    01 02 03 04 05 06 07 08\r\n"
                      "     5      1000.500 ER        - Rx 5    00 01 04 00 00\r\n"
                      "     6      1000.600 ST          Rx      00 00 00 08\r\n"
                      "     7      1000.700 DT     0123 Rx 4    01 02\r\n")
        <<
        [] {
            // Expected times are millisecond offsets added to noon local time of the start day,
            // e.g. 1000.100 ms gives noon plus 1000100 µs.
            const qint64 noon
                = QDateTime(QDate(2023, 11, 14), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch()
                * 1000;
            QByteArrayList out;
            for (auto [us, rest] : std::initializer_list<std::pair<qint64, const char *>> {
                     {1000100, "can0 583#43181002D8B8FD05"}, {1000200, "can0 18FF50E5#A1B2 T"},
                     {1000300, "can0 705#R1"}, {1000500, "can0 20000080#"}}) {
                const qint64 t = noon + us;
                out << QByteArray("(") + QByteArray::number(t / 1000000).rightJustified(10, '0')
                        + '.' + QByteArray::number(t % 1000000).rightJustified(6, '0') + ") "
                        + rest;
            }
            return out;
        }()
        << 3;
    // An offset of 13 digits: a start time in the file after the first frame.
    QTest::newRow("trc: offset of years in milliseconds")
        << QBusTraceFormat::PeakTrc
        << QByteArray(";$FILEVERSION=2.1\n"
                      "      2 1699963200000.009 ER  1        - Rx -  5    03 01 00 00 00\n")
        << QByteArrayList {"(1699963200.000009) can0 20000080#"} << 0;
    // In this version the times come out as the plain offsets, 1059.9 ms giving 1.059900 s with no
    // start time added; the Warng status line is the one skipped.
    QTest::newRow("trc 1.1")
        << QBusTraceFormat::PeakTrc
        << QByteArray(";$FILEVERSION=1.1\n"
                      ";   Start time: 14.11.2023 12:00:00.000.0\n"
                      "     1)      1059.9  Rx         0300  8  00 00 00 00 04 00 00 00\n"
                      "     2)      1060.0  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY\n")
        << QByteArrayList {"(0000000001.059900) can0 300#0000000004000000"} << 1;
}

// Files as other tools lay them out.
void tst_QBusTraceFormat::readsOtherWriters()
{
    QFETCH(Format, format);
    QFETCH(QByteArray, file);
    QFETCH(QByteArrayList, frames);
    QFETCH(int, skipped);
    qint64 left = -1;
    QString error;
    QCOMPARE(texts(read(format, file, &left, &error)), frames);
    // Unusable lines are counted, but none of these layouts may set an error.
    QCOMPARE(left, qint64(skipped));
    QCOMPARE(error, QString());
}

void tst_QBusTraceFormat::boundsAndErrors()
{
    // A line longer than any frame line is skipped whole (across reads), and counted once; the
    // line after it and a last line without a line end are read.
    QByteArray data = "(1.000000) can0 123#11\n(2.000000) can0 123#" + QByteArray(300000, '1')
        + "\n(3.000000) can0 123#33\n(4.000000) can0 123#44";
    qint64 skipped = -1;
    QCOMPARE(texts(read(QBusTraceFormat::CandumpLog, data, &skipped)),
        (QByteArrayList {"(0000000001.000000) can0 123#11", "(0000000003.000000) can0 123#33",
            "(0000000004.000000) can0 123#44"}));
    QCOMPARE(skipped, qint64(1));

    // A TRC version whose layout is not known stops the reading with a reason.
    QString error;
    // Reading stops at the header, so even the frame line after it yields nothing.
    QVERIFY(read(QBusTraceFormat::PeakTrc,
        ";$FILEVERSION=1.3\n     1)      1.0 1  Rx 0300 - 1 00\n", &skipped, &error)
                .isEmpty());
    // The error text must name the unknown version.
    QVERIFY2(error.contains(QLatin1String("1.3")), qPrintable(error));

    // Nothing readable at all: no frame, each line counted.
    QVERIFY(read(QBusTraceFormat::VectorAsc, "1.0 1 zzz Rx d 1 00\nrubbish\n", &skipped).isEmpty());
    QCOMPARE(skipped, qint64(2));
}

void tst_QBusTraceFormat::detect_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("format"); // -1: none
    // A blank first line does not stop detection.
    QTest::newRow("candump") << QByteArray("\n(1.0) can0 123#\n")
                             << int(QBusTraceFormat::CandumpLog);
    QTest::newRow("asc date") << QByteArray("date Tue Nov 14 10:13:20.123 pm 2023\n")
                              << int(QBusTraceFormat::VectorAsc);
    QTest::newRow("asc base") << QByteArray("base hex timestamps absolute\n")
                              << int(QBusTraceFormat::VectorAsc);
    QTest::newRow("trc") << QByteArray(";$FILEVERSION=2.1\r\n") << int(QBusTraceFormat::PeakTrc);
    // A valid frame after a line of other text is not enough to detect a trace.
    QTest::newRow("text") << QByteArray("hello\n(1.0) can0 123#\n") << -1;
    // Blank lines alone give no format.
    QTest::newRow("empty") << QByteArray("\n\n") << -1;
}

void tst_QBusTraceFormat::detect()
{
    QFETCH(QByteArray, head);
    QFETCH(int, format);
    Format detected = QBusTraceFormat::CandumpLog;
    QCOMPARE(QBusTraceFormat::detect(head, &detected), format >= 0);
    if (format >= 0)
        QCOMPARE(int(detected), format);
}

// A device that keeps only a count, as a disk keeps what a recording of hours writes.
class CountingDevice : public QIODevice
{
public:
    // bytes and writes count only what writeData accepted; failAfter, when 0 or more, is the byte
    // total no write may push the count past.
    qint64 bytes = 0;
    qint64 writes = 0;
    qint64 failAfter = -1;

protected:
    // Write-only: every read fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // The write that would cross the limit fails whole and none of it is counted; with
        // failAfter 100000, a 60000-byte write after 50000 bytes fails.
        if (failAfter >= 0 && bytes + size > failAfter)
            return -1;
        bytes += size;
        ++writes;
        return size;
    }
};

// However long the trace, the writer holds one chunk; a failed write is reported and ends it.
void tst_QBusTraceFormat::writerStaysBounded()
{
    // Runs each format, counting up to FormatCount.
    for (int f = 0; f < QBusTraceFormat::FormatCount; ++f) {
        CountingDevice sink;
        sink.open(QIODevice::WriteOnly);
        QBusTraceWriter writer(Format(f), &sink);
        QBusTraceLine l = frame("(1700000000.000000) can0 583#43181002D8B8FD05");
        int most = 0;
        for (int i = 0; i < 300000; ++i) {
            // Each append moves the frame on by 1 ms, so the 300000 frames span 300 seconds.
            l.timeUs += 1000;
            QVERIFY(writer.append(l));
            // Sampled after every append, so most is the largest amount the writer ever held.
            most = qMax(most, writer.pendingBytes());
        }
        QVERIFY(writer.finish());
        // The held data may exceed ChunkBytes by at most 128 bytes.
        QVERIFY2(most <= QBusTraceWriter::ChunkBytes + 128, qPrintable(QString::number(most)));
        QCOMPARE(writer.pendingBytes(), 0);
        QCOMPARE(writer.lineCount(), qint64(300000));
        // More than 100 writes shows the data went out in chunks during the run, not in one write
        // at the end.
        QVERIFY(sink.writes > 100);

        CountingDevice full;
        full.failAfter = 100000;
        full.open(QIODevice::WriteOnly);
        QBusTraceWriter failing(Format(f), &full);
        int appended = 0;
        // append must start failing before 100000 frames, once a flush crosses the device's
        // 100000-byte limit; the appended bound keeps the loop finite if it never fails.
        while (failing.append(l) && appended < 100000)
            ++appended;
        QVERIFY(failing.hasFailed());
        QVERIFY(appended < 100000);
        // finish reports the earlier failure too.
        QVERIFY(!failing.finish());
    }
}

void tst_QBusTraceFormat::fileReportsFailure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QBusTraceFile file;
    // The warning must name the file; ignoreMessage also fails the test if the warning is never
    // printed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot save .*trace.asc.*"));
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/trace.asc"));
    // Opening under a directory that does not exist fails, and append on the unopened file fails
    // as well.
    QVERIFY(!file.open(missing, QBusTraceFormat::VectorAsc));
    QVERIFY2(
        file.errorString().contains(QLatin1String("trace.asc")), qPrintable(file.errorString()));
    QVERIFY(!file.append(shapes().first()));

    // A file closed is in place; one dropped never appears.
    const QString name = dir.filePath(QStringLiteral("trace.trc"));
    QVERIFY(file.open(name, QBusTraceFormat::PeakTrc));
    QVERIFY(file.append(shapes().first()));
    file.cancel();
    QVERIFY(!QFile::exists(name));
    // The same object can be opened again after cancel.
    QVERIFY(file.open(name, QBusTraceFormat::PeakTrc));
    for (const QBusTraceLine &l : shapes())
        QVERIFY(file.append(l));
    QVERIFY(file.close());
    QFile written(name);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Reading the closed file back gives every frame of shapes(), so close wrote all pending lines
    // and the trailer.
    QCOMPARE(texts(read(QBusTraceFormat::PeakTrc, written.readAll())), texts(shapes()));
}

void tst_QBusTraceFormat::pythonCanReadsWhatWeWrite_data()
{
    // The same three format rows as roundTrip.
    roundTrip_data();
}

// python-can reads back every frame we write, equal in time, identifier, format, length, data,
// channel and direction. Its TRC reader knows data frames only and gives times from the first
// frame; its candump reader keeps no class of an error frame.
void tst_QBusTraceFormat::pythonCanReadsWhatWeWrite()
{
    QFETCH(Format, format);
    // When the configured interpreter path is not executable, the test is skipped rather than
    // failed.
    if (!QFileInfo(QStringLiteral(ORTELIA_PYTHON_CAN)).isExecutable())
        QSKIP("no Debian python3 in /usr/bin to read the file back with python-can");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("trace.") + QBusTraceFormat::suffix(format));
    QBusTraceFile file;
    QVERIFY(file.open(name, format));
    const QVector<QBusTraceLine> lines = shapes();
    for (const QBusTraceLine &l : lines)
        QVERIFY(file.append(l));
    QVERIFY2(file.close(), qPrintable(file.errorString()));

    QProcess python;
    python.start(QStringLiteral(ORTELIA_PYTHON_CAN),
        {QStringLiteral(ORTELIA_SOURCE_DIR "/tests/trace/python_can_trace.py"),
            QStringLiteral("read"), QString::fromLatin1(QBusTraceFormat::name(format)), name});
    QVERIFY2(python.waitForFinished(60000), qPrintable(python.errorString()));
    // Exit code 77 is taken as python-can missing and skips the test.
    if (python.exitCode() == 77)
        QSKIP("python-can is not installed for " ORTELIA_PYTHON_CAN);
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // One output line per frame, split on newlines after the final one is trimmed.
    QStringList got = QString::fromLatin1(python.readAllStandardOutput()).trimmed().split('\n');

    QStringList expected;
    for (const QBusTraceLine &l : lines) {
        switch (format) {
        case QBusTraceFormat::CandumpLog:
            // Channel names differ by reader: can0 style for candump, the bus number for ASC and
            // the bus number plus one for TRC, e.g. bus 1 gives 2.
            expected << pythonText(l, QStringLiteral("can%1").arg(l.bus), l.timeUs);
            break;
        case QBusTraceFormat::VectorAsc:
            expected << pythonText(l, QString::number(l.bus), l.timeUs);
            break;
        case QBusTraceFormat::PeakTrc:
            // The TRC lines leave out remote and error frames and count time from the first frame
            // of shapes(), e.g. 1 µs for the second frame.
            if (!l.remote && !l.error)
                expected << pythonText(
                    l, QString::number(l.bus + 1), l.timeUs - lines.first().timeUs);
            break;
        }
    }
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(tst_QBusTraceFormat)
#include "tst_qbustraceformat.moc"
