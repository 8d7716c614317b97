#ifndef QINVENTORYRECORDER_H
#define QINVENTORYRECORDER_H

#include "inventory/qsiteinventory.h"

#include <QObject>

// Keeps what one session finds as its site's last scan. The scan the site had before the
// session is what every record of the session is compared with, so modules found late in a
// session count as found on that visit.
class QInventoryRecorder : public QObject
{
    Q_OBJECT
public:
    explicit QInventoryRecorder(QObject *parent = nullptr);
    ~QInventoryRecorder() override;

    // The inventory file (default: QInventoryStore::defaultFileName()).
    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }
    // The visited site: the saved site's name and the PLC's address.
    void setSite(const QString &name, const QString &host);
    QString site() const { return m_site; }

    // A module the session identified; a later identity of the same node replaces it.
    void addModule(const InventoryModule &module);
    QList<InventoryModule> modules() const { return m_scan.modules; }

    // Stores the modules found so far as the site's last scan and compares them with the scan
    // before the session: recorded() tells the outcome, failed() every problem with the file
    // (the comparison is reported all the same). Nothing is stored, and false returned, while
    // no module was found or no site is set.
    bool record();
    // The comparison of the last record.
    QList<InventoryEntry> entries() const { return m_entries; }

Q_SIGNALS:
    // firstScan: the site had no scan before the session.
    void recorded(const QString &site, const QList<InventoryEntry> &entries, bool firstScan);
    void failed(const QString &text);

private:
    QString m_fileName;
    QString m_site;
    QString m_host;
    InventoryScan m_scan;
    InventoryScan m_baseline;
    bool m_baselineTaken = false;
    QList<InventoryEntry> m_entries;
};

#endif // QINVENTORYRECORDER_H
