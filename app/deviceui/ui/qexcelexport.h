#ifndef QEXCELEXPORT_H
#define QEXCELEXPORT_H

#include <QString>
#include <QVariant>

class QDeviceWidget;
class QWidget;

// A value the session engine stored for the module of a device page
// ("Manufacturer_DevName", "Manufacturer_SoftVer", "Manufacturer_SerialNum",
// "Manufacturer_CRC32", ...). Read below the page's "devicePath"; a page without
// one falls back to the first "/devices/*/<id>/<key>" in the store.
QVariant moduleIdentity(const QWidget *page, const QString &key);

// Writes a spreadsheet report of the page to fileName (an .xlsx workbook): the
// module's identity, then one row per parameter with its path, label, category,
// object address, raw value and real value. On failure returns false and puts
// the reason into *errorString.
bool exportToExcel(
    const QDeviceWidget *page, const QString &fileName, QString *errorString = nullptr);

#endif // QEXCELEXPORT_H
