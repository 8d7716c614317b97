/*
 * Private data of QSessionSettingsModel, which adds the fixed list of site field names to the base
 * model's private data.
 */
#ifndef QSESSIONSETTINGSMODEL_P_H
#define QSESSIONSETTINGSMODEL_P_H

#include "qpropertyservicemodel_p.h"
#include "shell/ui/qsessionsettingsmodel.h"

class QSessionSettingsModelPrivate : public QPropertyServiceModelPrivate
{
    Q_DECLARE_PUBLIC(QSessionSettingsModel)
public:
    ~QSessionSettingsModelPrivate() override;

    // isFolder compares a node's first child against these names, ignoring case.
    const QStringList siteKeys {QStringLiteral("host"), QStringLiteral("port"),
        QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("senders"),
        QStringLiteral("kind"), QStringLiteral("plugin"), QStringLiteral("interface"),
        QStringLiteral("bitrate"), QStringLiteral("listenOnly")};
};

#endif // QSESSIONSETTINGSMODEL_P_H
