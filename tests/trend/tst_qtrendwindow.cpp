/*
 * Exercises the trend plot window and its controller: series management and colours, statistics
 * over the visible time span, pausing and zooming, CSV and PNG export, and how values read from a
 * device page reach the plot. Some cases drive QTrendWindow directly through addSeries, addSample
 * and refresh. Others attach a QTrendController to a page inside a QConnectMain, where valueRead
 * and addValue fill sample buffers keyed as module number, slash, parameter name. Small helpers
 * read exported files, find statistics rows by label, and open a widget's context menu with a
 * synthetic event.
 */
#include "../deviceui/data/devicepagefixture.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qinputwidget.h"
#include "trend/ui/qtrendcontroller.h"
#include "trend/ui/qtrendwindow.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>

namespace {

// Upper bound in milliseconds for the polling waits; they return as soon as their condition holds,
// so passing runs do not wait this long.
constexpr int WaitMs = 20000;

// Returns the file's lines decoded as UTF-8, or an empty list when the file cannot be opened.
// SkipEmptyParts drops the empty piece after the final newline, so a header and two rows count as
// 3.
QStringList readLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QTreeWidgetItem *row(QTrendWindow &trend, const QString &label)
{
    // Finds the statistics row whose first column matches the label exactly; null when there is
    // none, which is how a removed series is checked.
    auto *table = trend.findChild<QTreeWidget *>(QStringLiteral("trendStatistics"));
    const auto items = table->findItems(label, Qt::MatchExactly);
    return items.isEmpty() ? nullptr : items.first();
}

// The menu the widget offers on a right click, once it is open.
QMenu *openContextMenu(QWidget *widget)
{
    // The point (2, 2) lies inside any visible widget; the global position is mapped from it so
    // the event carries both coordinates consistently.
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(widget, &event);
    // The popup opens asynchronously, so activePopupWidget is polled until it is a QMenu. After
    // WaitMs the result stays null, and callers check that with QVERIFY.
    QMenu *menu = nullptr;
    (void)QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, WaitMs);
    return menu;
}

} // namespace

// Each private slot is one QtTest case, run in declaration order by QTEST_MAIN.
class tst_QTrendWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statisticsFollowTheVisibleSpan();
    void pauseAndZoom();
    void export_();
    void seriesBound();
    void contextMenuPutsValueOnPlot();
    void valuesFromThePage();
    void packedInputsPlotTheirBit();
};

void tst_QTrendWindow::statisticsFollowTheVisibleSpan()
{
    QTrendWindow trend;
    QVERIFY(trend.addSeries("1/a", "ai 1: a"));
    QVERIFY(trend.addSeries("2/b", "ai 2: b"));
    QVERIFY(trend.addSeries("1/a", "again")); // no second line
    // The later row lookup by "ai 1: a" still succeeds, so re-adding a key keeps its first label
    // as well as its single line.
    QCOMPARE(trend.seriesKeys(), QStringList({"1/a", "2/b"}));
    QVERIFY(trend.seriesColor("1/a") != trend.seriesColor("2/b"));
    // A sample for a key that was never added creates nothing; seriesKeys later shows only the
    // added keys.
    trend.addSample("unknown", 0, 1, 1);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 10; ++i) {
        // Ten samples one second apart end at now. Series a gets raw i and physical 10·i; b gets
        // raw 100−i (100 down to 91) and no physical value.
        trend.addSample("1/a", now - 9000 + i * 1000, i, i * 10.0);
        trend.addSample("2/b", now - 9000 + i * 1000, 100 - i, std::nan(""));
    }
    trend.refresh();
    // Live: at least a minute up to now, so everything is visible.
    QVERIFY(trend.isFollowing());
    QVERIFY(trend.visibleTo() >= now);
    QVERIFY(trend.visibleTo() - trend.visibleFrom() >= 60000);
    QTreeWidgetItem *a = row(trend, "ai 1: a");
    QTreeWidgetItem *b = row(trend, "ai 2: b");
    QVERIFY(a && b);
    QCOMPARE(a->text(1), QStringLiteral("9"));
    // Columns 2 to 5 fit min, max, mean and count: over raw 0..9 they are 0, 9, 4.5 and 10. For b
    // the mean is (100+91)/2 = 95.5.
    QCOMPARE(a->text(2), QStringLiteral("0"));
    QCOMPARE(a->text(3), QStringLiteral("9"));
    QCOMPARE(a->text(4), QStringLiteral("4.5"));
    QCOMPARE(a->text(5), QStringLiteral("10"));
    QCOMPARE(b->text(4), QStringLiteral("95.5"));

    // Zoomed to the first three seconds.
    trend.setVisibleRange(now - 9000, now - 7000);
    // An explicit range stops live following, and the table updates without a refresh call. Both
    // ends are inclusive: now−9000 to now−7000 holds samples 0, 1 and 2, giving min 0, max 2, mean
    // 1 and count 3.
    QVERIFY(!trend.isFollowing());
    QCOMPARE(a->text(2), QStringLiteral("0"));
    QCOMPARE(a->text(3), QStringLiteral("2"));
    QCOMPARE(a->text(4), QStringLiteral("1"));
    QCOMPARE(a->text(5), QStringLiteral("3"));

    // Physical units: b has none in that form.
    trend.setShowsPhysical(true);
    // Switched to physical values, the same three samples read 0, 10 and 20, mean 10. b's NaN
    // values are not counted, so its mean is blank and its count 0.
    QCOMPARE(a->text(4), QStringLiteral("10"));
    QCOMPARE(b->text(4), QString());
    QCOMPARE(b->text(5), QStringLiteral("0"));

    // Removing a series drops both its key and its statistics row.
    trend.removeSeries("1/a");
    QCOMPARE(trend.seriesKeys(), QStringList({"2/b"}));
    QVERIFY(!row(trend, "ai 1: a"));
}

