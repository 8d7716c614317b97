/*
 * Drives the main device window QConnectMain through QtTest, using pages built from in-memory
 * descriptions, and checks its actions, menus, write paths, timers, tab marks, status bar and
 * saved window state. Each test gets a fresh window from newWindow, owned by m_window. init stores
 * the service password and presets the preview answer; cleanup clears the static test answers and
 * destroys the window before removing the store's settings, sessions and devices subtrees. Pages
 * come from makePage, and addPage adds them as tabs with valueChanged connected to the window;
 * writes are seen through the page's writed signal and, where a result is needed, answered by
 * answerWrites. Timer tests read the event dispatcher's registered timers and count timer events
 * through TickCounter.
 */
#include "calibration/ui/qcalibrationmenu.h"
#include "calibration/ui/qcalibrationwizard.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicestatusbar.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qinputwidget.h"
#include "deviceui/ui/qscreenfit.h"
#include "qpropertyservice.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Bound of every wait for a window or a timer: generous, a wait that succeeds ends early.
constexpr int WaitMs = 20000;

// Timers the object has registered, by id.
QSet<int> timerIds(QObject *object)
{
    QSet<int> ids;
    // Asks the thread's event dispatcher for the timers registered on this object alone; tests
    // take the set before and after a step and subtract to find the one timer that step started.
    const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(object);
    for (const QAbstractEventDispatcher::TimerInfo &timer : timers)
        ids.insert(timer.timerId);
    return ids;
}

// Counts the timer events an object receives, those of one timer or of all.
class TickCounter : public QObject
{
public:
    // Watches only the object passed in, not its children.
    explicit TickCounter(QObject *watched) { watched->installEventFilter(this); }
    // A timer id that has not ticked yet gives 0, since QHash::value returns a default-constructed
    // int.
    int ticks(int timerId) const { return m_ticks.value(timerId); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Each timer event is counted under its own id, and false is returned so that the window
        // still receives the tick and does its own work.
        if (event->type() == QEvent::Timer)
            ++m_ticks[static_cast<QTimerEvent *>(event)->timerId()];
        return false;
    }

private:
    // Ticks per timer id, starting at one on the first event of each id.
    QHash<int, int> m_ticks;
};

// init stores this as the service password, and writeRestriction hands it in as a session password
// to check that it grants writes.
const char ServicePassword[] = "svc;pass,word-for-window-tests";

// A page with one calibration editor "gain" (0x2100/1, int32) and one live value.
QDeviceWidget *makePage(const QString &type, int id, bool withOffset = false)
{
    // The tests rely on these properties: type decides which data actions are shown, id is the
    // node reported by updated and used in tab labels, and devicePath is the store path for this
    // host and node that the identity panel reads.
    auto *page = new QDeviceWidget;
    page->setProperty("type", type);
    page->setProperty("productCode", QStringLiteral("1"));
    page->setProperty("id", id);
    page->setProperty("devicePath", QStringLiteral("/devices/127.0.0.1/%1").arg(id));
    // Nested QVariantMap: each group names its index as a hex string and each entry its subindex
    // and type; level is marked readOnly.
    const QVariantMap description {
        {QStringLiteral("name"), type},
        {QStringLiteral("productCode"), QStringLiteral("1")},
        {QStringLiteral("calibration"),
            QVariantMap {{QStringLiteral("index"), QStringLiteral("0x2100")},
                {QStringLiteral("gain"),
                    QVariantMap {{QStringLiteral("subindex"), 1},
                        {QStringLiteral("type"), QStringLiteral("int32")}}}}},
        {QStringLiteral("live"),
            QVariantMap {{QStringLiteral("index"), QStringLiteral("0x2200")},
                {QStringLiteral("level"),
                    QVariantMap {{QStringLiteral("subindex"), 1},
                        {QStringLiteral("type"), QStringLiteral("int32")},
                        {QStringLiteral("readOnly"), true}}}}},
    };
    // With withOffset, the calibration group is copied out, given an offset entry at subindex 2
    // with its own label, and put into a copy of the description, because the const map cannot be
    // changed in place. preview expects that label, Offset, as the parameter name of its row.
    if (withOffset) {
        QVariantMap calibration = description.value(QStringLiteral("calibration")).toMap();
        calibration.insert(QStringLiteral("offset"),
            QVariantMap {{QStringLiteral("subindex"), 2},
                {QStringLiteral("type"), QStringLiteral("int32")},
                {QStringLiteral("label"), QStringLiteral("Offset")}});
        QVariantMap withIt = description;
        withIt.insert(QStringLiteral("calibration"), calibration);
        page->buildFromDescription(withIt);
    } else {
        page->buildFromDescription(description);
    }
    page->names(0xffff);
    return page;
}

// Answers every write of a page the way the engine reports it.
void answerWrites(
    QDeviceWidget *page, QDeviceWidget::WriteState state, QList<int> *subindexes = nullptr)
{
    // The page is the context of the connection, so the connection goes when the page is deleted.
    // Each write is answered at once: the subindex is recorded, the result is set back on the page
    // with the text refused for failures, and the lambda returns false only for WriteFailed.
    QObject::connect(page, &QDeviceWidget::writed, page,
        [page, state, subindexes](int index, int subindex, const QByteArray &) {
            if (subindexes)
                subindexes->append(subindex);
            page->setWriteResult(index, subindex, state,
                state == QDeviceWidget::WriteFailed ? QStringLiteral("refused") : QString());
            return state != QDeviceWidget::WriteFailed;
        });
}

void setValue(QDeviceWidget *page, const char *name, int value)
{
    auto *wrapper = qobject_cast<QInputWidget *>(page->editor(QLatin1String(name)));
    // QVERIFY inside a helper returns from the helper only; the calling test keeps running but is
    // already marked failed.
    QVERIFY(wrapper);
    // Setting the spin box's value is the same path a user edit takes; unlike editGain, this
    // helper does not check that a pending change resulted.
    qobject_cast<QSpinBox *>(wrapper->input())->setValue(value);
}

// Edits "gain" the way the user does, so that the page records a pending change.
void editGain(QDeviceWidget *page, int value)
{
    auto *wrapper = qobject_cast<QInputWidget *>(page->editor(QStringLiteral("gain")));
    QVERIFY(wrapper);
    auto *spin = qobject_cast<QSpinBox *>(wrapper->input());
    QVERIFY(spin);
    spin->setValue(value);
    // Fails if the edit did not register, for example when the value equals the current one and
    // the spin box emits no valueChanged.
    QVERIFY(page->hasPendingChanges());
}

} // namespace

// QtTest runs initTestCase once first, then each private slot in declaration order, wrapped by
// init and cleanup.
class tst_QConnectMain : public QObject
{
    Q_OBJECT

private slots:
    void sessionRoute();
    void initTestCase();
    void init();
    void cleanup();

    void form_data();
    void form();
    void menusAndToolBar();
    void actionsPerPageType_data();
    void actionsPerPageType();
    void noTabDisablesData();
    void pendingChangesAcrossTabs();
    void identityPanel();
    void write_data();
    void write();
    void writeAllOrder();
    void pageGoneWhileWriting();
    void update();
    void writeRestriction_data();
    void writeRestriction();
    void liveTimer();
    void restartedTimerStopsForGood();
    void notUpdate();
    void changePosOnMove();
    void pendingMarks();
    void writeOutcome_data();
    void writeOutcome();
    void preview();
    void closePrompt_data();
    void closePrompt();
    void terminationClosesWithoutAsking();
    void notRespondingTab();
    void statusEntries();
    void statusBarGivesWayByPriority_data();
    void statusBarGivesWayByPriority();
    void firstRunSizeFitsTheScreen();
    void windowStatePerSite();

private:
    // Replaces any previous window, which is destroyed by the reset.
    QConnectMain *newWindow();
    QDeviceWidget *addPage(
        QConnectMain *window, const QString &type, int id, bool withOffset = false);
    QTabWidget *tabs(QConnectMain *window);
    QAction *action(QConnectMain *window, const char *name);

