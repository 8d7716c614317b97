#ifndef QINVENTORYWINDOW_H
#define QINVENTORYWINDOW_H

#include "inventory/qsiteinventory.h"

#include <QWidget>

class QLabel;
class QTableView;
class QInventoryModuleModel;
class QInventorySiteModel;

// The "Inventory" window: every site with its last scan, and the modules of the chosen site
// marked new, missing, replaced or changed against the scan before; exports the whole
// inventory as .xlsx or CSV. A damaged inventory file is reported in the window.
class QInventoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QInventoryWindow(QWidget *parent = nullptr);
    ~QInventoryWindow() override;

    // The inventory file shown (default: QInventoryStore::defaultFileName()); reloads.
    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }
    // Reads the file again, keeping the chosen site.
    void reload();
    void selectSite(const QString &name);
    QString currentSite() const;
    QList<InventorySite> sites() const { return m_inventory; }
    // The text shown about the file or the last export (empty when there is none).
    QString message() const;

    // Writes the inventory to fileName, as a workbook for ".xlsx", else as CSV.
    bool exportTo(const QString &fileName, QString *errorString = nullptr);

    // The program's one inventory window: made on the first call (deleted when closed),
    // shown, raised, the site chosen when one is given.
    static QInventoryWindow *open(const QString &site = QString());
    // Reloads that window when it is open.
    static void reloadOpen();

public Q_SLOTS:
    // Ask for a file name, then export.
    void exportXlsx();
    void exportCsv();

private:
    void showSite(int row);
    void askAndExport(const QString &filter, const QString &suffix);
    void setMessage(const QString &text, bool problem);

    QString m_fileName;
    QList<InventorySite> m_inventory;
    QInventorySiteModel *m_siteModel = nullptr;
    QInventoryModuleModel *m_moduleModel = nullptr;
    QTableView *m_siteView = nullptr;
    QTableView *m_moduleView = nullptr;
    QLabel *m_modulesTitle = nullptr;
    QLabel *m_message = nullptr;
};

#endif // QINVENTORYWINDOW_H
