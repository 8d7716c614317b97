#include "deviceui/qsdoabort.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "deviceui/ui/qinputwidget.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qconnectionobject.h"
#include "plclink/ui/qproccesslabel.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "trend/ui/qtrendcontroller.h"
#include "trend/ui/qtrendwindow.h"

#include "../plclink/enginesim.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

QList<int> pageIds(QConnectMain *window)
{
    QList<int> ids;
    for (int i = 0; window && i < window->pageCount(); ++i)
        ids << (window->page(i) ? window->page(i)->property("id").toInt() : -1);
    return ids;
}

QWidget *busyNote(QConnectMain *window)
{
    return window->busyNote();
}

// Answers message boxes so that none blocks a test, counting them.
class BoxCloser : public QObject
{
public:
    BoxCloser() { startTimer(50); }
    QStringList texts;

protected:
    void timerEvent(QTimerEvent *) override
    {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                texts << box->windowTitle() + QLatin1Char(':') + box->text();
                box->done(QMessageBox::Ok);
            }
        }
    }
};

// A session with a drawn device window against the simulator, scanned and idle.
struct WindowSession
{
    PlcSimProcess sim;
    TavrixConf link;
    QPushButton login;
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    QObject owner;
    QPointer<QConnectionObject> engine;
    QDeviceWindowDelegate *screen = nullptr;
    QPointer<QConnectMain> window;

    bool start(QList<int> nodes)
    {
        quint16 busPort = 0;
        if (!startSim(sim, link, &busPort))
            return false;
        engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
        engine->setStackWait(300);
        engine->setScanDelay(300);
        engine->setBusPort(busPort);
        engine->setSession(
            QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);
        screen = new QDeviceWindowDelegate(engine);
        engine->connect();
        window = screen->window();
        if (!window)
            return false;
        std::sort(nodes.begin(), nodes.end());
        return QTest::qWaitFor(
            [&] { return pageIds(window) == nodes && !busyNote(window); }, 30000);
    }
    QTabWidget *tabs() const
    {
        return window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    }
    QString status(const char *name) const
    {
        auto *label = window->statusBar()->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    }
};

} // namespace

class tst_QDeviceWindowDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void busyNoteIsCounted();
    void refusedWriteIsShown();
    void unwrittenEditsOutliveTheLeaveTimeout();
    void modeToggleKeepsCurrentTab_data();
    void modeToggleKeepsCurrentTab();
    void session();
    void staleAndRefusedValues();
    void leavingModuleKeepsTabAndFocus();
    void trendPlotSendsNothing();
    void repaintsAreGathered();
};

void tst_QDeviceWindowDelegate::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/service/unlock"), QStringLiteral("0x5C3A91E7"));
}

// The note above the pages disables them (not the menus) while anybody wants it, and goes with
// the last.
void tst_QDeviceWindowDelegate::busyNoteIsCounted()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(QStringLiteral("t"), QPoint(), QString(), QString());
    QConnectMain *window = screen->window();
    QVERIFY(window && window->isVisible());

    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("splitter"));
    auto *update = window->findChild<QAction *>(QStringLiteral("actionUpdate"));
    QVERIFY(splitter && update && update->isEnabled());
    QTest::qWait(50);
    const int pagesTop = splitter->mapTo(window, QPoint()).y();
    engine.updateDeviceData(5);
    QWidget *note = busyNote(window);
    QVERIFY(note && note->isVisible());
    // The note says something, and the pages make room for it.
    QTRY_VERIFY(splitter->mapTo(window, QPoint()).y() > pagesTop);
    const QImage shot = note->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
    // Below the menu bar and the tool bar, not over them.
    QVERIFY(note->mapTo(window, QPoint()).y() >= window->menuBar()->geometry().bottom());
    QVERIFY(!splitter->isEnabled());
    QVERIFY(!update->isEnabled());
    QVERIFY(window->isEnabled() && window->menuBar()->isEnabled());
    QVERIFY(engine.showProgress());
    QVERIFY(!engine.hideProgress());
    // The full update of a node without page takes the note down whatever the count.
    QVERIFY(engine.showProgress());
    QTRY_VERIFY_WITH_TIMEOUT(!busyNote(window), 20000);
    QVERIFY(splitter->isEnabled());
    // And gives the room back.
    QTRY_COMPARE(splitter->mapTo(window, QPoint()).y(), pagesTop);
    QVERIFY(update->isEnabled());
    QVERIFY(engine.hideProgress());
}

