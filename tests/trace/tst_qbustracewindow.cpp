/*
 * Tests the bus trace window as a user and other programs meet it. It covers saving a trace that
 * python-can then reads, opening candump, asc and trc files that python-can wrote, and the node,
 * kind, pause and search controls. It also covers scrolling that follows the newest line, showing
 * a file apart from the live bus while a recording keeps writing, and bounded memory over a long
 * recording. Lines reach the window through appendLines() or a connection's busTraced signal, and
 * they stay pending in the model until a flush or the flush timer.
 */
#include "trace/ui/qbustracewindow.h"

#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "shell/qcheckedsavefile.h"
#include "trace/qbustracemodel.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Builds one trace line from an identifier, payload bytes given as hex text, a time in
// microseconds and a direction; the time has no default here.
QBusTraceLine frame(quint32 id, const QByteArray &hexData, qint64 timeUs,
    QBusTraceLine::Direction direction = QBusTraceLine::Received)
{
    QBusTraceLine l;
    l.id = id;
    l.timeUs = timeUs;
    l.direction = direction;
    l.setPayload(QByteArray::fromHex(hexData));
    return l;
}

// A short session's traffic: heartbeats, a sent request and its echo, answers, an abort, PDO,
// SYNC, NMT, and frames of other shapes (no data, remote, extended).
QVector<QBusTraceLine> sessionLines()
{
    // t is a whole number of seconds in microseconds, so t + 999999 and t + 1000000 fall on either
    // side of a second boundary.
    const qint64 t = 1700000000000000LL;
    // With the remote and extended frames added below, the session has 12 lines; 11 are received
    // and one is Sent.
    QVector<QBusTraceLine> lines {frame(0x703, "00", t + 1), frame(0x703, "7f", t + 999999),
        frame(0x603, "4018100200000000", t + 1000000, QBusTraceLine::Sent),
        frame(0x603, "4018100200000000", t + 1000100),
        frame(0x583, "43181002d8b8fd05", t + 1000200),
        frame(0x583, "8000300000000206", t + 1000300),
        frame(0x183, "0102030405060708", t + 1000400), frame(0x080, "", t + 1000500),
        frame(0x000, "0103", t + 1000600), frame(0x083, "0010010000000000", t + 1000700)};
    QBusTraceLine remote = frame(0x703, "", t + 2000000);
    remote.remote = true;
    // A remote frame carries no payload, so its length of 1 is set by hand after setPayload().
    remote.dlc = 1;
    lines.append(remote);
    QBusTraceLine extended = frame(0x18FF50E5, "a1b2", t + 3000000);
    // 0x18FF50E5 does not fit in 11 bits, so this line uses the extended (29-bit) identifier form.
    extended.extended = true;
    lines.append(extended);
    return lines;
}

} // namespace

class tst_QBusTraceWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savedTraceReadByPythonCan();
    void filtersPauseAndSearch();
    void followsTheNewestLine();
    void saveFailureIsReported();
    void opensWhatPythonCanWrites_data();
    void opensWhatPythonCanWrites();
    void fileShownApartFromLiveBus();
    void longRecordingStaysBounded();
    void opensFromDeviceWindow();
};

void tst_QBusTraceWindow::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so settings written by the windows stay
    // apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
}

