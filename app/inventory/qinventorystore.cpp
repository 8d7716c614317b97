/*
 * Reads and writes the site inventory as a JSON document whose root carries a format name, a
 * version and a list of sites, each with a name and up to two scans, "last" and "previous". load()
 * goes through fromJson(), which refuses the whole document on a parse error, a wrong format or a
 * wrong version, but drops single bad sites, scans and modules with a count and a warning. A
 * refused file is moved aside and the store is left empty. save() serialises the sites with
 * toJson() and hands them to QCheckedSaveFile. setSite() keeps sites sorted by name, and
 * InventoryScan::insert() keeps each scan's modules sorted by node.
 */
#include "inventory/qinventorystore.h"

#include "deviceui/qproductcatalog.h"
#include "shell/baselogging.h"
#include "shell/qcheckedsavefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <cmath>

namespace {

// Translation context of the file's messages.
struct QInventoryFile
{
    Q_DECLARE_TR_FUNCTIONS(QInventoryFile)
};

// Written as the document's format member and required to match exactly when reading, so JSON of
// any other kind is refused as not a site inventory.
const QLatin1String FormatName("ortelia-site-inventory");
// A site inventory is small (a few hundred modules); anything far beyond is not one.
constexpr qint64 MaxFileSize = 32 * 1024 * 1024;
// Highest node accepted from the file; moduleFromJson() leaves out a module whose node is below 1,
// above this or not a whole number.
constexpr int MaxNode = 127;

// Always written in UTC with milliseconds, so timeFrom() reads back the same instant whatever the
// writer's time zone.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Tries ISO text with milliseconds first and then without, so text lacking the fraction is read
// too; anything else, including a non-string value, gives an invalid time, which callers treat as
// absent.
QDateTime timeFrom(const QJsonValue &value)
{
    QDateTime t = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(value.toString(), Qt::ISODate);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// A 32-bit unsigned number given as a JSON number or as text (automatic base).
bool uint32From(const QJsonValue &value, quint32 *result)
{
    qint64 n = 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Range first: converting a double beyond it is undefined.
        if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d))
            return false;
        n = qint64(d);
    } else if (!value.isString() || !ProductCatalog::toAutoBase(value.toString(), &n)) {
        return false;
    }
    // The text path can yield a negative value or one beyond 32 bits, so the range is checked
    // again here for both paths.
    if (n < 0 || n > 0xFFFFFFFFLL)
        return false;
    *result = quint32(n);
    return true;
}

QJsonObject moduleToJson(const InventoryModule &m)
{
    QJsonObject o;
    o.insert(QStringLiteral("node"), m.node);
    // Stored as a JSON double, which holds every 32-bit value exactly; uint32From() reads it back
    // through the number path.
    o.insert(QStringLiteral("productCode"), double(m.productCode));
    if (!m.name.isEmpty())
        o.insert(QStringLiteral("name"), m.name);
    if (!m.firmware.isEmpty())
        o.insert(QStringLiteral("firmware"), m.firmware);
    // The serial is written only when hasSerial(); on reading, an absent or unreadable serial
    // becomes -1.
    if (m.hasSerial())
        o.insert(QStringLiteral("serial"), double(m.serial));
    if (!m.checksum.isEmpty())
        o.insert(QStringLiteral("checksum"), m.checksum);
    if (m.seen.isValid())
        o.insert(QStringLiteral("time"), timeText(m.seen));
    return o;
}

bool moduleFromJson(const QJsonValue &value, InventoryModule *m, QString *why)
{
    // toObject() of a non-object gives an empty object, which is never used because the kind check
    // below returns first.
    const QJsonObject o = value.toObject();
    if (!value.isObject()) {
        *why = QStringLiteral("not an object");
        return false;
    }
    const QJsonValue node = o.value(QLatin1String("node"));
    const double n = node.toDouble(-1);
    if (!node.isDouble() || n != std::floor(n) || n < 1 || n > MaxNode) {
        *why = QStringLiteral("node is not a number from 1 to 127");
        return false;
    }
    m->node = int(n);
    if (!uint32From(o.value(QLatin1String("productCode")), &m->productCode)) {
        *why = QStringLiteral("product code is not a 32-bit number");
        return false;
    }
    // Optional members: a value of the wrong kind counts as not read.
    m->name = o.value(QLatin1String("name")).toString();
    m->firmware = o.value(QLatin1String("firmware")).toString();
    // Lower-cased as in InventoryModule::fromIdentity(), so a checksum from the file and one from
    // a module compare equal regardless of letter case.
    m->checksum = o.value(QLatin1String("checksum")).toString().toLower();
    quint32 serial = 0;
    m->serial = o.contains(QLatin1String("serial"))
            && uint32From(o.value(QLatin1String("serial")), &serial)
        ? qint64(serial)
        : -1;
    // An absent or bad time leaves seen invalid, and moduleToJson() then omits it again on the
    // next save.
    m->seen = timeFrom(o.value(QLatin1String("time")));
    return true;
}

