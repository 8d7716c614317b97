#ifndef QABSTRACTPROPERTYSERVICE_H
#define QABSTRACTPROPERTYSERVICE_H

#include "qtkvo_export.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class QDomElement;
class QAbstractPropertyServicePrivate;

// Compares two values the way the store's search does: maps key by key,
// equal types by QVariant equality, other types after conversion.
QTKVO_EXPORT bool compare(const QVariant &a, const QVariant &b);

// Public interface of the process-wide property store.
class QTKVO_EXPORT QAbstractPropertyService : public QObject
{
    Q_OBJECT
public:
    explicit QAbstractPropertyService(QObject *parent = nullptr);
    QAbstractPropertyService(const QString &name, QObject *parent = nullptr);
    ~QAbstractPropertyService() override;

    static QAbstractPropertyService *instance();

    QVariant readProperty(const QString &path) const;
    void writeProperty(const QString &path, const QVariant &value);
    void removeProperty(const QString &path, bool flag = false);
    bool contains(const QString &path) const;
    QStringList findPropertys(const QString &path, const QVariant &value = QVariant()) const;
    void renameProperty(const QString &path, const QString &name);

    virtual QVariantMap infoProperty(const QString &path);
    virtual void updateMapping();

    void setMapping(const QString &path, QObject *object, const char *member);
    void clearMapping(const QString &path, QObject *object);
    void clearMapping(QObject *object);

    void dump();
    QJsonObject object() const;
    QJsonObject domToJson(const QDomElement &element);
    QStringList findType(const QString &type, const QJsonObject &object) const;
    void eventPropertys(const QString &path);

public Q_SLOTS:
    virtual void changeProperty(const QString &fullpath);
    virtual void changeValue(const QString &property, const QVariant &value);

protected:
    QAbstractPropertyService(QAbstractPropertyServicePrivate &dd, QObject *parent = nullptr);
    std::unique_ptr<QAbstractPropertyServicePrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QAbstractPropertyService)
    Q_DISABLE_COPY(QAbstractPropertyService)
};

#endif // QABSTRACTPROPERTYSERVICE_H
