#ifndef QINVENTORYMODEL_H
#define QINVENTORYMODEL_H

#include "inventory/qsiteinventory.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QVector>

// The sites of the inventory, one row each: name, host, time of the last scan, modules found
// and the differences to the scan before.
class QInventorySiteModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        SiteColumn,
        HostColumn,
        LastScanColumn,
        ModulesColumn,
        DifferencesColumn,
        ColumnCount
    };

    explicit QInventorySiteModel(QObject *parent = nullptr);

    void setSites(const QList<InventorySite> &sites);
    InventorySite site(int row) const;
    // Row of the site of that name, -1 when there is none.
    int rowOf(const QString &name) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<InventorySite> m_sites;
    QList<QList<InventoryEntry>> m_entries;
};

// The modules of one site's last scan against the scan before, one row per node (modules
// missing now included). Further per-module columns go before ColumnCount.
class QInventoryModuleModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        NodeColumn,
        ProductCodeColumn,
        NameColumn,
        SerialColumn,
        FirmwareColumn,
        ChecksumColumn,
        SeenColumn,
        StatusColumn,
        // What changed (replaced, changed).
        DetailsColumn,
        // Next guided calibration of the module (from its calibration history), if any.
        CalibrationDueColumn,
        ColumnCount
    };
    // The row's InventoryStatus (as int) in every column.
    static constexpr int StatusRole = Qt::UserRole + 1;

    explicit QInventoryModuleModel(QObject *parent = nullptr);

    void setEntries(const QList<InventoryEntry> &entries);
    // The site's last scan against its scan before; without one no row is marked.
    void setSite(const InventorySite &site);
    InventoryEntry entry(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The module's own text in a cell (name, serial, firmware, checksum), else empty.
    QString outsideText(const QModelIndex &index) const;
    QList<InventoryEntry> m_entries;
    // False for a site's first scan: there is no status to show.
    bool m_compared = true;
    // Calibration due date per row (invalid when unknown), read once per setSite().
    QVector<QDate> m_due;
};

// Scan times as the user reads them (local time).
QString inventoryTimeText(const QDateTime &time);

#endif // QINVENTORYMODEL_H
