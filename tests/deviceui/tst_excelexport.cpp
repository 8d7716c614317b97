#include "data/devicepagefixture.h"

#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qexcelexport.h"
#include "qpropertyservice.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Returns one archive member's bytes by running "unzip -p", which writes the member to standard
// output; a run that does not finish within 30 seconds or exits non-zero gives an empty array,
// which the readers below turn into no strings or no rows.
QByteArray unzipMember(const QString &archive, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

// The first worksheet of an .xlsx file as rows of cell texts (shared strings
// resolved, numbers and booleans as written in the sheet).
QList<QStringList> readSheet(const QString &fileName)
{
    // Shared strings in document order: a cell of type "s" stores its index into this list, and
    // IncludeChildElements joins the text of all runs inside one si entry.
    QStringList shared;
    QXmlStreamReader strings(unzipMember(fileName, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd()) {
        if (strings.readNext() == QXmlStreamReader::StartElement
            && strings.name() == QLatin1String("si"))
            shared << strings.readElementText(QXmlStreamReader::IncludeChildElements);
    }

    QList<QStringList> rows;
    QXmlStreamReader sheet(unzipMember(fileName, QStringLiteral("xl/worksheets/sheet1.xml")));
    // ref and type keep the attributes of the latest c element until its v child is read, so a
    // cell without a v element adds nothing.
    QString ref;
    QString type;
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (sheet.name() == QLatin1String("c")) {
            ref = sheet.attributes().value(QLatin1String("r")).toString();
            type = sheet.attributes().value(QLatin1String("t")).toString();
        } else if (sheet.name() == QLatin1String("v")) {
            QString text = sheet.readElementText();
            if (type == QLatin1String("s"))
                text = shared.value(text.toInt());
            // Only the first letter is taken as the column and the rest as the 1-based row, so the
            // sheet must stay within columns A to Z; "C12" gives column 2 and row 11.
            const int column = ref.at(0).unicode() - 'A';
            const int row = ref.midRef(1).toInt() - 1;
            // Rows and cells are padded with empty entries, so a gap in the sheet reads as empty
            // strings and list indexes match sheet positions.
            while (rows.size() <= row)
                rows << QStringList();
            while (rows[row].size() <= column)
                rows[row] << QString();
            rows[row][column] = text;
        }
    }
    return rows;
}

// Finds the first row whose first cell is the given text; with no match the empty list makes a
// QCOMPARE print the whole expected row, and value(n) on it gives an empty string.
QStringList rowOf(const QList<QStringList> &rows, const QString &path)
{
    for (const QStringList &row : rows) {
        if (!row.isEmpty() && row.first() == path)
            return row;
    }
    return QStringList();
}

} // namespace

class tst_ExcelExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identityAndValues();
    void hiddenRecordsAndButtons();
    void checkBoxesSheetAndIdentity();
    void failures_data();
    void failures();

private:
    // Holds every workbook the tests write; hidden.xlsx is written three times, each export
    // replacing the one before.
    QTemporaryDir m_dir;
};

void tst_ExcelExport::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // readSheet depends on the unzip tool, so the whole test stops here when it is not on the
    // path.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty(), "unzip is needed");
    QAbstractPropertyService *store = QPropertyService::instance();
    const QString root = QStringLiteral("/devices/127.0.0.1/5/");
    store->writeProperty(root + QStringLiteral("Manufacturer_DevName"), QStringLiteral("AI8-420"));
    store->writeProperty(root + QStringLiteral("Manufacturer_SoftVer"), QStringLiteral("1.07"));
    store->writeProperty(root + QStringLiteral("Manufacturer_CRC32"), QStringLiteral("0badf00d"));
    // The serial is written as an unsigned number but must appear as the text "4711";
    // checkBoxesSheetAndIdentity writes this same value back after changing it.
    store->writeProperty(root + QStringLiteral("Manufacturer_SerialNum"), 4711u);
}

