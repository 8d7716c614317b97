#ifndef QSESSIONSETTINGSMODEL_H
#define QSESSIONSETTINGSMODEL_H

#include "qpropertyservicemodel.h"

class QSessionSettingsModelPrivate;

// The saved sites below "/sessions" as a one-column tree of folders and sites.
class QSessionSettingsModel : public QPropertyServiceModel
{
    Q_OBJECT
public:
    explicit QSessionSettingsModel(QObject *parent = nullptr);
    ~QSessionSettingsModel() override;

    // The keys of a site record: "host", "port", "username", "password", "senders" of a PLC
    // site; "kind" ("adapter"), "plugin", "interface", "bitrate", "listenOnly" of an adapter site.
    QStringList siteKeys() const;
    // A node is a folder when it has children and its first child is not a site key.
    bool isFolder(const QModelIndex &index) const;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // A site or folder was renamed through setData (full store paths).
    void renamed(const QString &oldPath, const QString &newPath);

private:
    Q_DECLARE_PRIVATE(QSessionSettingsModel)
    Q_DISABLE_COPY(QSessionSettingsModel)
};

#endif // QSESSIONSETTINGSMODEL_H