    // Owns the window under test; reset in cleanup and by every new window, so that a failing test
    // does not leave its window to the next one.
    std::unique_ptr<QConnectMain> m_window;
};

void tst_QConnectMain::initTestCase()
{
    // Sends QStandardPaths writable locations to test directories, so that window state and
    // settings saved by these tests stay apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_QConnectMain::init()
{
    // Writes of more than the last edit are confirmed without a dialog.
    QChangePreviewDialog::setTestAnswer(true);
    // Written before every test because cleanup removes the whole /settings/service subtree;
    // writeRestriction removes it again for its rows without the setting.
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/service/password"), QLatin1String(ServicePassword));
}

void tst_QConnectMain::cleanup()
{
    // The static answers are cleared first so that no preset answer outlives its test; the window
    // is then destroyed before the store subtrees are removed.
    QConnectMain::setCloseAnswerForTest(std::nullopt);
    QChangePreviewDialog::setTestAnswer(std::nullopt);
    m_window.reset();
    QAbstractPropertyService *store = QPropertyService::instance();
    store->removeProperty(QStringLiteral("/settings/service"));
    store->removeProperty(QStringLiteral("/sessions"));
    store->removeProperty(QStringLiteral("/devices"));
}

QConnectMain *tst_QConnectMain::newWindow()
{
    m_window.reset(new QConnectMain);
    // The user account with an empty password, a session that writeRestriction shows is allowed to
    // write.
    m_window->setSessionCredentials(QStringLiteral("user"), QString());
    return m_window.get();
}

QTabWidget *tst_QConnectMain::tabs(QConnectMain *window)
{
    return window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
}

QAction *tst_QConnectMain::action(QConnectMain *window, const char *name)
{
    // Looks the action up by object name among all descendants; a missing one is logged by name
    // before null is returned, so a later failure can be traced to the wrong name.
    auto *a = window->findChild<QAction *>(QLatin1String(name));
    if (!a)
        qWarning("no action %s", name);
    return a;
}

// Added the way the session engine does it: a tab per page, its valueChanged(bool)
// connected to the window.
QDeviceWidget *tst_QConnectMain::addPage(
    QConnectMain *window, const QString &type, int id, bool withOffset)
{
    QDeviceWidget *page = makePage(type, id, withOffset);
    connect(page, &QDeviceWidget::valueChanged, window, &QConnectMain::valueChange);
    // The tab text is "id: N"; pendingMarks expects a bullet in front of it while the page has
    // pending changes.
    tabs(window)->addTab(page, QStringLiteral("id: %1").arg(id));
    return page;
}

void tst_QConnectMain::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("exit") << "actionExit"
                          << "E&xit"
                          << "" << true;
    QTest::newRow("export") << "actionExport"
                            << "&Export"
                            << "document-export" << false;
    QTest::newRow("import") << "actionImport"
                            << "&Import"
                            << "document-import" << true;
    QTest::newRow("write") << "actionWrite"
                           << "&Write"
                           << "document-save" << true;
    QTest::newRow("import all") << "actionImportAll"
                                << "Import for all"
                                << "document-import-all" << true;
    QTest::newRow("write all") << "actionWriteAll"
                               << "Write all"
                               << "document-save-all" << true;
    QTest::newRow("tool bar") << "actionToolbar"
                              << "&Instrument panel"
                              << "" << true;
    QTest::newRow("update") << "actionUpdate"
                            << "&Update"
                            << "document-refresh" << true;
    QTest::newRow("excel") << "actionExport_to_excel"
                           << "E&xport to excel"
                           << "" << false;
}

void tst_QConnectMain::form()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QFETCH(bool, enabled);

    QConnectMain *window = newWindow();
    // The icon theme name and the default window size are checked again for every row.
    QCOMPARE(QIcon::themeName(), QStringLiteral("Ortelia"));
    QCOMPARE(window->size(), QSize(696, 383));
    // The row's name selects the action; toLatin1 feeds the const char * lookup.
    QAction *a = action(window, name.toLatin1().constData());
    QVERIFY(a);
    QCOMPARE(a->text(), text);
    QCOMPARE(a->isEnabled(), enabled);
    QVERIFY(a->isVisible());
    // Rows with an empty icon have no themed icon to check.
    if (!icon.isEmpty()) {
        QVERIFY(QIcon::hasThemeIcon(icon));
        QVERIFY(!a->icon().isNull());
    }
}

void tst_QConnectMain::menusAndToolBar()
{
    QConnectMain *window = newWindow();
    // Turns actions into their object names, with - for each separator, so that the order of
    // entries and separators is compared as one string list.
    auto names = [](const QList<QAction *> &actions) {
        QStringList result;
        for (QAction *a : actions)
            result << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return result;
    };
    const auto *menuData = window->findChild<QMenu *>(QStringLiteral("menuData"));
    QVERIFY(menuData);
    QCOMPARE(menuData->title(), QStringLiteral("&Data"));
    QCOMPARE(names(menuData->actions()),
        QStringList({"actionUpdate", "-", "actionWrite", "actionWriteAll", "-", "actionExport",
            "actionExport_to_excel", "actionExportEds", "-", "actionImport", "actionImportAll",
            "actionCompare", "-", "actionCalibrationWizard", "actionCalibrationHistory"}));
    QCOMPARE(names(window->findChild<QMenu *>(QStringLiteral("menuFile"))->actions()),
        QStringList {"actionExit"});
    QCOMPARE(names(window->findChild<QMenu *>(QStringLiteral("menuView"))->actions()),
        (QStringList {"actionToolbar", "actionSessionLog", "actionBusTrace", "actionInventory"}));

    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("toolBar"));
    QVERIFY(toolBar);
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Data"));
    QVERIFY(!toolBar->isMovable());
    QCOMPARE(window->toolBarArea(toolBar), Qt::TopToolBarArea);
    QCOMPARE(names(toolBar->actions()),
        QStringList({"actionWrite", "actionWriteAll", "-", "actionExport", "actionImport",
            "actionImportAll", "-", "actionUpdate"}));

    auto *group = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    QCOMPARE(group->title(), QStringLiteral("Modul description"));
    // The identity labels start with these texts before any page is shown.
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("label_2"))->text(),
        QStringLiteral("Manufacturer Software Version:"));
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("qlabelSerialNumber"))->text(),
        QStringLiteral("TextLabel"));

    // The View entry and the tool bar follow each other.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitMs));
    QAction *toggle = action(window, "actionToolbar");
    QVERIFY(toggle->isCheckable() && toggle->isChecked());
    // Triggering the checkable toggle unchecks it and hides the bar; showing the bar directly must
    // check the toggle again, so the two stay linked both ways.
    toggle->trigger();
    QVERIFY(toolBar->isHidden());
    toolBar->show();
    QVERIFY(toggle->isChecked());
}

void tst_QConnectMain::actionsPerPageType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("writeVisible");
    QTest::addColumn<bool>("importVisible");

    // For each type: whether Write, Write all and Import for all are shown, and whether Import is
    // shown. di gets neither, do gets Import only.
    QTest::newRow("ai") << "ai" << true << true;
    QTest::newRow("ao") << "ao" << true << true;
    QTest::newRow("di") << "di" << false << false;
    QTest::newRow("do") << "do" << false << true;
}