void tst_QBusTraceWindow::savedTraceReadByPythonCan()
{
    QBusTraceWindow window;
    // The interface name becomes the channel column of the saved file, and the reader turns "can1"
    // back into bus 1.
    window.setInterfaceName("can1");
    const QVector<QBusTraceLine> lines = sessionLines();
    window.appendLines(lines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("trace.log"));
    // Saving takes the lines not shown yet as well.
    QVERIFY(window.saveLog(file));

    if (!QFileInfo(QStringLiteral(ORTELIA_PYTHON_CAN)).isExecutable())
        QSKIP("no Debian python3 in /usr/bin to read the file back with python-can");
    QProcess python;
    python.start(QStringLiteral(ORTELIA_PYTHON_CAN),
        {QStringLiteral(ORTELIA_SOURCE_DIR "/tests/trace/read_candump_log.py"), file});
    QVERIFY2(python.waitForFinished(60000), qPrintable(python.errorString()));
    // The read-back script exits with code 77 when python-can is missing; that is a skip, not a
    // failure.
    if (python.exitCode() == 77)
        QSKIP("python-can is not installed for " ORTELIA_PYTHON_CAN);
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QList<QByteArray> read = python.readAllStandardOutput().trimmed().split('\n');

    // Every received frame, in order, equal in time, identifier, format, length and data; the
    // request the session sent is in the file once, as it was heard on the bus.
    QStringList expected;
    // Expected lines take the form time, hex identifier, extended flag, remote flag, length, data
    // (or "-" when empty) and channel. The whole line is upper-cased, as is python's output, so
    // the case of the hex does not matter.
    for (const QBusTraceLine &l : lines) {
        if (l.direction != QBusTraceLine::Received)
            continue;
        const QByteArray data = l.payload().toHex().toUpper();
        expected << QStringLiteral("%1 %2 %3 %4 %5 %6 can1")
                        .arg(l.timeUs)
                        .arg(l.id, 0, 16)
                        .arg(int(l.extended))
                        .arg(int(l.remote))
                        .arg(l.dlc)
                        .arg(data.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(data))
                        .toUpper();
    }
    QStringList got;
    for (const QByteArray &line : read)
        got << QString::fromLatin1(line).toUpper();
    QCOMPARE(got, expected);

    // Our own reader agrees with the file, line by line.
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    int n = 0;
    for (const QBusTraceLine &l : lines) {
        if (l.direction != QBusTraceLine::Received)
            continue;
        QBusTraceLine back;
        // Each file line must parse back to the same frame, read in the order it was written.
        QVERIFY(QBusTraceLine::fromCandumpLog(saved.readLine(), &back));
        QBusTraceLine want = l;
        // The source lines keep the default bus, while the file names can1, so the line read back
        // carries bus 1.
        want.bus = 1;
        QCOMPARE(back, want);
        ++n;
    }
    QCOMPARE(n, got.size());
    // The file ends after the 11 received frames and holds nothing extra.
    QVERIFY(saved.atEnd());
}

void tst_QBusTraceWindow::filtersPauseAndSearch()
{
    QBusTraceWindow window;
    window.show();
    // The window is shown and exposed so that clicks and the view's current index behave as for a
    // user.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QBusTraceModel *model = window.model();
    window.appendLines(sessionLines());
    // appendLines() leaves the lines pending, so QTRY waits for the flush timer to make them rows.
    QTRY_COMPARE(model->rowCount(), 12);

    // The node filter offers the nodes heard so far.
    auto *nodes = window.findChild<QComboBox *>(QStringLiteral("nodeFilter"));
    QVERIFY(nodes);
    // Two entries: item 1 carries node 3, the only node in sessionLines(), as its data.
    QCOMPARE(nodes->count(), 2);
    QCOMPARE(nodes->itemData(1).toInt(), 3);
    nodes->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt sends only on user interaction, so the
    // test emits it itself.
    emit nodes->activated(1);
    QCOMPARE(model->nodeFilter(), 3);
    // Node 3 hides the SYNC and the extended frame, so 12 - 2 = 10.
    QCOMPARE(model->rowCount(), 10); // not SYNC, not the extended frame

    // Kinds, from the button's menu.
    auto *kinds = window.findChild<QToolButton *>(QStringLiteral("kindFilter"));
    QVERIFY(kinds && kinds->menu());
    QAction *heartbeats = nullptr;
    for (QAction *a : kinds->menu()->actions())
        if (a->data().toInt() == QBusTraceLine::Heartbeat)
            heartbeats = a;
    QVERIFY(heartbeats);
    heartbeats->setChecked(false);
    // Unchecking heartbeats hides the three 0x703 lines, the remote frame included, so 10 - 3 = 7.
    QCOMPARE(model->rowCount(), 7);

    // Search selects the next match.
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("search"));
    QVERIFY(search);
    search->setText(QStringLiteral("object does not exist"));
    QVERIFY(window.findNext());
    // Of the seven rows left (sent 0x603, echoed 0x603, answer 0x583, abort 0x583, ...), the abort
    // is row 3.
    QCOMPARE(window.view()->currentIndex().row(), 3);
    // The current index's data is the decoded text, so the search selects the cell in the decoded
    // column.
    QCOMPARE(window.view()->currentIndex().data().toString(),
        QStringLiteral("node 3: SDO abort 3000:00: 0x06020000 \"Object does not exist in the "
                       "object dictionary\""));
    search->setText(QStringLiteral("no such text"));
    QVERIFY(!window.findNext());

    // Paused: nothing is recorded, and the button says how to go on.
    auto *pause = window.findChild<QPushButton *>(QStringLiteral("pause"));
    QVERIFY(pause);
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(model->isPaused());
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    // While paused, the line is counted as skipped at once, without waiting for a flush.
    window.appendLines({frame(0x583, "6011200200000000", 5)});
    QCOMPARE(model->skippedCount(), quint64(1));
    QTest::mouseClick(pause, Qt::LeftButton);
    window.appendLines({frame(0x583, "6011200200000000", 6)});
    // Only the line sent after resuming is added: 7 + 1 = 8 rows, with time 6 at row 7 and time 5
    // never shown.
    QTRY_COMPARE(model->rowCount(), 8);
    QCOMPARE(model->line(7).timeUs, qint64(6));
}

