#ifndef QINVENTORYEXPORT_H
#define QINVENTORYEXPORT_H

#include "inventory/qsiteinventory.h"

#include <QList>
#include <QString>
#include <QVariant>

// The inventory as a table for other programs: one row per module of each site's last scan
// (modules missing since the scan before included), with the site, its host and scan time,
// the module's identity, its status and what changed.
QStringList inventoryExportHeader();
// The cells of the rows: numbers (node, product code, serial number) as numbers, the rest as
// text; an unknown value is an invalid variant.
QList<QVariantList> inventoryExportRows(const QList<InventorySite> &sites);

// Writes the table as CSV (UTF-8 with byte order mark, comma, CRLF, fields quoted where
// needed). A text cell that a spreadsheet would take for a formula (starting with "=", "+",
// "-", "@", tab or CR) is written with a leading "'" so that it stays text. False, with the
// reason in *errorString, when the file cannot be written.
bool exportInventoryCsv(
    const QList<InventorySite> &sites, const QString &fileName, QString *errorString = nullptr);
// The same table as an .xlsx workbook with one sheet "Inventory".
bool exportInventoryXlsx(
    const QList<InventorySite> &sites, const QString &fileName, QString *errorString = nullptr);

#endif // QINVENTORYEXPORT_H
