// Strings from modules (through the simulator's bus), from calibration files and from the
// inventory reach every label, tooltip, prompt and table cell as the literal text: no markup
// interpreted, control characters written out, long texts cut with the whole text in the
// tooltip.

#include "deviceui/qcalibrationvalues.h"
#include "deviceui/qoutsidetext.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "inventory/qsiteinventory.h"
#include "inventory/ui/qinventorymodel.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include "../plclink/enginesim.h"

#include <QAbstractItemModelTester>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

namespace {

// One input text and what every place it reaches must display for it.
struct Case
{
    const char *row;
    QString text; // as it comes from outside
    QString shown; // what the user must read
    bool longText; // must be cut wherever it is shown
};

const QList<Case> &cases()
{
    static const QList<Case> list {
        {"heading", QStringLiteral("<h1><font color=red>CALIBRATED - OK"),
            QStringLiteral("<h1><font color=red>CALIBRATED - OK"), false},
        {"link", QStringLiteral("<a href=\"x\">update</a>"),
            QStringLiteral("<a href=\"x\">update</a>"), false},
        {"table", QStringLiteral("<table width=1500 height=900>"),
            QStringLiteral("<table width=1500 height=900>"), false},
        {"entities", QStringLiteral("&lt;b&gt; AT&T"), QStringLiteral("&lt;b&gt; AT&T"), false},
        {"control characters", QStringLiteral("AI\a\x1b[31mred\r\nend"),
            QStringLiteral("AI\\x07\\x1b[31mred\\x0d\\x0aend"), false},
        {"direction override", QStringLiteral("\u202eKO 8IA"), QStringLiteral("\\u202eKO 8IA"),
            false},
        {"over-long markup", QStringLiteral("<b>") + QString(300, QLatin1Char('W')),
            QStringLiteral("<b>") + QString(300, QLatin1Char('W')), true},
    };
    return list;
}

void addRows()
{
    // The data rows carry only an index into cases(); each test looks its Case up with it.
    QTest::addColumn<int>("at");
    for (int i = 0; i < cases().size(); ++i)
        QTest::newRow(cases().at(i).row) << i;
}

// What a tooltip shows: Qt takes one that looks like markup for markup.
QString rendered(const QString &toolTip)
{
    // Plain text is returned as it is; otherwise the HTML is parsed and its plain text returned,
    // so a tooltip holding "&lt;b&gt;" compares equal to "<b>", while an unescaped "<b>" tag would
    // vanish.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// `text` is `shown` whole, or its beginning cut with an ellipsis and the whole in the tooltip.
bool showsLiterally(const QString &text, const QString &toolTip, const Case &c, QString *why)
{
    // A text counts as cut only if it ends in the ellipsis U+2026 and is shorter than the expected
    // text.
    const bool cut = text.endsWith(QChar(0x2026)) && text.size() < c.shown.size();
    // An uncut text passes only when it is exactly the expected text and the case is not a long
    // one, so a long text shown whole fails.
    if (!cut && text == c.shown && !c.longText)
        return true;
    // A cut text passes when what precedes the ellipsis begins the expected text and the rendered
    // tooltip is all of it; for the over-long case the label may read "<b>WWW…" while the tooltip
    // must escape its markup to render as "<b>" plus 300 W.
    if (cut && c.shown.startsWith(text.chopped(1)) && rendered(toolTip) == c.shown)
        return true;
    *why = QStringLiteral("shows \"%1\" with tooltip \"%2\"").arg(text, rendered(toolTip));
    return false;
}

// A macro rather than a function, so QVERIFY2 returns from the function it is expanded in; the
// do-while makes it a single statement.
#define CHECK_SHOWN(text, toolTip, c)                                                              \
    do {                                                                                           \
        QString why;                                                                               \
        QVERIFY2(showsLiterally(text, toolTip, c, &why), qPrintable(why));                         \
    } while (false)

void checkLabel(QLabel *label, const QString &prefix, const Case &c)
{
    QVERIFY(label);
    // Plain-text format is required besides the text check, so Qt never interprets the label's
    // text as markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY2(label->text().startsWith(prefix), qPrintable(label->text()));
    CHECK_SHOWN(label->text().mid(prefix.size()), label->toolTip(), c);
}

// Case i runs on bus node 4 + i, so the seven cases use nodes 4 to 10.
int nodeOf(int at)
{
    return 4 + at;
}

QString busFile(const QString &dir)
{
    // One simulated module per case, with the case text as both name and version and serial
    // 20250000 + i, which modulePanel expects back as a plain number.
    QJsonArray modules;
    for (int i = 0; i < cases().size(); ++i) {
        modules.append(QJsonObject {{QStringLiteral("node"), nodeOf(i)},
            {QStringLiteral("productCode"), 100516008},
            {QStringLiteral("name"), cases().at(i).text},
            {QStringLiteral("version"), cases().at(i).text},
            {QStringLiteral("serial"), 20250000 + i},
            {QStringLiteral("checksum"), QStringLiteral("0x1A2B3C4D")}});
    }
    const QJsonObject bus {{QStringLiteral("bitrate"), 500000},
        {QStringLiteral("answerDelayMs"), 1}, {QStringLiteral("heartbeatMs"), 200},
        {QStringLiteral("modules"), modules}};
    QFile file(dir + QStringLiteral("/bus.json"));
    // An empty path tells initTestCase that the bus file could not be written.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QJsonDocument(bus).toJson());
    return file.fileName();
}

} // namespace

class tst_OutsideText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void modulePanel_data() { addRows(); }
    void modulePanel();
    void otherUnitPrompt_data() { addRows(); }
    void otherUnitPrompt();
    void inventoryCells_data() { addRows(); }
    void inventoryCells();

private:
    QTemporaryDir m_dir;
    PlcSimProcess m_sim;
    TavrixConf m_link;
    // The button and m_busy are passed to the connection object by address, so they are members
    // that live as long as it does.
    QPushButton m_login;
    bool m_busy = true;
    // Passed by address to setSession, so it must live as long as the engine.
    const QString m_local = QStringLiteral("127.0.0.1");
    QObject m_owner;
    // QPointer fields become null if their objects are destroyed elsewhere, which lets
    // cleanupTestCase check them before use.
    QPointer<QConnectionObject> m_engine;
    QPointer<QConnectMain> m_window;
};