void tst_QConnectMain::actionsPerPageType()
{
    QFETCH(QString, type);
    QFETCH(bool, writeVisible);
    QFETCH(bool, importVisible);

    QConnectMain *window = newWindow();
    addPage(window, type, 4);
    // Write all and Import for all follow the same visibility as Write.
    QCOMPARE(action(window, "actionWrite")->isVisible(), writeVisible);
    QCOMPARE(action(window, "actionWriteAll")->isVisible(), writeVisible);
    QCOMPARE(action(window, "actionImportAll")->isVisible(), writeVisible);
    QCOMPARE(action(window, "actionImport")->isVisible(), importVisible);
    QVERIFY(action(window, "actionExport")->isVisible());
    for (const char *name : {"actionExport", "actionExport_to_excel", "actionUpdate"})
        QVERIFY2(action(window, name)->isEnabled(), name);
    // Import is enabled exactly where it is visible.
    QCOMPARE(action(window, "actionImport")->isEnabled(), importVisible);
    // Nothing pending yet.
    QVERIFY(!action(window, "actionWriteAll")->isEnabled());
    QVERIFY(!action(window, "actionWrite")->isEnabled());
}

void tst_QConnectMain::noTabDisablesData()
{
    QConnectMain *window = newWindow();
    addPage(window, QStringLiteral("di"), 4);
    QVERIFY(!action(window, "actionWrite")->isVisible());
    // Deleting the only page removes its tab and leaves no current index.
    delete tabs(window)->widget(0);
    QCOMPARE(tabs(window)->currentIndex(), -1);
    // With no page, every data action is shown but disabled, even Write, which the di page had
    // hidden.
    for (const char *name : {"actionUpdate", "actionWrite", "actionWriteAll", "actionExport",
             "actionExport_to_excel", "actionImport", "actionImportAll", "actionCompare"}) {
        QVERIFY2(action(window, name)->isVisible(), name);
        QVERIFY2(!action(window, name)->isEnabled(), name);
    }
}

void tst_QConnectMain::pendingChangesAcrossTabs()
{
    QConnectMain *window = newWindow();
    QDeviceWidget *first = addPage(window, QStringLiteral("ai"), 4);
    QDeviceWidget *second = addPage(window, QStringLiteral("ao"), 6);
    QAction *write = action(window, "actionWrite");
    QAction *writeAll = action(window, "actionWriteAll");

    // Write follows the current page only, Write all any page with pending changes: after an edit
    // on node 4 and a switch to node 6, Write goes off and Write all stays on.
    editGain(first, 17);
    QVERIFY(write->isEnabled());
    QVERIFY(writeAll->isEnabled());

    tabs(window)->setCurrentIndex(1);
    QVERIFY(writeAll->isEnabled());
    QVERIFY(!write->isEnabled());

    editGain(second, 3);
    QVERIFY(write->isEnabled());

    // A page whose changes are gone leaves the list; the other still counts.
    second->discardPendingChanges();
    QVERIFY(!write->isEnabled());
    QVERIFY(writeAll->isEnabled());
    first->discardPendingChanges();
    QVERIFY(!writeAll->isEnabled());

    // A change on another tab offers Write all; Write writes the current page only.
    editGain(first, 19);
    QVERIFY(!write->isEnabled());
    QVERIFY(writeAll->isEnabled());

    // A deleted page drops out of the list as well.
    delete first;
    // With node 4 deleted and node 6's changes discarded, nothing is pending, so Write all turns
    // off; a deleted page still counted would keep it on.
    second->discardPendingChanges();
    QVERIFY(!writeAll->isEnabled());
}

void tst_QConnectMain::identityPanel()
{
    QAbstractPropertyService *store = QPropertyService::instance();
    // Another PLC's module with the same id comes first in the store.
    store->writeProperty(
        QStringLiteral("/devices/10.0.0.9/4/Manufacturer_DevName"), QStringLiteral("OTHER"));
    // Values for this window's host and node 4, matching the page's devicePath; the panel must
    // show these, not the other host's entry for the same node.
    store->writeProperty(
        QStringLiteral("/devices/127.0.0.1/4/Manufacturer_DevName"), QStringLiteral("AI8-420"));
    store->writeProperty(
        QStringLiteral("/devices/127.0.0.1/4/Manufacturer_SoftVer"), QStringLiteral("1.07"));
    store->writeProperty(
        QStringLiteral("/devices/127.0.0.1/4/Manufacturer_CRC32"), QStringLiteral("0badf00d"));
    // A serial number stored as an unsigned int is expected as decimal text.
    store->writeProperty(QStringLiteral("/devices/127.0.0.1/4/Manufacturer_SerialNum"), 4711u);

    QConnectMain *window = newWindow();
    addPage(window, QStringLiteral("ai"), 4);
    auto text = [window](const char *name) {
        return window->findChild<QLabel *>(QLatin1String(name))->text();
    };
    // Each identity label shows its value after four spaces.
    QCOMPARE(text("qlabelManufacDeviceName"), QStringLiteral("    AI8-420"));
    QCOMPARE(text("qlabelManufactSoftVersion"), QStringLiteral("    1.07"));
    QCOMPARE(text("qlabelManufactCRC32"), QStringLiteral("    0badf00d"));
    QCOMPARE(text("qlabelSerialNumber"), QStringLiteral("    4711"));

    // A module without identity values (nodes 1..3) shows blanks, not the last module's.
    addPage(window, QStringLiteral("di"), 2);
    // Switching to the node 2 tab refreshes the panel.
    tabs(window)->setCurrentIndex(1);
    // Blank means that only the four-space prefix remains.
    QCOMPARE(text("qlabelManufacDeviceName"), QStringLiteral("    "));
}

void tst_QConnectMain::write_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QList<int>>("updates");

    // A page with id 5 is followed by one updated(5); a page with id 0 gets no update after its
    // write.
    QTest::newRow("id 5") << 5 << QList<int> {5};
    QTest::newRow("id 0") << 0 << QList<int> {};
}

void tst_QConnectMain::write()
{
    QFETCH(int, id);
    QFETCH(QList<int>, updates);

    QConnectMain *window = newWindow();
    QDeviceWidget *page = addPage(window, QStringLiteral("ai"), id);
    editGain(page, 258);
    QSignalSpy writes(page, &QDeviceWidget::writed);
    QSignalSpy updated(window, qOverload<int>(&QConnectMain::updated));

    action(window, "actionWrite")->trigger();
    QCOMPARE(writes.count(), 1);
    QCOMPARE(writes.at(0).at(0).toInt(), 0x2100);
    QCOMPARE(writes.at(0).at(1).toInt(), 1);
    // One write of index 0x2100, subindex 1: 258 is 0x0102, and as a little-endian int32 its four
    // bytes are 02 01 00 00.
    QCOMPARE(writes.at(0).at(2).toByteArray(), QByteArray::fromHex("02010000"));
    QList<int> emitted;
    // Collects the node of each full update, in the order emitted.
    for (const QVariantList &args : updated)
        emitted << args.at(0).toInt();
    QCOMPARE(emitted, updates);

    // The changes stay pending: a second Write sends them again.
    QVERIFY(page->hasPendingChanges());
    // Nothing here reports a write result, so nothing clears the pending value before the second
    // trigger.
    action(window, "actionWrite")->trigger();
    QCOMPARE(writes.count(), 2);
}

