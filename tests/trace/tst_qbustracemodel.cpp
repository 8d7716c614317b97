/*
 * Tests the bus trace model and the bounded ring buffer it shows. Appended lines wait as pending
 * until flush(), the flush timer, setPaused(true) or a backlog as large as the ring turns them
 * into rows. The ring drops its oldest lines while serial numbers keep counting. Node and kind
 * filters apply to rows already shown and to later ones, and a pause counts lines instead of
 * storing them. findRow searches the shown text with wrap-around, and writeCandumpLog exports only
 * the received lines that the filters leave visible.
 */
#include "trace/qbustracemodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds one trace line from an identifier, payload bytes given as hex text, a time in
// microseconds and a direction.
QBusTraceLine frame(quint32 id, const QByteArray &hexData, qint64 timeUs = 0,
    QBusTraceLine::Direction direction = QBusTraceLine::Received)
{
    QBusTraceLine l;
    l.id = id;
    l.timeUs = timeUs;
    l.direction = direction;
    l.setPayload(QByteArray::fromHex(hexData));
    return l;
}

// A line whose time tells which one it is.
QBusTraceLine numbered(int n)
{
    // Identifiers cycle through 0x701..0x764 as n % 100 goes from 0 to 99, and the time equals n,
    // so a row's time tells which append it came from. For example, n = 199 gives 0x700 + 1 + 99 =
    // 0x764.
    return frame(0x700 + 1 + n % 100, "05", n);
}

// Reads the time of each visible row in row order, so filter and pause checks can compare against
// a list of line numbers.
QVector<qint64> shownTimes(const QBusTraceModel &m)
{
    QVector<qint64> times;
    for (int r = 0; r < m.rowCount(); ++r)
        times.append(m.line(r).timeUs);
    return times;
}

} // namespace

class tst_QBusTraceModel : public QObject
{
    Q_OBJECT

private slots:
    void ringKeepsItsBound();
    void modelFollowsTheRing();
    void filters();
    void pauseRecordsNothing();
    void batchesUntilFlushed();
    void findRow_data();
    void findRow();
    void writesReceivedLinesShown();
};

void tst_QBusTraceModel::ringKeepsItsBound()
{
    QBusTraceBuffer ring(1000);
    for (int i = 0; i < 1000; ++i)
        ring.append(numbered(i));
    // The size is measured once the ring is full, because every later append must reuse this
    // storage rather than grow it.
    const size_t full = ring.storageBytes();
    QVERIFY(full >= 1000 * sizeof(QBusTraceLine));
    // A further 24500 appends make 25500 in all; a ring of 1000 keeps serials 24500..25499, which
    // is where the expected first serial and dropped count come from.
    for (int i = 1000; i < 25500; ++i)
        ring.append(numbered(i));
    QCOMPARE(ring.size(), 1000);
    QCOMPARE(ring.storageBytes(), full);
    QCOMPARE(ring.firstSerial(), quint64(24500));
    QCOMPARE(ring.endSerial(), quint64(25500));
    QCOMPARE(ring.droppedCount(), quint64(24500));
    // Oldest first, across the wrap of the storage.
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(ring.at(i).timeUs, qint64(24500 + i));
    // The argument is a serial rather than an index: serial 25000 sits at index 500, and its time
    // is 25000 because numbered(n) sets the time to n.
    QCOMPARE(ring.bySerial(25000).timeUs, qint64(25000));
    // contains() holds only for firstSerial <= s < endSerial, so the end serial itself is outside
    // the ring.
    QVERIFY(!ring.contains(24499));
    QVERIFY(ring.contains(25499));
    QVERIFY(!ring.contains(25500));

    // A ring that never fills takes no more than it holds (in steps), never the whole bound.
    QBusTraceBuffer roomy(QBusTraceBuffer::DefaultCapacity);
    for (int i = 0; i < 10; ++i)
        roomy.append(numbered(i));
    QVERIFY(roomy.storageBytes() < 4096 * sizeof(QBusTraceLine));

    ring.clear();
    QCOMPARE(ring.size(), 0);
    ring.append(numbered(1));
    // clear() empties the ring but does not reset the serial counter, so the next line takes
    // serial 25500 and serials stay unique across clears.
    QCOMPARE(ring.firstSerial(), quint64(25500)); // serials go on
}

