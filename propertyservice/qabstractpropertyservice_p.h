#ifndef QABSTRACTPROPERTYSERVICE_P_H
#define QABSTRACTPROPERTYSERVICE_P_H

#include "qabstractpropertyservice.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QString>
#include <QVariant>

// Storage operations of a property service. The base holds no data: reads
// give nothing and writes are dropped.
class QTKVO_EXPORT QAbstractPropertyServicePrivate
{
    Q_DECLARE_PUBLIC(QAbstractPropertyService)
public:
    explicit QAbstractPropertyServicePrivate(const QString &name = QString());
    virtual ~QAbstractPropertyServicePrivate();

    // False when the store refuses the write: nothing was stored, so nothing
    // is announced. The base stores nothing but refuses nothing either.
    virtual bool setProperty(const QString &path, const QVariant &value);
    virtual QVariant property(const QString &path) const;
    virtual void removeProperty(const QString &path, bool flag);
    virtual bool contains(const QString &path) const;
    virtual QStringList findPropertys(const QString &path, const QVariant &value) const;

    static bool hasService();
    static QAbstractPropertyService *service();
    // Registers the service, deleting the one registered before.
    static void setService(QAbstractPropertyService *service);
    // Registers make()'s service when none is registered; with replaceBare
    // also when the registered one is a bare interface without storage.
    static QAbstractPropertyService *registerOnce(
        QAbstractPropertyService *(*make)(), bool replaceBare);

    QAbstractPropertyService *q_ptr = nullptr;
    QString name;
    QDomDocument dom;
    QJsonDocument json;
};

#endif // QABSTRACTPROPERTYSERVICE_P_H