void tst_ExcelExport::identityAndValues()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"), 5);
    page->setParameterValue(QStringLiteral("raw1"), 13107);
    page->setParameterValue(QStringLiteral("ch0_point1"), 10485);
    page->setParameterValue(QStringLiteral("boardTemperature"), -12);

    const QString file = m_dir.filePath(QStringLiteral("ai-5.xlsx"));
    QString error;
    // The error text becomes the failure message, so a failed export says why.
    QVERIFY2(exportToExcel(page.get(), file, &error), qPrintable(error));
    const QList<QStringList> rows = readSheet(file);
    // More than ten rows shows the sheet was read at all; an empty result would otherwise fail
    // only at the first comparison.
    QVERIFY(rows.size() > 10);

    QCOMPARE(rowOf(rows, QStringLiteral("Type")), QStringList({"Type", "ai"}));
    QCOMPARE(rowOf(rows, QStringLiteral("Module id")), QStringList({"Module id", "5"}));
    QCOMPARE(
        rowOf(rows, QStringLiteral("Product code")), QStringList({"Product code", "100516008"}));
    QCOMPARE(rowOf(rows, QStringLiteral("Name")), QStringList({"Name", "AI8-420"}));
    QCOMPARE(
        rowOf(rows, QStringLiteral("Software version")), QStringList({"Software version", "1.07"}));
    QCOMPARE(rowOf(rows, QStringLiteral("Serial number")), QStringList({"Serial number", "4711"}));
    QCOMPARE(rowOf(rows, QStringLiteral("Checksum")), QStringList({"Checksum", "0badf00d"}));
    // Only the first ten characters, the ISO date yyyy-MM-dd, are compared, so whatever follows
    // the date in that cell does not matter.
    QCOMPARE(rowOf(rows, QStringLiteral("Date")).value(1).left(10),
        QDate::currentDate().toString(Qt::ISODate));
    // The header row fixes the column layout used below: path in column 0, raw value in 5, real
    // value in 6.
    QCOMPARE(rowOf(rows, QStringLiteral("Path")),
        QStringList({"Path", "Label", "Category", "Index", "Subindex", "Raw value", "Real value"}));

    // A live code with its real value from the formula, a calibration point, a
    // signed service value with a non-ASCII label.
    const QStringList raw = rowOf(rows, QStringLiteral("live/raw1"));
    // mid(1, 5) covers label through raw value; the real value is compared as a number, so its
    // text format does not matter.
    QCOMPARE(
        raw.mid(1, 5), QStringList({"Channel 1 ADC code / mA", "Live", "0x2200", "1", "13107"}));
    QCOMPARE(raw.value(6).toDouble(), 5.0);
    QCOMPARE(rowOf(rows, QStringLiteral("calibration/ch0_point1")).mid(2),
        QStringList({"Calibration", "0x2100", "2", "10485", "10485"}));
    const QStringList temperature = rowOf(rows, QStringLiteral("live/status/boardTemperature"));
    QCOMPARE(temperature.value(1), QString::fromUtf8("Board temperature, 0.1 °C"));
    QCOMPARE(temperature.value(5), QStringLiteral("-12"));
}

void tst_ExcelExport::hiddenRecordsAndButtons()
{
    auto page = fixture::page(QStringLiteral("ai8-100516008"), 5);
    QAbstractPropertyService *store = QPropertyService::instance();
    // The record is written straight into the store under node 5's path, and the export must take
    // it from there.
    store->writeProperty(QStringLiteral("/devices/127.0.0.1/5/service/info/hardwareRevision"),
        QStringLiteral("rev B"));

    const QString file = m_dir.filePath(QStringLiteral("hidden.xlsx"));
    QVERIFY(exportToExcel(page.get(), file));
    const QList<QStringList> rows = readSheet(file);
    // A hidden record has no editor: the value the module gave is in the store.
    QCOMPARE(rowOf(rows, QStringLiteral("service/info/hardwareRevision")).value(5),
        QStringLiteral("rev B"));
    // No row's path may contain "/cal_" or "/res_"; the failure message names the path found.
    for (const QStringList &row : rows)
        QVERIFY2(!row.value(0).contains(QLatin1String("/cal_"))
                && !row.value(0).contains(QLatin1String("/res_")),
            qPrintable(row.value(0)));

    // Re-exporting replaces the workbook.
    page->setParameterValue(QStringLiteral("raw2"), 99);
    QVERIFY(exportToExcel(page.get(), file));
    // Same file name as the first export: the value read back must be the new one.
    QCOMPARE(rowOf(readSheet(file), QStringLiteral("live/raw2")).value(5), QStringLiteral("99"));

    // A float object that reads as NaN or infinity still gives a valid workbook.
    store->writeProperty(
        QStringLiteral("/devices/127.0.0.1/5/service/info/hardwareRevision"), qQNaN());
    page->setParameterValue(QStringLiteral("raw3"), qInf());
    QVERIFY(exportToExcel(page.get(), file));
    const QList<QStringList> special = readSheet(file);
    // Non-finite values must appear as the texts "nan" and "inf" in the raw column.
    QCOMPARE(rowOf(special, QStringLiteral("service/info/hardwareRevision")).value(5),
        QStringLiteral("nan"));
    QCOMPARE(rowOf(special, QStringLiteral("live/raw3")).value(5), QStringLiteral("inf"));
}