void tst_OutsideText::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
    QConfigLoader loader;
    // Every device description is loaded under /config/devices/<name>, the name being the file
    // name up to its first dot.
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }
    // Without the simulator binary the whole test class is skipped.
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the PLC simulator is not built");

    QVERIFY(m_dir.isValid());
    const QString bus = busFile(m_dir.path());
    QVERIFY(!bus.isEmpty());
    quint16 busPort = 0;
    // The simulator's log becomes the failure message when it does not start.
    QVERIFY2(startSim(m_sim, m_link, &busPort, bus), qPrintable(m_sim.logText()));
    m_engine = new QConnectionObject(&m_owner, 0, 0, &m_link, &m_login, &m_busy);
    m_engine->setStackWait(300);
    m_engine->setScanDelay(300);
    m_engine->setBusPort(busPort);
    m_engine->setSession(
        QStringLiteral("Lab/Sim"), site(m_sim.address().toString(), m_sim.tcpPort()), 0, &m_local);
    auto *screen = new QDeviceWindowDelegate(m_engine);
    m_engine->connect();
    m_window = screen->window();
    QVERIFY(m_window);
    // Waits up to a minute for one page per simulated module, then up to 30 seconds for the busy
    // note to go, so each test finds every page in place.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->pageCount(), cases().size(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->busyNote(), 30000);
}

void tst_OutsideText::cleanupTestCase()
{
    // The window may already be gone; the engine is deleted here before m_owner, its parent, is
    // destroyed.
    if (m_window)
        m_window->close();
    delete m_engine;
}

