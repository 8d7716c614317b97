// The object-dictionary page over the simulator's default bus: node 14 has no module
// description, only a device description in the sample configuration's eds/ directory.
#include "deviceui/qsdoabort.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "eds/qedsfile.h"
#include "eds/qedslibrary.h"
#include "eds/ui/qobjectdictionarypage.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"

#include "../plclink/enginesim.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The bus description the simulator starts with; its path is fixed at build time from the source
// directory.
const QString DefaultBus = QStringLiteral(ORTELIA_SOURCE_DIR "/tools/plcsim/buses/default.json");

// Returns the first dictionary page among the window's children whose node matches, or null when
// the window or such a page is missing; the tests poll it while pages appear.
QObjectDictionaryPage *dictionaryPage(QConnectMain *window, int node)
{
    if (!window)
        return nullptr;
    const QList<QObjectDictionaryPage *> pages = window->findChildren<QObjectDictionaryPage *>();
    for (QObjectDictionaryPage *page : pages) {
        if (page->node() == node)
            return page;
    }
    return nullptr;
}

// The simulator's "write" lines of a node since log line from.
QStringList writes(PlcSimProcess &sim, int node, int from)
{
    // Collects, from log line from onwards, the text after "node N: write " up to " = ": a line
    // holding "node 14: write 0x2201/0 = 6000" yields "0x2201/0". Passing the log size taken
    // before an action limits the result to that action's writes.
    QStringList found;
    const QStringList log = sim.log();
    const QString prefix = QStringLiteral("node %1: write ").arg(node);
    for (int i = from; i < log.size(); ++i) {
        const int at = log.at(i).indexOf(prefix);
        if (at >= 0)
            found << log.at(i).mid(at + prefix.size()).section(QLatin1String(" = "), 0, 0);
    }
    return found;
}

} // namespace

class tst_ObjectDictionary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageFromConfigurationEds();
    void readWriteAndAbort();
    void dcfExportImport();
    void slowBridgeRepeatingFrames();

private:
    bool writeAndWait(
        QObjectDictionaryPage *page, int index, int subindex, const QString &text, bool *taken);

    PlcSimProcess sim;
    TavrixConf link;
    QPushButton login;
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    QObject owner;
    // Guarded pointers, since the engine and its window may be deleted elsewhere; cleanupTestCase
    // closes the engine only if it still exists.
    QPointer<QConnectionObject> engine;
    QPointer<QConnectMain> window;
    // Holds the user device description written in initTestCase; oldCurrent keeps the working
    // directory to restore.
    QTemporaryDir userEds;
    QString oldCurrent;
};

void tst_ObjectDictionary::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(loadDeviceDescriptions());
    // As when the program runs from the sample configuration: its eds/ directory is searched.
    oldCurrent = QDir::currentPath();
    // The current directory is switched to the sample configuration and restored in
    // cleanupTestCase; the check below proves that the library now finds the description of
    // product 100599001.
    QVERIFY(QDir::setCurrent(QStringLiteral(ORTELIA_SOURCE_DIR "/config")));
    QVERIFY(!QEdsLibrary::find(100599001).isEmpty());

    // A described module (node 2, AI8-420) with a device description in the user's directory
    // gets a second tab.
    QEdsFile ai8;
    // A minimal description for product 100516008: one record at 0x1018 with a single UNSIGNED32
    // entry at subindex 2. Saved in the user directory, it gives the described module on node 2
    // its dictionary tab.
    QEdsObject o;
    o.index = 0x1018;
    o.name = QStringLiteral("Identity object");
    o.objectType = QEds::Record;
    QEdsEntry product;
    product.index = 0x1018;
    product.subindex = 2;
    product.name = QStringLiteral("Product code");
    product.dataType = QEds::Unsigned32;
    o.entries.insert(2, product);
    ai8.insertObject(o);
    QEdsDeviceInfo info;
    info.productNumber = 100516008;
    info.productName = QStringLiteral("AI8-420");
    ai8.setDeviceInfo(info);
    QVERIFY(ai8.save(userEds.filePath(QStringLiteral("ai8.eds")), QEdsFile::Eds));
    QEdsLibrary::setUserDirectory(userEds.path());

    quint16 busPort = 0;
    QVERIFY(startSim(sim, link, &busPort, DefaultBus));
    // The link, the login button and busy are passed by address; as members they stay alive for
    // the whole test case.
    engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
    engine->setStackWait(300);
    engine->setScanDelay(300);
    engine->setBusPort(busPort);
    engine->setSession(
        QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);
    auto *screen = new QDeviceWindowDelegate(engine);
    engine->connect();
    window = screen->window();
    QVERIFY(window);
    // Waits up to a minute for node 14's page to exist and for the window's busy note to clear, so
    // every test starts once the scan has settled.
    QVERIFY(
        QTest::qWaitFor([&] { return dictionaryPage(window, 14) && !window->busyNote(); }, 60000));
}