// A write from a page while the link is down tells the user in an "Error" box.
void tst_QDeviceWindowDelegate::refusedWriteIsShown()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(QStringLiteral("t"), QPoint(), QString(), QString());
    QSessionUiDelegate::PageSetup setup;
    setup.node = 5;
    setup.type = QStringLiteral("ai");
    setup.descriptionPath = QStringLiteral("/config/devices/ai8-100516008");
    setup.description = QPropertyService::instance()->readProperty(setup.descriptionPath).toMap();
    QVERIFY(screen->createPage(setup));
    screen->armPage(5);
    QDeviceWidget *page = screen->pages(5).value(0);
    QVERIFY(page);
    QCOMPARE(screen->pageNode(page), 5);
    QCOMPARE(screen->pageNode(&engine), 0);

    BoxCloser closer;
    QVERIFY(!emit page->writed(0x2100, 2, QByteArray(2, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(closer.texts.size(), 2, 20000);
    QVERIFY(closer.texts.contains(QStringLiteral("Error:Device is not available")));
    // The failed write also raises the notice that names module and parameter.
    const QStringList notice = closer.texts.filter(QStringLiteral("Value not written:"));
    QCOMPARE(notice.size(), 1);
    QVERIFY2(notice.first().startsWith(QStringLiteral("Value not written:AI, node 5, ")),
        qPrintable(notice.first()));
    QVERIFY2(notice.first().contains(QStringLiteral(": not written.")), qPrintable(notice.first()));
    QCOMPARE(engine.error(), QConnectionObject::LinkError);
}

namespace {

QSessionUiDelegate::PageSetup pageSetup(
    int node, const QString &descriptionPath, bool option = false, int mode = 0)
{
    QSessionUiDelegate::PageSetup setup;
    setup.node = node;
    setup.descriptionPath = descriptionPath;
    setup.description = QPropertyService::instance()->readProperty(descriptionPath).toMap();
    setup.type = setup.description.value(QStringLiteral("name")).toString().toLower();
    setup.productCode = setup.description.value(QStringLiteral("productCode")).toString();
    setup.devicePath = QStringLiteral("/devices/127.0.0.1/%1").arg(node);
    setup.label = QStringLiteral("id: %1").arg(node);
    setup.option = option;
    setup.mode = mode;
    return setup;
}

// The widget the keyboard goes to when the user clicks into an editor.
QWidget *focusTarget(QWidget *editor)
{
    return editor->focusProxy() ? editor->focusProxy() : editor;
}

} // namespace

// A module that falls silent with an unwritten edit keeps its page and the edit past its leave
// timeout (the session log says why), while a silent one without edits goes. Pages that go or
// come never move the current tab or the focus; when the current page itself goes, the focus
// lands on the tab bar, not in the editor of the page shown next.
void tst_QDeviceWindowDelegate::unwrittenEditsOutliveTheLeaveTimeout()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    engine.setModuleLeaveTimeout(0);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(QStringLiteral("t"), QPoint(), QString(), QString());
    QConnectMain *window = screen->window();
    const QString ai8 = QStringLiteral("/config/devices/ai8-100516008");
    for (int node : {3, 5, 6}) {
        QVERIFY(screen->createPage(pageSetup(node, ai8)));
        screen->armPage(node);
    }
    QDeviceWidget *shown = screen->pages(3).value(0);
    QDeviceWidget *edited = screen->pages(5).value(0);
    QVERIFY(shown && edited);
    window->setCurrentPage(shown);
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *focused = focusTarget(shown->editor(QStringLiteral("ch0_point1")));
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);

    edited->setParameterValue(QStringLiteral("ch0_point1"), 10520);
    edited->editor(QStringLiteral("ch0_point1"))->setProperty("value", 10600);
    QVERIFY(edited->hasPendingChanges());

    engine.modulesSilent({5, 6});
    QTRY_COMPARE_WITH_TIMEOUT(pageIds(window), (QList<int> {3, 5}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(
        window->sessionLog().filter(QStringLiteral("has left with 1 unwritten change")).size(), 1,
        5000);
    // The timer keeps checking: the page stays and the log says it once.
    QTest::qWait(1200);
    QCOMPARE(pageIds(window), (QList<int> {3, 5}));
    QCOMPARE(window->sessionLog().filter(QStringLiteral("unwritten change")).size(), 1);
    QCOMPARE(
        edited->pendingChanges(), (QVariantMap {{QStringLiteral("ch0_point1"), QVariant(10600)}}));
    QVERIFY(window->isPageNotResponding(edited));
    QCOMPARE(window->currentPage(), shown);
    QCOMPARE(QApplication::focusWidget(), focused);

    // A module found later takes neither the current tab nor the focus.
    QVERIFY(screen->createPage(pageSetup(2, ai8)));
    QCOMPARE(pageIds(window), (QList<int> {2, 3, 5}));
    QCOMPARE(window->currentPage(), shown);
    QCOMPARE(QApplication::focusWidget(), focused);

    // The current page goes: the focus waits on the tab bar.
    engine.removeDevice({3});
    QCOMPARE(pageIds(window), (QList<int> {2, 5}));
    QVERIFY2(qobject_cast<QTabBar *>(QApplication::focusWidget()),
        QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                    : "no focus");

    // Closing the kept page drops its edit, and the log says so.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *close = tabs->tabBar()->tabButton(1, QTabBar::RightSide);
    QVERIFY(close);
    QMetaObject::invokeMethod(close, "click");
    QTRY_COMPARE(pageIds(window), (QList<int> {2}));
    QCOMPARE(
        window->sessionLog().filter(QStringLiteral("unwritten change(s) discarded")).size(), 1);
}

void tst_QDeviceWindowDelegate::modeToggleKeepsCurrentTab_data()
{
    QTest::addColumn<bool>("voltage");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("reserveTicked");

    QTest::newRow("voltage verification on, module in reserve mode") << true << 1 << false;
    QTest::newRow("voltage verification off, module in reserve mode") << false << 1 << true;
    QTest::newRow("voltage verification off, normal mode") << false << 0 << false;
}

// The engine rebuilds the page of the module with the mode selector when voltage verification
// is toggled: the new page is the current one again, and it shows one box ticked at most.
void tst_QDeviceWindowDelegate::modeToggleKeepsCurrentTab()
{
    QFETCH(bool, voltage);
    QFETCH(int, mode);
    QFETCH(bool, reserveTicked);

    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(QStringLiteral("t"), QPoint(), QString(), QString());
    QConnectMain *window = screen->window();
    const QString plain = QStringLiteral("/config/devices/ai16m-100576116");
    QVERIFY(screen->createPage(pageSetup(2, QStringLiteral("/config/devices/di16-100511016"))));
    QVERIFY(screen->createPage(pageSetup(9, plain)));
    window->setCurrentPage(screen->pages(9).value(0));

    // What the engine does for a toggle.
    screen->removePages(9);
    QVERIFY(screen->createPage(
        pageSetup(9, voltage ? plain + QStringLiteral("_voltage") : plain, voltage, mode)));
    screen->pageReady(9);
    QDeviceWidget *rebuilt = screen->pages(9).value(0);
    QVERIFY(rebuilt);
    QCOMPARE(window->currentPage(), rebuilt);

    QCheckBox *voltageBox = nullptr;
    QCheckBox *reserveBox = nullptr;
    for (QCheckBox *box : rebuilt->findChildren<QCheckBox *>()) {
        if (box->text() == QLatin1String("Enable verification by voltage"))
            voltageBox = box;
        else if (box->text() == QLatin1String("Enable reserve operating mode"))
            reserveBox = box;
    }
    QVERIFY(voltageBox && reserveBox);
    QCOMPARE(voltageBox->isChecked(), voltage);
    QCOMPARE(reserveBox->isChecked(), reserveTicked);
    QCOMPARE(reserveBox->isEnabled(), !voltage);
}

// A session drawn for real: tabs in node order, each scrolling, the busy note gone after the
// scan, and closing the window hands the bus back.
void tst_QDeviceWindowDelegate::session()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QVERIFY2(startSim(sim, link, &busPort), qPrintable(sim.logText()));
    QPushButton login;
    login.setEnabled(false);
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    QObject owner;
    QPointer<QConnectionObject> engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
    engine->setStackWait(300);
    engine->setScanDelay(300);
    engine->setBusPort(busPort);
    engine->setSession(
        QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);
    auto *screen = new QDeviceWindowDelegate(engine);
    QSignalSpy moved(screen, &QDeviceWindowDelegate::deviceWindowMoved);
    BoxCloser closer;

    engine->connect();
    QPointer<QConnectMain> window = screen->window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Lab/Sim: CAN1"));
    QTRY_COMPARE_WITH_TIMEOUT(pageIds(window), (QList<int> {3, 7, 12}), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!busyNote(window), 30000);
    QVERIFY(window->isEnabled());
    for (int i = 0; i < window->pageCount(); ++i)
        QVERIFY(qobject_cast<QScrollArea *>(window->page(i)->parentWidget()->parentWidget()));
    QCOMPARE(window->page(1)->property("paramsPath").toString(),
        QStringLiteral("/config/devices/ao8-100514108"));
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("id: 7(0x7)\nAO8-420-G"));

    // The status bar: bus traffic of the last second, counters, the current page's age, and
    // the module without description.
    auto status = [&](const char *name) {
        auto *label = window->statusBar()->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        status("busTraffic")
            .contains(QRegularExpression(QStringLiteral("Bus [0-9.]+% · [1-9][0-9]* frames/s"))),
        20000);
    QCOMPARE(status("sessionCounters"), QStringLiteral("Timeouts 0 · aborts 0 · dropped 0"));
    QTRY_VERIFY_WITH_TIMEOUT(status("pageAge").endsWith(QStringLiteral(" s old")), 20000);
    QCOMPARE(status("noDescription"),
        QStringLiteral("node 9: no description for product code 0x%1").arg(100599001, 0, 16));
    QVERIFY(window->sessionLog().last().contains(QStringLiteral("node 9: no description"))
        || window->sessionLog().filter(QStringLiteral("node 9: no description")).size() == 1);
    auto *scan = window->statusBar()->findChild<QWidget *>(QStringLiteral("scanProgress"));
    QVERIFY(scan);
    QVERIFY(scan->isHidden());

    window->move(window->pos() + QPoint(40, 30));
    QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty(), 20000);

    sim.command(QStringLiteral("verbose on"));
    QVERIFY(sim.waitForLog(QStringLiteral("verbose on")));
    auto *writeAction = window->findChild<QAction *>(QStringLiteral("actionWrite"));
    QVERIFY(tabs && writeAction);
    QVERIFY(!writeAction->isEnabled());

    // An edit is pending until the module acknowledges it; then it is read back once.
    QDeviceWidget *ai = window->page(0);
    QWidget *point = ai->editor(QStringLiteral("ch1_point2"));
    QVERIFY(point);
    const QDeviceWidget::Address pointAt = ai->address(QStringLiteral("ch1_point2"));
    point->setProperty("value", 51234);
    QVERIFY(point->property("pending").toBool());
    QVERIFY(tabs->tabText(0).startsWith(QStringLiteral("\u2022 ")));
    QVERIFY(writeAction->isEnabled());
    int mark = sim.logSize();
    writeAction->trigger();
    const QString written = QStringLiteral("node 3: write 0x2100/%1 = 22 C8").arg(pointAt.subindex);
    QVERIFY2(sim.waitForLog(written, 10000, mark), qPrintable(sim.logText()));
    QVERIFY(sim.waitForLog(QStringLiteral("node 3: upload 0x2100/%1").arg(pointAt.subindex), 10000,
        sim.findLog(written, mark)));
    QTRY_VERIFY_WITH_TIMEOUT(!point->property("pending").toBool(), 20000);
    QVERIFY(!ai->hasPendingChanges());
    QCOMPARE(point->property("writeState").toString().isEmpty()
            || point->property("writeState").toString() == QLatin1String("acknowledged"),
        true);
    QCOMPARE(point->property("oldValue"), QVariant(51234));
    QVERIFY(!tabs->tabText(0).startsWith(QStringLiteral("\u2022")));
    QVERIFY(!writeAction->isEnabled());

    // A refused write (the module rebooted and locked its calibration object again): the field
    // is marked, its tooltip and the status bar give the module's abort code and its text, and
    // the change stays pending.
    // The page is read anew after the write (the window is busy meanwhile).
    QVERIFY(sim.waitForLog(QStringLiteral("node 3: upload 0x2100/2"), 10000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(!busyNote(window), 20000);
    mark = sim.logSize();
    sim.command(QStringLiteral("reboot 3"));
    QVERIFY(sim.waitForLog(QStringLiteral("node 3:"), 10000, mark));
    QWidget *refused = ai->editor(QStringLiteral("ch1_point3"));
    QVERIFY(refused);
    refused->setProperty("value", 50001);
    QVERIFY(writeAction->isEnabled());
    mark = sim.logSize();
    writeAction->trigger();
    const QString abortLine = QStringLiteral("node 3: abort 0x2100/%1")
                                  .arg(ai->address(QStringLiteral("ch1_point3")).subindex);
    QVERIFY2(sim.waitForLog(abortLine, 10000, mark), qPrintable(sim.logText()));
    QTRY_COMPARE_WITH_TIMEOUT(
        refused->property("writeState").toString(), QStringLiteral("failed"), 20000);
    const QRegularExpressionMatch code
        = QRegularExpression(QStringLiteral("abort 0x2100/\\d+ code 0x([0-9a-f]{8})"))
              .match(sim.log().at(sim.findLog(abortLine, mark)));
    QVERIFY(code.hasMatch());
    const QString described = SdoAbort::describe(code.captured(1).toUInt(nullptr, 16));
    QVERIFY2(refused->toolTip().contains(described), qPrintable(refused->toolTip()));
    QVERIFY2(window->sessionLog().last().contains(described),
        qPrintable(window->sessionLog().join(QLatin1Char('\n'))));
    QVERIFY(refused->property("pending").toBool());
    QVERIFY(writeAction->isEnabled());

    // Closing with that change pending asks first; discarding it lets the window go.
    QConnectMain::setCloseAnswerForTest(QConnectMain::CancelClose);
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QConnectMain::setCloseAnswerForTest(QConnectMain::DiscardPending);

    mark = sim.logSize();
    window->close();
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), 10000, mark));
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), 10000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    QVERIFY(login.isEnabled());
    QVERIFY(!busy);
    // The session is over: the engine goes too.
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
    QVERIFY(closer.texts.isEmpty());
    QConnectMain::setCloseAnswerForTest(std::nullopt);
}

