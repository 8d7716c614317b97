#ifndef QPROPERTYSERVICE_H
#define QPROPERTYSERVICE_H

#include "qabstractpropertyservice.h"

/*! \file qpropertyservice.h
    The working property store. */

class QPropertyServicePrivate;

/*! The working in-memory property store, a QAbstractPropertyService with
    storage.

    Thread rules, ownership and error reports: see QAbstractPropertyService.
    The store holds copies of the values written to it. */
class QTKVO_EXPORT QPropertyService : public QAbstractPropertyService
{
    Q_OBJECT
public:
    //! An empty store. Programs use instance() rather than their own object.
    explicit QPropertyService(QObject *parent = nullptr);
    //! Frees the tree; unregisters the store if it is the registered one.
    ~QPropertyService() override;

    /*! The process-wide store, created (in the application's thread) and
        registered on first use; it lives until the process ends. Call this
        before QAbstractPropertyService::instance(): a bare service registered
        by that earlier call is replaced here (with a warning), and whoever
        holds the bare one keeps an object without storage. Thread-safe. */
    static QAbstractPropertyService *instance();

    /*! The children of a map node as a map, else {last segment: value}
        (the value invalid for a missing path). Thread-safe. */
    QVariantMap infoProperty(const QString &path) override;

public Q_SLOTS:
    /*! Stores value at property and announces it only when it differs from
        the value held before. Thread-safe. */
    void changeValue(const QString &property, const QVariant &value) override;

private:
    Q_DECLARE_PRIVATE(QPropertyService)
    Q_DISABLE_COPY(QPropertyService)
};

#endif // QPROPERTYSERVICE_H