void tst_QTrendWindow::pauseAndZoom()
{
    QTrendWindow trend;
    // The window is shown and exposed so the chart's viewport has real geometry for the wheel
    // event below.
    trend.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trend));
    trend.addSeries("k", "v");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    trend.addSample("k", now, 1, 1);
    trend.refresh();

    // Actions are found by object name and triggered as a toolbar click would.
    trend.findChild<QAction *>("actionPause")->trigger();
    QVERIFY(trend.isPaused());
    const qint64 to = trend.visibleTo();
    // Recorded meanwhile, not drawn: the view stays put through the refresh ticks.
    trend.addSample("k", now + 5000, 2, 2);
    // During 1.5 s of event processing the right edge must stay put while the buffer still grows
    // to two samples.
    QTest::qWait(1500);
    QCOMPARE(trend.visibleTo(), to);
    QCOMPARE(trend.buffer("k")->size(), 2);
    QVERIFY(trend.findChild<QLabel *>("trendState")->text().startsWith("Paused"));

    trend.findChild<QAction *>("actionPause")->trigger();
    QVERIFY(!trend.isPaused());
    // After resuming, the right edge moves forward again on its own.
    QTRY_VERIFY_WITH_TIMEOUT(trend.visibleTo() > to, WaitMs);

    // A wheel turn over the plot zooms in: the view stops following.
    auto *view = trend.findChild<QAbstractScrollArea *>("trendChart")->viewport();
    // The wheel event is sent to the chart's viewport at its centre. An angleDelta of (0, 120) is
    // one forward notch, which the plot treats as zooming in.
    const QPoint centre = view->rect().center();
    QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QTRY_VERIFY_WITH_TIMEOUT(!trend.isFollowing(), WaitMs);
    // The live span is at least 60000 ms, so a narrower span proves the zoom.
    QVERIFY(trend.visibleTo() - trend.visibleFrom() < 60000);
    QVERIFY(trend.findChild<QLabel *>("trendState")->text().startsWith("Zoomed"));

    trend.findChild<QAction *>("actionResetZoom")->trigger();
    QVERIFY(trend.isFollowing());
    QVERIFY(trend.visibleTo() - trend.visibleFrom() >= 60000);
}

