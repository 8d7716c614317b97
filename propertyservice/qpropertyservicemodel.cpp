/*
 * Presents a subtree of the process-wide property store as a two-column item model (name, value)
 * whose node tree mirrors the map keys below a root path. setRoot() builds the nodes from the
 * store and subscribes changedValue() to paths under the root. The store's announcements then
 * update the tree incrementally through mergeContent(), removeRows() and removeNode(), without
 * full resets. Nodes hold only paths and names: data() reads leaf values from the store on each
 * call. Edits are written to the store, and the tree follows them when the store announces the
 * change.
 */
#include "qpropertyservicemodel.h"
#include "qpropertyservice.h"
#include "qpropertyservice_p.h"
#include "qpropertyservicemodel_p.h"

namespace {

QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

QString displayText(const QVariant &value)
{
    // A list becomes one line: ["a","b"] shows as "a; b", and a variant list is joined through
    // each element's toString().
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String("; "));
    QStringList parts;
    const QVariantList list = value.toList();
    parts.reserve(list.size());
    for (const QVariant &element : list)
        parts << element.toString();
    return parts.join(QLatin1String("; "));
}

} // namespace

QPropertyModelNode::QPropertyModelNode(const QString &path, QPropertyModelNode *parent)
    : path(path)
    , name(QPropertyServiceModelPrivate::lastName(path))
    , parent(parent)
{ }

QPropertyModelNode::~QPropertyModelNode()
{
    // Each node owns its children, so deleting the root node frees the whole tree.
    qDeleteAll(children);
}

int QPropertyModelNode::row() const
{
    // Linear search in the parent's child list; the parentless root reports row 0.
    return parent ? int(parent->children.indexOf(const_cast<QPropertyModelNode *>(this))) : 0;
}

QPropertyModelNode *QPropertyModelNode::child(const QString &childName) const
{
    for (QPropertyModelNode *node : children) {
        // Linear search that returns the first child with that name.
        if (node->name == childName)
            return node;
    }
    return nullptr;
}

QPropertyServiceModelPrivate::~QPropertyServiceModelPrivate()
{
    delete rootNode;
}

QString QPropertyServiceModelPrivate::lastName(const QString &path)
{
    // "/a/b" gives "b"; a path without a separator is returned whole.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

int QPropertyServiceModelPrivate::buildChildren(QPropertyModelNode *node, const QVariantMap &map)
{
    QString prefix = node->path;
    // Keeps one separator between prefix and key, so the root "/" yields "/x" rather than "//x".
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto *child = new QPropertyModelNode(prefix + it.key(), node);
        // Only maps get child nodes; lists and plain values stay leaves.
        if (it.value().userType() == QMetaType::QVariantMap)
            buildChildren(child, it.value().toMap());
        // Children follow the sorted key order of QVariantMap.
        node->children.append(child);
    }
    return map.size();
}

QPropertyModelNode *QPropertyServiceModelPrivate::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the root node, which has no row of its own.
    if (!index.isValid())
        return rootNode;
    return static_cast<QPropertyModelNode *>(index.internalPointer());
}

QModelIndex QPropertyServiceModelPrivate::indexOf(QPropertyModelNode *node) const
{
    Q_Q(const QPropertyServiceModel);
    // The root and parentless nodes map to the invalid index; indexes made here are always in
    // column 0.
    if (!node || node == rootNode || !node->parent)
        return QModelIndex();
    return q->createIndex(node->row(), 0, node);
}

QStringList QPropertyServiceModelPrivate::chain(const QString &path, bool *ok) const
{
    const QStringList segments = QPropertyServicePrivate::splitPath(path);
    const QStringList rootSegments
        = rootNode ? QPropertyServicePrivate::splitPath(rootNode->path) : QStringList();
    // Compared segment by segment: with the root "/net", "/net/eth0/ip" gives eth0,ip with ok
    // true, while "/network/x" is not below it.
    const bool below = rootNode && segments.mid(0, rootSegments.size()) == rootSegments;
    if (ok)
        *ok = below;
    return below ? QStringList(segments.mid(rootSegments.size())) : segments;
}

// Adds the keys of content that the node lacks as new rows (in one insertion)
// and follows the keys it already has, as the store merges a written map.
void QPropertyServiceModelPrivate::mergeContent(
    QPropertyModelNode *node, const QVariantMap &content)
{
    Q_Q(QPropertyServiceModel);
    QVariantMap added;
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        QPropertyModelNode *existing = node->child(it.key());
        if (!existing) {
            added.insert(it.key(), it.value());
            continue;
        }
        if (it.value().userType() == QMetaType::QVariantMap) {
            mergeContent(existing, it.value().toMap());
        } else if (!existing->children.isEmpty()) {
            // A plain value replaced the subtree in the store.
            const QModelIndex index = indexOf(existing);
            // The old subtree rows are removed before the node's own row is reported as changed.
            q->beginRemoveRows(index, 0, existing->children.size() - 1);
            qDeleteAll(existing->children);
            existing->children.clear();
            q->endRemoveRows();
        }
        const QModelIndex index = indexOf(existing);
        // Both columns of the row, since the name and the value may both show differently.
        emit q->dataChanged(index, index.sibling(index.row(), 1));
    }
    if (added.isEmpty())
        return;
    const int first = node->children.size();
    // New keys are appended after the existing rows in one insertion: existing a,c plus b gives
    // a,c,b.
    q->beginInsertRows(indexOf(node), first, first + added.size() - 1);
    buildChildren(node, added);
    q->endInsertRows();
}