void tst_QConnectMain::writeAllOrder()
{
    QConnectMain *window = newWindow();
    QStringList events;
    QList<QDeviceWidget *> pages;
    // Nodes 7, 0 and 3 get gain 107, 100 and 103, and each write is logged and reported as
    // successful.
    for (int id : {7, 0, 3}) {
        QDeviceWidget *page = addPage(window, QStringLiteral("ai"), id);
        editGain(page, id + 100);
        connect(page, &QDeviceWidget::writed, this, [&events, id](int, int, const QByteArray &) {
            events << QStringLiteral("write %1").arg(id);
            return true;
        });
        pages << page;
    }
    // A page without pending changes is visited but writes nothing.
    addPage(window, QStringLiteral("ao"), 9);
    connect(window, qOverload<int>(&QConnectMain::updated), this,
        [&events](int id) { events << QStringLiteral("update %1").arg(id); });

    action(window, "actionWriteAll")->trigger();
    // All writes come first, in tab order, then all updates in tab order. Node 0 writes but gets
    // no update; node 9 writes nothing but is updated. That gives write 7, 0, 3, then update 7, 3,
    // 9.
    QCOMPARE(
        events, QStringList({"write 7", "write 0", "write 3", "update 7", "update 3", "update 9"}));
}

void tst_QConnectMain::pageGoneWhileWriting()
{
    // The engine's write spins the event loop; a module that goes away meanwhile
    // takes its page (and tab) with it.
    QConnectMain *window = newWindow();
    // QPointer entries become null when their page is deleted; the second part checks this.
    QList<QPointer<QDeviceWidget>> pages;
    for (int id : {7, 8, 9}) {
        pages << addPage(window, QStringLiteral("ai"), id);
        editGain(pages.last(), id);
    }
    QStringList events;
    // Each handler logs its node; node 8's handler also deletes its own page while it is being
    // written.
    for (const QPointer<QDeviceWidget> &page : qAsConst(pages)) {
        const int id = page->property("id").toInt();
        connect(page.data(), &QDeviceWidget::writed, this,
            [&events, &pages, id](int, int, const QByteArray &) {
                events << QStringLiteral("write %1").arg(id);
                if (id == 8)
                    delete pages.at(1).data(); // removed while it is being written
                return true;
            });
    }
    connect(window, qOverload<int>(&QConnectMain::updated), this,
        [&events](int id) { events << QStringLiteral("update %1").arg(id); });
    action(window, "actionWriteAll")->trigger();
    // Node 8's write is still logged but it gets no update, and node 9 is still written and
    // updated, so the loop carries on past the deleted tab.
    QCOMPARE(events, QStringList({"write 7", "write 8", "write 9", "update 7", "update 9"}));

    // Write on a page that goes away during its own write.
    events.clear();
    tabs(window)->setCurrentWidget(pages.at(2));
    editGain(pages.at(2), 99);
    // Node 9's logging handler is removed, so the only handler left destroys the page.
    disconnect(pages.at(2).data(), &QDeviceWidget::writed, this, nullptr);
    connect(
        pages.at(2).data(), &QDeviceWidget::writed, this, [&pages](int, int, const QByteArray &) {
            // deleteLater followed by dispatching the posted deferred deletions; the test then
            // expects the page to be gone by the time the write returns.
            pages.at(2)->deleteLater();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        });
    action(window, "actionWrite")->trigger();
    // The pointer must be null, and neither a write nor an update may be logged for the page that
    // went away.
    QVERIFY(!pages.at(2));
    QVERIFY(events.isEmpty());
}

void tst_QConnectMain::update()
{
    QConnectMain *window = newWindow();
    QSignalSpy updated(window, qOverload<int>(&QConnectMain::updated));
    action(window, "actionUpdate")->trigger(); // no page: nothing
    addPage(window, QStringLiteral("ai"), 0);
    // Node 0 gets Update but emits no updated signal, so of the three triggers only node 12 emits,
    // as the count of 1 and the argument 12 check.
    action(window, "actionUpdate")->trigger();
    addPage(window, QStringLiteral("ao"), 12);
    tabs(window)->setCurrentIndex(1);
    action(window, "actionUpdate")->trigger();
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toInt(), 12);
}

void tst_QConnectMain::writeRestriction_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("passwordSetting");
    QTest::addColumn<bool>("allowed");

    // Writing is allowed for the user account, or for any user with the stored service password
    // while that setting exists; an empty username is refused even when the setting exists.
    QTest::newRow("user account") << "user"
                                  << "" << true << true;
    QTest::newRow("other user, service password") << "operator" << ServicePassword << true << true;
    QTest::newRow("other user, other password") << "operator"
                                                << "secret" << true << false;
    QTest::newRow("other user, no service password set") << "operator"
                                                         << "" << false << false;
    QTest::newRow("service password, setting missing")
        << "operator" << ServicePassword << false << false;
    QTest::newRow("no credentials handed in") << ""
                                              << "" << true << false;
}

void tst_QConnectMain::writeRestriction()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, passwordSetting);
    QFETCH(bool, allowed);

    QAbstractPropertyService *store = QPropertyService::instance();
    // init stored the service password; rows without the setting remove it before the window is
    // made.
    if (!passwordSetting)
        store->removeProperty(QStringLiteral("/settings/service"));
    // A stored site with the plain user account must not lend its rights to this session.
    store->writeProperty(
        QStringLiteral("/sessions/Lab/Simulator/username"), QStringLiteral("user"));
    store->writeProperty(QStringLiteral("/sessions/Lab/Simulator/password"), QString());

    // Made directly rather than through newWindow, so the row's credentials are the only ones
    // handed in.
    m_window.reset(new QConnectMain);
    QConnectMain *window = m_window.get();
    window->setSessionCredentials(username, password);
    QCOMPARE(window->isWriteAllowed(), allowed);

    QDeviceWidget *first = addPage(window, QStringLiteral("ai"), 5);
    QDeviceWidget *second = addPage(window, QStringLiteral("ao"), 6);
    // second is edited first, but first, the first tab added, stays the current page.
    editGain(second, 1);
    editGain(first, 2);
    QSignalSpy writes1(first, &QDeviceWidget::writed);
    QSignalSpy writes2(second, &QDeviceWidget::writed);
    QSignalSpy updated(window, qOverload<int>(&QConnectMain::updated));

    auto *menuData = window->findChild<QMenu *>(QStringLiteral("menuData"));
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("toolBar"));
    // A refused session does not just get disabled write actions: they are also taken out of the
    // Data menu and the tool bar and hidden.
    for (const char *name : {"actionWrite", "actionWriteAll"}) {
        QAction *a = action(window, name);
        QCOMPARE(menuData->actions().contains(a), allowed);
        QCOMPARE(toolBar->actions().contains(a), allowed);
        QCOMPARE(a->isVisible(), allowed);
        QCOMPARE(a->isEnabled(), allowed);
    }
    // The calibration wizard writes too: only sessions that may write get one.
    first->setProperty("productCode", QStringLiteral("100516008"));
    QCalibrationWizard *wizard = window->calibrationMenu()->openWizard(first);
    QCOMPARE(wizard != nullptr, allowed);
    delete wizard;

    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window, WaitMs));
    // Every path: shortcut, action trigger, tool bar button, the slot by name.
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(writes1.count(), allowed ? 1 : 0);
    action(window, "actionWrite")->trigger();
    action(window, "actionWriteAll")->trigger();
    // The tool-bar click happens only when the action has a button, so the allowed branch checks
    // lower bounds.
    if (QWidget *button = toolBar->widgetForAction(action(window, "actionWriteAll")))
        QTest::mouseClick(button, Qt::LeftButton);
    // Calling the slots by name checks that they refuse on their own, not only through the hidden
    // actions.
    QMetaObject::invokeMethod(window, "on_actionWrite_triggered");
    QMetaObject::invokeMethod(window, "on_actionWriteAll_triggered");
    if (allowed) {
        QVERIFY(writes1.count() >= 4);
        QVERIFY(writes2.count() >= 2);
        QVERIFY(!updated.isEmpty());
    } else {
        QCOMPARE(writes1.count(), 0);
        QCOMPARE(writes2.count(), 0);
        QCOMPARE(updated.count(), 0);
        // Tab changes and new pending changes do not bring the actions back.
        tabs(window)->setCurrentIndex(1);
        editGain(second, 9);
        for (const char *name : {"actionWrite", "actionWriteAll"}) {
            QVERIFY2(!action(window, name)->isEnabled(), name);
            QVERIFY2(!action(window, name)->isVisible(), name);
        }
    }
}

