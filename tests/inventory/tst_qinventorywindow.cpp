/*
 * Tests the inventory window, its site and module models, the CSV and XLSX exports, and the
 * recording of a scan during a session. The models and exports are fed the sites built by
 * fixtureSites directly, while the window tests go through the inventory file at
 * QInventoryStore::defaultFileName. QtTest runs init before each test, which removes that file and
 * its damaged copy so that no test sees another's data. XLSX output is checked by extracting
 * members with the external unzip tool and reading the worksheet XML back into rows of texts. The
 * last test starts the simulator, connects a connection object to it, waits for the recorder to
 * write the site's new scan, then checks the marks in the session log and status bar.
 */
#include "calibration/qcalibrationhistory.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "inventory/qinventorystore.h"
#include "inventory/ui/qinventoryexport.h"
#include "inventory/ui/qinventorymodel.h"
#include "inventory/ui/qinventorywindow.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include "../plclink/enginesim.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Runs "unzip -p", which writes the member to standard output; a timeout after 30 seconds or a
// nonzero exit yields an empty array, which the XML readers below see as an empty document, so
// readSheet then returns no rows.
QByteArray unzipMember(const QString &archive, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

// The first worksheet of an .xlsx file as rows of cell texts (shared and inline strings
// resolved, numbers as written).
QList<QStringList> readSheet(const QString &fileName)
{
    // Shared strings are collected in the order of their "si" elements, so a cell of type "s"
    // holds its position in this list; IncludeChildElements joins rich-text runs into one text.
    QStringList shared;
    QXmlStreamReader strings(unzipMember(fileName, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        if (strings.readNext() == QXmlStreamReader::StartElement
            && strings.name() == QLatin1String("si"))
            shared << strings.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    QList<QStringList> rows;
    QXmlStreamReader sheet(unzipMember(fileName, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref;
    QString type;
    // ref and type keep the attributes of the last "c" element seen, and each following "v" or
    // inline "t" element is placed by them.
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (sheet.name() == QLatin1String("c")) {
            ref = sheet.attributes().value(QLatin1String("r")).toString();
            type = sheet.attributes().value(QLatin1String("t")).toString();
        } else if (sheet.name() == QLatin1String("v") || sheet.name() == QLatin1String("t")) {
            QString text = sheet.readElementText();
            // QList::value gives an empty string for an index out of range, so a bad shared index
            // reads as an empty cell.
            if (type == QLatin1String("s"))
                text = shared.value(text.toInt());
            // The column is the first letter of the reference and the row the number after it less
            // one: "L7" lands at row 6, column 11. Only one letter is read, which covers the
            // twelve export columns A to L.
            const int column = ref.at(0).unicode() - 'A';
            const int row = ref.midRef(1).toInt() - 1;
            // Missing rows and cells are padded with empty strings, so a cell the file leaves out
            // reads as empty instead of shifting later cells.
            while (rows.size() <= row)
                rows << QStringList();
            while (rows[row].size() <= column)
                rows[row] << QString();
            rows[row][column] = text;
        }
    }
    return rows;
}

// Every module gets the same fixed UTC "seen" time, so the "Identified" column of the exports
// compares against one expected text. A serial of -1 stands for none: the module list shows an
// empty serial and the calibration column nothing.
InventoryModule module(int node, quint32 product, qint64 serial, const QString &firmware,
    const QString &checksum, const QString &name)
{
    InventoryModule m;
    m.node = node;
    m.productCode = product;
    m.serial = serial;
    m.firmware = firmware;
    m.checksum = checksum;
    m.name = name;
    m.seen = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 5), Qt::UTC);
    return m;
}

QDateTime utc(const char *text)
{
    // Text ending in "Z" parses as a UTC time.
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

// Two sites: one compared with a scan before (every status once), one scanned once, with texts
// a CSV must quote or keep from being read as a formula.
QList<InventorySite> fixtureSites()
{
    // The plant's previous and last scans differ node by node: 3 is the same, 5 has new firmware
    // (changed), 7 has a new serial (replaced), 12 is only in the last scan (new) and 20 only in
    // the previous one (missing). The names exercise CSV quoting (comma, quotes, newline) and
    // formula guarding ("=HYPERLINK", firmware "-1"); serial 4294967295 does not fit a signed
    // 32-bit number.
    InventorySite plant;
    plant.name = QStringLiteral("Plant, line \"1\"");
    plant.previous.time = utc("2026-11-01T08:00:00Z");
    plant.previous.modules = {module(3, 100516008, -1, {}, {}, QStringLiteral("AI8")),
        module(5, 100516008, 77, QStringLiteral("1.0"), QStringLiteral("0000aaaa"), {}),
        module(7, 100514108, 10, QStringLiteral("2.0"), QStringLiteral("0000bbbb"), {}),
        module(20, 100511016, 5, QStringLiteral("1.4"), QStringLiteral("0000cccc"),
            QStringLiteral("DI16"))};
    plant.last.time = utc("2026-12-01T10:00:00Z");
    plant.last.host = QStringLiteral("10.0.0.7");
    plant.last.modules = {module(3, 100516008, -1, {}, {}, QStringLiteral("AI8")),
        module(5, 100516008, 77, QStringLiteral("1.1"), QStringLiteral("0000aaaa"),
            QStringLiteral("AI8-420")),
        module(7, 100514108, 11, QStringLiteral("2.0"), QStringLiteral("0000bbbb"),
            QStringLiteral("=HYPERLINK(\"x\")")),
        module(12, 100599001, 4294967295LL, QStringLiteral("-1"), QStringLiteral("12345678"),
            QStringLiteral("PS24\nCAN"))};
    // The lab has no previous scan, so its differences read "first scan" and its modules carry no
    // status.
    InventorySite lab;
    lab.name = QStringLiteral("Лаборатория");
    lab.last.time = utc("2026-12-02T11:00:00Z");
    lab.last.host = QStringLiteral("127.0.0.2");
    lab.last.modules = {module(4, 1, 0, QStringLiteral("3"), {}, QStringLiteral("X"))};
    return {plant, lab};
}

// The nodes of a site's last scan in the inventory file.
QList<int> recordedNodes(const QString &site)
{
    // A fresh store loads the file on each call, so polling with QTRY_COMPARE sees whatever the
    // recorder has saved so far; a site that is not there gives an empty list.
    QInventoryStore store;
    store.load();
    QList<int> nodes;
    for (const InventoryModule &m : store.site(site).last.modules)
        nodes << m.node;
    return nodes;
}

} // namespace

class tst_QInventoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void models();
    void calibrationDue();
    void csvExport();
    void xlsxExport();
    void exportFailure();
    void window();
    void damagedFileIsShown();
    void sessionRecordsAndMarks();
};

void tst_QInventoryWindow::initTestCase()
{
    // Test mode moves the standard locations to test directories, so the inventory file and the
    // history never touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
}

void tst_QInventoryWindow::init()
{
    QFile::remove(QInventoryStore::defaultFileName());
    QFile::remove(QInventoryStore::defaultFileName() + QStringLiteral(".damaged-1"));
}

void tst_QInventoryWindow::models()
{
    // The tester checks the model's indexes and signals while setSites resets it.
    QInventorySiteModel sites;
    QAbstractItemModelTester siteTester(&sites);
    sites.setSites(fixtureSites());
    QCOMPARE(sites.rowCount(), 2);
    QCOMPARE(sites.rowOf(QStringLiteral("Лаборатория")), 1);
    auto siteText
        = [&](int row, int column) { return sites.data(sites.index(row, column)).toString(); };
    // The modules column counts the last scan only (4), while the module list below has five rows
    // because it also shows the missing node 20.
    QCOMPARE(siteText(0, QInventorySiteModel::ModulesColumn), QStringLiteral("4"));
    QCOMPARE(siteText(0, QInventorySiteModel::DifferencesColumn),
        QStringLiteral("1 new, 1 missing, 1 replaced, 1 changed"));
    QCOMPARE(siteText(1, QInventorySiteModel::DifferencesColumn), QStringLiteral("first scan"));

    QInventoryModuleModel modules;
    QAbstractItemModelTester moduleTester(&modules);
    modules.setSite(fixtureSites().at(0));
    // Rows come in ascending node order, each last-scan module plus every module present only in
    // the previous scan.
    QCOMPARE(modules.rowCount(), 5);
    QStringList rows;
    for (int row = 0; row < modules.rowCount(); ++row) {
        rows << modules.data(modules.index(row, QInventoryModuleModel::NodeColumn)).toString()
                + QLatin1Char(' ')
                + modules.data(modules.index(row, QInventoryModuleModel::StatusColumn)).toString();
        // StatusRole gives the status as an int, matching the entry behind the row.
        QCOMPARE(modules.data(modules.index(row, 0), QInventoryModuleModel::StatusRole).toInt(),
            int(modules.entry(row).status));
        // Differences stand out; what is unchanged does not.
        QCOMPARE(modules.data(modules.index(row, 1), Qt::BackgroundRole).isValid(),
            modules.entry(row).status != InventoryStatus::Unchanged);
    }
    QCOMPARE(rows,
        QStringList({QStringLiteral("3 unchanged"), QStringLiteral("5 changed"),
            QStringLiteral("7 replaced"), QStringLiteral("12 new"), QStringLiteral("20 missing")}));
    // The missing module is shown as it was.
    QCOMPARE(modules.data(modules.index(4, QInventoryModuleModel::NameColumn)).toString(),
        QStringLiteral("DI16"));
    // A changed module shows its current firmware, and the old value appears in the details and
    // the tool tip.
    QCOMPARE(modules.data(modules.index(1, QInventoryModuleModel::FirmwareColumn)).toString(),
        QStringLiteral("1.1"));
    QCOMPARE(modules.data(modules.index(1, QInventoryModuleModel::DetailsColumn)).toString(),
        QStringLiteral("firmware 1.0 → 1.1"));
    QCOMPARE(modules.data(modules.index(1, 0), Qt::ToolTipRole).toString(),
        QStringLiteral("firmware 1.0 → 1.1"));
    QVERIFY(
        modules.data(modules.index(0, QInventoryModuleModel::SerialColumn)).toString().isEmpty());

    // A first scan marks nothing.
    modules.setSite(fixtureSites().at(1));
    QCOMPARE(modules.rowCount(), 1);
    QVERIFY(
        modules.data(modules.index(0, QInventoryModuleModel::StatusColumn)).toString().isEmpty());
    QVERIFY(!modules.data(modules.index(0, 0), Qt::BackgroundRole).isValid());
}

// The module list shows when a module is next due for calibration, marked once overdue.
void tst_QInventoryWindow::calibrationDue()
{
    QTemporaryDir history;
    QVERIFY(history.isValid());
    CalibrationHistory::setDirectory(history.path());
    // Appends one completed run whose start and end are the given day; a module is matched to the
    // history by its serial number as text, "77" for serial 77.
    const auto completed = [](const QString &serial, const QDate &day) {
        QCalibrationRun run;
        run.outcome = QCalibrationRun::Completed;
        run.identity.insert(QStringLiteral("serialNumber"), serial);
        run.started = run.finished = QDateTime(day, QTime(9, 0), Qt::UTC);
        return CalibrationHistory::append(run);
    };
    const QDate today = QDate::currentDate();
    QVERIFY(completed(QStringLiteral("77"), today.addDays(-10)));
    // Serial 5 belongs to the missing node 20; its last run lies three days past one interval, so
    // it is overdue.
    QVERIFY(completed(QStringLiteral("5"), today.addDays(-CalibrationHistory::intervalDays() - 3)));

    QInventoryModuleModel modules;
    modules.setSite(fixtureSites().at(0));
    QMap<qint64, QString> due;
    QMap<qint64, bool> marked;
    for (int row = 0; row < modules.rowCount(); ++row) {
        const QModelIndex cell = modules.index(row, QInventoryModuleModel::CalibrationDueColumn);
        due.insert(modules.entry(row).module.serial, modules.data(cell).toString());
        marked.insert(
            modules.entry(row).module.serial, modules.data(cell, Qt::BackgroundRole).isValid());
    }
    // The due date is the last completed run plus the interval: for an interval of d days, a run
    // 10 days ago is due in d - 10 days.
    const QDate next = today.addDays(-10 + CalibrationHistory::intervalDays());
    QCOMPARE(due.value(77), next.toString(Qt::ISODate));
    QVERIFY(!marked.value(77));
    QVERIFY2(due.value(5).endsWith(QStringLiteral(" (overdue)")), qPrintable(due.value(5)));
    QVERIFY(marked.value(5));
    // No history, or no serial number: nothing to say.
    QCOMPARE(due.value(-1), QString());
    QCOMPARE(due.value(10), QString());
    // Resetting the directory keeps later tests from reading this history, which is deleted when
    // the temporary directory goes out of scope.
    CalibrationHistory::setDirectory(QString());
}

void tst_QInventoryWindow::csvExport()
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.csv"));
    QString error;
    QVERIFY2(exportInventoryCsv(fixtureSites(), fileName, &error), qPrintable(error));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The file starts with a UTF-8 byte order mark and its lines end in CR LF; the final
    // terminator leaves an empty last element after the split.
    QVERIFY(content.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(content.mid(3)).split(QStringLiteral("\r\n"));
    // Times in local time.
    const QString plant = QStringLiteral("\"Plant, line \"\"1\"\"\",10.0.0.7,%1,")
                              .arg(inventoryTimeText(utc("2026-12-01T10:00:00Z")));
    const QString seen = inventoryTimeText(utc("2026-12-01T10:00:05Z"));
    QCOMPARE(lines,
        QStringList({
            QStringLiteral("Site,Host,Scan time,Node,Product code,Name,Serial number,Firmware,"
                           "Checksum,Identified,Status,Details"),
            plant + QStringLiteral("3,100516008,AI8,,,,%1,unchanged,").arg(seen),
            plant
                + QStringLiteral("5,100516008,AI8-420,77,1.1,0000aaaa,%1,changed,firmware 1.0 → "
                                 "1.1")
                      .arg(seen),
            plant
                + QStringLiteral("7,100514108,\"'=HYPERLINK(\"\"x\"\")\",11,2.0,0000bbbb,%1,"
                                 "replaced,\"was product 100514108, serial 10\"")
                      .arg(seen),
            plant
                + QStringLiteral("12,100599001,\"PS24\nCAN\",4294967295,'-1,12345678,%1,new,")
                      .arg(seen),
            plant + QStringLiteral("20,100511016,DI16,5,1.4,0000cccc,%1,missing,").arg(seen),
            QStringLiteral("Лаборатория,127.0.0.2,%1,4,1,X,0,3,,%2,,")
                .arg(inventoryTimeText(utc("2026-12-02T11:00:00Z")), seen),
            QString(),
        }));
}

void tst_QInventoryWindow::xlsxExport()
{
    // The test fails, rather than being skipped, when unzip is not on the path.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty(), "unzip is needed");
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("inventory.xlsx"));
    QString error;
    QVERIFY2(exportInventoryXlsx(fixtureSites(), fileName, &error), qPrintable(error));
    QVERIFY(
        unzipMember(fileName, QStringLiteral("xl/workbook.xml")).contains("name=\"Inventory\""));
    const QByteArray sheetXml = unzipMember(fileName, QStringLiteral("xl/worksheets/sheet1.xml"));
    // Text from a module never becomes a formula.
    QVERIFY(!sheetXml.contains("<f>"));

    const QList<QStringList> rows = readSheet(fileName);
    // Seven rows: the header, five plant rows and one lab row. Column 6 is the serial and column
    // 10 the status, so row 4 (node 12) shows the full 4294967295 and row 5 (node 20) shows
    // "missing".
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.at(0), inventoryExportHeader());
    QCOMPARE(rows.at(1).mid(0, 4),
        QStringList({QStringLiteral("Plant, line \"1\""), QStringLiteral("10.0.0.7"),
            inventoryTimeText(utc("2026-12-01T10:00:00Z")), QStringLiteral("3")}));
    // Unlike the CSV, the sheet keeps formula-like text as it is, with no apostrophe, and stores
    // it as a string rather than a formula.
    QCOMPARE(rows.at(3).mid(3),
        QStringList({QStringLiteral("7"), QStringLiteral("100514108"),
            QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("11"), QStringLiteral("2.0"),
            QStringLiteral("0000bbbb"), inventoryTimeText(utc("2026-12-01T10:00:05Z")),
            QStringLiteral("replaced"), QStringLiteral("was product 100514108, serial 10")}));
    QCOMPARE(rows.at(4).at(6), QStringLiteral("4294967295"));
    QCOMPARE(rows.at(5).at(10), QStringLiteral("missing"));
    QCOMPARE(rows.at(6).mid(0, 7),
        QStringList({QStringLiteral("Лаборатория"), QStringLiteral("127.0.0.2"),
            inventoryTimeText(utc("2026-12-02T11:00:00Z")), QStringLiteral("4"),
            QStringLiteral("1"), QStringLiteral("X"), QStringLiteral("0")}));
}