QJsonObject scanToJson(const InventoryScan &scan)
{
    QJsonArray modules;
    for (const InventoryModule &m : scan.modules)
        modules.append(moduleToJson(m));
    QJsonObject o;
    // A scan's time is always written, because scanFromJson() refuses any scan without a valid
    // time.
    o.insert(QStringLiteral("time"), timeText(scan.time));
    if (!scan.host.isEmpty())
        o.insert(QStringLiteral("host"), scan.host);
    o.insert(QStringLiteral("modules"), modules);
    return o;
}

// An absent or unreadable scan is "no scan"; its unreadable modules are left out.
InventoryScan scanFromJson(const QJsonValue &value, const QString &site, int *skipped)
{
    InventoryScan scan;
    const QJsonObject o = value.toObject();
    scan.time = timeFrom(o.value(QLatin1String("time")));
    if (!scan.time.isValid()) {
        // A missing member (undefined) or an explicit null just means no scan; only a scan that is
        // present but has no valid time is counted as skipped and logged.
        if (!value.isUndefined() && !value.isNull()) {
            ++*skipped;
            qCWarning(lcBase).noquote()
                << "inventory: a scan of site" << site << "has no valid time; left out";
        }
        return InventoryScan();
    }
    scan.host = o.value(QLatin1String("host")).toString();
    const QJsonArray modules = o.value(QLatin1String("modules")).toArray();
    // Nodes already taken in this scan. A later module on the same node is left out, so the first
    // one in the file wins; when moduleFromJson() succeeded, why stays empty and the message says
    // the node came twice.
    QSet<int> nodes;
    for (const QJsonValue &v : modules) {
        InventoryModule m;
        QString why;
        if (!moduleFromJson(v, &m, &why) || nodes.contains(m.node)) {
            ++*skipped;
            qCWarning(lcBase).noquote()
                << "inventory: a module of site" << site << "left out:"
                << (why.isEmpty() ? QStringLiteral("node %1 twice").arg(m.node) : why);
            continue;
        }
        nodes.insert(m.node);
        scan.insert(m);
    }
    return scan;
}

} // namespace

QInventoryStore::QInventoryStore(const QString &fileName)
    : m_fileName(fileName)
{ }

QString QInventoryStore::defaultFileName()
{
    // Without a data directory (no home) there is no place for the file, rather than "/".
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/inventory.json");
}

InventorySite QInventoryStore::site(const QString &name) const
{
    for (const InventorySite &s : m_sites) {
        if (s.name == name)
            return s;
    }
    return InventorySite();
}

// Keeps m_sites sorted by name. It walks until it meets the same name, which is replaced in place,
// or the first greater name, before which the site is inserted; otherwise it appends. For example,
// with sites A and C, setting B inserts it at index 1. Invalid sites are ignored.
void QInventoryStore::setSite(const InventorySite &site)
{
    if (!site.isValid())
        return;
    for (int i = 0; i < m_sites.size(); ++i) {
        if (m_sites.at(i).name == site.name) {
            m_sites[i] = site;
            return;
        }
        if (m_sites.at(i).name > site.name) {
            m_sites.insert(i, site);
            return;
        }
    }
    m_sites.append(site);
}

