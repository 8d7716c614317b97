#ifndef QPROPERTYSERVICEMODEL_P_H
#define QPROPERTYSERVICEMODEL_P_H

#include "qpropertyservicemodel.h"

#include <QStringList>
#include <QVariantMap>
#include <QVector>

// One key below the model's root; owns its children.
struct QPropertyModelNode
{
    QPropertyModelNode(const QString &path, QPropertyModelNode *parent);
    ~QPropertyModelNode();
    Q_DISABLE_COPY(QPropertyModelNode)

    int row() const;
    QPropertyModelNode *child(const QString &name) const;

    QString path;
    QString name;
    QPropertyModelNode *parent = nullptr;
    QVector<QPropertyModelNode *> children;
};

class QTKVO_EXPORT QPropertyServiceModelPrivate
{
    Q_DECLARE_PUBLIC(QPropertyServiceModel)
public:
    QPropertyServiceModelPrivate() = default;
    virtual ~QPropertyServiceModelPrivate();

    static QString lastName(const QString &path);
    static int buildChildren(QPropertyModelNode *node, const QVariantMap &map);

    QPropertyModelNode *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(QPropertyModelNode *node) const;
    // The path's segments below the root, or none with ok false when the path lies elsewhere.
    QStringList chain(const QString &path, bool *ok = nullptr) const;
    void mergeContent(QPropertyModelNode *node, const QVariantMap &content);
    void removeNode(QPropertyModelNode *node);

    QPropertyServiceModel *q_ptr = nullptr;
    QPropertyModelNode *rootNode = nullptr;
};

#endif // QPROPERTYSERVICEMODEL_P_H