void tst_QTrendWindow::export_()
{
    QTrendWindow trend;
    // A fixed size gives the PNG export a plot area of known, nonzero width.
    trend.resize(640, 400);
    trend.addSeries("1/raw1", "ai 1: Channel 1, ADC");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    trend.addSample("1/raw1", now - 2000, 10, 0.5);
    trend.addSample("1/raw1", now - 1000, 20, 1.0);
    trend.refresh();

    QTemporaryDir dir;
    QString error;
    // On failure QVERIFY2 prints the export's own error text.
    QVERIFY2(trend.exportCsv(dir.filePath("t.csv"), &error), qPrintable(error));
    const QStringList lines = readLines(dir.filePath("t.csv"));
    // A header plus one line per visible sample gives 3 lines for two samples.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("time,series,raw,physical"));
    // The label contains a comma, so it is quoted; raw 10 and physical 0.5 follow unquoted.
    QVERIFY(lines.at(1).endsWith(QStringLiteral(",\"ai 1: Channel 1, ADC\",10,0.5")));
    // Only the visible span.
    trend.setVisibleRange(now - 1500, now);
    QVERIFY(trend.exportCsv(dir.filePath("t.csv"), &error));
    // From now−1500 only the sample at now−1000 is inside the range, so the file holds the header
    // and one row.
    QCOMPARE(readLines(dir.filePath("t.csv")).size(), 2);

    QVERIFY2(trend.exportPng(dir.filePath("t.png"), &error), qPrintable(error));
    QImage image(dir.filePath("t.png"));
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 100);

    // A place that cannot be written to fails with a message naming the file.
    const QString bad = dir.filePath("missing/dir/t.csv");
    // The directories missing/dir are never created, so the write fails. ignoreMessage also
    // requires the warning: the test fails if it is not logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Trend plot: cannot write .*t\\.csv"));
    QVERIFY(!trend.exportCsv(bad, &error));
    // The error text names the path in native separators, and no partial file is left behind.
    QVERIFY(error.contains(QDir::toNativeSeparators(bad)));
    QVERIFY(!QFile::exists(bad));
}

void tst_QTrendWindow::seriesBound()
{
    QTrendWindow trend;
    // Fills the plot to capacity; every addition up to MaxSeries must succeed.
    for (int i = 0; i < QTrendWindow::MaxSeries; ++i)
        QVERIFY(trend.addSeries(QString::number(i), QString::number(i)));
    QSet<QRgb> colors;
    for (const QString &key : trend.seriesKeys())
        colors.insert(trend.seriesColor(key).rgb());
    // Every series gets its own colour: the set of RGB values is as large as the number of series.
    QCOMPARE(colors.size(), QTrendWindow::MaxSeries);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not added, the plot holds 64"));
    // Past the bound addSeries returns false and logs a warning naming the limit, and the count
    // stays unchanged.
    QVERIFY(!trend.addSeries("one more", "one more"));
    QCOMPARE(trend.seriesKeys().size(), QTrendWindow::MaxSeries);
}

// A right click on a live value offers the plot beside the editor's own entries.
void tst_QTrendWindow::contextMenuPutsValueOnPlot()
{
    QConnectMain window;
    auto page = fixture::page(QStringLiteral("ai8-100516008"), 3);
    // release() hands the page on to insertPage, which registers it as module 3.
    QDeviceWidget *p = page.release();
    window.insertPage(p, 3, QStringLiteral("ai 3"));
    QTrendController controller(&window);
    controller.attachPage(p);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The controller puts its show and plot-page actions into the window's View menu.
    QVERIFY(window.findChild<QMenu *>("menuView")->actions().contains(controller.showAction()));
    QVERIFY(window.findChild<QMenu *>("menuView")->actions().contains(controller.plotPageAction()));

    // The editor for raw1 is a QInputWidget; its input() is the inner field that receives the
    // right click.
    auto *editor = qobject_cast<QInputWidget *>(p->editor(QStringLiteral("raw1")));
    QVERIFY(editor);
    QVERIFY(editor->input());
    QMenu *menu = openContextMenu(editor->input());
    QVERIFY(menu);
    auto *add = menu->findChild<QAction *>("actionAddToTrend");
    QVERIFY(add);
    QVERIFY(menu->actions().size() > 1); // the spin box's own entries stay
    add->trigger();
    // The menu is closed here so the next right click opens a fresh popup.
    menu->close();
    QVERIFY(controller.hasTrendWindow());
    QTRY_VERIFY_WITH_TIMEOUT(controller.trendWindow()->isVisible(), WaitMs);
    // The key combines module number 3 and the parameter name.
    QCOMPARE(controller.trendWindow()->seriesKeys(), QStringList({"3/raw1"}));
    // The series label begins with the page's module label.
    QVERIFY(controller.trendWindow()->seriesLabel("3/raw1").startsWith(p->moduleLabel()));

    // Plotted: the menu offers to take it off again.
    menu = openContextMenu(editor->input());
    QVERIFY(menu);
    auto *remove = menu->findChild<QAction *>("actionRemoveFromTrend");
    QVERIFY(remove);
    remove->trigger();
    menu->close();
    QVERIFY(controller.trendWindow()->seriesKeys().isEmpty());

    // Calibration values are not live: no entry, and not accepted.
    QVERIFY(!controller.addValue(p, p->names(1).value(0)));
    QVERIFY(!controller.addValue(p, QStringLiteral("no such value")));
}

