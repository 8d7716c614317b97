#ifndef QPROPERTYSERVICEMODEL_H
#define QPROPERTYSERVICEMODEL_H

#include "qtkvo_export.h"

#include <QAbstractItemModel>

#include <memory>

class QPropertyServiceModelPrivate;

/*! One subtree of the property store as a two-column ("Name", "Value") tree
    model that follows the store's change announcements.

    Threads: like every item model, use it from the thread it lives in (the GUI
    thread). Changes made to the store from other threads reach it queued.

    Ownership: the model keeps its own tree of nodes, built from the store and
    updated by the announcements; the store keeps the values. Errors: lookups
    that find nothing return an invalid index or an empty string; setData()
    and removeRows() return false for what they refuse. */
class QTKVO_EXPORT QPropertyServiceModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    //! A model without root: no rows until setRoot().
    explicit QPropertyServiceModel(QObject *parent = nullptr);
    //! A model of the subtree at root (see setRoot()).
    explicit QPropertyServiceModel(const QString &root, QObject *parent = nullptr);
    //! Destroys the model; its bindings in QPropertyMapping vanish with it.
    ~QPropertyServiceModel() override;

    //! Shows the subtree at path (a model reset) and binds the pattern path/\* (every
    //! node below) so that later changes below it update the rows.
    void setRoot(const QString &path);
    //! The root path; empty when none is set.
    QString root() const;

    //! Children of the parent's node; 0 for columns above 0 and without root.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    //! Always 2: name and value.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    //! The index of the row-th child of parent; invalid when there is none.
    QModelIndex index(
        int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    //! The column-0 index of the node's parent; invalid for top-level rows.
    QModelIndex parent(const QModelIndex &index) const override;
    using QObject::parent;
    //! Whether the node has children (QAbstractItemModel's rule).
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    /*! Display and edit roles only: column 0 the key, column 1 the store's value
        of a leaf (lists joined with "; "); invalid otherwise. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    //! "Name" and "Value" (translated) for the horizontal header.
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    //! The base flags; column 1 is editable only below "/status".
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    /*! EditRole on a valid index: renames a branch node in the store (see
        QAbstractPropertyService::renameProperty(), which spins the event loop),
        writes a leaf's value; returns true, false for another role or an
        invalid index. The rows follow through the announcements. */
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    /*! Drops rows from the model only (the store keeps the values); false
        when row lies outside the parent's children. */
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    //! The store path of the index's node; empty for an invalid or foreign index.
    QString indexToPath(const QModelIndex &index) const;
    //! The key of the index's node; empty for an invalid or foreign index.
    QString indexToName(const QModelIndex &index) const;
    /*! The index of a path whose first segment is the root's name
        ("root/a/b"); invalid when a segment is missing. */
    QModelIndex pathToIndex(const QString &path) const;
    /*! The index of a store path below the root (or relative to it); invalid
        when it is not in the model. */
    QModelIndex findIndex(const QString &path) const;
    //! The index of the deepest existing node above the path; invalid for the root.
    QModelIndex findParent(const QString &path) const;

public Q_SLOTS:
    //! Applies one change announcement of the store: adds, updates or removes rows.
    void changedValue(const QString &property, const QVariant &value);

protected:
    //! For subclasses that extend the private data.
    QPropertyServiceModel(QPropertyServiceModelPrivate &dd, QObject *parent = nullptr);
    //! The private data, owned by the object.
    std::unique_ptr<QPropertyServiceModelPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QPropertyServiceModel)
    Q_DISABLE_COPY(QPropertyServiceModel)
};

#endif // QPROPERTYSERVICEMODEL_H
