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
    updateProperty() calls the object directly, so call it in the object's thread. */
class QTKVO_EXPORT QKvoWriter
{
public:
    //! An empty write (address -1), mirrored on object when one is given.
    explicit QKvoWriter(QObject *object = nullptr);
    QKvoWriter(const QKvoWriter &other);
    QKvoWriter &operator=(const QKvoWriter &other);
    ~QKvoWriter();

    /*! Sets the property name, register address, bit (-1: whole register),
        the words to write and the value they encode. */
    void setArguments(const QString &property, int address, int bit, const QVector<quint16> &data,
        const QVariant &value);
    QString property() const;
    int address() const;
    int bit() const;
    QVector<quint16> data() const;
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