// Values reach the plot as the session reads them: raw and through the page's formula.
void tst_QTrendWindow::valuesFromThePage()
{
    QConnectMain window;
    auto page = fixture::page(QStringLiteral("ai8-100516008"), 4);
    QDeviceWidget *p = page.release();
    window.insertPage(p, 4, QStringLiteral("ai 4"));
    QTrendController controller(&window);
    controller.attachPage(p);

    // Nothing plotted yet: values read are not kept.
    controller.valueRead(p, QStringLiteral("raw1"), 100);
    // valueRead on a page with nothing plotted does not even create the trend window.
    QVERIFY(!controller.hasTrendWindow());

    // Plotting the page adds one series per name in names(2).
    controller.plotPageAction()->trigger();
    QTrendWindow *trend = controller.trendWindow();
    const QStringList live = p->names(2);
    QCOMPARE(trend->seriesKeys().size(), live.size());
    QVERIFY(trend->hasSeries("4/raw1"));

    controller.valueRead(p, QStringLiteral("raw1"), 65535);
    // A non-numeric QVariant is dropped, so the buffer keeps only the 65535 sample.
    controller.valueRead(p, QStringLiteral("raw1"), QVariant(QStringLiteral("text")));
    const QTrendBuffer *buffer = trend->buffer("4/raw1");
    QCOMPARE(buffer->size(), 1);
    QCOMPARE(buffer->last().raw, 65535.0);
    // The page's formula maps 65535 to 25. physicalValue gives 12.5 for half of that raw value, so
    // both points lie on a line through zero.
    QCOMPARE(buffer->last().physical, 25.0);
    QCOMPARE(QTrendController::physicalValue(p, QStringLiteral("raw1"), 32767.5), 12.5);

    // Another module's page with the same parameter is another line.
    auto other = fixture::page(QStringLiteral("ai8-100516008"), 5);
    // The page for module 5 was never attached or plotted, so its raw1 read adds no series and no
    // sample to 4/raw1.
    controller.valueRead(other.get(), QStringLiteral("raw1"), 1);
    QCOMPARE(buffer->size(), 1);
    QVERIFY(!trend->hasSeries("5/raw1"));
}

// A digital input shows one bit of the object read: the plot draws that bit as 0 or 1.
void tst_QTrendWindow::packedInputsPlotTheirBit()
{
    QConnectMain window;
    auto page = fixture::page(QStringLiteral("di16-100511016"), 6);
    QDeviceWidget *p = page.release();
    window.insertPage(p, 6, QStringLiteral("di 6"));
    QTrendController controller(&window);
    // 0x8 sets only bit 3 of the object; in3 starts at 1 from it and in2 at 0.
    p->setParameterValue(QStringLiteral("in3"), 0x8);
    p->setParameterValue(QStringLiteral("in2"), 0x8);
    // addValue creates the trend window on first use and seeds each line with the page's current
    // value.
    QVERIFY(controller.addValue(p, QStringLiteral("in3")));
    QVERIFY(controller.addValue(p, QStringLiteral("in2")));
    QTrendWindow *trend = controller.trendWindow();
    // The value shown when it was put on the plot starts the line.
    QCOMPARE(trend->buffer("6/in3")->size(), 1);
    QCOMPARE(trend->buffer("6/in3")->last().raw, 1.0);
    QCOMPARE(trend->buffer("6/in2")->last().raw, 0.0);

    // 0xFFF7 clears only bit 3 and sets all other low bits, so both lines flip. in3 follows bit 3,
    // and in2 follows another bit.
    controller.valueRead(p, QStringLiteral("in3"), 0xFFF7);
    controller.valueRead(p, QStringLiteral("in2"), 0xFFF7);
    QCOMPARE(trend->buffer("6/in3")->last().raw, 0.0);
    QCOMPARE(trend->buffer("6/in2")->last().raw, 1.0);
    // For a bit the physical value equals the raw 0 or 1.
    QCOMPARE(trend->buffer("6/in2")->last().physical, 1.0);
}

// QTEST_MAIN builds a QApplication because these cases need widgets; the moc include supplies the
// meta-object for the class defined in this file.
QTEST_MAIN(tst_QTrendWindow)
#include "tst_qtrendwindow.moc"