void tst_ObjectDictionary::cleanupTestCase()
{
    QChangePreviewDialog::setTestAnswer(std::nullopt);
    if (engine)
        engine->close();
    QDir::setCurrent(oldCurrent);
}

void tst_ObjectDictionary::pageFromConfigurationEds()
{
    QObjectDictionaryPage *page = dictionaryPage(window, 14);
    QVERIFY(page);
    // Node 14's page uses the configuration's description file, not the one in the user directory.
    QCOMPARE(page->description().deviceInfo().productNumber, 100599001u);
    QVERIFY(page->description().fileName().endsWith(QLatin1String("ps24-can.eds")));
    // The module is no longer one "without description".
    auto *label = window->statusBar()->findChild<QLabel *>(QStringLiteral("noDescription"));
    QVERIFY(!label || !label->text().contains(QLatin1String("node 14")));
    // Tree: objects by index, with type, access and limits.
    QTreeWidgetItem *limit = page->item(0x2201, 0);
    QVERIFY(limit);
    QCOMPARE(limit->text(QObjectDictionaryPage::TypeColumn), QStringLiteral("UNSIGNED16"));
    QCOMPARE(limit->text(QObjectDictionaryPage::AccessColumn), QStringLiteral("rw"));
    QCOMPARE(limit->text(QObjectDictionaryPage::LimitsColumn), QStringLiteral("500 .. 10000"));
    QCOMPARE(page->item(0x1018, 2)->parent()->text(QObjectDictionaryPage::IndexColumn),
        QStringLiteral("0x1018"));
    // Search by index and by name.
    page->setFilter(QStringLiteral("0x2201"));
    // The filter matches an index written as 0x2201, an index:subindex pair such as 1018:2 (which
    // hides sibling subindex 1), and words of an entry's name; an empty filter shows everything
    // again.
    QVERIFY(!page->item(0x2201, 0)->isHidden());
    QVERIFY(page->item(0x2200, 0)->isHidden());
    page->setFilter(QStringLiteral("1018:2"));
    QVERIFY(!page->item(0x1018, 2)->isHidden());
    QVERIFY(page->item(0x1018, 1)->isHidden());
    page->setFilter(QStringLiteral("fan full"));
    QVERIFY(!page->item(0x2500, 2)->isHidden());
    QVERIFY(page->item(0x2500, 1)->isHidden());
    page->setFilter(QString());
    QVERIFY(!page->item(0x2500, 1)->isHidden());

    // The described module with a device description: its page and a second tab.
    QObjectDictionaryPage *second = dictionaryPage(window, 2);
    // The dictionary tab follows the module's own tab: the widget just before it carries id 2.
    QVERIFY(second);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    const int at = tabs->indexOf(second);
    QVERIFY(at > 0);
    QVERIFY(tabs->tabText(at).contains(QLatin1String("Object dictionary")));
    QCOMPARE(tabs->widget(at - 1)->property("id").toInt(), 2);
}

bool tst_ObjectDictionary::writeAndWait(
    QObjectDictionaryPage *page, int index, int subindex, const QString &text, bool *taken)
{
    // The spy is attached before writePending, so a writeEnded emitted during that call is not
    // missed.
    QSignalSpy ended(page, &QObjectDictionaryPage::writeEnded);
    QString error;
    // A value the editor refuses is logged and reported as false, and nothing is written.
    if (!page->setPendingValue(index, subindex, text, &error)) {
        qWarning() << error;
        return false;
    }
    page->writePending();
    // writeEnded carries the index, the subindex and whether the module took the value; only the
    // entry for this object counts, since other writes may end in the same period.
    const auto mine = [&]() -> const QList<QVariant> * {
        for (const QList<QVariant> &e : qAsConst(ended)) {
            if (e.at(0).toInt() == index && e.at(1).toInt() == subindex)
                return &e;
        }
        return nullptr;
    };
    // Returns false after 30 seconds without an end for this object; otherwise *taken tells
    // whether the module accepted the write.
    if (!QTest::qWaitFor([&] { return mine() != nullptr; }, 30000))
        return false;
    *taken = mine()->at(2).toBool();
    return true;
}

