#include "shell/ui/qsessionsettingsmodel.h"
#include "shell/ui/qsessionsettingsmodel_p.h"

#include "qpropertyservice.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QStyle>

QSessionSettingsModelPrivate::~QSessionSettingsModelPrivate() = default;

QSessionSettingsModel::QSessionSettingsModel(QObject *parent)
    : QPropertyServiceModel(*new QSessionSettingsModelPrivate, parent)
{
    setRoot(QStringLiteral("/sessions"));
}

QSessionSettingsModel::~QSessionSettingsModel() = default;

QStringList QSessionSettingsModel::siteKeys() const
{
    Q_D(const QSessionSettingsModel);
    return d->siteKeys;
}

bool QSessionSettingsModel::isFolder(const QModelIndex &index) const
{
    Q_D(const QSessionSettingsModel);
    if (!QPropertyServiceModel::hasChildren(index))
        return false;
    if (!index.isValid())
        return true;
    const QString first
        = QPropertyServiceModel::data(this->index(0, 0, index), Qt::DisplayRole).toString();
    return !d->siteKeys.contains(first, Qt::CaseInsensitive);
}

int QSessionSettingsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool QSessionSettingsModel::hasChildren(const QModelIndex &parent) const
{
    return isFolder(parent);
}

// The base model announces changes up to its value column; here the name column is the last.
QModelIndex QSessionSettingsModel::sibling(int row, int column, const QModelIndex &index) const
{
    return QPropertyServiceModel::sibling(row, qMin(column, 0), index);
}

QVariant QSessionSettingsModel::data(const QModelIndex &index, int role) const
{
    Q_D(const QSessionSettingsModel);
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DecorationRole) {
        const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        if (isFolder(index))
            return folderIcon;
        // A site: its first child is a field holding a value.
        const QPropertyModelNode *node = d->nodeOf(index);
        if (!node->children.isEmpty() && node->children.first()->children.isEmpty()
            && QPropertyService::instance()->readProperty(node->children.first()->path).isValid())
            return QIcon::fromTheme(QStringLiteral("network-server"));
        return folderIcon;
    }
    const QVariant value = QPropertyServiceModel::data(index, role);
    if (value.userType() == QMetaType::QString)
        return QCoreApplication::translate(
            "QSessionSettingsModel", value.toString().toUtf8().constData());
    return value;
}

Qt::ItemFlags QSessionSettingsModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QPropertyServiceModel::flags(index);
    return index.column() == 0 ? base | Qt::ItemIsEditable : base & ~Qt::ItemIsEditable;
}

// Editing the name renames the site or folder in the store. An empty folder has no
// children, and the base model would overwrite it with the new name as a value;
// a name taken by a sibling would merge two nodes into one.
bool QSessionSettingsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Q_D(QSessionSettingsModel);
    if (!index.isValid() || role != Qt::EditRole || index.column() != 0)
        return false;
    const QString name = value.toString().trimmed();
    const QPropertyModelNode *node = d->nodeOf(index);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name == node->name)
        return true;
    if (node->parent) {
        for (const QPropertyModelNode *sibling : node->parent->children) {
            if (sibling->name == name)
                return false;
        }
    }
    const QString path = node->path; // the node goes away during the rename
    QPropertyService::instance()->renameProperty(path, name);
    emit renamed(path, path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + name);
    return true;
}
