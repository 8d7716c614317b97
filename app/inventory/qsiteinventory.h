#ifndef QSITEINVENTORY_H
#define QSITEINVENTORY_H

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One module as a scan found it. Text members are empty and serial is -1 where the scan does
// not read them (nodes 1 to 3 give their product code only).
struct InventoryModule
{
    int node = 0;
    quint32 productCode = 0;
    QString name;
    QString firmware;
    qint64 serial = -1;
    // Lowercase hexadecimal, 8 digits.
    QString checksum;
    // When the module was identified (UTC).
    QDateTime seen;

    bool isValid() const { return node > 0; }
    bool hasSerial() const { return serial >= 0; }
    // From the identity the session engine reports ("productCode", "name", "firmware",
    // "serial", "checksum"); seen is set to now.
    static InventoryModule fromIdentity(int node, const QVariantMap &identity);
    QString productCodeText() const { return QString::number(productCode); }
    QString serialText() const { return hasSerial() ? QString::number(serial) : QString(); }
};

// The modules found on one visit of a site, ordered by node.
struct InventoryScan
{
    // End of the scan (UTC); invalid for "no scan".
    QDateTime time;
    QString host;
    QList<InventoryModule> modules;

    bool isValid() const { return time.isValid(); }
    // Adds or replaces the module of its node, keeping the order.
    void insert(const InventoryModule &module);
};

// The scans kept of one site: the last visit and the one before, which it is compared with.
struct InventorySite
{
    QString name;
    InventoryScan last;
    InventoryScan previous;

    bool isValid() const { return !name.isEmpty(); }
};

// How a module of the last scan compares with the scan before.
enum class InventoryStatus {
    Unchanged,
    // Nothing was at its node before.
    New,
    // At its node before, not found now.
    Missing,
    // Another module at the same node: other serial number or other product.
    Replaced,
    // Same module, other firmware or checksum.
    Changed,
};

struct InventoryEntry
{
    InventoryStatus status = InventoryStatus::Unchanged;
    // The module found now; for Missing the one found before.
    InventoryModule module;
    // What was at the node before (invalid for New).
    InventoryModule previous;

    int node() const { return module.node; }
    bool firmwareChanged() const;
    bool checksumChanged() const;
};

// Per node, the modules of current against those of previous, ordered by node. Values the
// scan did not read (empty text, serial -1) on either side count as equal.
QList<InventoryEntry> classifyInventory(
    const QList<InventoryModule> &previous, const QList<InventoryModule> &current);
QList<InventoryEntry> classifyInventory(const InventorySite &site);

// Texts for the user.
QString inventoryStatusText(InventoryStatus status);
// The differences counted: "1 new, 1 missing"; empty when there are none.
QString inventoryCounts(const QList<InventoryEntry> &entries);
// "Inventory: 1 new, 1 missing", "Inventory: no changes", "Inventory: first scan, 4 modules"
// (firstScan: there was no scan of the site before).
QString inventorySummary(const QList<InventoryEntry> &entries, bool firstScan);
// What changed: "was AI8-420, product 100516008, serial 25102320" for Replaced, "firmware 1.4
// → 1.5" for Changed; empty otherwise.
QString inventoryDetails(const InventoryEntry &entry);
// One line per difference ("Inventory: node 7 replaced: <module>; was <module>"); empty for
// Unchanged.
QString inventoryLine(const InventoryEntry &entry);
// "AI8-420, product 100516008, serial 25102320".
QString inventoryModuleText(const InventoryModule &module);

Q_DECLARE_TYPEINFO(InventoryModule, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(InventoryEntry, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(InventoryEntry)

#endif // QSITEINVENTORY_H
