#ifndef QPROPERTYMAPPING_H
#define QPROPERTYMAPPING_H

#include "qtkvo_export.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class QPropertyMappingPrivate;

// Carries the store's change announcements to the objects bound to a path.
class QTKVO_EXPORT QPropertyMapping : public QObject
{
    Q_OBJECT
public:
    ~QPropertyMapping() override;

    static QPropertyMapping *instance();

    void addMapping(const QString &path, QObject *object, const char *member, int kind = 0,
                    const QVariant &value = QVariant());
    void addMapping(const QMap<QString, QVariant> &description);
    void removeMappings(const QString &path, QObject *object);
    void removeMappings(QObject *object);
    QStringList propertys() const;

    void emitMapping(QObject *sender, const QString &path, const QVariant &value);

protected:
    explicit QPropertyMapping(QObject *parent = nullptr);
    std::unique_ptr<QPropertyMappingPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QPropertyMapping)
    Q_DISABLE_COPY(QPropertyMapping)
    Q_PRIVATE_SLOT(d_func(), void _q_senderDestroyed(QObject *))
};

#endif // QPROPERTYMAPPING_H
