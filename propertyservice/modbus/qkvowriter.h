#ifndef QKVOWRITER_H
#define QKVOWRITER_H

#include "qtkvo_export.h"

#include <QMetaType>
#include <QObject>
#include <QSharedDataPointer>
#include <QVariant>
#include <QVector>

class QKvoWriterData;

// One pending register write: target register (or bit), its words, and the value
// they stand for, optionally mirrored on an object's property.
class QTKVO_EXPORT QKvoWriter
{
public:
    explicit QKvoWriter(QObject *object = nullptr);
    QKvoWriter(const QKvoWriter &other);
    QKvoWriter &operator=(const QKvoWriter &other);
    ~QKvoWriter();

    void setArguments(const QString &property, int address, int bit, const QVector<quint16> &data,
        const QVariant &value);
    QString property() const;
    int address() const;
    int bit() const;
    QVector<quint16> data() const;
    QVariant value() const;
    QObject *object() const;
    // Sets the value on the object's property named by property().
    bool updateProperty() const;

    // Writers to the same address with the same number of words replace each other.
    bool isSameTarget(const QKvoWriter &other) const;

private:
    QSharedDataPointer<QKvoWriterData> d;
};

Q_DECLARE_TYPEINFO(QKvoWriter, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(QKvoWriter)

#endif // QKVOWRITER_H
