#ifndef QPROPERTYMAPPING_H
#define QPROPERTYMAPPING_H

#include "qtkvo_export.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

class QPropertyMappingPrivate;

/*! Carries the store's change announcements to the objects bound to a path.

    Threads: every member may be called from any thread (one mutex guards the
    tables), except addMapping(description), which looks up widgets and
    belongs to the GUI thread. A bound object is called directly when it lives
    in the announcing thread, queued otherwise. Bindings of an object vanish
    when it is destroyed; an object destroyed in its own thread while an
    announcement for it is under way is neither called nor touched.

    Ownership: the mapping never owns the bound objects; it only watches their
    destruction. Errors: a null object is ignored; an unknown method or an
    incomplete description is logged as a warning and calls nothing. */
class QTKVO_EXPORT QPropertyMapping : public QObject
{
    Q_OBJECT
public:
    //! Destroys the mapping; the instance() object is never deleted.
    ~QPropertyMapping() override;

    /*! The process-wide mapping, created on first use (in the application's
        thread) and never deleted. Thread-safe. */
    static QPropertyMapping *instance();

    /*! Binds a path (exact, or with "*" wildcards) to a method of the object.
        kind 0 calls it on every change, kind 1 only when the value equals the
        reference value, kind 2 copies the value to the store path given as member.
        The member is a method name or a signature ("1changeProperty(QString,QVariant)").
        A method with two parameters gets the path and the value, one with one
        parameter the value, one without parameters nothing; each argument is
        converted to the parameter's type (QVariant parameters take it as is).
        Objects of other threads are called queued. A null object is ignored;
        an unknown method is logged and the binding kept (it calls nothing). */
    void addMapping(const QString &path, QObject *object, const char *member, int kind = 0,
        const QVariant &value = QVariant());
    /*! Keys "property", "value", "type" ("equally", "copy"), "message"
        ("objectName.method", looked up among the top-level widgets) and "dest".
        An incomplete description is logged and ignored. GUI thread only. */
    void addMapping(const QMap<QString, QVariant> &description);
    //! Removes the object's bindings to exactly this path (pattern text).
    void removeMappings(const QString &path, QObject *object);
    //! Removes every binding of the object.
    void removeMappings(QObject *object);
    //! The bound paths and patterns, each once, in no particular order.
    QStringList propertys() const;

    /*! Announces a change (an invalid value for a removal) to every matching
        binding except those of the sender, in binding order. Copy bindings
        write to the store at once; a copy that loops back to itself stops. */
    void emitMapping(QObject *sender, const QString &path, const QVariant &value);

protected:
    //! An empty mapping; programs use instance().
    explicit QPropertyMapping(QObject *parent = nullptr);
    //! The private data, owned by the object.
    std::unique_ptr<QPropertyMappingPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QPropertyMapping)
    Q_DISABLE_COPY(QPropertyMapping)
    Q_PRIVATE_SLOT(d_func(), void _q_senderDestroyed(QObject *))
};

#endif // QPROPERTYMAPPING_H