void tst_ExcelExport::checkBoxesSheetAndIdentity()
{
    auto page = fixture::page(QStringLiteral("do8-100512008"), 5);
    // Sets the editor of q2 to 2; of the eight q rows collected below, the third must read yes in
    // both raw and real columns and the other seven no.
    QVERIFY(QCalibrationFile::setEditorValue(page->editor(QStringLiteral("q2")), 2));
    // A serial number with leading zeros stays as it is.
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/devices/127.0.0.1/5/Manufacturer_SerialNum"), QStringLiteral("004711"));
    const QString file = m_dir.filePath(QStringLiteral("do.xlsx"));
    QVERIFY(exportToExcel(page.get(), file));
    const QList<QStringList> rows = readSheet(file);
    QStringList states;
    for (const QStringList &row : rows) {
        // Rows are collected in sheet order, so states.value(2) belongs to the third path
        // containing "/q".
        if (row.value(0).contains(QLatin1String("/q")))
            states << row.value(5) + QLatin1Char('/') + row.value(6);
    }
    QCOMPARE(states.size(), 8);
    QCOMPARE(states.value(2), QStringLiteral("yes/yes"));
    QCOMPARE(states.count(QStringLiteral("no/no")), 7);
    QCOMPARE(
        rowOf(rows, QStringLiteral("Serial number")), QStringList({"Serial number", "004711"}));
    QCOMPARE(
        rowOf(rows, QStringLiteral("Product code")), QStringList({"Product code", "100512008"}));
    QCOMPARE(rowOf(rows, QStringLiteral("Site")), QStringList({"Site", "127.0.0.1"}));
    QVERIFY(!rowOf(rows, QStringLiteral("Tool version")).value(1).isEmpty());
    // The sheet is named as the user knows the module: its product name and node.
    const QString book = QString::fromUtf8(unzipMember(file, QStringLiteral("xl/workbook.xml")));
    // The sheet name in workbook.xml must end in ", node 5" after at least one other character.
    QVERIFY2(book.contains(QRegularExpression(QStringLiteral("name=\"[^\"]+, node 5\""))),
        qPrintable(book));
    // Restores the numeric serial from initTestCase for the tests that run after this one.
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/devices/127.0.0.1/5/Manufacturer_SerialNum"), 4711u);
}

void tst_ExcelExport::failures_data()
{
    QTest::addColumn<bool>("withPage");
    QTest::addColumn<QString>("fileName");

    // The file name here is valid, so only the missing page can cause the failure.
    QTest::newRow("no page") << false << m_dir.filePath(QStringLiteral("none.xlsx"));
    QTest::newRow("no file name") << true << QString();
    QTest::newRow("missing directory")
        << true << m_dir.filePath(QStringLiteral("missing/dir/x.xlsx"));
    // The temporary directory itself as target: the export must fail and leave the directory in
    // place.
    QTest::newRow("directory as file") << true << m_dir.path();
}

void tst_ExcelExport::failures()
{
    QFETCH(bool, withPage);
    QFETCH(QString, fileName);

    auto page = fixture::page(QStringLiteral("di16-100511016"), 7);
    QString error;
    QVERIFY(!exportToExcel(withPage ? page.get() : nullptr, fileName, &error));
    QVERIFY(!error.isEmpty());
    // Nothing may be left behind: the target either does not exist or is the directory it already
    // was; an empty name counts as not existing.
    QVERIFY(QFileInfo(fileName).isDir() || !QFileInfo::exists(fileName));
}

QTEST_MAIN(tst_ExcelExport)
#include "tst_excelexport.moc"
