/*
 * Shows the saved sites as a tree in which every folder stays expanded. The view owns a
 * QSessionSettingsModel wrapped in a QSessionSettingsSortModel, works in sort-model indexes and
 * turns them into store paths through pathOf(). A left press first asks hasSessionChanged()
 * whether the selection may move. A click on a site then emits sessionChanged() with its full
 * path, while clicks on folders are ignored. The path helpers build the names and folders proposed
 * for Save As and New Folder.
 */
#include "shell/ui/qsessionsettingsview.h"

#include "qpropertyservice.h"
#include "shell/ui/qsessionsettingsmodel.h"
#include "shell/ui/qsessionsettingssortmodel.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {

const QString RootPrefix = QStringLiteral("/sessions/");

} // namespace

QSessionSettingsView::QSessionSettingsView(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    header()->setHidden(true);
    m_sortModel = new QSessionSettingsSortModel(this);
    m_sessionModel = new QSessionSettingsModel(this);
    m_sortModel->setSourceModel(m_sessionModel);
    setModel(m_sortModel);
    // Descending order works together with the sort model's inverted lessThan: the template first,
    // then folders A to Z, then sites.
    setSortingEnabled(true);
    sortByColumn(0, Qt::DescendingOrder);
    connect(
        m_sortModel, &QAbstractItemModel::rowsInserted, this, &QSessionSettingsView::expandIndex);
    connect(this, &QAbstractItemView::clicked, this, &QSessionSettingsView::click);
    // The store moves a renamed node, which removes its row: keep the item current under its
    // new name rather than whichever neighbour took its place.
    connect(m_sessionModel, &QSessionSettingsModel::renamed, this,
        [this](const QString &, const QString &newPath) {
            const QModelIndex index
                = m_sortModel->mapFromSource(m_sessionModel->findIndex(newPath));
            if (index.isValid())
                setCurrentIndex(index);
        });
    // rowsInserted only covers rows added later, so the rows already loaded at construction are
    // expanded here.
    if (const int rows = m_sortModel->rowCount())
        expandIndex(QModelIndex(), 0, rows - 1);
}

QSessionSettingsView::~QSessionSettingsView() = default;

QSessionSettingsModel *QSessionSettingsView::sessionModel() const
{
    return m_sessionModel;
}

QSessionSettingsSortModel *QSessionSettingsView::sortModel() const
{
    return m_sortModel;
}

QString QSessionSettingsView::pathOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    // Accepts both sort-model and source-model indexes.
    const QModelIndex source
        = index.model() == m_sortModel ? m_sortModel->mapToSource(index) : index;
    return m_sessionModel->indexToPath(source);
}

QString QSessionSettingsView::currentPath() const
{
    return pathOf(currentIndex());
}

QString QSessionSettingsView::relativePath(const QString &path)
{
    return path.startsWith(RootPrefix) ? path.mid(RootPrefix.size()) : path;
}

bool QSessionSettingsView::isFolder(const QModelIndex &index) const
{
    return index.isValid() && m_sortModel->hasChildren(index);
}

void QSessionSettingsView::selectPath(const QString &path)
{
    const QModelIndex index = m_sortModel->mapFromSource(m_sessionModel->findIndex(path));
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    click(index);
}

QString QSessionSettingsView::proposedSiteName(const QString &host, const QString &username)
{
    if (host.isEmpty())
        return QStringLiteral("session");
    if (!username.isEmpty())
        return username + QLatin1Char('@') + host;
    return host;
}

QString QSessionSettingsView::proposedFolder(const QModelIndex &index) const
{
    const QStringList segments
        = relativePath(pathOf(index)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "/sessions/Lab/Simulator" splits into [Lab, Simulator] and gives "Lab"; a top-level
    // "Simulator" has one segment and gives an empty folder.
    return segments.size() > 1 ? segments.at(segments.size() - 2) : QString();
}

QStringList QSessionSettingsView::topLevelFolders() const
{
    QStringList folders;
    for (int row = 0; row < m_sortModel->rowCount(); ++row) {
        const QModelIndex index = m_sortModel->index(row, 0);
        // An empty folder has no children, so hasChildren does not see it; its stored value, an
        // empty map, marks it as a folder.
        const QVariant value = QPropertyService::instance()->readProperty(pathOf(index));
        // A folder with content, or an empty one.
        if (isFolder(index)
            || (value.userType() == QMetaType::QVariantMap && value.toMap().isEmpty()))
            folders << m_sessionModel->indexToName(m_sortModel->mapToSource(index));
    }
    return folders;
}

QString QSessionSettingsView::proposedNewFolder(const QModelIndex &index) const
{
    QString base;
    if (index.isValid())
        base = relativePath(pathOf(isFolder(index) ? index : index.parent()));
    return base + QStringLiteral("/New folder");
}

void QSessionSettingsView::click(const QModelIndex &index)
{
    if (!index.isValid() || isFolder(index))
        return;
    emit sessionChanged(pathOf(index));
}

void QSessionSettingsView::expandIndex(const QModelIndex &parent, int first, int last)
{
    // With no rows, last is -1 and the loop does not run; the recursion opens every level below an
    // inserted folder.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_sortModel->index(row, 0, parent);
        if (!m_sortModel->hasChildren(index))
            continue;
        expand(index);
        expandIndex(index, 0, m_sortModel->rowCount(index) - 1);
    }
}

void QSessionSettingsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // With no slot connected the emit returns 0, and the press goes through unchanged.
        const int answer = emit hasSessionChanged();
        if (answer == 1) {
            event->accept();
            return;
        }
        if (answer == 2) {
            // Once edits are settled, clicked is emitted for the item under the cursor, so click()
            // and sessionChanged() run for a site at press time, before the base class handles the
            // press.
            const QModelIndex index = indexAt(event->pos());
            if (index.isValid())
                emit clicked(index);
        }
    }
    QTreeView::mousePressEvent(event);
}
