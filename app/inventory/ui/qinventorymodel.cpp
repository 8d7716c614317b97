/*
 * Feeds the inventory to two table views. QInventorySiteModel holds the sites and, for each one,
 * the entries classifyInventory gives; these are computed once in setSites, so the differences
 * column needs no work on each paint. QInventoryModuleModel shows one site's entries. setSite
 * gives it those entries and reads each module's calibration due date once. Its data() colors rows
 * by status, shows module texts cut short, and gives their whole text or the row's details as the
 * tooltip. Both models reset around each change, so views keep no index into the old rows.
 */
#include "inventory/ui/qinventorymodel.h"

#include "calibration/qcalibrationhistory.h"
#include "deviceui/ui/qoutsidetextview.h"

#include <QBrush>
#include <QColor>

namespace {

// The details column tells what changed in a sentence; cut after that many characters.
const int DetailsMaxChars = 120;

} // namespace

// An invalid time gives an empty string, so a missing scan shows as an empty cell; valid times are
// converted to local time first.
QString inventoryTimeText(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                          : QString();
}

QInventorySiteModel::QInventorySiteModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void QInventorySiteModel::setSites(const QList<InventorySite> &sites)
{
    beginResetModel();
    m_sites = sites;
    // m_entries is rebuilt in step with m_sites, so row i of both belongs to the same site.
    m_entries.clear();
    for (const InventorySite &s : sites)
        m_entries.append(classifyInventory(s));
    endResetModel();
}

InventorySite QInventorySiteModel::site(int row) const
{
    // QList::value returns a default site with an empty name for any row out of range, -1
    // included, so callers may pass the view's current row unchecked.
    return m_sites.value(row);
}

int QInventorySiteModel::rowOf(const QString &name) const
{
    // A linear search; if two sites share a name, the first row wins.
    for (int i = 0; i < m_sites.size(); ++i) {
        if (m_sites.at(i).name == name)
            return i;
    }
    return -1;
}

int QInventorySiteModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_sites.size();
}

int QInventorySiteModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QInventorySiteModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const InventorySite &s = m_sites.at(index.row());
    // Alignment is checked before the role filter below, because that filter lets only display and
    // tooltip through.
    if (role == Qt::TextAlignmentRole && index.column() == ModulesColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    // Site names and hosts come from the inventory file: cut in the cell, whole in the tooltip.
    const auto outside = [role](const QString &text) {
        return role == Qt::DisplayRole ? QOutsideText::elided(text)
                                       : QOutsideTextView::toolTip(text);
    };
    switch (index.column()) {
    case SiteColumn:
        return outside(s.name);
    case HostColumn:
        return outside(s.last.host);
    case LastScanColumn:
        return inventoryTimeText(s.last.time);
    case ModulesColumn:
        return s.last.modules.size();
    case DifferencesColumn: {
        // A site without a scan before shows "first scan". Otherwise the cell shows counts such as
        // "1 new, 1 missing", or "no changes" when inventoryCounts returns empty.
        if (!s.previous.isValid())
            return tr("first scan");
        const QString counts = inventoryCounts(m_entries.at(index.row()));
        return counts.isEmpty() ? tr("no changes") : counts;
    }
    }
    return QVariant();
}

QVariant QInventorySiteModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case SiteColumn:
        return tr("Site");
    case HostColumn:
        return tr("Host");
    case LastScanColumn:
        return tr("Last scan");
    case ModulesColumn:
        return tr("Modules");
    case DifferencesColumn:
        return tr("Differences");
    }
    return QVariant();
}

QInventoryModuleModel::QInventoryModuleModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void QInventoryModuleModel::setEntries(const QList<InventoryEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    // Entries given directly are treated as already compared, so their status text is shown.
    m_compared = true;
    endResetModel();
}

void QInventoryModuleModel::setSite(const InventorySite &site)
{
    QList<InventoryEntry> entries = classifyInventory(site);
    // Without a scan before there is nothing to mark.
    if (!site.previous.isValid()) {
        for (InventoryEntry &e : entries)
            e.status = InventoryStatus::Unchanged;
    }
    // The history files are read here, not on every paint of a cell.
    QVector<QDate> due;
    // m_due is filled row for row with the entries, with an invalid date for a module without a
    // serial. It is built before beginResetModel, so views are not held in a reset while files are
    // read.
    due.reserve(entries.size());
    for (const InventoryEntry &e : qAsConst(entries))
        due << (e.module.hasSerial() ? CalibrationHistory::dueDate(e.module.serialText())
                                     : QDate());
    beginResetModel();
    m_entries = entries;
    m_due = due;
    m_compared = site.previous.isValid();
    endResetModel();
}