// Values that stop arriving are greyed with the time of their last good read; a read the
// module refuses says so with the abort code and its text; a value never read shows no 0.
void tst_QDeviceWindowDelegate::staleAndRefusedValues()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    WindowSession s;
    BoxCloser closer;
    QVERIFY2(s.start({3, 7, 12}), qPrintable(s.sim.logText()));
    // A module of the AI8 product that has only its first input object.
    s.sim.command(QStringLiteral(
        "add {\"node\": 5, \"productCode\": 100516008, \"name\": \"AI8-lean\", \"objects\": "
        "[{\"index\": \"0x2200\", \"subindex\": 1, \"type\": \"uint16\", \"value\": 77}]}"));
    QTRY_COMPARE_WITH_TIMEOUT(pageIds(s.window), (QList<int> {3, 5, 7, 12}), 30000);
    QDeviceWidget *lean = s.screen->pages(5).value(0);
    QVERIFY(lean);
    QWidget *present = lean->editor(QStringLiteral("raw1"));
    QWidget *refused = lean->editor(QStringLiteral("supplyVoltage"));
    QVERIFY(present && refused);
    QTRY_VERIFY_WITH_TIMEOUT(QInputWidget::isStale(refused), 20000);
    QVERIFY(!QInputWidget::isStale(present));
    QVERIFY2(refused->toolTip().contains(
                 QStringLiteral("0x06020000 \"Object does not exist in the object dictionary\"")),
        qPrintable(refused->toolTip()));
    // Never read: not shown at all (a spin box would say 0).
    QVERIFY(refused->property("noValue").toBool());
    // The counters are refreshed every second.
    QTRY_VERIFY_WITH_TIMEOUT(
        s.status("sessionCounters").contains(QRegularExpression(QStringLiteral("aborts [1-9]"))),
        10000);

    // The live values of the current page go stale once the module is silenced.
    s.tabs()->setCurrentIndex(0);
    QDeviceWidget *page = s.window->currentPage();
    QCOMPARE(page->property("id").toInt(), 3);
    QWidget *live = page->editor(QStringLiteral("raw1"));
    QVERIFY(live);
    QTRY_VERIFY2_WITH_TIMEOUT(live->property("lastRead").isValid() && !QInputWidget::isStale(live),
        qPrintable(live->toolTip()), 20000);
    s.sim.command(QStringLiteral("silence 3"));
    QTRY_VERIFY_WITH_TIMEOUT(QInputWidget::isStale(live), 20000);
    QVERIFY(!live->property("noValue").toBool());
    const QString lastRead = QDateTime::fromMSecsSinceEpoch(live->property("lastRead").toLongLong())
                                 .toString(QStringLiteral("HH:mm:ss"));
    QVERIFY2(live->toolTip().contains(QStringLiteral("Last good read at ") + lastRead),
        qPrintable(live->toolTip()));
    // The module answers again: the value is live again.
    s.sim.command(QStringLiteral("wake 3"));
    QTRY_VERIFY_WITH_TIMEOUT(!QInputWidget::isStale(live), 30000);
    QVERIFY(closer.texts.isEmpty());
}