void QPropertyServiceModelPrivate::removeNode(QPropertyModelNode *node)
{
    Q_Q(QPropertyServiceModel);
    // Goes through removeRows() so that views get the removal notifications.
    q->removeRows(node->row(), 1, indexOf(node->parent));
}

QPropertyServiceModel::QPropertyServiceModel(QObject *parent)
    : QPropertyServiceModel(*new QPropertyServiceModelPrivate, parent)
{ }

QPropertyServiceModel::QPropertyServiceModel(const QString &root, QObject *parent)
    : QPropertyServiceModel(*new QPropertyServiceModelPrivate, parent)
{
    setRoot(root);
}

QPropertyServiceModel::QPropertyServiceModel(QPropertyServiceModelPrivate &dd, QObject *parent)
    : QAbstractItemModel(parent)
    , d_ptr(&dd)
{
    d_ptr->q_ptr = this;
}

QPropertyServiceModel::~QPropertyServiceModel() = default;

void QPropertyServiceModel::setRoot(const QString &path)
{
    Q_D(QPropertyServiceModel);
    // The new tree is built before the reset, so the reset only swaps it in. A non-map value gives
    // a root without rows.
    const QVariant value = store()->readProperty(path);
    auto *node = new QPropertyModelNode(path, nullptr);
    if (value.userType() == QMetaType::QVariantMap)
        QPropertyServiceModelPrivate::buildChildren(node, value.toMap());

    beginResetModel();
    delete d->rootNode;
    d->rootNode = node;
    endResetModel();

    // The store's expression can also match paths that merely contain the root; changedValue()
    // filters those out.
    store()->setMapping(path + QLatin1String("/*"), this, "changedValue");
}

QString QPropertyServiceModel::root() const
{
    Q_D(const QPropertyServiceModel);
    return d->rootNode ? d->rootNode->path : QString();
}

int QPropertyServiceModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const QPropertyServiceModel);
    // Only column 0 has children, as item views expect.
    if (parent.column() > 0)
        return 0;
    const QPropertyModelNode *node = d->nodeOf(parent);
    return node ? node->children.size() : 0;
}

int QPropertyServiceModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QModelIndex QPropertyServiceModel::index(int row, int column, const QModelIndex &parent) const
{
    Q_D(const QPropertyServiceModel);
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const QPropertyModelNode *node = d->nodeOf(parent);
    if (!node || row >= node->children.size())
        return QModelIndex();
    return createIndex(row, column, node->children.at(row));
}

QModelIndex QPropertyServiceModel::parent(const QModelIndex &index) const
{
    Q_D(const QPropertyServiceModel);
    if (!index.isValid())
        return QModelIndex();
    // Top-level rows have the root node as parent, which maps to the invalid index.
    return d->indexOf(d->nodeOf(index)->parent);
}

bool QPropertyServiceModel::hasChildren(const QModelIndex &parent) const
{
    return QAbstractItemModel::hasChildren(parent);
}

QVariant QPropertyServiceModel::data(const QModelIndex &index, int role) const
{
    Q_D(const QPropertyServiceModel);
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const QPropertyModelNode *node = d->nodeOf(index);
    if (index.column() == 0)
        return node->name;
    // Branch nodes show no value.
    if (index.column() != 1 || !node->children.isEmpty())
        return QVariant();
    // Read from the store on every call, so the shown value is current even without an
    // announcement.
    const QVariant value = store()->readProperty(node->path);
    const int type = value.userType();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        return displayText(value);
    return value;
}

QVariant QPropertyServiceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Name");
        if (section == 1)
            return tr("Value");
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags QPropertyServiceModel::flags(const QModelIndex &index) const
{
    Q_D(const QPropertyServiceModel);
    Qt::ItemFlags result = QAbstractItemModel::flags(index) & ~Qt::ItemIsEditable;
    // A plain text prefix test, so paths such as "/statusbar" are editable too.
    if (index.isValid() && index.column() == 1
        && d->nodeOf(index)->path.startsWith(QLatin1String("/status")))
        result |= Qt::ItemIsEditable;
    return result;
}

bool QPropertyServiceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Q_D(QPropertyServiceModel);
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The node tree follows through the announcements the store makes.
    const QString path = d->nodeOf(index)->path;
    // A branch is renamed to the edited text and a leaf gets the value. True is returned either
    // way, since the nodes change only later through changedValue().
    if (!d->nodeOf(index)->children.isEmpty())
        store()->renameProperty(path, value.toString());
    else
        store()->writeProperty(path, value);
    return true;
}

