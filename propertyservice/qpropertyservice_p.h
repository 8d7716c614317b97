#ifndef QPROPERTYSERVICE_P_H
#define QPROPERTYSERVICE_P_H

#include "qabstractpropertyservice_p.h"
#include "qpropertyservice.h"

#include <QRecursiveMutex>
#include <QVariantMap>

#include <functional>

// The in-memory tree. Every tree operation holds the one recursive mutex.
class QTKVO_EXPORT QPropertyServicePrivate : public QAbstractPropertyServicePrivate
{
    Q_DECLARE_PUBLIC(QPropertyService)
public:
    QPropertyServicePrivate();
    ~QPropertyServicePrivate() override;

    // Refuses writes deeper than MaxPathDepth and plain values at the root.
    bool setProperty(const QString &path, const QVariant &value) override;
    QVariant property(const QString &path) const override;
    void removeProperty(const QString &path, bool flag) override;
    bool contains(const QString &path) const override;
    QStringList findPropertys(const QString &path, const QVariant &value) const override;

    // Writes below more path segments than this are refused.
    static constexpr int MaxPathDepth = 1024;

    // Tree algorithms on plain maps; none of them locks.
    using LeafVisitor = std::function<void(const QString &path, const QVariant &value)>;

    static QStringList splitPath(const QString &path);
    static QVariantMap nodeMap(const QVariant &value);
    static QVariant readAt(const QVariantMap &root, const QString &path);
    // False when the write is refused (logged): too deep, or a plain value at the root.
    static bool writeAt(QVariantMap &root, const QStringList &segments, const QVariant &value);
    // Whether anything was removed; no segments (the root) removes nothing.
    static bool removeAt(QVariantMap &root, const QStringList &segments);
    static bool existsAt(const QVariantMap &root, const QString &path);
    static void visitLeaves(const QVariantMap &map, QString &prefix, const LeafVisitor &visit);
    static QStringList leafPaths(
        const QVariantMap &map, const QString &prefix, const QVariant &value);
    static QStringList search(
        const QVariantMap &root, const QString &pattern, const QVariant &value);

    QVariantMap root;
    mutable QRecursiveMutex mutex;
};

#endif // QPROPERTYSERVICE_P_H