// Invalid scans are left out, so a site with neither scan is written with just its name.
QByteArray QInventoryStore::toJson(const QList<InventorySite> &sites)
{
    QJsonArray list;
    for (const InventorySite &s : sites) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), s.name);
        if (s.last.isValid())
            o.insert(QStringLiteral("last"), scanToJson(s.last));
        if (s.previous.isValid())
            o.insert(QStringLiteral("previous"), scanToJson(s.previous));
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), FormatName);
    root.insert(QStringLiteral("version"), FormatVersion);
    root.insert(QStringLiteral("sites"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool QInventoryStore::fromJson(
    const QByteArray &json, QList<InventorySite> *sites, QString *error, int *skipped)
{
    // The outputs are reset first, so a refused document leaves *sites empty and *skipped at zero.
    sites->clear();
    *skipped = 0;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QInventoryFile::tr("%1 at byte %2").arg(parse.errorString()).arg(parse.offset);
        return false;
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QLatin1String("format")).toString() != FormatName) {
        *error = QInventoryFile::tr("not a site inventory");
        return false;
    }
    const QJsonValue version = root.value(QLatin1String("version"));
    if (version.toDouble(-1) != FormatVersion) {
        *error = QInventoryFile::tr("unknown format version %1")
                     .arg(version.isDouble() ? QString::number(version.toDouble())
                                             : QStringLiteral("?"));
        return false;
    }
    // A store without a file, used only for its name lookup and sorted insert, so the resulting
    // sites come out ordered by name.
    QInventoryStore collected(QString {});
    const QJsonArray list = root.value(QLatin1String("sites")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        InventorySite s;
        s.name = o.value(QLatin1String("name")).toString();
        // A site entry with an empty name, or with a name already collected, is left out whole, so
        // the first site of a name wins.
        if (s.name.isEmpty() || collected.site(s.name).isValid()) {
            ++*skipped;
            qCWarning(lcBase).noquote() << "inventory: a site entry without a name of its own"
                                        << "left out:" << s.name;
            continue;
        }
        s.last = scanFromJson(o.value(QLatin1String("last")), s.name, skipped);
        s.previous = scanFromJson(o.value(QLatin1String("previous")), s.name, skipped);
        collected.setSite(s);
    }
    *sites = collected.m_sites;
    return true;
}

bool QInventoryStore::load()
{
    // Every load starts from an empty store, so no outcome leaves sites of an earlier load behind.
    m_sites.clear();
    m_errorString.clear();
    m_skipped = 0;
    QFile file(m_fileName);
    // Having no file name (no data directory) or no file yet both read as an empty inventory, not
    // as an error.
    if (m_fileName.isEmpty() || !file.exists())
        return true;
    // A file that cannot be opened is reported but not set aside. QInventoryRecorder checks for
    // this case and then does not overwrite the file.
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorString = QInventoryFile::tr("The inventory file %1 cannot be read: %2")
                            .arg(QDir::toNativeSeparators(m_fileName), file.errorString());
        qCWarning(lcBase).noquote()
            << "inventory:" << m_fileName << "cannot be read:" << file.errorString();
        return false;
    }
    QString why;
    QList<InventorySite> sites;
    bool ok = false;
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory; it counts as damaged and is set aside like a bad document.
    if (file.size() > MaxFileSize) {
        why = QInventoryFile::tr("it is %1 bytes long").arg(file.size());
    } else {
        const QByteArray content = file.readAll();
        ok = fromJson(content, &sites, &why, &m_skipped);
    }
    file.close();
    if (ok) {
        m_sites = sites;
        return true;
    }

    // Kept for a look (a newer program's file among them); the inventory starts afresh.
    // Earlier damaged copies stay: each one gets a number of its own.
    const QString aside = QCheckedSaveFile::keepAside(m_fileName);
    const bool kept = !aside.isEmpty();
    qCWarning(lcBase).noquote() << "inventory:" << m_fileName << "is damaged (" + why + ");"
                                << (kept ? "kept as " + aside : QStringLiteral("not kept"));
    // The user's message names where the damaged copy went, or says that it could not be kept; in
    // both cases the store stays empty.
    m_errorString = kept
        ? QInventoryFile::tr("The inventory file %1 is damaged (%2). It was "
                             "kept as %3; the inventory starts afresh.")
              .arg(QDir::toNativeSeparators(m_fileName), why, QDir::toNativeSeparators(aside))
        : QInventoryFile::tr("The inventory file %1 is damaged (%2); the "
                             "inventory starts afresh.")
              .arg(QDir::toNativeSeparators(m_fileName), why);
    return false;
}

bool QInventoryStore::save()
{
    m_errorString.clear();
    if (m_fileName.isEmpty()) {
        m_errorString = QInventoryFile::tr(
            "The inventory cannot be kept: there is no data directory for the program.");
        qCWarning(lcBase) << "inventory: no data directory";
        return false;
    }
    const QFileInfo info(m_fileName);
    QString error;
    // The folder is created first because the data directory may not exist yet. A failure here or
    // in the write ends up in errorString() and the log.
    if (!QDir().mkpath(info.absolutePath())) {
        error = QCheckedSaveFile::message(m_fileName,
            QInventoryFile::tr("the folder %1 cannot be created")
                .arg(QDir::toNativeSeparators(info.absolutePath())));
    } else if (QCheckedSaveFile::writeFile(
                   m_fileName, toJson(m_sites), QCheckedSaveFile::Private, &error)) {
        return true;
    }
    m_errorString = error;
    qCWarning(lcBase).noquote() << "inventory:" << error;
    return false;
}