void tst_QBusTraceWindow::followsTheNewestLine()
{
    QBusTraceWindow window;
    // A fixed size ensures that 200 rows overflow the view and the scroll bar has a range.
    window.resize(800, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.view()->verticalScrollBar();
    // Each call appends count heartbeats and flushes them at once, so the scroll bar reacts
    // without waiting for the timer.
    const auto feed = [&](int count) {
        QVector<QBusTraceLine> lines;
        for (int i = 0; i < count; ++i)
            lines.append(frame(0x705, "05", i));
        window.appendLines(lines);
        window.model()->flush();
    };
    // At the end, the view stays there as lines come.
    feed(200);
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    feed(200);
    QTRY_VERIFY(bar->maximum() > 300);
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled up, it stays on its rows; back at the end, it follows again.
    bar->setValue(10);
    feed(100);
    QTRY_VERIFY(bar->maximum() > 400);
    QCOMPARE(bar->value(), 10);
    bar->setValue(bar->maximum());
    feed(100);
    QTRY_VERIFY(bar->maximum() > 500);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

void tst_QBusTraceWindow::saveFailureIsReported()
{
    QBusTraceWindow window;
    window.appendLines(sessionLines());
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bus trace: cannot save .*"));
    // A missing directory makes saveLog return false, fill error and log a warning.
    QVERIFY(!window.saveLog(QStringLiteral("/nonexistent-dir/trace.log"), &error));
    QVERIFY(!error.isEmpty());
}

void tst_QBusTraceWindow::opensWhatPythonCanWrites_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("candump") << QStringLiteral("candump");
    QTest::newRow("asc") << QStringLiteral("asc");
    QTest::newRow("trc") << QStringLiteral("trc");
}

// A file python-can's writer made opens with every frame it wrote, decoded as on a live bus.
void tst_QBusTraceWindow::opensWhatPythonCanWrites()
{
    QFETCH(QString, format);
    if (!QFileInfo(QStringLiteral(ORTELIA_PYTHON_CAN)).isExecutable())
        QSKIP("no Debian python3 in /usr/bin to write the file with python-can");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A suffix that says nothing: the format is read from the file's lines.
    const QString file = dir.filePath(QStringLiteral("trace.txt"));
    QProcess python;
    // The script writes the file in the given format and prints each frame it wrote in the same
    // form that got is built in below.
    python.start(QStringLiteral(ORTELIA_PYTHON_CAN),
        {QStringLiteral(ORTELIA_SOURCE_DIR "/tests/trace/python_can_trace.py"),
            QStringLiteral("write"), format, file});
    QVERIFY2(python.waitForFinished(60000), qPrintable(python.errorString()));
    if (python.exitCode() == 77)
        QSKIP("python-can is not installed for " ORTELIA_PYTHON_CAN);
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QStringList written
        = QString::fromLatin1(python.readAllStandardOutput()).trimmed().split('\n');

    QBusTraceWindow window;
    // Live lines are in the view first, so the test can see that openLog replaces them with the
    // file's frames.
    window.appendLines(sessionLines());
    QString error;
    QVERIFY2(window.openLog(file, &error), qPrintable(error));
    QCOMPARE(window.shownFile(), file);
    QBusTraceModel *model = window.model();
    QStringList got;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QBusTraceLine &l = model->line(row);
        // python-can's TRC writer puts no true start time in the file.
        const qint64 t
            = format == QLatin1String("trc") ? l.timeUs - model->line(0).timeUs : l.timeUs;
        if (l.error) {
            // Error frames are listed as time, zeros, the error flag, "-" for data and direction
            // R.
            got << QStringLiteral("%1 0 0 0 1 0 - - R").arg(t);
            continue;
        }
        const QByteArray data = l.payload().toHex().toUpper();
        // The fifth field is the error flag, always 0 here. The channel is "can<bus>" for candump
        // and the bare bus number for the other formats, and T or R gives the direction.
        got << QStringLiteral("%1 %2 %3 %4 0 %5 %6 %7 %8")
                   .arg(t)
                   .arg(QString::number(l.id, 16).toUpper())
                   .arg(int(l.extended))
                   .arg(int(l.remote))
                   .arg(l.dlc)
                   .arg(data.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(data))
                   .arg(format == QLatin1String("candump") ? QStringLiteral("can%1").arg(l.bus)
                                                           : QString::number(l.bus))
                   .arg(l.direction == QBusTraceLine::Sent ? 'T' : 'R');
    }
    QCOMPARE(got, written);
    QCOMPARE(model->index(1, QBusTraceModel::DecodedColumn).data().toString(),
        QStringLiteral("node 3: SDO upload 1018:02 = 0x05FDB8D8 (100514008)"));
    const int last = model->rowCount() - 1;
    // Not every format needs to end with an error frame; when the last row is one, its decoded
    // text names the error class.
    if (model->line(last).error)
        QCOMPARE(model->index(last, QBusTraceModel::DecodedColumn).data().toString(),
            QStringLiteral("error frame, class 0x00000080"));
    auto *source = window.findChild<QLabel *>(QStringLiteral("traceSource"));
    // The label is shown and says that the view is not the live bus.
    QVERIFY(source && !source->isHidden());
    QVERIFY2(
        source->text().contains(QStringLiteral("not the live bus")), qPrintable(source->text()));
}