void tst_QConnectMain::liveTimer()
{
    QConnectMain *window = newWindow();
    addPage(window, QStringLiteral("ai"), 4);
    addPage(window, QStringLiteral("ao"), 9);
    tabs(window)->setCurrentIndex(1);
    // The two-argument updated is what the live timer emits here; the one-argument one is the full
    // update seen after writes and Update.
    QSignalSpy live(window, qOverload<int, int>(&QConnectMain::updated));
    QSignalSpy full(window, qOverload<int>(&QConnectMain::updated));
    TickCounter ticks(window);

    const QSet<int> before = timerIds(window);
    // Queued, so the slot runs in the event loop of the wait that follows.
    QVERIFY(QMetaObject::invokeMethod(window, "startUpdateData", Qt::QueuedConnection));
    QTRY_COMPARE_WITH_TIMEOUT(timerIds(window).subtract(before).size(), 1, WaitMs);
    // Exactly one new timer must appear; its ticks are the ones counted below.
    const int timer = *timerIds(window).subtract(before).cbegin();
    // Hidden: ticks emit nothing (two of them have been handled when the wait ends).
    QTRY_VERIFY_WITH_TIMEOUT(ticks.ticks(timer) >= 2, WaitMs);
    QVERIFY(live.isEmpty());

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitMs));
    QVERIFY(live.wait(WaitMs));
    // The first live update carries 9, the current page's node, as its first argument.
    QCOMPARE(live.first(), QVariantList({9, 2}));
    // Live ticks never bring a full update.
    QVERIFY(full.isEmpty());

    window->hide();
    live.clear();
    // Counting from the ticks seen at hide, two more must pass with no live update: hiding mutes
    // the updates without stopping the timer.
    const int hiddenFrom = ticks.ticks(timer);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.ticks(timer) >= hiddenFrom + 2, WaitMs);
    QVERIFY(live.isEmpty());
    window->show();
    QVERIFY(live.wait(WaitMs));

    // Closing stops the timer for good.
    window->close();
    QVERIFY(!timerIds(window).contains(timer));
    QCOMPARE(timerIds(window), before);
    // Showing again after close does not restart the timer.
    window->setVisible(true);
    QCOMPARE(timerIds(window), before);
}

void tst_QConnectMain::restartedTimerStopsForGood()
{
    QConnectMain *window = newWindow();
    addPage(window, QStringLiteral("ai"), 4);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitMs));
    QSignalSpy live(window, qOverload<int, int>(&QConnectMain::updated));

    // The engine starts the update after every scan pass: one timer runs, whatever the count.
    const QSet<int> before = timerIds(window);
    QMetaObject::invokeMethod(window, "startUpdateData");
    QMetaObject::invokeMethod(window, "startUpdateData");
    // Two starts leave one new timer, not two.
    QCOMPARE(timerIds(window).subtract(before).size(), 1);
    QVERIFY(live.wait(WaitMs));
    // After stopTimerEvent, the set of timers is back to what it was before the starts.
    QMetaObject::invokeMethod(window, "stopTimerEvent");
    QCOMPARE(timerIds(window), before);
}

void tst_QConnectMain::notUpdate()
{
    QConnectMain *window = newWindow();
    addPage(window, QStringLiteral("ai"), 4);
    QVERIFY(action(window, "actionUpdate")->isEnabled());
    // Queued, so the change to the action happens in the event loop; QTRY then waits for Update to
    // be disabled.
    QVERIFY(QMetaObject::invokeMethod(window, "notUpdate", Qt::QueuedConnection));
    QTRY_VERIFY_WITH_TIMEOUT(!action(window, "actionUpdate")->isEnabled(), WaitMs);
    // A tab change after the link is lost does not offer Update again.
    addPage(window, QStringLiteral("ao"), 6);
    tabs(window)->setCurrentIndex(1);
    // Export stays enabled on the new tab while Update stays off.
    QVERIFY(action(window, "actionExport")->isEnabled());
    QVERIFY(!action(window, "actionUpdate")->isEnabled());
}

void tst_QConnectMain::changePosOnMove()
{
    // The two ints are the starting position, applied here because both are positive.
    m_window.reset(new QConnectMain(nullptr, 40, 50));
    QConnectMain *window = m_window.get();
    QCOMPARE(window->pos(), QPoint(40, 50));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitMs));
    QSignalSpy moved(window, &QConnectMain::changePos);
    window->move(120, 140);
    // changePos arrives after the move has been handled, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty(), WaitMs);
    QCOMPARE(moved.last().at(0).toPoint(), QPoint(120, 140));
    QCOMPARE(moved.last().at(0).toPoint(), window->pos());

    // Coordinates that are not both positive leave the window where it opens.
    QConnectMain other(nullptr, 0, 70);
    // With x = 0, the window opens where a window made with defaults opens.
    QCOMPARE(other.pos(), QConnectMain().pos());
}

// Ended by a signal, the window closes at once even with changes pending: a question
// nobody answers would keep the bus from being handed back.
void tst_QConnectMain::terminationClosesWithoutAsking()
{
    QConnectMain *window = newWindow();
    QDeviceWidget *page = addPage(window, QStringLiteral("ai"), 3);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    setValue(page, "gain", 5);
    QCOMPARE(window->pendingCount(), 1);
    // No preset answer, so any prompt would be a real modal dialog.
    QConnectMain::setCloseAnswerForTest(std::nullopt);
    bool asked = false;
    // If a modal appears within 2 s, the timer records it and closes it, so a prompting window
    // fails the test instead of blocking it.
    QTimer::singleShot(2000, window, [&asked] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            asked = true;
            modal->close();
        }
    });
    // The terminating property is set only around close and then reset to an invalid QVariant, so
    // later tests do not see it.
    qApp->setProperty("terminating", true);
    const bool closed = window->close();
    qApp->setProperty("terminating", QVariant());
    QVERIFY(!asked);
    QVERIFY(closed);
    QVERIFY(!window->isVisible());
}