void tst_ObjectDictionary::readWriteAndAbort()
{
    QObjectDictionaryPage *page = dictionaryPage(window, 14);
    QVERIFY(page);
    QSignalSpy reads(page, &QObjectDictionaryPage::readsFinished);
    // readAll is asynchronous, and readsFinished marks the end of the pass.
    page->readAll();
    QVERIFY(reads.wait(30000));
    QCOMPARE(page->value(0x1018, 2).toULongLong(), 100599001ull);
    // 25114424 is the module's serial; 0x1014 below reads 0x8E, which is 0x80 plus the node number
    // 14.
    QCOMPARE(page->value(0x1018, 4).toULongLong(), 25114424ull);
    // $NODEID resolved by the module's node; a segmented upload of a longer string.
    QCOMPARE(page->value(0x1014, 0).toULongLong(), 0x8Eull);
    QCOMPARE(page->value(0x2400, 0).toString(), QStringLiteral("Cabinet 4, rail 2, left"));
    QCOMPARE(page->value(0x2202, 0).toDouble(), 29.5);
    QCOMPARE(
        page->item(0x2201, 0)->text(QObjectDictionaryPage::ValueColumn), QStringLiteral("5000"));
    // A write-only object is not read.
    QVERIFY(!page->value(0x2100, 1).isValid());

    // The editor takes only values of the type within the limits.
    QString error;
    // 0x2201 is limited to 500 .. 10000, so 20000 is refused with that range in the message. Text
    // that is no number and a value for 0x1018:2 are refused as well, and none of the three
    // becomes pending.
    QVERIFY(!page->setPendingValue(0x2201, 0, QStringLiteral("20000"), &error));
    QVERIFY2(error.contains(QLatin1String("500 .. 10000")), qPrintable(error));
    QVERIFY(!page->setPendingValue(0x2201, 0, QStringLiteral("abc"), &error));
    QVERIFY(!page->setPendingValue(0x1018, 2, QStringLiteral("1"), &error));
    QCOMPARE(page->pendingCount(), 0);

    // A write, its read-back shown.
    QChangePreviewDialog::setTestAnswer(true);
    // The change preview is answered yes without being shown; lastRows keeps what it would have
    // listed.
    int from = sim.logSize();
    bool taken = false;
    QVERIFY(writeAndWait(page, 0x2201, 0, QStringLiteral("6000"), &taken));
    QVERIFY(taken);
    QCOMPARE(QChangePreviewDialog::lastRows().size(), 1);
    QCOMPARE(QChangePreviewDialog::lastRows().first().current, QStringLiteral("5000"));
    QCOMPARE(QChangePreviewDialog::lastRows().first().proposed, QStringLiteral("6000"));
    // Exactly one download reaches the simulator, and the page shows the read-back 6000 marked
    // written.
    QCOMPARE(writes(sim, 14, from), QStringList {QStringLiteral("0x2201/0")});
    QCOMPARE(page->value(0x2201, 0).toULongLong(), 6000ull);
    QCOMPARE(
        page->item(0x2201, 0)->text(QObjectDictionaryPage::StateColumn), QStringLiteral("written"));
    QCOMPARE(page->pendingCount(), 0);

    // The module refuses: the trim object is locked, and a device description unlocks nothing.
    from = sim.logSize();
    // writeAndWait returns true here because the write ended, but taken is false; the simulator
    // logs no write and no unlock.
    QVERIFY(writeAndWait(page, 0x2100, 2, QStringLiteral("100"), &taken));
    QVERIFY(!taken);
    QTreeWidgetItem *trim = page->item(0x2100, 2);
    QCOMPARE(trim->text(QObjectDictionaryPage::StateColumn), QStringLiteral("refused"));
    QVERIFY2(trim->toolTip(QObjectDictionaryPage::StateColumn)
                 .contains(QLatin1String("because of the present device state")),
        qPrintable(trim->toolTip(QObjectDictionaryPage::StateColumn)));
    QVERIFY(writes(sim, 14, from).isEmpty());
    QVERIFY(sim.log().mid(from).filter(QStringLiteral("unlocked")).isEmpty());
    // Still pending: the user may try again, or drop it.
    QCOMPARE(page->pendingCount(), 1);
    // A refused value stays pending until discarded; discarding puts the shown value back to the
    // module's 0.
    page->discardPending();
    QCOMPARE(page->pendingCount(), 0);
    QCOMPARE(trim->text(QObjectDictionaryPage::ValueColumn), QStringLiteral("0"));

    // Live refresh of a chosen object: read every second.
    window->show();
    // The page is shown and made the current tab before live refresh is switched on.
    window->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentWidget(page);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    page->setLive(0x2300, 1, true);
    // The value changes in the simulator alone, so the page must pick it up through its own reads
    // within five seconds.
    sim.command(QStringLiteral("set 14 0x2300 1 23950"));
    QTRY_COMPARE_WITH_TIMEOUT(page->value(0x2300, 1).toULongLong(), 23950ull, 5000);
    // Live refresh is switched off again, so later tests see no extra reads.
    page->setLive(0x2300, 1, false);
}

