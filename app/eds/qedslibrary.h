#ifndef QEDSLIBRARY_H
#define QEDSLIBRARY_H

#include <QString>
#include <QStringList>

/*!
    Where the program finds device descriptions (EDS/DCF) for the modules it meets: the "eds"
    directories beside the module descriptions (the configuration directories and the program's
    directory, as QConfigLoader::searchPaths("eds") lists them) and one the user picks (setting
    "/settings/eds/directory"). A module gets the description whose [DeviceInfo] names its
    product code (and its vendor and revision where both are known); a description the user
    attached to a product code (setting "/settings/eds/attached/<code in hex>") wins over the
    search. Stateless; the settings live in the property store. GUI thread only.
*/
class QEdsLibrary
{
public:
    static QStringList directories();
    // The user's own directory (empty when none is set).
    static QString userDirectory();
    static void setUserDirectory(const QString &directory);

    // The description for a module: attached, else the best match in directories() (same
    // product; same vendor where both know it; the same revision preferred). Empty when none.
    // vendor/revision: 0 when not known.
    static QString find(quint32 productCode, quint32 vendor = 0, quint32 revision = 0);
    static QString attached(quint32 productCode);
    // Remembers file for the product code (an empty file forgets it).
    static void attach(quint32 productCode, const QString &file);
};

#endif // QEDSLIBRARY_H
