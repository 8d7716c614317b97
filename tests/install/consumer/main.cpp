// Uses both installed libraries through their public headers only.
#include <qpropertyservice.h>
#include <tavrixconf.h>

#include <QCoreApplication>
#include <cstring>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QAbstractPropertyService *store = QPropertyService::instance();
    store->writeProperty(QStringLiteral("/a/b"), 5);
    if (store->readProperty(QStringLiteral("/a/b")).toInt() != 5)
        return 1;
    // Referencing the link's meta object needs the exported symbols, without binding its port.
    return std::strcmp(TavrixConf::staticMetaObject.className(), "TavrixConf") == 0 ? 0 : 2;
}