void tst_QInventoryWindow::exportFailure()
{
    QTemporaryDir dir;
    // The directories below the temporary one do not exist, so both exports must fail with an
    // error text and leave no file behind.
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/inventory"));
    for (const QString &suffix : {QStringLiteral(".csv"), QStringLiteral(".xlsx")}) {
        QInventoryWindow window;
        QString error;
        QVERIFY(!window.exportTo(missing + suffix, &error));
        QVERIFY2(!error.isEmpty(), qPrintable(suffix));
        QVERIFY(!QFile::exists(missing + suffix));
    }
}

// Sites with their last scan, the modules of the chosen one; what the recorder writes shows in
// the open window.
void tst_QInventoryWindow::window()
{
    // The window reads the saved file rather than the store object.
    QInventoryStore store;
    for (const InventorySite &site : fixtureSites())
        store.setSite(site);
    QVERIFY(store.save());

    // Opening with a site name selects that site; open() without an argument returns the same
    // window. The QPointer turns null once the window is deleted, which the wait after close
    // relies on.
    QPointer<QInventoryWindow> window = QInventoryWindow::open(QStringLiteral("Лаборатория"));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Inventory"));
    QCOMPARE(QInventoryWindow::open(), window.data());
    auto *sites = window->findChild<QTableView *>(QStringLiteral("inventorySites"));
    auto *modules = window->findChild<QTableView *>(QStringLiteral("inventoryModules"));
    QVERIFY(sites && modules);
    QCOMPARE(sites->model()->rowCount(), 2);
    QCOMPARE(window->currentSite(), QStringLiteral("Лаборатория"));
    QCOMPARE(modules->model()->rowCount(), 1);

    sites->setCurrentIndex(sites->model()->index(0, 0));
    QCOMPARE(window->currentSite(), QStringLiteral("Plant, line \"1\""));
    QCOMPARE(modules->model()->rowCount(), 5);
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("exportXlsx")));
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("exportCsv")));
    QVERIFY(window->message().isEmpty());

    // A new scan of the chosen site: the window follows and keeps the choice.
    InventorySite plant = store.site(QStringLiteral("Plant, line \"1\""));
    // removeLast drops node 12, the last module of the plant's last scan, leaving four rows;
    // reloadOpen rereads the file into the open window, and the current site stays chosen.
    plant.last.modules.removeLast();
    store.setSite(plant);
    QVERIFY(store.save());
    QInventoryWindow::reloadOpen();
    QCOMPARE(window->currentSite(), QStringLiteral("Plant, line \"1\""));
    QCOMPARE(modules->model()->rowCount(), 4);

    QTemporaryDir dir;
    QVERIFY(window->exportTo(dir.filePath(QStringLiteral("all.csv"))));
    QVERIFY(window->message().contains(QStringLiteral("all.csv")));
    window->close();
    QTRY_VERIFY(!window);
}