void tst_OutsideText::modulePanel()
{
    QFETCH(int, at);
    const Case &c = cases().at(at);
    QVERIFY(m_window);
    auto *tabs = m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    int tab = -1;
    // The page whose "id" property is this case's node gives the tab, which is selected before the
    // labels are looked up by name on the window.
    for (int i = 0; i < m_window->pageCount(); ++i) {
        if (m_window->page(i) && m_window->page(i)->property("id").toInt() == nodeOf(at))
            tab = i;
    }
    QVERIFY(tab >= 0);
    tabs->setCurrentIndex(tab);

    const QString indent = QStringLiteral("    ");
    // The device name and software version labels both carry the case text after four spaces of
    // indentation.
    checkLabel(m_window->findChild<QLabel *>(QStringLiteral("qlabelManufacDeviceName")), indent, c);
    checkLabel(
        m_window->findChild<QLabel *>(QStringLiteral("qlabelManufactSoftVersion")), indent, c);
    // The serial number is a number on the bus; it stays one.
    auto *serial = m_window->findChild<QLabel *>(QStringLiteral("qlabelSerialNumber"));
    QCOMPARE(serial->textFormat(), Qt::PlainText);
    QCOMPARE(serial->text().trimmed(), QString::number(20250000 + at));

    // The tab: our first line, then the name; a single '&' would be a shortcut.
    const QString title = tabs->tabText(tab);
    // The first line is the node in decimal and hex; node 10 gives "id: 10(0xa)".
    QCOMPARE(title.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("id: %1(0x%2)").arg(nodeOf(at)).arg(nodeOf(at), 0, 16));
    QString name = title.section(QLatin1Char('\n'), 1);
    // In a tab text "&&" shows one '&'; once every "&&" is removed, no single '&' may remain, and
    // the comparison below turns "&&" back into '&', so "AT&T" must appear as "AT&&T".
    QVERIFY2(!name.remove(QLatin1String("&&")).contains(QLatin1Char('&')), qPrintable(title));
    CHECK_SHOWN(
        title.section(QLatin1Char('\n'), 1).replace(QLatin1String("&&"), QLatin1String("&")),
        tabs->tabToolTip(tab), c);

    // setScanProgress puts "module 2 of 7: " before the text; the reset afterwards keeps the next
    // data row from seeing this one's text.
    m_window->setScanProgress(2, 7, c.text);
    checkLabel(m_window->statusBar()->findChild<QLabel *>(QStringLiteral("scanProgressText")),
        QStringLiteral("module 2 of 7: "), c);
    m_window->setScanProgress(0, 0, QString());

    // The panel keeps its width whatever the module calls itself.
    auto *panel = m_window->findChild<QWidget *>(QStringLiteral("groupBox"));
    // The size hint must stay under 600 pixels even for the 303-character name.
    QVERIFY2(
        panel->sizeHint().width() < 600, qPrintable(QString::number(panel->sizeHint().width())));
}