void tst_ObjectDictionary::dcfExportImport()
{
    // Relies on the slots running in declaration order: 0x2201 still holds 6000 from
    // readWriteAndAbort, and the two writes here make 0x2200 and 0x2202 differ too, so the import
    // below has three values to write.
    QObjectDictionaryPage *source = dictionaryPage(window, 14);
    QVERIFY(source);
    QChangePreviewDialog::setTestAnswer(true);
    bool taken = false;
    QVERIFY(writeAndWait(source, 0x2200, 0, QStringLiteral("25000"), &taken));
    QVERIFY(taken);
    QVERIFY(writeAndWait(source, 0x2202, 0, QStringLiteral("30.25"), &taken));
    QVERIFY(taken);

    // A second module of the same product.
    sim.command(QStringLiteral("add 15 14"));
    // The simulator adds node 15 as a second module of the same product; its page appears once the
    // window notices it.
    QVERIFY(QTest::qWaitFor([&] { return dictionaryPage(window, 15) != nullptr; }, 30000));
    QObjectDictionaryPage *target = dictionaryPage(window, 15);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("node14.dcf"));
    // "pending" means the callback has not run yet; afterwards an empty string means success and
    // any other text is the error.
    QString result = QStringLiteral("pending");
    source->exportDcf(file, [&](const QString &error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result != QLatin1String("pending"), 30000);
    QVERIFY2(result.isEmpty(), qPrintable(result));
    QEdsFile dcf;
    QVERIFY2(dcf.load(file), qPrintable(dcf.errorString()));
    QVERIFY2(dcf.warnings().isEmpty(),
        qPrintable(dcf.warnings().isEmpty() ? QString() : dcf.warnings().first().toString()));
    // The exported file carries node 14's identity and the values read from it.
    QCOMPARE(dcf.deviceInfo().nodeId, 14);
    QCOMPARE(dcf.deviceInfo().lssSerialNumber, 25114424u);
    // Values read from the module, not the defaults.
    QCOMPARE(dcf.entry(0x2200, 0)->parameterValue, QStringLiteral("25000"));
    QCOMPARE(dcf.entry(0x2201, 0)->parameterValue, QStringLiteral("6000"));
    QCOMPARE(dcf.entry(0x2400, 0)->parameterValue, QStringLiteral("Cabinet 4, rail 2, left"));

    // Imported into node 15: exactly the values that differ are written.
    const int from = sim.logSize();
    // Only writes logged after this point count, and the spy expects one writeEnded per differing
    // value.
    QSignalSpy ended(target, &QObjectDictionaryPage::writeEnded);
    result = QStringLiteral("pending");
    target->importDcf(file, [&](const QString &error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result != QLatin1String("pending"), 30000);
    QVERIFY2(result.isEmpty(), qPrintable(result));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 30000);
    QStringList written = writes(sim, 15, from);
    written.sort();
    QCOMPARE(written,
        (QStringList {
            QStringLiteral("0x2200/0"), QStringLiteral("0x2201/0"), QStringLiteral("0x2202/0")}));
    QCOMPARE(QChangePreviewDialog::lastRows().size(), 3);
    QCOMPARE(target->value(0x2200, 0).toULongLong(), 25000ull);

    // Imported again: nothing differs, nothing is written.
    const int again = sim.logSize();
    // A second import finds node 15 already equal to the file and writes nothing.
    result = QStringLiteral("pending");
    target->importDcf(file, [&](const QString &error) { result = error; });
    QTRY_VERIFY_WITH_TIMEOUT(result != QLatin1String("pending"), 30000);
    QVERIFY(result.isEmpty());
    QVERIFY(writes(sim, 15, again).isEmpty());

    // Another product's DCF is refused before anything is read or written.
    QEdsFile other = dcf;
    // A copy with another product number is refused at once: result is checked without waiting.
    QEdsDeviceInfo info = other.deviceInfo();
    info.productNumber = 100516008;
    other.setDeviceInfo(info);
    const QString wrong = dir.filePath(QStringLiteral("other.dcf"));
    QVERIFY(other.save(wrong, QEdsFile::Dcf));
    result = QStringLiteral("pending");
    target->importDcf(wrong, [&](const QString &error) { result = error; });
    QVERIFY(result.contains(QLatin1String("not for this module")));

    // A value outside the limits stops the whole import.
    QEdsFile bad = dcf;
    // One value within the limits and two bad ones. The message lists each bad value with its
    // object, and none of the three is written, not even the valid 24500. The short wait gives any
    // stray write time to show in the log.
    bad.setValue(0x2200, 0, QStringLiteral("24500"));
    bad.setValue(0x2201, 0, QStringLiteral("20000"));
    bad.setValue(0x2202, 0, QStringLiteral("abc"));
    const QString badFile = dir.filePath(QStringLiteral("bad.dcf"));
    QVERIFY(bad.save(badFile, QEdsFile::Dcf));
    const int beforeBad = sim.logSize();
    result = QStringLiteral("pending");
    target->importDcf(badFile, [&](const QString &error) { result = error; });
    QVERIFY2(result.contains(QLatin1String("0x2201:0: 20000 lies outside 500 .. 10000")),
        qPrintable(result));
    QVERIFY2(
        result.contains(QLatin1String("0x2202:0: \"abc\" is no REAL32 value")), qPrintable(result));
    QTest::qWait(200);
    QVERIFY(writes(sim, 15, beforeBad).isEmpty());
}