void tst_QBusTraceModel::modelFollowsTheRing()
{
    // Ring capacity 50, so a few batches are enough to force removals.
    QBusTraceModel m(nullptr, 50);
    // The tester checks the model's consistency after each change it signals and reports any
    // breach as a QtTest failure.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QVector<QBusTraceLine> batch;
    for (int i = 0; i < 30; ++i)
        batch.append(numbered(i));
    m.append(batch);
    m.flush();
    QCOMPARE(m.rowCount(), 30);
    // A whole flushed batch arrives as a single rowsInserted, not one signal per line.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(removed.size(), 0);

    batch.clear();
    for (int i = 30; i < 70; ++i)
        batch.append(numbered(i));
    m.append(batch);
    m.flush();
    // 70 lines in a ring of 50: the 20 oldest rows went, in one removal.
    QCOMPARE(m.rowCount(), 50);
    QCOMPARE(removed.size(), 1);
    // rowsRemoved carries (parent, first, last); 30 + 40 = 70 lines minus 50 kept gives rows 0..19
    // removed in one signal.
    QCOMPARE(removed.last().at(1).toInt(), 0);
    QCOMPARE(removed.last().at(2).toInt(), 19);
    QCOMPARE(m.line(0).timeUs, qint64(20));
    QCOMPARE(m.line(49).timeUs, qint64(69));

    // More than the ring holds in one batch: only the newest 50 are shown.
    batch.clear();
    for (int i = 70; i < 200; ++i)
        batch.append(numbered(i));
    m.append(batch);
    m.flush();
    QCOMPARE(m.rowCount(), 50);
    // 130 lines in one batch bring the total to 200; the newest 50 are times 150..199, so row 0
    // holds time 150.
    QCOMPARE(m.line(0).timeUs, qint64(150));
    QCOMPARE(m.index(49, QBusTraceModel::IdColumn).data().toString(), QStringLiteral("764"));
    QCOMPARE(m.index(49, QBusTraceModel::DataColumn).data().toString(), QStringLiteral("05"));
    QCOMPARE(m.index(49, QBusTraceModel::DecodedColumn).data().toString(),
        QStringLiteral("node 100: heartbeat: operational"));
    QCOMPARE(
        m.index(49, QBusTraceModel::DirectionColumn).data().toString(), QStringLiteral("received"));

    m.clear();
    QCOMPARE(m.rowCount(), 0);
    // clear() also forgets the nodes seen, not only the rows.
    QVERIFY(m.nodesSeen().isEmpty());
}

void tst_QBusTraceModel::filters()
{
    QBusTraceModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy nodes(&m, &QBusTraceModel::nodesSeenChanged);
    // Eight lines with times 1..8 so that shownTimes names each one; only the line at time 2 is
    // Sent.
    m.append({frame(0x705, "05", 1), frame(0x605, "4018100200000000", 2, QBusTraceLine::Sent),
        frame(0x605, "4018100200000000", 3), frame(0x585, "43181002d8b8fd05", 4),
        frame(0x080, "", 5), frame(0x703, "05", 6), frame(0x000, "0103", 7),
        frame(0x185, "01", 8)});
    m.flush();
    QCOMPARE(m.rowCount(), 8);
    // Nodes come back sorted, and the two nodes found by one flush raise nodesSeenChanged only
    // once.
    QCOMPARE(m.nodesSeen(), (QList<int> {3, 5}));
    QCOMPARE(nodes.size(), 1);

    // By node: lines that name no node (SYNC) are hidden; NMT counts for the node it names.
    m.setNodeFilter(3);
    QCOMPARE(shownTimes(m), (QVector<qint64> {6, 7}));
    m.setNodeFilter(5);
    // Node 5 keeps every 0x?05 line plus the 0x185 line at time 8; the SYNC at time 5 and node 3's
    // lines at 6 and 7 are hidden.
    QCOMPARE(shownTimes(m), (QVector<qint64> {1, 2, 3, 4, 8}));
    // And by kind.
    m.setKindShown(QBusTraceLine::Heartbeat, false);
    m.setKindShown(QBusTraceLine::Pdo, false);
    // Hiding heartbeats drops time 1 and hiding PDOs drops time 8, which leaves {2, 3, 4}.
    QCOMPARE(shownTimes(m), (QVector<qint64> {2, 3, 4}));
    QVERIFY(!m.isKindShown(QBusTraceLine::Heartbeat));
    // New lines pass the same filters.
    m.append({frame(0x705, "05", 9), frame(0x585, "6011200200000000", 10), frame(0x583, "60", 11)});
    m.flush();
    QCOMPARE(shownTimes(m), (QVector<qint64> {2, 3, 4, 10}));
    // Row 3 is now the line at time 10; the kind and node roles expose the classification through
    // column 0.
    QCOMPARE(m.index(3, 0).data(QBusTraceModel::KindRole).toInt(), int(QBusTraceLine::SdoDownload));
    QCOMPARE(m.index(3, 0).data(QBusTraceModel::NodeRole).toInt(), 5);
    // A node filter of -1 shows every node; with both kinds shown again, all 8 + 3 = 11 lines are
    // rows.
    m.setNodeFilter(-1);
    m.setKindShown(QBusTraceLine::Heartbeat, true);
    m.setKindShown(QBusTraceLine::Pdo, true);
    QCOMPARE(m.rowCount(), 11);
}