// While a file is shown, the live bus does not enter the view (a recording still gets it);
// "Live bus" leaves the file. A file that is no trace leaves the live view as it was.
void tst_QBusTraceWindow::fileShownApartFromLiveBus()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QBusTraceWindow window;
    window.appendLines(sessionLines());
    const QString saved = dir.filePath(QStringLiteral("trace.asc"));
    QVERIFY(window.saveLog(saved));
    const QString recorded = dir.filePath(QStringLiteral("recorded.log"));
    // The recording runs beside the view and keeps receiving live lines while a file is shown.
    QVERIFY(window.startRecording(recorded, QBusTraceFormat::CandumpLog));

    const QString junk = dir.filePath(QStringLiteral("junk.asc"));
    QVERIFY(QCheckedSaveFile::writeFile(junk, "hello\n"));
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bus trace: cannot open .*"));
    // A missing file fails with an error that names it.
    QVERIFY(!window.openLog(dir.filePath(QStringLiteral("none.trc")), &error));
    QVERIFY2(error.contains(QStringLiteral("none.trc")), qPrintable(error));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("bus trace: cannot open .*"));
    // A readable file with no trace line in it fails with "no bus trace".
    QVERIFY(!window.openLog(junk, &error));
    QVERIFY2(error.contains(QStringLiteral("no bus trace")), qPrintable(error));
    // Both failures leave the 12 live rows in place and no file shown.
    QCOMPARE(window.model()->rowCount(), 12);
    QVERIFY(window.shownFile().isEmpty());

    QVERIFY2(window.openLog(saved, &error), qPrintable(error));
    // The request sent is in the file once, as the bus echoed it.
    QCOMPARE(window.model()->rowCount(), 11);
    window.appendLines({frame(0x705, "05", 1)});
    window.model()->flush();
    // The live line stays out of the view (still 11 rows) but reaches the recording, whose writer
    // counts one line.
    QCOMPARE(window.model()->rowCount(), 11);
    QCOMPARE(window.recording()->writer()->lineCount(), qint64(1));

    auto *live = window.findChild<QPushButton *>(QStringLiteral("live"));
    QVERIFY(live && !live->isHidden());
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(window.shownFile().isEmpty());
    // Leaving the file starts the live view empty; the 12 rows from before the file do not come
    // back.
    QCOMPARE(window.model()->rowCount(), 0);
    window.appendLines({frame(0x705, "05", 2)});
    QTRY_COMPARE(window.model()->rowCount(), 1);
    QVERIFY(window.stopRecording());
    QVERIFY(window.openLog(recorded));
    // The recording got both live lines, at times 1 and 2, so it opens as 2 rows.
    QCOMPARE(window.model()->rowCount(), 2);
}

