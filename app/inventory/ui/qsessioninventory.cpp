/*
 * Feeds the modules the engine identifies into an inventory recorder and, when a scan pass ends,
 * has the recorder record them. The results are turned into device-window status events.
 * moduleIdentified names the site and adds the module, scanFinished calls record(), and recorded()
 * reports each new difference line once per session. It then reports the summary only when it
 * changed and reloads an open inventory window. Recorder failures go straight to the status bar
 * or, without a window, to the log.
 */
#include "inventory/ui/qsessioninventory.h"

#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "deviceui/ui/uilogging.h"
#include "inventory/qinventoryrecorder.h"
#include "inventory/ui/qinventorywindow.h"
#include "plclink/qconnectionobject.h"

// Parented to the screen, so this object is deleted along with it; the recorder is a child of this
// object.
QSessionInventory::QSessionInventory(QConnectionObject *engine, QDeviceWindowDelegate *screen)
    : QObject(screen)
    , m_engine(engine)
    , m_screen(screen)
    , m_recorder(new QInventoryRecorder(this))
{
    connect(
        engine, &QConnectionObject::moduleIdentified, this, &QSessionInventory::moduleIdentified);
    connect(engine, &QConnectionObject::scanFinished, this, &QSessionInventory::scanFinished);
    connect(m_recorder, &QInventoryRecorder::recorded, this, &QSessionInventory::recorded);
    connect(m_recorder, &QInventoryRecorder::failed, this, &QSessionInventory::showEvent);
}

QSessionInventory::~QSessionInventory() = default;

void QSessionInventory::moduleIdentified(int node, const QVariantMap &identity)
{
    // m_engine is a QPointer, so an identification arriving after the engine is gone is ignored.
    if (!m_engine)
        return;
    // The saved site's name keys the inventory; a session without one goes by its address.
    const QString host = m_engine->plcAddress().isNull()
        ? m_engine->session().value(QStringLiteral("host")).toString()
        : m_engine->plcAddress().toString();
    const QString name = m_engine->sessionName().isEmpty() ? host : m_engine->sessionName();
    // The site is set before every module, so each module is added under the name and host the
    // engine has at that moment.
    m_recorder->setSite(name, host);
    m_recorder->addModule(InventoryModule::fromIdentity(node, identity));
}

void QSessionInventory::scanFinished()
{
    m_recorder->record();
}

void QSessionInventory::recorded(
    const QString &site, const QList<InventoryEntry> &entries, bool firstScan)
{
    // On a site's first scan there is no earlier scan to compare against, so only the summary is
    // told.
    if (!firstScan) {
        for (const InventoryEntry &e : entries) {
            const QString line = inventoryLine(e);
            // m_told keeps every line shown in this session, so a difference that stays across
            // passes is told once; entries whose line is empty have nothing to tell.
            if (line.isEmpty() || m_told.contains(line))
                continue;
            m_told.insert(line);
            showEvent(line);
        }
    }
    // Last, so that the status bar keeps it.
    const QString summary = inventorySummary(entries, firstScan);
    // A repeated pass with the same counts is neither logged nor shown again.
    if (summary != m_lastSummary) {
        m_lastSummary = summary;
        qCInfo(lcUi).noquote() << "site" << site << summary;
        showEvent(summary);
    }
    // Reloaded after every recording, whether or not anything was told.
    QInventoryWindow::reloadOpen();
}

void QSessionInventory::showEvent(const QString &text)
{
    if (m_screen && m_screen->window())
        m_screen->window()->showStatusEvent(text);
    else
        qCInfo(lcUi).noquote() << text;
}
