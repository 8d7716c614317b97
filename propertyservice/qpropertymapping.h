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

    // Binds a path (exact, or with "*" wildcards) to a method of the object.
    // kind 0 calls it on every change, kind 1 only when the value equals the
    // reference value, kind 2 copies the value to the store path given as member.
    // The member is a method name or a signature ("1changeProperty(QString,QVariant)").
    // A method with two parameters gets the path and the value, one with one
    // parameter the value, one without parameters nothing; each argument is
    // converted to the parameter's type (QVariant parameters take it as is).
    // Objects of other threads are called queued.
    void addMapping(const QString &path, QObject *object, const char *member, int kind = 0,
        const QVariant &value = QVariant());
    // Keys "property", "value", "type" ("equally", "copy"), "message"
    // ("objectName.method", looked up among the top-level widgets) and "dest".
    void addMapping(const QMap<QString, QVariant> &description);
    void removeMappings(const QString &path, QObject *object);
    void removeMappings(QObject *object);
    QStringList propertys() const;

    // Announces a change (an invalid value for a removal) to every matching
    // binding except those of the sender.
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
