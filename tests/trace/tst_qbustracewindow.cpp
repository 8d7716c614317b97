#include "trace/ui/qbustracewindow.h"

#include "trace/qbustracemodel.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"

#include <QAction>
#include <QComboBox>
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
    const qint64 t = 1700000000000000LL;
    QVector<QBusTraceLine> lines {frame(0x703, "00", t + 1), frame(0x703, "7f", t + 999999),
        frame(0x603, "4018100200000000", t + 1000000, QBusTraceLine::Sent),
        frame(0x603, "4018100200000000", t + 1000100),
        frame(0x583, "43181002d8b8fd05", t + 1000200),
        frame(0x583, "8000300000000206", t + 1000300),
        frame(0x183, "0102030405060708", t + 1000400), frame(0x080, "", t + 1000500),
        frame(0x000, "0103", t + 1000600), frame(0x083, "0010010000000000", t + 1000700)};
    QBusTraceLine remote = frame(0x703, "", t + 2000000);
    remote.remote = true;
    remote.dlc = 1;
    lines.append(remote);
    QBusTraceLine extended = frame(0x18FF50E5, "a1b2", t + 3000000);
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
    void opensFromDeviceWindow();
};

void tst_QBusTraceWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
}

void tst_QBusTraceWindow::savedTraceReadByPythonCan()
{
    QBusTraceWindow window;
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
    if (python.exitCode() == 77)
        QSKIP("python-can is not installed for " ORTELIA_PYTHON_CAN);
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QList<QByteArray> read = python.readAllStandardOutput().trimmed().split('\n');

    // Every received frame, in order, equal in time, identifier, format, length and data; the
    // request the session sent is in the file once, as it was heard on the bus.
    QStringList expected;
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
        QVERIFY(QBusTraceLine::fromCandumpLog(saved.readLine(), &back));
        QBusTraceLine want = l;
        want.bus = 1;
        QCOMPARE(back, want);
        ++n;
    }
    QCOMPARE(n, got.size());
    QVERIFY(saved.atEnd());
}

void tst_QBusTraceWindow::filtersPauseAndSearch()
{
    QBusTraceWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QBusTraceModel *model = window.model();
    window.appendLines(sessionLines());
    QTRY_COMPARE(model->rowCount(), 12);

    // The node filter offers the nodes heard so far.
    auto *nodes = window.findChild<QComboBox *>(QStringLiteral("nodeFilter"));
    QVERIFY(nodes);
    QCOMPARE(nodes->count(), 2);
    QCOMPARE(nodes->itemData(1).toInt(), 3);
    nodes->setCurrentIndex(1);
    emit nodes->activated(1);
    QCOMPARE(model->nodeFilter(), 3);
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
    QCOMPARE(model->rowCount(), 7);

    // Search selects the next match.
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("search"));
    QVERIFY(search);
    search->setText(QStringLiteral("object does not exist"));
    QVERIFY(window.findNext());
    QCOMPARE(window.view()->currentIndex().row(), 3);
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
    window.appendLines({frame(0x583, "6011200200000000", 5)});
    QCOMPARE(model->skippedCount(), quint64(1));
    QTest::mouseClick(pause, Qt::LeftButton);
    window.appendLines({frame(0x583, "6011200200000000", 6)});
    QTRY_COMPARE(model->rowCount(), 8);
    QCOMPARE(model->line(7).timeUs, qint64(6));
}

void tst_QBusTraceWindow::followsTheNewestLine()
{
    QBusTraceWindow window;
    window.resize(800, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.view()->verticalScrollBar();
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
    QVERIFY(!window.saveLog(QStringLiteral("/nonexistent-dir/trace.log"), &error));
    QVERIFY(!error.isEmpty());
}

void tst_QBusTraceWindow::opensFromDeviceWindow()
{
    QObject owner;
    auto *engine = new QConnectionObject(&owner, 0, 0, nullptr, nullptr, nullptr);
    engine->setSession(QStringLiteral("Lab/Sim"), {}, 1, QStringLiteral("127.0.0.1"));
    auto *screen = new QDeviceWindowDelegate(engine);
    screen->openDeviceWindow(QStringLiteral("Lab/Sim"), QPoint(), QString(), QString());
    QPointer<QConnectMain> window = screen->window();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(!engine->isBusTraceEnabled());

    // View > Bus trace, Ctrl+T.
    auto *action = window->findChild<QAction *>(QStringLiteral("actionBusTrace"));
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QPointer<QBusTraceWindow> trace = screen->busTraceWindow();
    QVERIFY(trace);
    QVERIFY(QTest::qWaitForWindowExposed(trace));
    QVERIFY(engine->isBusTraceEnabled());
    QCOMPARE(trace->interfaceName(), QByteArray("can1"));
    QVERIFY(trace->windowTitle().contains(QStringLiteral("Lab/Sim")));
    // Asked again, the same window comes up.
    action->trigger();
    QCOMPARE(screen->busTraceWindow(), trace.data());

    emit engine->busTraced(sessionLines());
    QTRY_COMPARE(trace->model()->rowCount(), 12);

    // Closed, it goes, and the engine stops tracing.
    trace->close();
    QTRY_VERIFY(!trace);
    QVERIFY(!engine->isBusTraceEnabled());
    window->deleteLater();
    QTRY_VERIFY(!window);
}

QTEST_MAIN(tst_QBusTraceWindow)
#include "tst_qbustracewindow.moc"
