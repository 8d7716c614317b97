#ifndef QPROPERTYSERVICEMODEL_H
#define QPROPERTYSERVICEMODEL_H

#include "qtkvo_export.h"

#include <QAbstractItemModel>

#include <memory>

class QPropertyServiceModelPrivate;

// One subtree of the property store as a two-column ("Name", "Value") tree
// model that follows the store's change announcements.
class QTKVO_EXPORT QPropertyServiceModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit QPropertyServiceModel(QObject *parent = nullptr);
    explicit QPropertyServiceModel(const QString &root, QObject *parent = nullptr);
    ~QPropertyServiceModel() override;

    void setRoot(const QString &path);
    QString root() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(
        int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    using QObject::parent;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    QString indexToPath(const QModelIndex &index) const;
    QString indexToName(const QModelIndex &index) const;
    QModelIndex pathToIndex(const QString &path) const;
    QModelIndex findIndex(const QString &path) const;
    QModelIndex findParent(const QString &path) const;

public Q_SLOTS:
    void changedValue(const QString &property, const QVariant &value);

protected:
    QPropertyServiceModel(QPropertyServiceModelPrivate &dd, QObject *parent = nullptr);
    std::unique_ptr<QPropertyServiceModelPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QPropertyServiceModel)
    Q_DISABLE_COPY(QPropertyServiceModel)
};

#endif // QPROPERTYSERVICEMODEL_H