// A module that stops answering keeps its tab (greyed, "not responding since"); neither the
// current tab nor the focus moves, and it resumes in the same page when it returns.
void tst_QDeviceWindowDelegate::leavingModuleKeepsTabAndFocus()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    WindowSession s;
    BoxCloser closer;
    QVERIFY2(s.start({3, 7, 12}), qPrintable(s.sim.logText()));
    auto *worker = s.engine->findChild<QCandumpStreamWorker *>();
    QVERIFY(worker);
    worker->setPresenceTimeout(2000);

    s.tabs()->setCurrentIndex(1);
    const QPointer<QDeviceWidget> page = s.window->currentPage();
    QCOMPARE(page->property("id").toInt(), 7);
    s.window->activateWindow();
    QWidget *editor = page->editor(QStringLiteral("output1"));
    QVERIFY(editor);
    QWidget *focused = editor->focusProxy() ? editor->focusProxy() : editor;
    focused->setFocus();
    QCOMPARE(s.window->focusWidget(), focused);
    const QString label = s.tabs()->tabText(1);

    for (const char *silenced : {"silence 12", "silence 7"})
        s.sim.command(QLatin1String(silenced));
    QTRY_VERIFY_WITH_TIMEOUT(
        s.tabs()->tabText(1).contains(QStringLiteral("not responding since")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        s.tabs()->tabText(2).contains(QStringLiteral("not responding since")), 20000);
    QVERIFY(s.tabs()->tabText(1).startsWith(QStringLiteral("id: 7(0x7)\n")));
    QCOMPARE(pageIds(s.window), (QList<int> {3, 7, 12}));
    QCOMPARE(s.tabs()->currentIndex(), 1);
    QCOMPARE(s.window->focusWidget(), focused);
    QTRY_VERIFY_WITH_TIMEOUT(QInputWidget::isStale(editor), 20000);
    QVERIFY(s.window->sessionLog().filter(QStringLiteral(", node 7 is not responding since")).size()
        == 1);

    // Back in place: same page, label as before, current tab and focus untouched.
    s.sim.command(QStringLiteral("wake 7"));
    QTRY_COMPARE_WITH_TIMEOUT(s.tabs()->tabText(1), label, 20000);
    QCOMPARE(s.window->page(1), page.data());
    QCOMPARE(s.tabs()->currentIndex(), 1);
    QCOMPARE(s.window->focusWidget(), focused);
    QTRY_VERIFY_WITH_TIMEOUT(!QInputWidget::isStale(editor), 20000);

    // The user closes the tab of the module that is still silent.
    auto *close = s.tabs()->tabBar()->tabButton(2, QTabBar::RightSide);
    QVERIFY(close);
    QMetaObject::invokeMethod(close, "click");
    QTRY_COMPARE_WITH_TIMEOUT(pageIds(s.window), (QList<int> {3, 7}), 20000);
    QCOMPARE(s.window->currentPage(), page.data());

    // Another module comes back at a silent node: it is identified anew, not taken for the one
    // that left, and the current tab stays.
    const QString before = s.window->page(0)->property("productCode").toString();
    s.sim.command(QStringLiteral("silence 3"));
    QTRY_VERIFY_WITH_TIMEOUT(
        s.tabs()->tabText(0).contains(QStringLiteral("not responding since")), 20000);
    s.sim.command(QStringLiteral("remove 3"));
    s.sim.command(QStringLiteral("add 3 12"));
    QTRY_VERIFY_WITH_TIMEOUT(s.window->page(0)
            && s.window->page(0)->property("productCode").toString() != before
            && !s.tabs()->tabText(0).contains(QStringLiteral("not responding")),
        30000);
    QCOMPARE(s.window->currentPage(), page.data());
    QCOMPARE(
        s.window->sessionLog().filter(QStringLiteral("Node 3 is another module now")).size(), 1);
    QVERIFY(closer.texts.isEmpty());
}

