/*
 * Turns the inventory sites into one table and writes it as CSV or as an xlsx workbook.
 * inventoryExportRows compares each site's last scan with the one before and gives one row of
 * variants per entry, in the columns of inventoryExportHeader. Both writers use the same header
 * and rows. The CSV writer escapes each cell and writes the whole file in one call. The xlsx
 * writer has libxlsxwriter fill the temporary file of a QCheckedSaveFile, which is committed only
 * after the workbook has closed without error.
 */
#include "inventory/ui/qinventoryexport.h"

#include "deviceui/ui/uilogging.h"
#include "inventory/ui/qinventorymodel.h"
#include "shell/qcheckedsavefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

namespace {

// Translation context of the export's texts.
struct QInventoryExport
{
    Q_DECLARE_TR_FUNCTIONS(QInventoryExport)
};

// Logs the failure and copies the message to *errorString when a pointer is given. It returns
// false, so each writer can end with return fail(...).
bool fail(const QString &fileName, const QString &message, QString *errorString)
{
    qCWarning(lcUi).noquote() << "inventory export to" << fileName << "failed:" << message;
    if (errorString)
        *errorString = message;
    return false;
}

// An empty text becomes an invalid variant, which both writers leave as an empty cell rather than
// an empty string.
QVariant textOrNothing(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// An invalid variant gives an empty field. A string starting with a formula character gets a
// leading apostrophe, so "=SUM" becomes "'=SUM". A field holding a comma, quote, LF or CR is
// wrapped in quotes with its inner quotes doubled, so a,"b" becomes "a,""b""".
QString csvField(const QVariant &cell)
{
    if (!cell.isValid())
        return QString();
    QString text = cell.toString();
    if (cell.userType() == QMetaType::QString && !text.isEmpty()
        && QStringLiteral("=+-@\t\r").contains(text.at(0)))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

} // namespace

QStringList inventoryExportHeader()
{
    return {QInventoryExport::tr("Site"), QInventoryExport::tr("Host"),
        QInventoryExport::tr("Scan time"), QInventoryExport::tr("Node"),
        QInventoryExport::tr("Product code"), QInventoryExport::tr("Name"),
        QInventoryExport::tr("Serial number"), QInventoryExport::tr("Firmware"),
        QInventoryExport::tr("Checksum"), QInventoryExport::tr("Identified"),
        QInventoryExport::tr("Status"), QInventoryExport::tr("Details")};
}

QList<QVariantList> inventoryExportRows(const QList<InventorySite> &sites)
{
    QList<QVariantList> rows;
    for (const InventorySite &site : sites) {
        const QList<InventoryEntry> entries = classifyInventory(site);
        for (const InventoryEntry &e : entries) {
            const InventoryModule &m = e.module;
            // Product code and serial are stored as double so the xlsx writer can enter them as
            // numbers, with every digit kept. The site's host and scan time repeat on each of its
            // rows, and Status stays empty for a site's first scan.
            rows.append({site.name, textOrNothing(site.last.host),
                textOrNothing(inventoryTimeText(site.last.time)), m.node, double(m.productCode),
                textOrNothing(m.name), m.hasSerial() ? QVariant(double(m.serial)) : QVariant(),
                textOrNothing(m.firmware), textOrNothing(m.checksum),
                textOrNothing(inventoryTimeText(m.seen)),
                site.previous.isValid() ? inventoryStatusText(e.status) : QVariant(),
                textOrNothing(inventoryDetails(e))});
        }
    }
    return rows;
}

bool exportInventoryCsv(
    const QList<InventorySite> &sites, const QString &fileName, QString *errorString)
{
    QStringList lines;
    QStringList header;
    for (const QString &h : inventoryExportHeader())
        header << csvField(h);
    lines << header.join(QLatin1Char(','));
    for (const QVariantList &row : inventoryExportRows(sites)) {
        QStringList fields;
        // Doubles are written with no decimals, so a serial such as 25102320 appears whole, with
        // no fraction.
        for (const QVariant &cell : row)
            fields << csvField(cell.userType() == QMetaType::Double
                    ? QVariant(QString::number(cell.toDouble(), 'f', 0))
                    : cell);
        lines << fields.join(QLatin1Char(','));
    }
    // The byte order mark comes first; lines are joined with CRLF, and the last line ends with
    // CRLF too.
    const QByteArray content
        = "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    QString message;
    if (!QCheckedSaveFile::writeFile(fileName, content, QCheckedSaveFile::Shared, &message))
        return fail(fileName, message, errorString);
    return true;
}

bool exportInventoryXlsx(
    const QList<InventorySite> &sites, const QString &fileName, QString *errorString)
{
    // libxlsxwriter writes into the temporary file of out; the result reaches fileName only
    // through commit() at the end.
    QCheckedSaveFile out(fileName);
    if (!out.open())
        return fail(fileName, out.message(), errorString);
    lxw_workbook *book = workbook_new(QFile::encodeName(out.temporaryFileName()).constData());
    lxw_worksheet *sheet = book ? workbook_add_worksheet(book, "Inventory") : nullptr;
    if (!sheet) {
        if (book)
            workbook_close(book);
        return fail(fileName,
            QInventoryExport::tr("Cannot create the workbook \"%1\".")
                .arg(QFileInfo(fileName).fileName()),
            errorString);
    }
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);

    const QStringList header = inventoryExportHeader();
    for (int c = 0; c < header.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), header.at(c).toUtf8().constData(), bold);
    lxw_row_t r = 1;
    for (const QVariantList &row : inventoryExportRows(sites)) {
        for (int c = 0; c < row.size(); ++c) {
            const QVariant &cell = row.at(c);
            if (!cell.isValid())
                continue;
            // Text from modules and sites always goes in as a string, never as a formula.
            if (cell.userType() == QMetaType::QString)
                worksheet_write_string(
                    sheet, r, lxw_col_t(c), cell.toString().toUtf8().constData(), nullptr);
            else
                worksheet_write_number(sheet, r, lxw_col_t(c), cell.toDouble(), nullptr);
        }
        ++r;
    }
    // Column widths in header order. The array needs one entry per header text, because the loop
    // below indexes it by header position.
    const double widths[] = {24, 14, 20, 6, 12, 20, 14, 10, 10, 20, 10, 40};
    for (int c = 0; c < header.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    worksheet_freeze_panes(sheet, 1, 0);

    // workbook_close writes the file and frees the workbook; its error code is turned into text
    // for the message of out.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        out.abort(QString::fromUtf8(lxw_strerror(result)));
        return fail(fileName, out.message(), errorString);
    }
    if (!out.commit(QCheckedSaveFile::Zip))
        return fail(fileName, out.message(), errorString);
    return true;
}
