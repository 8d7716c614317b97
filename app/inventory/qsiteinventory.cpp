/*
 * Builds module records from identity maps, keeps a scan's modules sorted by node, and compares
 * two scans node by node into entries that are unchanged, new, missing, replaced or changed.
 * Product code and serial are checked first (replaced), and only then firmware and checksum
 * (changed); a value either scan left empty never counts as a difference. The text helpers turn
 * the entries into per-status counts, a summary, and one line for each entry that is not
 * unchanged.
 */
#include "inventory/qsiteinventory.h"

#include <QCoreApplication>
#include <QMap>

namespace {

// Translation context of the inventory's texts.
struct QSiteInventory
{
    Q_DECLARE_TR_FUNCTIONS(QSiteInventory)
};

// Values a scan did not read never make a difference.
bool differs(const QString &a, const QString &b)
{
    // For example, firmware "1.2" then "" is no change, while "1.2" then "1.3" is a change.
    return !a.isEmpty() && !b.isEmpty() && a != b;
}

QString orUnknown(const QString &text)
{
    return text.isEmpty() ? QSiteInventory::tr("unknown") : text;
}

} // namespace

InventoryModule InventoryModule::fromIdentity(int node, const QVariantMap &identity)
{
    InventoryModule m;
    m.node = node;
    // A missing or non-numeric product code becomes 0 through toUInt().
    m.productCode = identity.value(QStringLiteral("productCode")).toUInt();
    m.name = identity.value(QStringLiteral("name")).toString().trimmed();
    m.firmware = identity.value(QStringLiteral("firmware")).toString().trimmed();
    bool ok = false;
    const qint64 serial = identity.value(QStringLiteral("serial")).toLongLong(&ok);
    // The serial is kept only when it converts and lies between 0 and 0xFFFFFFFF, the same range
    // the file store accepts; for example, -5 becomes -1.
    m.serial = ok && serial >= 0 && serial <= 0xFFFFFFFFLL ? serial : -1;
    m.checksum = identity.value(QStringLiteral("checksum")).toString().trimmed().toLower();
    // The time this identity was turned into a module, stored in the file as the module's time.
    m.seen = QDateTime::currentDateTimeUtc();
    return m;
}

// Uses the same ordered walk as QInventoryStore::setSite(), keyed by node: a module on an equal
// node is replaced, otherwise the module is inserted before the first greater node or appended.
// For example, nodes 2 and 7 plus a new 5 give 2, 5, 7.
void InventoryScan::insert(const InventoryModule &module)
{
    for (int i = 0; i < modules.size(); ++i) {
        if (modules.at(i).node == module.node) {
            modules[i] = module;
            return;
        }
        if (modules.at(i).node > module.node) {
            modules.insert(i, module);
            return;
        }
    }
    modules.append(module);
}

bool InventoryEntry::firmwareChanged() const
{
    return previous.isValid() && differs(previous.firmware, module.firmware);
}

bool InventoryEntry::checksumChanged() const
{
    // For a missing entry, previous is the module itself, so neither this test nor
    // firmwareChanged() can report a change.
    return previous.isValid() && differs(previous.checksum, module.checksum);
}

QList<InventoryEntry> classifyInventory(
    const QList<InventoryModule> &previous, const QList<InventoryModule> &current)
{
    // The first module of a node counts; a scan holds one per node.
    QMap<int, InventoryModule> before;
    QMap<int, InventoryModule> now;
    for (const InventoryModule &m : previous) {
        if (!before.contains(m.node))
            before.insert(m.node, m);
    }
    for (const InventoryModule &m : current) {
        if (!now.contains(m.node))
            now.insert(m.node, m);
    }

    // The nodes are the union of both scans, sorted so the entries come out by ascending node.
    QList<int> nodes = before.keys();
    for (int node : now.keys()) {
        if (!before.contains(node))
            nodes.append(node);
    }
    std::sort(nodes.begin(), nodes.end());

    QList<InventoryEntry> entries;
    for (int node : qAsConst(nodes)) {
        InventoryEntry e;
        if (!now.contains(node)) {
            e.status = InventoryStatus::Missing;
            e.module = before.value(node);
            // The old module is used for both fields, so the text shows what was there before.
            e.previous = e.module;
        } else if (!before.contains(node)) {
            e.status = InventoryStatus::New;
            e.module = now.value(node);
        } else {
            e.module = now.value(node);
            e.previous = before.value(node);
            // A different product code, or two known serials that differ, marks another device on
            // the node. A serial known on one side only does not count, so such a module can at
            // most be changed. Any other case keeps the entry's initial status.
            if (e.module.productCode != e.previous.productCode
                || (e.module.hasSerial() && e.previous.hasSerial()
                    && e.module.serial != e.previous.serial))
                e.status = InventoryStatus::Replaced;
            else if (e.firmwareChanged() || e.checksumChanged())
                e.status = InventoryStatus::Changed;
        }
        entries.append(e);
    }
    return entries;
}

