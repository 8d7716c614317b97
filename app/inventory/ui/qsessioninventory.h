#ifndef QSESSIONINVENTORY_H
#define QSESSIONINVENTORY_H

#include "inventory/qsiteinventory.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class QConnectionObject;
class QDeviceWindowDelegate;
class QInventoryRecorder;

// The site inventory of one session: records the modules the engine identifies after each
// scan pass and tells the differences to the site's scan before in the device window (one
// status-bar event with the counts, a session log line per difference). Each difference is
// told once per session.
class QSessionInventory : public QObject
{
    Q_OBJECT
public:
    QSessionInventory(QConnectionObject *engine, QDeviceWindowDelegate *screen);
    ~QSessionInventory() override;

    QInventoryRecorder *recorder() const { return m_recorder; }

private:
    void moduleIdentified(int node, const QVariantMap &identity);
    void scanFinished();
    void recorded(const QString &site, const QList<InventoryEntry> &entries, bool firstScan);
    void showEvent(const QString &text);

    QPointer<QConnectionObject> m_engine;
    QPointer<QDeviceWindowDelegate> m_screen;
    QInventoryRecorder *m_recorder = nullptr;
    QSet<QString> m_told;
    QString m_lastSummary;
};

#endif // QSESSIONINVENTORY_H