// Hours of bus traffic recorded: the view keeps its bound and the writer one chunk, and the file
// gets every frame.
void tst_QBusTraceWindow::longRecordingStaysBounded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QBusTraceWindow window;
    const QString file = dir.filePath(QStringLiteral("long.trc"));
    QVERIFY(window.startRecording(file, QBusTraceFormat::PeakTrc));
    QVERIFY(window.isRecording());
    const int capacity = window.model()->buffer().capacity();
    const int batches = 250;
    qint64 t = 1700000000000000LL;
    for (int b = 0; b < batches; ++b) {
        QVector<QBusTraceLine> lines;
        for (int i = 0; i < 1000; ++i)
            lines << frame(0x181 + (i % 8), "0102030405060708", t += 250);
        window.appendLines(lines);
        // After each batch the writer's unwritten bytes stay within one chunk plus 128, so it
        // writes during the recording rather than holding every line.
        QVERIFY(window.recording()->writer()->pendingBytes() <= QBusTraceWriter::ChunkBytes + 128);
        // The row count stays within the ring's capacity even before the final flush.
        QVERIFY(window.model()->rowCount() <= capacity);
    }
    window.model()->flush();
    // 250000 frames overflow the ring, so after the flush it is exactly full, and its storage
    // stays within capacity lines.
    QCOMPARE(window.model()->rowCount(), capacity);
    QVERIFY(window.model()->buffer().storageBytes() <= size_t(capacity) * sizeof(QBusTraceLine));
    QVERIFY(window.stopRecording());
    QVERIFY(!window.isRecording());

    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QBusTraceReader reader(QBusTraceFormat::PeakTrc, &saved);
    qint64 count = 0;
    QBusTraceLine l;
    QBusTraceLine last;
    // readNext() returns false at the end of the file; every frame is counted and the last one
    // kept.
    while (reader.readNext(&l)) {
        ++count;
        last = l;
    }
    QCOMPARE(count, qint64(batches) * 1000);
    // The last frame in the file has the time of the last frame appended.
    QCOMPARE(last.timeUs, t);
}

void tst_QBusTraceWindow::opensFromDeviceWindow()
{
    QObject owner;
    // The connection object is parented to owner, so it is deleted when the test returns.
    auto *engine = new QConnectionObject(&owner, 0, 0, nullptr, nullptr, nullptr);
    engine->setSession(QStringLiteral("Lab/Sim"), {}, 1, QStringLiteral("127.0.0.1"));
    auto *screen = new QDeviceWindowDelegate(engine);
    screen->openDeviceWindow(QStringLiteral("Lab/Sim"), QPoint(), QString(), QString());
    QPointer<QConnectMain> window = screen->window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Tracing stays off until a trace window is opened.
    QVERIFY(!engine->isBusTraceEnabled());

    // View > Bus trace, Ctrl+T.
    auto *action = window->findChild<QAction *>(QStringLiteral("actionBusTrace"));
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QPointer<QBusTraceWindow> trace = screen->busTraceWindow();
    QVERIFY(trace);
    QVERIFY(QTest::qWaitForWindowExposed(trace));
    // Opening the trace window turns tracing on in the connection.
    QVERIFY(engine->isBusTraceEnabled());
    QCOMPARE(trace->interfaceName(), QByteArray("can1"));
    QVERIFY(trace->windowTitle().contains(QStringLiteral("Lab/Sim")));
    // Asked again, the same window comes up.
    action->trigger();
    // A second trigger brings up the same window instead of creating a new one.
    QCOMPARE(screen->busTraceWindow(), trace.data());

    // Lines from the connection's busTraced signal reach the window's model: all 12 rows.
    emit engine->busTraced(sessionLines());
    QTRY_COMPARE(trace->model()->rowCount(), 12);

    // Closed, it goes, and the engine stops tracing.
    trace->close();
    // Closing deletes the window, which the QPointer sees as null, and also turns tracing off.
    QTRY_VERIFY(!trace);
    QVERIFY(!engine->isBusTraceEnabled());
    window->deleteLater();
    // deleteLater() acts in the event loop, so QTRY waits until the device window is gone.
    QTRY_VERIFY(!window);
}

QTEST_MAIN(tst_QBusTraceWindow)
#include "tst_qbustracewindow.moc"
