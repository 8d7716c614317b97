/*
 * Implements QKvoWriter as a handle over shared QKvoWriterData through QSharedDataPointer: the
 * const getters read the shared data, while setArguments() goes through the non-const pointer,
 * which detaches first, so a copy given away earlier keeps its own arguments.
 */
#include "qkvowriter.h"

#include <QPointer>

class QKvoWriterData : public QSharedData
{
public:
    QString property;
    int address = -1;
    int bit = -1;
    QVector<quint16> data;
    QVariant value;
    QPointer<QObject> object;
};

QKvoWriter::QKvoWriter(QObject *object)
    : d(new QKvoWriterData)
{
    d->object = object;
}

QKvoWriter::QKvoWriter(const QKvoWriter &other) = default;
QKvoWriter &QKvoWriter::operator=(const QKvoWriter &other) = default;
QKvoWriter::~QKvoWriter() = default;

void QKvoWriter::setArguments(const QString &property, int address, int bit,
    const QVector<quint16> &data, const QVariant &value)
{
    d->property = property;
    d->address = address;
    d->bit = bit;
    d->data = data;
    d->value = value;
}

QString QKvoWriter::property() const
{
    return d->property;
}

int QKvoWriter::address() const
{
    return d->address;
}

int QKvoWriter::bit() const
{
    return d->bit;
}

QVector<quint16> QKvoWriter::data() const
{
    return d->data;
}

QVariant QKvoWriter::value() const
{
    return d->value;
}

QObject *QKvoWriter::object() const
{
    return d->object;
}

bool QKvoWriter::updateProperty() const
{
    if (!d->object || d->property.isEmpty())
        return false;
    // QObject::setProperty() needs the name as a C string, hence UTF-8. For a name the object does
    // not declare, it sets a dynamic property and returns false.
    return d->object->setProperty(d->property.toUtf8().constData(), d->value);
}

bool QKvoWriter::isSameTarget(const QKvoWriter &other) const
{
    // Neither value nor property is compared, so two writers to the same address and bit with
    // equal word counts count as one target even with different paths.
    return d->address == other.d->address && d->bit == other.d->bit
        && d->data.size() == other.d->data.size();
}
