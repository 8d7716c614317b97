/*
 * Builds device pages for the tests from the JSON module descriptions under config/devices.
 * description() loads a description once, through a shared config loader, into the property
 * service under a path per base name, and later calls read it back from that store. page() gives a
 * QDeviceWidget its identity properties and session credentials, builds it from the description
 * and fills its name index. The overload that takes a base name ties the two together and also
 * passes the store path on as paramsPath.
 */
#ifndef DEVICEPAGEFIXTURE_H
#define DEVICEPAGEFIXTURE_H

// Device pages built from the sample module descriptions in config/devices.

#include "deviceui/ui/qdevicewidget.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QFileInfo>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace fixture {

// Store path where the description of baseName is kept. description() and the base-name overload
// of page() both use it, so they agree on where the description is stored.
inline QString descriptionPath(const QString &baseName)
{
    return QStringLiteral("/fixture/devices/") + baseName;
}

// The description of config/devices/<baseName>.json with its includes expanded.
inline QVariantMap description(const QString &baseName)
{
    // A single loader serves the whole test process. It is created on the first call and never
    // deleted. A base name whose path is already in the store is not loaded again, so a second
    // call for the same device reads the stored map.
    static QConfigLoader *loader = new QConfigLoader;
    QAbstractPropertyService *store = QPropertyService::instance();
    const QString path = descriptionPath(baseName);
    if (!store->contains(path))
        loader->loadFile(QFileInfo(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices/") + baseName
                             + QStringLiteral(".json")),
            path, QStringLiteral("*"));
    // An absent or non-map property gives an empty map, and building from an empty map yields a
    // page without parameters.
    return store->readProperty(path).toMap();
}

inline void setIdentity(
    QDeviceWidget *page, const QVariantMap &description, int id, const QString &paramsPath)
{
    // Type and product code are stored lower-cased, so a description named "DO" gives the type
    // "do", which is also the group name the exported files use.
    page->setProperty("type", description.value(QStringLiteral("name")).toString().toLower());
    page->setProperty(
        "productCode", description.value(QStringLiteral("productCode")).toString().toLower());
    page->setProperty("id", id);
    page->setProperty("devicePath", QStringLiteral("/devices/127.0.0.1/%1").arg(id));
    page->setProperty("paramsPath", paramsPath);
}

// A built page whose name index is filled (as after the engine's first read).
inline std::unique_ptr<QDeviceWidget> page(const QVariantMap &description, int id = 5,
    const QString &username = QString(), const QString &password = QString(),
    const QString &paramsPath = QString())
{
    std::unique_ptr<QDeviceWidget> page(new QDeviceWidget);
    setIdentity(page.get(), description, id, paramsPath);
    page->setSessionCredentials(username, password);
    page->buildFromDescription(description);
    // Called only for its side effect of filling the name index. The returned list is dropped.
    page->names(0xffff);
    return page;
}

inline std::unique_ptr<QDeviceWidget> page(const QString &baseName, int id = 5,
    const QString &username = QString(), const QString &password = QString())
{
    // Loads the description, or reuses the stored one, and passes its store path as paramsPath.
    // The map overload leaves paramsPath empty.
    return page(description(baseName), id, username, password, descriptionPath(baseName));
}

} // namespace fixture

#endif // DEVICEPAGEFIXTURE_H
