/*
 * Collects the modules one session identifies into a scan and, on each record(), stores that scan
 * as the site's last scan and compares it with a fixed baseline. The baseline is the site's last
 * scan as the file held it at the session's first record(), and later records keep writing it as
 * previous. Nothing happens until setSite() has been called and a module added.
 */
#include "inventory/qinventoryrecorder.h"

#include "inventory/qinventorystore.h"
#include "shell/baselogging.h"

#include <QFileInfo>

QInventoryRecorder::QInventoryRecorder(QObject *parent)
    : QObject(parent)
    , m_fileName(QInventoryStore::defaultFileName())
{ }

QInventoryRecorder::~QInventoryRecorder() = default;

void QInventoryRecorder::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

void QInventoryRecorder::setSite(const QString &name, const QString &host)
{
    m_site = name;
    m_host = host;
}

void QInventoryRecorder::addModule(const InventoryModule &module)
{
    if (module.isValid())
        m_scan.insert(module);
}

bool QInventoryRecorder::record()
{
    if (m_site.isEmpty() || m_scan.modules.isEmpty())
        return false;
    QInventoryStore store(m_fileName);
    // Read again each time: another session may have stored another site meanwhile.
    bool writable = true;
    if (!store.load()) {
        emit failed(store.errorString());
        // A file that is there but cannot be read is not overwritten.
        writable = !QFileInfo::exists(m_fileName);
    }
    InventorySite site = store.site(m_site);
    // The baseline is taken only once, because after the first record site.last is this session's
    // own scan, and comparing against it would compare the session with itself.
    if (!m_baselineTaken) {
        m_baseline = site.last;
        m_baselineTaken = true;
    }
    m_scan.time = QDateTime::currentDateTimeUtc();
    m_scan.host = m_host;
    site.name = m_site;
    site.previous = m_baseline;
    site.last = m_scan;
    store.setSite(site);
    if (writable && store.save())
        qCInfo(lcBase).noquote() << "inventory: site" << m_site << "recorded with"
                                 << m_scan.modules.size() << "modules in" << m_fileName;
    else if (writable)
        emit failed(store.errorString());
    m_entries = classifyInventory(m_baseline.modules, m_scan.modules);
    emit recorded(m_site, m_entries, !m_baseline.isValid());
    return true;
}
