/*
 * Wraps the sessions model to order the site tree and to show the template's stored name through
 * tr().
 */
#include "shell/ui/qsessionsettingssortmodel.h"

#include "shell/ui/qsessionsettingsmodel.h"

namespace {

const QString TemplateName = QStringLiteral("New Site");

// The stored name: the display text may already be translated.
QString nameOf(const QAbstractItemModel *source, const QModelIndex &index)
{
    if (const auto *model = qobject_cast<const QPropertyServiceModel *>(source))
        return model->indexToName(index);
    return source->data(index, Qt::DisplayRole).toString();
}

} // namespace

QSessionSettingsSortModel::QSessionSettingsSortModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{ }

QSessionSettingsSortModel::~QSessionSettingsSortModel() = default;

QVariant QSessionSettingsSortModel::data(const QModelIndex &index, int role) const
{
    const QVariant value = QSortFilterProxyModel::data(index, role);
    if (role == Qt::DisplayRole && value.userType() == QMetaType::QString
        && value.toString() == TemplateName)
        return tr("New Site");
    return value;
}

// The view sorts in descending order, so "less" here puts an item further down.
bool QSessionSettingsSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QAbstractItemModel *source = sourceModel();
    const QVariant leftValue = source->data(left, Qt::DisplayRole);
    const QVariant rightValue = source->data(right, Qt::DisplayRole);
    // In the view's descending order, the template compares greater than everything and so comes
    // first. A site is less than a folder, so folders come before sites. Two sites compare equal,
    // so the sort keeps their stored order.
    if (nameOf(source, left) == TemplateName)
        return false;
    if (nameOf(source, right) == TemplateName)
        return true;
    const bool leftFolder = source->hasChildren(left);
    const bool rightFolder = source->hasChildren(right);
    if (!leftFolder)
        return rightFolder;
    if (!rightFolder)
        return false;
    // Inverted so that the descending view lists folders A to Z: "Beta" > "Alpha" makes Beta the
    // lesser, so Alpha is listed above Beta.
    return leftValue.toString() > rightValue.toString();
}