void tst_OutsideText::otherUnitPrompt()
{
    QFETCH(int, at);
    const Case &c = cases().at(at);
    // Through a calibration file, as an e-mailed one would come.
    const QStringList keys {QStringLiteral("serialNumber"), QStringLiteral("deviceName"),
        QStringLiteral("firmwareVersion"), QStringLiteral("checksum"), QStringLiteral("site")};
    QVariantMap written;
    for (const QString &key : keys)
        written.insert(key, c.text);
    // The product code matches the module's below, so only the serial differs and the other-serial
    // prompt is the one built.
    written.insert(QStringLiteral("productCode"), QStringLiteral("100516008"));
    const QString fileName = m_dir.filePath(QStringLiteral("crafted.json"));
    QVERIFY(QCalibrationValues::write(
        fileName, QStringLiteral("ai"), {{QStringLiteral("k1"), 1.5}}, written));
    QVariantMap values, identity;
    QString error;
    QVERIFY2(QCalibrationValues::read(fileName, QStringLiteral("ai"), &values, &error, &identity),
        qPrintable(error));
    // Writing and reading the file must keep the text unchanged before any display is involved.
    QCOMPARE(identity.value(QStringLiteral("serialNumber")).toString(), c.text);

    const QVariantMap module {{QStringLiteral("serialNumber"), QStringLiteral("25105459")},
        {QStringLiteral("productCode"), QStringLiteral("100516008")},
        {QStringLiteral("deviceName"), QStringLiteral("AI8-420")}};
    std::unique_ptr<QDialog> dialog(
        QCalibrationPrompts::otherSerialDialog(nullptr, QStringLiteral("ai 5"), identity, module));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    auto *question = dialog->findChild<QLabel *>(QStringLiteral("question"));
    QVERIFY(question);
    QCOMPARE(question->textFormat(), Qt::PlainText);
    const QString text = question->text();
    const QString head = QStringLiteral("The file was saved from another unit (serial number ");
    const QString tail = QStringLiteral(
        ") than module ai 5 (serial number 25105459). Load its calibration into this module?");
    QVERIFY2(text.startsWith(head) && text.endsWith(tail), qPrintable(text));
    // The serial number in the sentence is whole or cut; the table below has it whole.
    const QString serial = text.mid(head.size()).chopped(tail.size());
    QVERIFY2(serial == c.shown
            || (serial.endsWith(QChar(0x2026)) && c.shown.startsWith(serial.chopped(1))),
        qPrintable(serial));

    // Every identity the file names shows in the table as it is; the table stays in view.
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("identities"));
    QVERIFY(table);
    QVERIFY(table->isVisible());
    // The table's bottom edge must lie inside the dialog's height, so long texts do not push it
    // out of view.
    QVERIFY(table->geometry().bottom() < dialog->height());
    // The module's column is in view beside the file's.
    QVERIFY(table->columnViewportPosition(2) + table->columnWidth(2) <= table->viewport()->width());
    int checked = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Rows follow the order of identityKeys(); keys not written to the file are skipped, and
        // the count below proves that all five were found.
        const QString key = QCalibrationValues::identityKeys().value(row);
        if (!keys.contains(key))
            continue;
        CHECK_SHOWN(table->item(row, 1)->text(), table->item(row, 1)->toolTip(), c);
        ++checked;
    }
    QCOMPARE(checked, keys.size());
}

void tst_OutsideText::inventoryCells()
{
    QFETCH(int, at);
    const Case &c = cases().at(at);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    InventoryModule before;
    before.node = 5;
    before.productCode = 100516008;
    before.name = QStringLiteral("AI8-420");
    before.firmware = QStringLiteral("1.0");
    before.serial = 7;
    before.checksum = QStringLiteral("1a2b3c4d");
    before.seen = now.addDays(-1);
    // after copies before and then takes the case text for name, firmware and checksum; the site
    // name and its latest host carry the text too.
    InventoryModule after = before;
    after.name = c.text;
    after.firmware = c.text;
    after.checksum = c.text;
    after.seen = now;
    InventorySite site;
    site.name = c.text;
    site.last.time = now;
    site.last.host = c.text;
    site.last.insert(after);
    site.previous.time = now.addDays(-1);
    site.previous.host = QStringLiteral("10.0.0.1");
    site.previous.insert(before);

    QInventorySiteModel sites;
    // The testers check the models' indexes and signals as setSites and setSite fill them.
    QAbstractItemModelTester siteTester(&sites);
    sites.setSites({site});
    for (int column :
        {int(QInventorySiteModel::SiteColumn), int(QInventorySiteModel::HostColumn)}) {
        const QModelIndex cell = sites.index(0, column);
        CHECK_SHOWN(cell.data().toString(), cell.data(Qt::ToolTipRole).toString(), c);
    }

    QInventoryModuleModel modules;
    QAbstractItemModelTester moduleTester(&modules);
    modules.setSite(site);
    // Both snapshots hold the same node, so the model shows a single row for it.
    QCOMPARE(modules.rowCount(), 1);
    for (int column :
        {int(QInventoryModuleModel::NameColumn), int(QInventoryModuleModel::FirmwareColumn),
            int(QInventoryModuleModel::ChecksumColumn)}) {
        const QModelIndex cell = modules.index(0, column);
        CHECK_SHOWN(cell.data().toString(), cell.data(Qt::ToolTipRole).toString(), c);
    }
    // The row's details ("firmware: a → b") name the new values literally.
    const QString details = rendered(
        modules.index(0, QInventoryModuleModel::StatusColumn).data(Qt::ToolTipRole).toString());
    QVERIFY2(details.contains(c.shown), qPrintable(details));
}

QTEST_MAIN(tst_OutsideText)
#include "tst_outsidetext.moc"
