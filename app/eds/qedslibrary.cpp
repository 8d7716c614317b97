#include "eds/qedslibrary.h"

#include "eds/qedsfile.h"
#include "qpropertyservice.h"
#include "shell/baselogging.h"
#include "shell/qconfigloader.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char DirectorySetting[] = "/settings/eds/directory";
const char AttachedSetting[] = "/settings/eds/attached/";

QString attachedKey(quint32 productCode)
{
    return QLatin1String(AttachedSetting) + QString::number(productCode, 16);
}

} // namespace

QStringList QEdsLibrary::directories()
{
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
            QEdsFile eds;
            if (!eds.load(file.absoluteFilePath())) {
                qCWarning(lcBase).noquote() << "device description" << file.absoluteFilePath()
                                            << "not read:" << eds.errorString();
                continue;
            }
            const QEdsDeviceInfo info = eds.deviceInfo();
            if (!info.haveProductNumber || info.productNumber != productCode)
                continue;
            if (vendor && info.haveVendorNumber && info.vendorNumber != vendor)
                continue;
            // A description for every revision (none given) counts less than the exact one;
            // among equals the later directory (the user's) wins.
            int score = 1;
            if (revision && info.haveRevisionNumber)
                score = info.revisionNumber == revision ? 3 : 0;
            else if (!info.haveRevisionNumber)
                score = 2;
            if (score >= bestScore) {
                bestScore = score;
                best = file.absoluteFilePath();
            }
        }
    }
    return best;
}