// A page whose module stops answering keeps its place; the tab says since when, and only the
// user's close removes it. Neither the current tab nor the focus moves.
void tst_QConnectMain::notRespondingTab()
{
    QConnectMain *window = newWindow();
    QDeviceWidget *first = makePage(QStringLiteral("ai"), 3);
    QDeviceWidget *second = makePage(QStringLiteral("ao"), 7);
    // Pages inserted with a two-line label; the second line is replaced while a page is not
    // responding.
    window->insertPage(first, 3, QStringLiteral("id: 3(0x3)\nAI8"));
    window->insertPage(second, 7, QStringLiteral("id: 7(0x7)\nAO8"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    tabs(window)->setCurrentIndex(1);
    QWidget *focused
        = qobject_cast<QInputWidget *>(second->editor(QStringLiteral("gain")))->input();
    focused->setFocus();
    QSignalSpy closeRequests(window, &QConnectMain::pageCloseRequested);

    // Both pages are marked with the same time, so both tab texts and both log entries show it as
    // hh:mm:ss.
    for (QDeviceWidget *page : {first, second})
        window->setPageNotResponding(page, QDateTime(QDate(2026, 1, 2), QTime(12, 3, 44)));
    QCOMPARE(tabs(window)->tabText(0), QStringLiteral("id: 3(0x3)\nnot responding since 12:03:44"));
    QCOMPARE(tabs(window)->tabText(1), QStringLiteral("id: 7(0x7)\nnot responding since 12:03:44"));
    QVERIFY(window->isPageNotResponding(second));
    // Marking neither changes the current tab nor takes focus from node 7's gain editor.
    QCOMPARE(tabs(window)->currentIndex(), 1);
    QCOMPARE(window->focusWidget(), focused);
    QCOMPARE(
        window->sessionLog().filter(QStringLiteral("is not responding since 12:03:44")).size(), 2);

    // Responding again restores the original second line and hides the tab's close button, if
    // there is one.
    window->setPageResponding(second);
    QCOMPARE(tabs(window)->tabText(1), QStringLiteral("id: 7(0x7)\nAO8"));
    QVERIFY(!window->isPageNotResponding(second));
    QVERIFY(!tabs(window)->tabBar()->tabButton(1, QTabBar::RightSide)
        || !tabs(window)->tabBar()->tabButton(1, QTabBar::RightSide)->isVisibleTo(window));
    QVERIFY(window->sessionLog().last().endsWith(QStringLiteral(", node 7 responds again")));

    // Tab 0 is still not responding and has a close button. Clicking it only emits
    // pageCloseRequested with node 3, leaving removal to the receiver and the current tab at 1.
    auto *close
        = qobject_cast<QToolButton *>(tabs(window)->tabBar()->tabButton(0, QTabBar::RightSide));
    QVERIFY(close);
    close->click();
    QCOMPARE(closeRequests.count(), 1);
    QCOMPARE(closeRequests.first().first().toInt(), 3);
    QCOMPARE(tabs(window)->currentIndex(), 1);
}

// The way the session runs stays in the status bar; an adapter's bus errors show beside it (in
// the alarm colour when they stop the bus) and go to the session log.
void tst_QConnectMain::sessionRoute()
{
    QConnectMain *window = newWindow();
    const auto label = [window](const char *name) {
        return window->statusBar()->findChild<QLabel *>(QLatin1String(name));
    };
    // The route text is shown after Via; with no bus text the adapter label stays hidden.
    window->setSessionRoute(QStringLiteral("CAN adapter can0 (virtualcan)"), QString(), false);
    QCOMPARE(label("sessionRoute")->text(), QStringLiteral("Via CAN adapter can0 (virtualcan)"));
    QVERIFY(!label("adapterBus")->isVisibleTo(window));

    // With the third argument true, the bus text is shown in the alarm colour #c00000 and appended
    // to the session log.
    window->setSessionRoute(QStringLiteral("CAN adapter can0 (virtualcan)"),
        QStringLiteral("bus-off · 3 error frames"), true);
    QVERIFY(label("adapterBus")->isVisibleTo(window));
    QCOMPARE(label("adapterBus")->text(), QStringLiteral("CAN bus: bus-off · 3 error frames"));
    QVERIFY(label("adapterBus")->styleSheet().contains(QStringLiteral("#c00000")));
    QVERIFY(
        window->sessionLog().last().endsWith(QStringLiteral("CAN bus: bus-off · 3 error frames")));

    // Passing an empty bus text hides the adapter label again.
    window->setSessionRoute(QStringLiteral("CAN adapter can0 (virtualcan)"), QString(), false);
    QVERIFY(!label("adapterBus")->isVisibleTo(window));
}

void tst_QConnectMain::statusEntries()
{
    QConnectMain *window = newWindow();
    const auto text = [window](const char *name) {
        auto *label = window->statusBar()->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    // The load fraction is shown as a percentage: 0.0532 gives 5.3%, with one decimal, and 0.421
    // gives 42%, with none.
    window->setBusStatistics(120, 0.0532);
    QCOMPARE(text("busTraffic"), QStringLiteral("Bus 5.3% · 120 frames/s"));
    window->setBusStatistics(900, 0.421);
    QCOMPARE(text("busTraffic"), QStringLiteral("Bus 42% · 900 frames/s"));
    window->setSessionCounters(2, 1, 7);
    QCOMPARE(text("sessionCounters"), QStringLiteral("Timeouts 2 · aborts 1 · dropped 7"));
    // The fourth counter is appended as unexpected only when it is given.
    window->setSessionCounters(2, 1, 7, 4);
    QCOMPARE(text("sessionCounters"),
        QStringLiteral("Timeouts 2 · aborts 1 · dropped 7 · unexpected 4"));
    // Age in milliseconds, with -1 for not read: 1234 ms shows as 1.2 s, and 185000 ms (185 s) as
    // 3 min.
    window->setPageAge(-1);
    QCOMPARE(text("pageAge"), QStringLiteral("Page not read yet"));
    window->setPageAge(1234);
    QCOMPARE(text("pageAge"), QStringLiteral("Page 1.2 s old"));
    window->setPageAge(185000);
    QCOMPARE(text("pageAge"), QStringLiteral("Page 3 min old"));

    // Scan progress shows "module n of m" with the name, a bar whose maximum is m, and hides the
    // page age while it lasts; 0 of 0 hides it and brings the age back.
    window->setScanProgress(2, 5, QStringLiteral("AI8-420"));
    auto *scan = window->statusBar()->findChild<QWidget *>(QStringLiteral("scanProgress"));
    QVERIFY(scan && !scan->isHidden());
    QCOMPARE(scan->findChild<QLabel *>()->text(), QStringLiteral("module 2 of 5: AI8-420"));
    QCOMPARE(scan->findChild<QProgressBar *>()->maximum(), 5);
    auto *age = window->statusBar()->findChild<QLabel *>(QStringLiteral("pageAge"));
    QVERIFY(age->isHidden());
    window->setScanProgress(0, 0, QString());
    QVERIFY(scan->isHidden());
    QVERIFY(!age->isHidden());

    // A single node shows its own message. After a repeat for node 14 and a report for node 15,
    // the entry counts 2 modules while the log keeps all three reports.
    window->showNoDescription(14, 0x5fdd0d9);
    QCOMPARE(text("noDescription"),
        QStringLiteral("node 14: no description for product code 0x5fdd0d9"));
    window->showNoDescription(14, 0x5fdd0d9);
    window->showNoDescription(15, 0x1);
    QCOMPARE(text("noDescription"), QStringLiteral("2 module(s) without description"));
    QCOMPARE(window->sessionLog().filter(QStringLiteral("no description")).size(), 3);
}

void tst_QConnectMain::statusBarGivesWayByPriority_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("withEvent");
    QTest::addColumn<bool>("allShown");

    // At 3000 px every entry fits and at 520 px they do not, each width tried with and without a
    // status event.
    QTest::newRow("wide") << 3000 << false << true;
    QTest::newRow("wide, with an event") << 3000 << true << true;
    QTest::newRow("narrow") << 520 << false << false;
    QTest::newRow("narrow, with an event") << 520 << true << false;
}

// The link state and the count of unwritten changes are always read whole; the page age, the
// traffic and the counters give way (least important first) to them and to the latest event,
// and what they say is in the tooltip of the "more" entry; the session log marks what was not
// read yet.
void tst_QConnectMain::statusBarGivesWayByPriority()
{
    QFETCH(int, width);
    QFETCH(bool, withEvent);
    QFETCH(bool, allShown);

    QConnectMain *window = newWindow();
    // The page with offset, so two edits can be pending.
    QDeviceWidget *page = addPage(window, QStringLiteral("ai"), 3, true);
    window->resize(width, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setLinkStatus(QStringLiteral("connected, bridge answering"));
    window->showSessionLog(); // read: no unread mark from the link line
    setValue(page, "gain", 5);
    setValue(page, "offset", 6);
    window->setPageAge(1234);
    window->setBusStatistics(900, 0.421);
    window->setSessionCounters(12, 3, 7, 4);
    // The log dialog that showSessionLog opened is closed again, so a later event counts as
    // unread.
    auto *log = window->findChild<QDialog *>(QStringLiteral("sessionLog"));
    QVERIFY(log);
    log->close();
    if (withEvent)
        window->showStatusEvent(QStringLiteral("Inventory of Lab/Simulator: 1 new, 1 missing"));
    QStatusBar *bar = window->statusBar();
    auto label = [bar](const char *name) { return bar->findChild<QLabel *>(QLatin1String(name)); };
    // A short wait lets the bar lay out after show and the updates before the checks.
    QTest::qWait(50);
    QTRY_VERIFY(label("linkStatus")->isVisible() && label("pendingStatus")->isVisible());
    // The link and pending labels get at least their size hint, so they are never cut.
    for (const char *name : {"linkStatus", "pendingStatus"})
        QVERIFY2(label(name)->width() >= label(name)->sizeHint().width(), name);
    const bool age = label("pageAge")->isVisible();
    const bool traffic = label("busTraffic")->isVisible();
    const bool counters = label("sessionCounters")->isVisible();
    // On failure, the message lists the bar width, the width of the current message, which entries
    // are shown and the collapsed texts.
    QVERIFY2((age && traffic && counters) == allShown,
        qPrintable(QStringLiteral("bar %1, message %2, shown %3 %4 %5, hidden: %6")
                       .arg(bar->width())
                       .arg(bar->fontMetrics().horizontalAdvance(bar->currentMessage()))
                       .arg(age)
                       .arg(traffic)
                       .arg(counters)
                       .arg(window->findChild<QDeviceStatusBar *>()->collapsedTexts().join(
                           QLatin1Char('|')))));
    // Least important first: the age stays longest, the counters go first.
    QVERIFY(age || (!traffic && !counters));
    // Traffic may only be hidden once the counters are hidden too.
    QVERIFY(traffic || !counters);
    auto *more = bar->findChild<QLabel *>(QStringLiteral("statusMore"));
    QVERIFY(more);
    // The more entry shows exactly when something is hidden, and the collapsed texts must then
    // include the counters.
    QCOMPARE(more->isVisible(), !allShown);
    if (!allShown) {
        QVERIFY(window->findChild<QDeviceStatusBar *>()->collapsedTexts().contains(
            QStringLiteral("Timeouts 12 · aborts 3 · dropped 7 · unexpected 4")));
    }
    auto *unread = bar->findChild<QToolButton *>(QStringLiteral("logUnread"));
    QVERIFY(unread);
    // The unread mark shows only after an event; opening the log clears it.
    QCOMPARE(unread->isVisible(), withEvent);
    if (withEvent) {
        QVERIFY(bar->currentMessage().endsWith(QStringLiteral("1 new, 1 missing")));
        QCOMPARE(unread->text(), QStringLiteral("Log: 1 new"));
        window->showSessionLog();
        QTRY_VERIFY(!unread->isVisible());
    }
}

// The first time, the window takes a size that shows the status bar whole where the screen
// allows it, centred, and inside the available geometry.
void tst_QConnectMain::firstRunSizeFitsTheScreen()
{
    QConnectMain *window = newWindow();
    // A site with no saved state gets the first-run size.
    window->restoreWindowState(QStringLiteral("Lab/First"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(window->geometry()));
    // At least 1000 px wide, or 80% of the available width where that is less: 1000 on a 1280 px
    // area, 800 on a 1000 px area.
    QVERIFY(window->width() >= qMin(1000, area.width() * 8 / 10));
    // Centred within 2 px to allow for rounding.
    QVERIFY(qAbs(window->geometry().center().x() - area.center().x()) <= 2);
    QVERIFY(qAbs(window->geometry().center().y() - area.center().y()) <= 2);

    // A size kept from a larger screen is brought back inside this one.
    QCOMPARE(
        ScreenFit::fitted(QRect(area.right() - 100, area.bottom() - 50, 5000, 4000), area), area);
    // A rect that fits but overhangs the right edge moves left and keeps its size; since
    // QRect::right is left + width - 1, a 300 px rect ending at area.right() starts at
    // area.right() - 299.
    QCOMPARE(ScreenFit::fitted(QRect(area.right() - 100, area.top() + 10, 300, 200), area),
        QRect(area.right() - 299, area.top() + 10, 300, 200));
}

// Size, position and splitter come back for the same site, not for another one.
void tst_QConnectMain::windowStatePerSite()
{
    const QString site = QStringLiteral("Lab/Sim");
    QSplitter *splitter = nullptr;
    QList<int> sizes;
    {
        QConnectMain window;
        window.restoreWindowState(site);
        window.resize(620, 410);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        splitter = window.findChild<QSplitter *>(QStringLiteral("splitter"));
        QVERIFY(splitter);
        splitter->setSizes({500, 250});
        // The sizes actually applied are read back, since the splitter can adjust the sizes it is
        // asked for.
        sizes = splitter->sizes();
        window.close();
    }
    QConnectMain same;
    same.restoreWindowState(site);
    // The size comes back for the same site before show; the splitter is compared after show.
    QCOMPARE(same.size(), QSize(620, 410));
    same.show();
    QVERIFY(QTest::qWaitForWindowExposed(&same));
    QCOMPARE(same.findChild<QSplitter *>(QStringLiteral("splitter"))->sizes(), sizes);

    QConnectMain other;
    other.restoreWindowState(QStringLiteral("Lab/Other"));
    // Another site does not get this site's size.
    QVERIFY(other.size() != QSize(620, 410));
}

QTEST_MAIN(tst_QConnectMain)
#include "tst_qconnectmain.moc"

// Pending changes show on the field, on the tab and in the status bar; Write follows the
// current page, Write all any page.
void tst_QConnectMain::pendingMarks()
{
    QConnectMain *window = newWindow();
    QDeviceWidget *first = addPage(window, QStringLiteral("ai"), 3);
    QDeviceWidget *second = addPage(window, QStringLiteral("ai"), 4, true);
    auto *status = window->statusBar()->findChild<QLabel *>(QStringLiteral("pendingStatus"));
    QTabWidget *tabWidget = tabs(window);
    QVERIFY(!action(window, "actionWrite")->isEnabled());

    // Two edits on node 4 give two pending changes.
    setValue(second, "gain", 5);
    setValue(second, "offset", 6);
    // Looked up again after the edits, when it must exist.
    status = window->statusBar()->findChild<QLabel *>(QStringLiteral("pendingStatus"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("2 change(s) not written"));
    QCOMPARE(tabWidget->tabText(0), QStringLiteral("id: 3"));
    // Only the page with pending changes gets the bullet in front of its tab text, and only its
    // edited field the pending property.
    QCOMPARE(tabWidget->tabText(1), QStringLiteral("\u2022 id: 4"));
    QVERIFY(second->editor(QStringLiteral("gain"))->property("pending").toBool());
    QVERIFY(!first->editor(QStringLiteral("gain"))->property("pending").toBool());
    // The current page has nothing to write.
    QCOMPARE(tabWidget->currentIndex(), 0);
    // Node 3's tab is current and has nothing pending, so Write is off while Write all is on.
    QVERIFY(!action(window, "actionWrite")->isEnabled());
    QVERIFY(action(window, "actionWriteAll")->isEnabled());
    tabWidget->setCurrentIndex(1);
    QVERIFY(action(window, "actionWrite")->isEnabled());

    // Discarding removes the bullet, hides the status label, turns both write actions off and
    // clears the field's pending mark.
    second->discardPendingChanges();
    QCOMPARE(tabWidget->tabText(1), QStringLiteral("id: 4"));
    QVERIFY(status->isHidden());
    QVERIFY(!action(window, "actionWrite")->isEnabled());
    QVERIFY(!action(window, "actionWriteAll")->isEnabled());
    QVERIFY(!second->editor(QStringLiteral("gain"))->property("pending").toBool());
}

void tst_QConnectMain::writeOutcome_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("writeAfter");
    // An acknowledged write clears the pending mark; a failed one keeps it, so Write stays on.
    QTest::newRow("acknowledged") << int(QDeviceWidget::WriteAcknowledged) << false;
    QTest::newRow("failed") << int(QDeviceWidget::WriteFailed) << true;
}

// Write sends the pending values only; acknowledged ones clear their marks and Write.
void tst_QConnectMain::writeOutcome()
{
    QFETCH(int, state);
    QFETCH(bool, writeAfter);
    QConnectMain *window = newWindow();
    QDeviceWidget *page = addPage(window, QStringLiteral("ai"), 3, true);
    QList<int> written;
    // Every write is answered at once with the row's state, and its subindex is recorded.
    answerWrites(page, QDeviceWidget::WriteState(state), &written);
    setValue(page, "gain", 5);
    QSignalSpy updates(window, qOverload<int>(&QConnectMain::updated));
    action(window, "actionWrite")->trigger();
    // Only gain was edited, so only subindex 1 is written even though offset exists; one full
    // update follows in either case.
    QCOMPARE(written, QList<int> {1});
    QCOMPARE(updates.count(), 1);
    QCOMPARE(action(window, "actionWrite")->isEnabled(), writeAfter);
    QCOMPARE(action(window, "actionWriteAll")->isEnabled(), writeAfter);
    QCOMPARE(tabs(window)->tabText(0).startsWith(QStringLiteral("\u2022")), writeAfter);
    QWidget *gain = page->editor(QStringLiteral("gain"));
    // The gain editor carries the outcome as the writeState text acknowledged or failed, and a
    // failure's message in its tooltip.
    QCOMPARE(gain->property("writeState").toString(),
        writeAfter ? QStringLiteral("failed") : QStringLiteral("acknowledged"));
    QCOMPARE(gain->property("pending").toBool(), writeAfter);
    if (writeAfter)
        QVERIFY2(gain->toolTip().contains(QStringLiteral("refused")), qPrintable(gain->toolTip()));
}

// Before more than the user's last edit is written, the values are listed for confirmation.
void tst_QConnectMain::preview()
{
    QConnectMain *window = newWindow();
    QDeviceWidget *page = addPage(window, QStringLiteral("ai"), 3, true);
    QList<int> written;
    answerWrites(page, QDeviceWidget::WriteAcknowledged, &written);
    // oldValue is what the preview rows show as the current value.
    page->editor(QStringLiteral("gain"))->setProperty("oldValue", 1);
    page->editor(QStringLiteral("offset"))->setProperty("oldValue", 2);

    // The last edit alone goes without a question.
    QChangePreviewDialog::setTestAnswer(false);
    setValue(page, "gain", 5);
    action(window, "actionWrite")->trigger();
    QVERIFY(QChangePreviewDialog::lastRows().isEmpty());
    QCOMPARE(written, QList<int> {1});

    // Two values, only one of them the last edit: listed; cancelling writes nothing.
    written.clear();
    setValue(page, "gain", 7);
    setValue(page, "offset", 8);
    page->editor(QStringLiteral("gain"))->setProperty("value", 9); // e.g. an import
    // Gain now differs from the value of its last edit, so both pending values are listed: gain
    // under its key, having no label, and Offset under its label. The false answer cancels, so
    // nothing is written and both stay pending.
    action(window, "actionWrite")->trigger();
    const QVector<QChangePreviewRow> rows = QChangePreviewDialog::lastRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).module, QStringLiteral("AI, node 3"));
    QCOMPARE(rows.at(0).parameter, QStringLiteral("gain"));
    QCOMPARE(rows.at(0).current, QStringLiteral("1"));
    QCOMPARE(rows.at(0).proposed, QStringLiteral("9"));
    QCOMPARE(rows.at(1).parameter, QStringLiteral("Offset"));
    QCOMPARE(rows.at(1).current, QStringLiteral("2"));
    QCOMPARE(rows.at(1).proposed, QStringLiteral("8"));
    QVERIFY(written.isEmpty());
    QCOMPARE(page->pendingChanges().size(), 2);

    QChangePreviewDialog::setTestAnswer(true);
    action(window, "actionWriteAll")->trigger();
    // Once confirmed, Write all writes subindexes 1 and 2 in that order, and the acknowledgements
    // clear both.
    QCOMPARE(written, (QList<int> {1, 2}));
    QVERIFY(!page->hasPendingChanges());
}

void tst_QConnectMain::closePrompt_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("writeState");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("pendingAfter");

    // Cancel keeps the window and the change. Discard and a successful write close with nothing
    // pending. A failed write keeps the window open and the change pending.
    QTest::newRow("cancel") << int(QConnectMain::CancelClose)
                            << int(QDeviceWidget::WriteAcknowledged) << false << 1;
    QTest::newRow("discard") << int(QConnectMain::DiscardPending)
                             << int(QDeviceWidget::WriteAcknowledged) << true << 0;
    QTest::newRow("write") << int(QConnectMain::WritePending)
                           << int(QDeviceWidget::WriteAcknowledged) << true << 0;
    QTest::newRow("write fails") << int(QConnectMain::WritePending)
                                 << int(QDeviceWidget::WriteFailed) << false << 1;
}

void tst_QConnectMain::closePrompt()
{
    QFETCH(int, answer);
    QFETCH(int, writeState);
    QFETCH(bool, closed);
    QFETCH(int, pendingAfter);

    QConnectMain *window = newWindow();
    QDeviceWidget *page = addPage(window, QStringLiteral("ai"), 3);
    QList<int> written;
    answerWrites(page, QDeviceWidget::WriteState(writeState), &written);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Nothing pending: closes without a question.
    QConnectMain::setCloseAnswerForTest(QConnectMain::CancelClose);
    // With nothing pending, confirmClose returns true even though the preset answer is to cancel.
    QVERIFY(window->confirmClose());

    setValue(page, "gain", 5);
    QConnectMain::setCloseAnswerForTest(QConnectMain::CloseAnswer(answer));
    QCOMPARE(window->close(), closed);
    QCOMPARE(window->isVisible(), !closed);
    QCOMPARE(window->pendingCount(), pendingAfter);
    // Only the write answer writes, once for the single gain change.
    QCOMPARE(written.size(), answer == QConnectMain::WritePending ? 1 : 0);
}