void tst_QBusTraceModel::pauseRecordsNothing()
{
    QBusTraceModel m;
    m.append(numbered(1));
    // No flush happens before this call, yet the row count is 1, so pausing takes in the line that
    // was still pending.
    m.setPaused(true);
    // What was gathered before the pause is shown; what comes during it is only counted.
    QCOMPARE(m.rowCount(), 1);
    m.append({numbered(2), numbered(3)});
    m.flush();
    QCOMPARE(m.rowCount(), 1);
    // Both lines that arrived during the pause are counted as skipped and never stored.
    QCOMPARE(m.skippedCount(), quint64(2));
    m.setPaused(false);
    m.append(numbered(4));
    m.flush();
    QCOMPARE(shownTimes(m), (QVector<qint64> {1, 4}));
}

void tst_QBusTraceModel::batchesUntilFlushed()
{
    QBusTraceModel m;
    // A 50 ms interval, so the timer rather than an explicit flush() moves the lines into rows.
    m.setFlushInterval(50);
    QSignalSpy added(&m, &QBusTraceModel::linesAdded);
    for (int i = 0; i < 100; ++i)
        m.append(numbered(i));
    QCOMPARE(m.rowCount(), 0);
    // wait() runs the event loop until linesAdded arrives, for at most 5 s; all 100 pending lines
    // then come in one signal.
    QVERIFY(added.wait(5000));
    QCOMPARE(m.rowCount(), 100);
    QCOMPARE(added.size(), 1);

    // A backlog as large as the ring is shown at once, without waiting for the timer.
    QBusTraceModel small(nullptr, 10);
    // With a 60 s interval, the rows seen next cannot have come from the timer.
    small.setFlushInterval(60000);
    QVector<QBusTraceLine> backlog;
    for (int i = 0; i < 10; ++i)
        backlog.append(numbered(i));
    small.append(backlog);
    // The 10-line backlog equals the ring's capacity of 10, so append() shows it at once.
    QCOMPARE(small.rowCount(), 10);
}

void tst_QBusTraceModel::findRow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<int>("row");

    // The five frames of findRow() are rows 0..4: heartbeat 0x705, request 0x605, answer 0x585,
    // 0x706 with 7f, and SYNC 0x080.
    QTest::newRow("identifier") << "585" << 0 << false << 2;
    // Matches row 2's data bytes written with a space between them, ignoring case.
    QTest::newRow("data, any case") << "d8 B8" << 0 << false << 2;
    // Only row 3's decoded text holds "pre-operational"; row 0's "operational" does not contain
    // it.
    QTest::newRow("decoded text") << "pre-operational" << 0 << false << 3;
    QTest::newRow("next from a later row wraps") << "heartbeat" << 1 << false << 3;
    // Forward from the last row, the search wraps past the end to row 0.
    QTest::newRow("wraps past the end") << "heartbeat" << 4 << false << 0;
    // Backwards from row 2, row 1 is not a heartbeat, so the search reaches row 0.
    QTest::newRow("backwards") << "heartbeat" << 2 << true << 0;
    QTest::newRow("object") << "1018:02" << 2 << false << 2;
    QTest::newRow("none") << "reset node" << 0 << false << -1;
    // Empty text matches nothing and gives -1 rather than the first row.
    QTest::newRow("empty") << "" << 0 << false << -1;
}

void tst_QBusTraceModel::findRow()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(bool, backwards);
    QFETCH(int, row);
    QBusTraceModel m;
    m.append({frame(0x705, "05"), frame(0x605, "4018100200000000"),
        frame(0x585, "43181002d8b8fd05"), frame(0x706, "7f"), frame(0x080, "")});
    m.flush();
    QCOMPARE(m.findRow(text, from, backwards), row);
}

void tst_QBusTraceModel::writesReceivedLinesShown()
{
    QBusTraceModel m;
    // Times are in microseconds, so 1000002 is written as 1.000002 s, with the integer part padded
    // to ten digits.
    m.append({frame(0x605, "4018100200000000", 1000001, QBusTraceLine::Sent),
        frame(0x605, "4018100200000000", 1000002), frame(0x585, "43181002d8b8fd05", 1000003),
        frame(0x706, "7f", 1000004)});
    m.flush();
    m.setKindShown(QBusTraceLine::Heartbeat, false);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The return value counts lines written: the Sent line and the now hidden heartbeat are left
    // out, which leaves 2.
    QCOMPARE(m.writeCandumpLog(&out, "can1"), qint64(2));
    QCOMPARE(out.data(),
        QByteArray("(0000000001.000002) can1 605#4018100200000000\n"
                   "(0000000001.000003) can1 585#43181002D8B8FD05\n"));

    // A device that refuses the bytes is a failure, not a short file.
    QBuffer closed;
    // Writing to an unopened QBuffer makes QIODevice warn; ignoring the warning keeps it from
    // failing the test, so only the -1 result is checked.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QIODevice::write.*"));
    QCOMPARE(m.writeCandumpLog(&closed, "can0"), qint64(-1));
}

QTEST_MAIN(tst_QBusTraceModel)
#include "tst_qbustracemodel.moc"