InventoryEntry QInventoryModuleModel::entry(int row) const
{
    return m_entries.value(row);
}

int QInventoryModuleModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

int QInventoryModuleModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QInventoryModuleModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const InventoryEntry &e = m_entries.at(index.row());
    const InventoryModule &m = e.module;
    switch (role) {
    case StatusRole:
        return int(e.status);
    case Qt::ToolTipRole: {
        // A cell cut short shows its whole text; any other the row's details.
        const QString text = outsideText(index);
        if (QOutsideText::isElided(text))
            return QOutsideTextView::toolTip(text);
        const QString details = inventoryDetails(e);
        return details.isEmpty() ? QVariant() : QOutsideTextView::toolTip(details);
    }
    case Qt::BackgroundRole:
        // The due column is tinted only when the current date is strictly after the due date, so
        // nothing shows on the due day itself; this column never takes a status color.
        if (index.column() == CalibrationDueColumn) {
            const QDate due = m_due.value(index.row());
            return due.isValid() && QDate::currentDate() > due ? QBrush(QColor(0xf4, 0xa6, 0xa6))
                                                               : QVariant();
        }
        // Each changed status has its own tint. Unchanged rows keep the view's background, and so
        // do first-scan rows, which setSite made Unchanged.
        switch (e.status) {
        case InventoryStatus::New:
            return QBrush(QColor(0xd8, 0xf0, 0xd8));
        case InventoryStatus::Missing:
            return QBrush(QColor(0xf4, 0xd4, 0xd4));
        case InventoryStatus::Replaced:
            return QBrush(QColor(0xf8, 0xe0, 0xc0));
        case InventoryStatus::Changed:
            return QBrush(QColor(0xf8, 0xf0, 0xb8));
        case InventoryStatus::Unchanged:
            return QVariant();
        }
        return QVariant();
    case Qt::ForegroundRole:
        return e.status == InventoryStatus::Missing ? QBrush(QColor(0x70, 0x70, 0x70)) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == NodeColumn || index.column() == ProductCodeColumn
            || index.column() == SerialColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::DisplayRole:
        // Only the display role reaches the column switch; any other role not handled above gives
        // an empty variant.
        break;
    default:
        return QVariant();
    }
    switch (index.column()) {
    case NodeColumn:
        return m.node;
    case ProductCodeColumn:
        return m.productCodeText();
    case NameColumn:
    case SerialColumn:
    case FirmwareColumn:
    case ChecksumColumn:
        // The module's own texts may be long, so they are cut in the cell; the tooltip above then
        // shows them whole.
        return QOutsideText::elided(outsideText(index));
    case SeenColumn:
        return inventoryTimeText(m.seen);
    case StatusColumn:
        return m_compared ? inventoryStatusText(e.status) : QString();
    case DetailsColumn:
        return QOutsideText::elided(inventoryDetails(e), DetailsMaxChars);
    case CalibrationDueColumn: {
        // The date is read from the history again here, not from m_due. An invalid date, from no
        // serial or no history, leaves the cell empty; an overdue date gets " (overdue)" appended.
        const QDate due = m.hasSerial() ? CalibrationHistory::dueDate(m.serialText()) : QDate();
        if (!due.isValid())
            return QString();
        const QString date = due.toString(Qt::ISODate);
        return CalibrationHistory::isOverdue(m.serialText()) ? tr("%1 (overdue)").arg(date) : date;
    }
    }
    return QVariant();
}

QVariant QInventoryModuleModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NodeColumn:
        return tr("Node");
    case ProductCodeColumn:
        return tr("Product code");
    case NameColumn:
        return tr("Name");
    case SerialColumn:
        return tr("Serial number");
    case FirmwareColumn:
        return tr("Firmware");
    case ChecksumColumn:
        return tr("Checksum");
    case SeenColumn:
        return tr("Identified");
    case StatusColumn:
        return tr("Status");
    case DetailsColumn:
        return tr("Details");
    case CalibrationDueColumn:
        return tr("Calibration due");
    }
    return QVariant();
}

QString QInventoryModuleModel::outsideText(const QModelIndex &index) const
{
    // Only these four columns give text; the tooltip and display code rely on the empty result for
    // every other column.
    const InventoryModule &m = m_entries.at(index.row()).module;
    switch (index.column()) {
    case NameColumn:
        return m.name;
    case SerialColumn:
        return m.serialText();
    case FirmwareColumn:
        return m.firmware;
    case ChecksumColumn:
        return m.checksum;
    }
    return QString();
}
