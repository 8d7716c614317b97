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

/*!
    \file qabstractpropertyservice.h
    The interface of the process-wide property store, and compare().
*/

/*!
    Compares two values the way the store's search does: maps key by key,
    equal types by QVariant equality, other types after conversion (so "5"
    equals 5). Returns whether they are equal. Pure; any thread.
*/
QTKVO_EXPORT bool compare(const QVariant &a, const QVariant &b);

/*!
    Public interface of the process-wide property store: one tree of values
    addressed by slash-separated paths ("/sessions/plc1/host").

    Singleton: call QPropertyService::instance() first, once, before anything
    calls QAbstractPropertyService::instance(). Called first, the latter
    registers a bare interface without storage; QPropertyService::instance()
    then replaces it with the working store, but pointers taken before keep the
    bare object, which drops every write and reads nothing.

    Threads: the tree operations of the working store (read, write, remove,
    contains, find, info, changeValue) and the mapping helpers may be called
    from any thread; each tree operation holds the store's one recursive mutex.
    Changes are announced through QPropertyMapping after the lock is released,
    in the caller's thread (objects of other threads are called queued).
    renameProperty() and the JSON/DOM helpers belong to the main thread.

    Ownership: the store made by QPropertyService::instance() lives until the
    process ends; values
    are returned as copies. Errors: a missing path reads as an invalid
    QVariant; a refused write or removal is logged as a warning and not
    announced.
*/
class QTKVO_EXPORT QAbstractPropertyService : public QObject
{
    Q_OBJECT
public:
    //! A bare service: no storage, reads return nothing, writes are dropped.
    explicit QAbstractPropertyService(QObject *parent = nullptr);
    //! Likewise, with a name kept for derived stores.
    QAbstractPropertyService(const QString &name, QObject *parent = nullptr);
    //! Unregisters the service if it is the registered one.
    ~QAbstractPropertyService() override;

    /*! The registered service; registers a bare one (see the class description)
        when none is registered yet. Never null; thread-safe. */
    static QAbstractPropertyService *instance();

    /*! The value at path; the whole tree as a QVariantMap for "" and "/"; an
        invalid QVariant for a missing path. With "*" in the path: a tree of
        the matching leaves. Returns a copy. */
    QVariant readProperty(const QString &path) const;
    /*! Stores value at path, creating missing levels (a map merges into a map),
        then announces path and value through QPropertyMapping, changed or not.
        A write the store refuses (deeper than its limit, or a plain value at
        the root) is logged and not announced. */
    void writeProperty(const QString &path, const QVariant &value);
    /*! Removes the node (and branches emptied by that), then announces path
        with an invalid value. flag is ignored. The root ("" or "/") is never
        removed: that is refused with a warning and announces nothing. */
    void removeProperty(const QString &path, bool flag = false);
    //! Whether a node exists at path ("*" matches any segment).
    bool contains(const QString &path) const;
    /*! Full paths of the leaves matching the pattern ("*" is one segment,
        case-insensitive, unanchored) that hold a value equal to value by
        compare(); every matching leaf when value is null. Depth-first order. */
    QStringList findPropertys(const QString &path, const QVariant &value = QVariant()) const;
    /*! Gives the node at path the last segment name, announcing the removal of
        the old path and the value at the new one. Spins the event loop twice
        (QCoreApplication::processEvents) between the steps: call it from the
        main thread and not from a slot that such events may re-enter. The
        root ("" or "/") is not renamed (refused with a warning). */
    void renameProperty(const QString &path, const QString &name);

    /*! A map describing the node at path: its children for a map node, else
        {last segment: value}. Empty in the bare service. */
    virtual QVariantMap infoProperty(const QString &path);
    //! No effect; for derived stores.
    virtual void updateMapping();

    /*! Binds path (exact or with "*") to a method of object through
        QPropertyMapping::addMapping() with kind 0; see there. */
    void setMapping(const QString &path, QObject *object, const char *member);
    //! Removes object's bindings to path.
    void clearMapping(const QString &path, QObject *object);
    //! Removes every binding of object.
    void clearMapping(QObject *object);

    //! Writes the service's JSON document to the debug log (empty here).
    void dump();
    //! An empty JSON object; for derived stores.
    QJsonObject object() const;
    //! An empty JSON object; for derived stores.
    QJsonObject domToJson(const QDomElement &element);
    /*! Paths of the objects in object (or in the service's JSON document when
        object is empty) whose "type" is type; empty while the document is. */
    QStringList findType(const QString &type, const QJsonObject &object) const;
    //! No effect; for derived stores.
    void eventPropertys(const QString &path);

public Q_SLOTS:
    //! No effect; for derived stores.
    virtual void changeProperty(const QString &fullpath);
    /*! Stores a value; in QPropertyService announced only when it was stored
        and changed. No effect in the bare service. */
    virtual void changeValue(const QString &property, const QVariant &value);

protected:
    //! For derived stores that extend the private data.
    QAbstractPropertyService(QAbstractPropertyServicePrivate &dd, QObject *parent = nullptr);
    //! The private data, owned by the object.
    std::unique_ptr<QAbstractPropertyServicePrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QAbstractPropertyService)
    Q_DISABLE_COPY(QAbstractPropertyService)
};

#endif // QABSTRACTPROPERTYSERVICE_H