// Values on the trend plot are the ones the live update reads anyway: plotting a value of the
// current page and one of another page adds no request to the bus.
void tst_QDeviceWindowDelegate::trendPlotSendsNothing()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    WindowSession s;
    BoxCloser closer;
    QVERIFY2(s.start({3, 7, 12}), qPrintable(s.sim.logText()));
    s.tabs()->setCurrentIndex(0);
    QDeviceWidget *current = s.window->currentPage();
    QDeviceWidget *other = s.screen->pages(7).value(0);
    QVERIFY(current && other);
    QCOMPARE(current->property("id").toInt(), 3);
    auto *trend = s.window->findChild<QTrendController *>();
    QVERIFY(trend);

    // The objects the live update of the current page reads.
    QSet<QString> liveObjects;
    for (const QString &name : current->names(2)) {
        const QDeviceWidget::Address a = current->address(name);
        liveObjects.insert(
            QStringLiteral("0x%1/%2").arg(a.index, 4, 16, QLatin1Char('0')).arg(a.subindex));
    }
    QVERIFY(!liveObjects.isEmpty());

    s.sim.command(QStringLiteral("verbose on"));
    QVERIFY(s.sim.waitForLog(QStringLiteral("verbose on")));
    QVERIFY(trend->addValue(current, QStringLiteral("raw1")));
    const QString otherName = other->names(2).value(0);
    QVERIFY(trend->addValue(other, otherName));
    const int mark = s.sim.logSize();
    const QTrendBuffer *plotted = trend->trendWindow()->buffer(
        QTrendController::seriesKey(current, QStringLiteral("raw1")));
    const QTrendBuffer *idle
        = trend->trendWindow()->buffer(QTrendController::seriesKey(other, otherName));
    QVERIFY(plotted && idle);
    const int before = plotted->size();
    const int idleBefore = idle->size();
    // Three live updates reach the plot.
    QTRY_VERIFY_WITH_TIMEOUT(plotted->size() >= before + 3, 20000);
    QVERIFY(s.sim.sync());

    static const QRegularExpression upload(
        QStringLiteral("node (\\d+): upload (0x[0-9a-f]+/\\d+)"));
    int uploads = 0;
    for (const QString &line : s.sim.log().mid(mark)) {
        const QRegularExpressionMatch m = upload.match(line);
        if (!m.hasMatch())
            continue;
        ++uploads;
        QVERIFY2(m.captured(1) == QLatin1String("3") && liveObjects.contains(m.captured(2)),
            qPrintable(line));
    }
    QVERIFY(uploads >= 3);
    // The other page is not read while it is not current: its line gets nothing new.
    QCOMPARE(idle->size(), idleBefore);
    QVERIFY(std::isfinite(plotted->last().physical));
    QVERIFY(closer.texts.isEmpty());
}