QList<InventoryEntry> classifyInventory(const InventorySite &site)
{
    return classifyInventory(site.previous.modules, site.last.modules);
}

QString inventoryStatusText(InventoryStatus status)
{
    switch (status) {
    case InventoryStatus::Unchanged:
        return QSiteInventory::tr("unchanged");
    case InventoryStatus::New:
        return QSiteInventory::tr("new");
    case InventoryStatus::Missing:
        return QSiteInventory::tr("missing");
    case InventoryStatus::Replaced:
        return QSiteInventory::tr("replaced");
    case InventoryStatus::Changed:
        return QSiteInventory::tr("changed");
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

QString inventoryCounts(const QList<InventoryEntry> &entries)
{
    QMap<InventoryStatus, int> counts;
    for (const InventoryEntry &e : entries)
        ++counts[e.status];
    QStringList parts;
    // Unchanged is never listed, so entries that are all unchanged give an empty text; for
    // example, 2 new and 1 changed give "2 new, 1 changed".
    for (InventoryStatus status : {InventoryStatus::New, InventoryStatus::Missing,
             InventoryStatus::Replaced, InventoryStatus::Changed}) {
        if (counts.value(status) > 0)
            parts << QStringLiteral("%1 %2")
                         .arg(counts.value(status))
                         .arg(inventoryStatusText(status));
    }
    return parts.join(QStringLiteral(", "));
}

QString inventorySummary(const QList<InventoryEntry> &entries, bool firstScan)
{
    // On a first scan every entry is new, so only the module count is shown, with %n choosing the
    // plural form.
    if (firstScan)
        return QSiteInventory::tr("Inventory: first scan, %n module(s)", nullptr, entries.size());
    const QString counts = inventoryCounts(entries);
    // An empty count text here means that every entry was unchanged.
    if (counts.isEmpty())
        return QSiteInventory::tr("Inventory: no changes");
    return QSiteInventory::tr("Inventory: %1").arg(counts);
}

QString inventoryModuleText(const InventoryModule &m)
{
    QStringList parts;
    if (!m.name.isEmpty())
        parts << m.name;
    parts << QSiteInventory::tr("product %1").arg(m.productCode);
    if (m.hasSerial())
        parts << QSiteInventory::tr("serial %1").arg(m.serial);
    return parts.join(QStringLiteral(", "));
}

QString inventoryDetails(const InventoryEntry &e)
{
    // A replaced entry describes the old module; other statuses except changed have no details.
    if (e.status == InventoryStatus::Replaced)
        return QSiteInventory::tr("was %1").arg(inventoryModuleText(e.previous));
    if (e.status != InventoryStatus::Changed)
        return QString();
    QStringList changes;
    if (e.firmwareChanged())
        changes << QSiteInventory::tr("firmware %1 → %2")
                       .arg(orUnknown(e.previous.firmware), orUnknown(e.module.firmware));
    if (e.checksumChanged())
        changes << QSiteInventory::tr("checksum %1 → %2")
                       .arg(orUnknown(e.previous.checksum), orUnknown(e.module.checksum));
    return changes.join(QStringLiteral(", "));
}

QString inventoryLine(const InventoryEntry &e)
{
    // Unchanged entries give no line; the others give node, status and module, followed by any
    // details after a semicolon.
    if (e.status == InventoryStatus::Unchanged)
        return QString();
    QString line = QSiteInventory::tr("Inventory: node %1 %2: %3")
                       .arg(e.node())
                       .arg(inventoryStatusText(e.status), inventoryModuleText(e.module));
    const QString details = inventoryDetails(e);
    if (!details.isEmpty())
        line += QStringLiteral("; ") + details;
    return line;
}