bool QPropertyServiceModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Q_D(QPropertyServiceModel);
    QPropertyModelNode *node = d->nodeOf(parent);
    if (!node || row < 0 || row >= node->children.size() || count <= 0)
        return false;
    // The count is clamped: with 3 children, row 1 and count 5 remove rows 1 and 2.
    const int last = qMin(row + count, int(node->children.size())) - 1;
    beginRemoveRows(parent, row, last);
    // Taken from the back, so the lower indexes stay valid while deleting.
    for (int i = last; i >= row; --i)
        delete node->children.takeAt(i);
    endRemoveRows();
    return true;
}

QString QPropertyServiceModel::indexToPath(const QModelIndex &index) const
{
    Q_D(const QPropertyServiceModel);
    // Indexes from another model give an empty string.
    return index.isValid() && index.model() == this ? d->nodeOf(index)->path : QString();
}

QString QPropertyServiceModel::indexToName(const QModelIndex &index) const
{
    Q_D(const QPropertyServiceModel);
    return index.isValid() && index.model() == this ? d->nodeOf(index)->name : QString();
}

QModelIndex QPropertyServiceModel::pathToIndex(const QString &path) const
{
    Q_D(const QPropertyServiceModel);
    const QStringList segments = QPropertyServicePrivate::splitPath(path);
    // The path must start with the root's last name: for the root "/net/cfg", "cfg/eth0" finds
    // eth0. A single segment never names the root itself.
    if (!d->rootNode || segments.size() < 2 || segments.first() != d->rootNode->name)
        return QModelIndex();
    const QPropertyModelNode *node = d->rootNode;
    for (int i = 1; i < segments.size() && node; ++i)
        node = node->child(segments.at(i));
    return node ? d->indexOf(const_cast<QPropertyModelNode *>(node)) : QModelIndex();
}

QModelIndex QPropertyServiceModel::findIndex(const QString &path) const
{
    Q_D(const QPropertyServiceModel);
    const QStringList segments = d->chain(path);
    // The root itself has no index.
    if (!d->rootNode || segments.isEmpty())
        return QModelIndex();
    QPropertyModelNode *node = d->rootNode;
    for (const QString &segment : segments) {
        node = node->child(segment);
        if (!node)
            return QModelIndex();
    }
    return d->indexOf(node);
}

QModelIndex QPropertyServiceModel::findParent(const QString &path) const
{
    Q_D(const QPropertyServiceModel);
    const QStringList segments = d->chain(path);
    QPropertyModelNode *node = d->rootNode;
    // Stops at the deepest existing node along all but the last segment. With the root "/r"
    // holding only a, "/r/a/b/c" gives a.
    for (int i = 0; node && i < segments.size() - 1; ++i) {
        QPropertyModelNode *child = node->child(segments.at(i));
        if (!child)
            break;
        node = child;
    }
    return d->indexOf(node);
}

void QPropertyServiceModel::changedValue(const QString &property, const QVariant &value)
{
    Q_D(QPropertyServiceModel);
    bool below = false;
    const QStringList segments = d->chain(property, &below);
    // The binding's expression also matches paths that merely contain the root.
    if (!d->rootNode || !below)
        return;

    if (segments.isEmpty()) {
        // The root itself: a map merges in, anything else leaves no keys below it.
        if (value.userType() == QMetaType::QVariantMap) {
            d->mergeContent(d->rootNode, value.toMap());
        } else if (!d->rootNode->children.isEmpty()) {
            removeRows(0, d->rootNode->children.size());
        }
        return;
    }

    const QModelIndex found = findIndex(property);
    if (found.isValid()) {
        QPropertyModelNode *node = d->nodeOf(found);
        // An invalid value announces a removal.
        if (!value.isValid()) {
            QPropertyModelNode *parentNode = node->parent;
            removeRows(found.row(), 1, found.parent());
            // The store drops branches emptied by a removal; so does the model. (The
            // store's existence test takes "*" as a wildcard, so such a key is not asked.)
            while (parentNode != d->rootNode && parentNode->children.isEmpty()
                && (parentNode->path.contains(QLatin1Char('*'))
                    || !store()->contains(parentNode->path))) {
                QPropertyModelNode *up = parentNode->parent;
                d->removeNode(parentNode);
                parentNode = up;
            }
            return;
        }
        // Goes through the parent so that a map merges, and a plain value replaces any subtree,
        // just as in the store.
        d->mergeContent(node->parent, QVariantMap {{node->name, value}});
        return;
    }
    // Removal of a path the model never showed needs nothing.
    if (!value.isValid())
        return;

    QPropertyModelNode *parentNode = d->nodeOf(findParent(property));
    int depth = 0;
    // Continuing the findParent example: depth 1 leaves b,c, so {b:{c:value}} is built and merged
    // into a.
    for (const QPropertyModelNode *n = parentNode; n != d->rootNode; n = n->parent)
        ++depth;
    QVariantMap content;
    QPropertyServicePrivate::writeAt(content, segments.mid(depth), value);
    d->mergeContent(parentNode, content);
}
