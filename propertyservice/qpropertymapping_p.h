#ifndef QPROPERTYMAPPING_P_H
#define QPROPERTYMAPPING_P_H

#include "qpropertymapping.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>

// One binding of a store path to an object's method or to another path.
struct QPropertyBinding
{
    enum Kind { Plain = 0, Equally = 1, Copy = 2 };

    QString path;
    int kind = Plain;
    QVariant value;
    QObject *object = nullptr; // identity, also after the object is gone
    QPointer<QObject> guard; // liveness
    const QMetaObject *meta = nullptr; // the object's class, taken when bound
    QByteArray member; // method, or the destination path of a copy
    int methodIndex = -1; // in meta

    bool isValid() const;
};

class QTKVO_EXPORT QPropertyMappingPrivate
{
    Q_DECLARE_PUBLIC(QPropertyMapping)
public:
    QPropertyMappingPrivate() = default;
    virtual ~QPropertyMappingPrivate() = default;

    static QString addMapRegulare(const QString &path);
    static int resolveMethod(const QObject *object, const QByteArray &member);
    static QObject *findWidget(const QString &name);

    void insertBinding(const QPropertyBinding &binding);
    void dropObject(QObject *object, bool disconnect);
    void invoke(const QPropertyBinding &binding, const QString &path, const QVariant &value);
    void _q_senderDestroyed(QObject *object);

    QPropertyMapping *q_ptr = nullptr;
    QMultiHash<QString, QPropertyBinding> bindings;
    QMap<QString, QRegularExpression> wildcards;
    // Objects with bindings and how many; an object is here exactly while its
    // destroyed() is connected to _q_senderDestroyed(), which takes the mutex.
    QHash<QObject *, int> bindingCount;
    mutable QMutex mutex;
};

#endif // QPROPERTYMAPPING_P_H