QTEST_MAIN(tst_QDeviceWindowDelegate)
namespace {

// The times (ms) at which the watched widgets were painted.
class PaintWatch : public QObject
{
public:
    QElapsedTimer clock;
    QVector<qint64> paints;
    QSet<QObject *> watched;
    PaintWatch() { clock.start(); }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched.contains(object))
            paints.append(clock.elapsed());
        return false;
    }
    // Paints more than 3 ms apart belong to different repaints of the window.
    int repaints() const
    {
        int count = 0;
        for (int i = 0; i < paints.size(); ++i)
            count += i == 0 || paints.at(i) - paints.at(i - 1) > 3;
        return count;
    }
};

} // namespace

// Values shown one after another within the repaint interval repaint together,
// once, and every editor ends up painted with its last value.
void tst_QDeviceWindowDelegate::repaintsAreGathered()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    WindowSession s;
    BoxCloser closer;
    QVERIFY2(s.start({3, 7, 12}), qPrintable(s.sim.logText()));
    s.screen->stopPeriodicUpdates();
    s.tabs()->setCurrentIndex(0);
    QDeviceWidget *page = s.window->currentPage();
    QVERIFY(page);
    QCOMPARE(page->property("id").toInt(), 3);
    const QStringList names = page->names(2);
    QVERIFY(names.size() >= 4);
    QTest::qWait(300);

    PaintWatch watch;
    for (const QString &name : names)
        watch.watched.insert(page->editor(name));
    qApp->installEventFilter(&watch);
    QVariantMap last;
    for (int round = 0; round < 8; ++round) {
        const QString &name = names.at(round % names.size());
        last.insert(name, 100 + round);
        s.screen->setParameterValue(3, name, 100 + round);
        QTest::qWait(4);
    }
    QTest::qWait(4 * QDeviceWindowDelegate::RepaintIntervalMs);
    qApp->removeEventFilter(&watch);

    QVERIFY2(!watch.paints.isEmpty(), "the values were never painted");
    QVERIFY2(
        watch.repaints() <= 2, qPrintable(QStringLiteral("%1 repaints").arg(watch.repaints())));
    const QList<ParamType> records = page->params();
    for (const ParamType &record : records) {
        if (!last.contains(record.name))
            continue;
        QVERIFY(record.widget && record.widget->updatesEnabled());
        QCOMPARE(page->moduleValue(record).toInt(), last.value(record.name).toInt());
    }
}

#include "tst_qdevicewindowdelegate.moc"
