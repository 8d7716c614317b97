/*
 * Picks the device description file for a module's product code. A file attached to the product
 * code in the property store is used while it still exists; otherwise every .eds/.dcf file in
 * directories() is read and scored by product, vendor and revision. The anonymous deviceInfo()
 * keeps a process-wide cache keyed by absolute path and rereads a file only when its size or
 * modification time changes, so repeated scans parse each file once. The user directory and the
 * attachments are plain properties under the two setting prefixes below.
 */
#include "eds/qedslibrary.h"

#include "eds/qedsfile.h"
#include "qpropertyservice.h"
#include "shell/baselogging.h"
#include "shell/qconfigloader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

const char DirectorySetting[] = "/settings/eds/directory";
const char AttachedSetting[] = "/settings/eds/attached/";

// [DeviceInfo] of the files seen, by path, while their size and time stay the same: a scan asks
// for every module, and directories of vendors' files may hold hundreds.
struct Seen
{
    qint64 size = -1;
    QDateTime modified;
    bool readable = false;
    QEdsDeviceInfo info;
};

QEdsDeviceInfo deviceInfo(const QFileInfo &file, bool *readable)
{
    // Function-local and never pruned, so it grows with every path scanned; a new path gets a
    // default Seen whose size of -1 forces the first load.
    static QHash<QString, Seen> cache;
    const QString path = file.absoluteFilePath();
    Seen &seen = cache[path];
    // A file that failed to load is remembered as unreadable too, so its warning is logged once
    // per change of the file rather than on every scan.
    if (seen.size != file.size() || seen.modified != file.lastModified()) {
        QEdsFile eds;
        seen.readable = eds.load(path);
        seen.size = file.size();
        seen.modified = file.lastModified();
        seen.info = eds.deviceInfo();
        if (!seen.readable)
            qCWarning(lcBase).noquote()
                << "device description" << path << "not read:" << eds.errorString();
    }
    *readable = seen.readable;
    return seen.info;
}

QString attachedKey(quint32 productCode)
{
    // The code is written in lowercase hex without a prefix, e.g. product 0x1A2B gives
    // "/settings/eds/attached/1a2b".
    return QLatin1String(AttachedSetting) + QString::number(productCode, 16);
}

} // namespace

QStringList QEdsLibrary::directories()
{
    // The user directory goes last so that ties in find() go to it; removeDuplicates() keeps the
    // first occurrence, so a user directory that is also a search path stays at its earlier place.
    QStringList dirs = QConfigLoader::searchPaths(QStringLiteral("eds"));
    const QString user = userDirectory();
    if (!user.isEmpty() && QFileInfo(user).isDir())
        dirs << user;
    dirs.removeDuplicates();
    return dirs;
}

QString QEdsLibrary::userDirectory()
{
    return QPropertyService::instance()->readProperty(QLatin1String(DirectorySetting)).toString();
}

void QEdsLibrary::setUserDirectory(const QString &directory)
{
    QPropertyService::instance()->writeProperty(QLatin1String(DirectorySetting), directory);
}

QString QEdsLibrary::attached(quint32 productCode)
{
    return QPropertyService::instance()->readProperty(attachedKey(productCode)).toString();
}

void QEdsLibrary::attach(quint32 productCode, const QString &file)
{
    if (file.isEmpty())
        QPropertyService::instance()->removeProperty(attachedKey(productCode));
    else
        QPropertyService::instance()->writeProperty(attachedKey(productCode), file);
}

QString QEdsLibrary::find(quint32 productCode, quint32 vendor, quint32 revision)
{
    const QString own = attached(productCode);
    // An attachment whose file is gone is ignored, not removed, and the search runs instead.
    if (!own.isEmpty() && QFileInfo(own).isFile())
        return own;
    QString best;
    int bestScore = -1;
    const QStringList dirs = directories();
    for (const QString &dir : dirs) {
        const QFileInfoList files
            = QDir(dir).entryInfoList({QStringLiteral("*.eds"), QStringLiteral("*.EDS"),
                                          QStringLiteral("*.dcf"), QStringLiteral("*.DCF")},
                QDir::Files, QDir::Name);
        for (const QFileInfo &file : files) {
            bool readable = false;
            const QEdsDeviceInfo info = deviceInfo(file, &readable);
            if (!readable)
                continue;
            // A file without ProductNumber never matches.
            if (!info.haveProductNumber || info.productNumber != productCode)
                continue;
            // The vendor filters only when both the caller and the file know it.
            if (vendor && info.haveVendorNumber && info.vendorNumber != vendor)
                continue;
            // A description for every revision (none given) counts less than the exact one;
            // among equals the later directory (the user's) wins.
            int score = 1;
            // With revision 5 asked: a file with revision 5 scores 3, one without a revision 2,
            // one with revision 4 scores 0 and is still returned when nothing else matches. With
            // no revision asked, a file that names one scores 1.
            if (revision && info.haveRevisionNumber)
                score = info.revisionNumber == revision ? 3 : 0;
            else if (!info.haveRevisionNumber)
                score = 2;
            // ">=" lets a later file, in directory order then name order, replace an equal score.
            if (score >= bestScore) {
                bestScore = score;
                best = file.absoluteFilePath();
            }
        }
    }
    return best;
}