// As real modules answer (tens of milliseconds) behind a bridge that repeats frames: every value
// read is the module's, one write is one download.
void tst_ObjectDictionary::slowBridgeRepeatingFrames()
{
    QObjectDictionaryPage *page = dictionaryPage(window, 14);
    QVERIFY(page);
    // The simulator now answers with a delay and repeats frames; reads must still return the
    // module's values, including the 30.25 written by dcfExportImport.
    sim.command(QStringLiteral("delay 30 20"));
    sim.command(QStringLiteral("dup 50"));
    QSignalSpy reads(page, &QObjectDictionaryPage::readsFinished);
    page->readAll();
    QVERIFY(reads.wait(60000));
    QCOMPARE(page->value(0x1018, 2).toULongLong(), 100599001ull);
    QCOMPARE(page->value(0x2400, 0).toString(), QStringLiteral("Cabinet 4, rail 2, left"));
    QCOMPARE(page->value(0x2202, 0).toDouble(), 30.25);

    QChangePreviewDialog::setTestAnswer(true);
    const int from = sim.logSize();
    bool taken = false;
    QVERIFY(writeAndWait(page, 0x2201, 0, QStringLiteral("7000"), &taken));
    QVERIFY(taken);
    // A repeated frame must not cause a second download, so only one write line appears.
    QCOMPARE(writes(sim, 14, from), QStringList {QStringLiteral("0x2201/0")});
    QCOMPARE(page->value(0x2201, 0).toULongLong(), 7000ull);
    // The simulator's timing is set back at the end.
    sim.command(QStringLiteral("dup 0"));
    sim.command(QStringLiteral("delay 1"));
}

QTEST_MAIN(tst_ObjectDictionary)
#include "tst_objectdictionary.moc"