void tst_QInventoryWindow::damagedFileIsShown()
{
    QDir().mkpath(QFileInfo(QInventoryStore::defaultFileName()).absolutePath());
    QFile file(QInventoryStore::defaultFileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is cut off inside the sites array, so it cannot be parsed: the window reports it as
    // damaged, shows no sites, and a copy exists under the name ending in ".damaged-1".
    file.write("{\"format\": \"ortelia-site-inventory\", \"version\": 1, \"sites\": [");
    file.close();
    QInventoryWindow window;
    QVERIFY(window.message().contains(QStringLiteral("damaged")));
    QVERIFY(window.sites().isEmpty());
    QVERIFY(QFile::exists(QInventoryStore::defaultFileName() + QStringLiteral(".damaged-1")));
}

// A session against the simulator records the site's modules after the scan and marks the
// differences to the visit before in the status bar and the session log.
void tst_QInventoryWindow::sessionRecordsAndMarks()
{
    // program() is empty when the simulator binary was not built.
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    for (const QFileInfo &file : devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        // Each device description is entered under "/config/devices/" plus its file name up to the
        // first dot; node 3 later takes its name from its description's family.
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }

    // The visit before: node 12 with older firmware, another module at node 7, one at node 20
    // that is gone; node 3 as it is; node 9 was not there.
    InventorySite before;
    before.name = QStringLiteral("Lab/Sim");
    before.last.time = utc("2026-11-01T08:00:00Z");
    // The previous visit sets up one of each status against what the simulator reports, with node
    // 3 unchanged.
    before.last.modules = {module(3, 100516008, -1, {}, {}, QStringLiteral("AI8")),
        module(7, 100514108, 25100001, QStringLiteral("2.0.3"), QStringLiteral("7455abf9"), {}),
        module(12, 100511016, 25101200, QStringLiteral("1.3"), QStringLiteral("87b5d4f2"), {}),
        module(20, 100511016, 1, QStringLiteral("1.0"), QStringLiteral("00000001"), {})};
    QInventoryStore store;
    store.setSite(before);
    QVERIFY(store.save());

    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QVERIFY2(startSim(sim, link, &busPort), qPrintable(sim.logText()));
    QPushButton login;
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    QObject owner;
    // The engine is a child of owner; the QPointer turns null once it is deleted after the window
    // closes, which the last wait checks.
    QPointer<QConnectionObject> engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
    engine->setStackWait(300);
    engine->setScanDelay(300);
    engine->setBusPort(busPort);
    engine->setSession(
        QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);
    auto *screen = new QDeviceWindowDelegate(engine);
    engine->connect();
    QPointer<QConnectMain> window = screen->window();
    QVERIFY(window);
    // The recorder saves the nodes the simulator reports, in ascending order; the file is polled
    // for up to 60 seconds while the scan runs.
    QTRY_COMPARE_WITH_TIMEOUT(
        recordedNodes(QStringLiteral("Lab/Sim")), QList<int>({3, 7, 9, 12}), 60000);

    QVERIFY(store.load());
    const InventorySite recorded = store.site(QStringLiteral("Lab/Sim"));
    // The visit before becomes the previous scan of the new record.
    QCOMPARE(recorded.previous.time, before.last.time);
    QCOMPARE(recorded.last.host, sim.address().toString());
    // Index 3 is node 12 in the node order {3, 7, 9, 12}; its serial matches the visit before, and
    // its firmware differs from the earlier "1.3", so it counts as changed.
    const InventoryModule twelve = recorded.last.modules.at(3);
    QCOMPARE(twelve.productCode, 100511016u);
    QCOMPARE(twelve.serial, Q_INT64_C(25101200));
    QCOMPARE(twelve.firmware, QStringLiteral("1.4"));
    QCOMPARE(twelve.checksum, QStringLiteral("87b5d4f2"));
    QCOMPARE(twelve.name, QStringLiteral("DI16-24V"));
    QVERIFY(twelve.seen.isValid());
    // Node 3 gives its product code only; its name is its description's family.
    QVERIFY(!recorded.last.modules.at(0).hasSerial());
    QVERIFY(!recorded.last.modules.at(0).name.isEmpty());

    const QString summary = QStringLiteral("Inventory: 1 new, 1 missing, 1 replaced, 1 changed");
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionLog().join(QLatin1Char('\n')).contains(summary), 10000);
    const QStringList log = window->sessionLog();
    auto logged = [&](const QString &start) {
        // Each log line's first nine characters come before the message text, so prefixes are
        // matched after them.
        return std::count_if(log.cbegin(), log.cend(),
            [&](const QString &line) { return line.mid(9).startsWith(start); });
    };
    QCOMPARE(logged(QStringLiteral("Inventory: node 7 replaced: ")), 1);
    QCOMPARE(logged(QStringLiteral("Inventory: node 9 new: ")), 1);
    QCOMPARE(logged(QStringLiteral("Inventory: node 12 changed: ")), 1);
    QCOMPARE(logged(QStringLiteral("Inventory: node 20 missing: ")), 1);
    // An unchanged node writes nothing to the log.
    QCOMPARE(logged(QStringLiteral("Inventory: node 3 ")), 0);
    QCOMPARE(logged(summary), 1);
    QVERIFY(window->statusBar()->currentMessage().endsWith(summary));

    // View → Inventory… shows the session's site.
    auto *action = window->findChild<QAction *>(QStringLiteral("actionInventory"));
    QVERIFY(action);
    // Triggering the action opens the inventory window on the session's site; open() then returns
    // that window.
    action->trigger();
    QPointer<QInventoryWindow> inventory = QInventoryWindow::open();
    QCOMPARE(inventory->currentSite(), QStringLiteral("Lab/Sim"));
    inventory->close();

    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!engine, 30000);
}

QTEST_MAIN(tst_QInventoryWindow)
#include "tst_qinventorywindow.moc"
