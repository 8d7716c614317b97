#ifndef QKVOWRITER_H
#define QKVOWRITER_H

#include "qtkvo_export.h"

#include <QMetaType>
#include <QObject>
#include <QSharedDataPointer>
#include <QVariant>
#include <QVector>

class QKvoWriterData;

/*! One pending register write: target register (or bit), its words, and the value
    they stand for, optionally mirrored on an object's property.
    An implicitly shared value type whose copies may cross threads;
    updateProperty() calls the object directly, so call it in the object's thread.

    Ownership: the object is only watched (a guarded pointer), never owned.
    Errors: none here; QKvoModbusBase drops a writer without words with a
    log line. */
class QTKVO_EXPORT QKvoWriter
{
public:
    //! An empty write (address -1), mirrored on object when one is given.
    explicit QKvoWriter(QObject *object = nullptr);
    //! A copy sharing other's data until one of them changes.
    QKvoWriter(const QKvoWriter &other);
    //! Shares other's data.
    QKvoWriter &operator=(const QKvoWriter &other);
    //! Releases this copy's share of the data.
    ~QKvoWriter();

    /*! Sets the property name, register address, bit (-1: whole register),
        the words to write and the value they encode. */
    void setArguments(const QString &property, int address, int bit, const QVector<quint16> &data,
        const QVariant &value);
    //! The property name that mirrors the value; also a register map path.
    QString property() const;
    //! The register address; -1 for an empty write.
    int address() const;
    //! The bit number of a single-bit write; -1 for the whole register.
    int bit() const;
    //! The words to write, least significant first.
    QVector<quint16> data() const;
    //! The value the words encode.
    QVariant value() const;
    //! The object to mirror the value on; null when none or when it is gone.
    QObject *object() const;
    /*! Sets the value on the object's property named by property(); returns
        QObject::setProperty()'s result, false without object or name. */
    bool updateProperty() const;

    /*! Writers to the same address, the same bit (-1: the whole register) and
        the same number of words replace each other. */
    bool isSameTarget(const QKvoWriter &other) const;

private:
    QSharedDataPointer<QKvoWriterData> d;
};

Q_DECLARE_TYPEINFO(QKvoWriter, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(QKvoWriter)

#endif // QKVOWRITER_H
