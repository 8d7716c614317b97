/*
 * Converts SDO payloads to and from QVariant by type id. decode reads up to four little-endian
 * bytes into one 32-bit word and narrows or reinterprets it per type. encode writes exactly the
 * type's own size in little-endian order. isKnownType lists the ids decode handles.
 */
#include "deviceui/qsdovalue.h"

#include <QtEndian>

#include <cstring>

namespace {

quint32 le32(const QByteArray &data)
{
    // Pads with zeros and ignores bytes after the fourth. The two bytes 34 12 therefore read as
    // 0x1234, and an empty array reads as 0.
    QByteArray bytes = data.left(4);
    bytes.append(4 - bytes.size(), '\0');
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData()));
}

template<typename T> QByteArray littleEndian(T value)
{
    // Leaving the bytes uninitialized is harmless because qToLittleEndian writes all sizeof(T) of
    // them.
    QByteArray bytes(int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

} // namespace

namespace SdoValue {

QVariant decode(int typeId, const QByteArray &data, const QVariant &previous)
{
    const quint32 raw = le32(data);
    switch (typeId) {
    case Bool:
        return raw == 0;
    case Int32:
    case Long32:
        return qint32(raw);
    case UInt32:
    case ULong32:
        return raw;
    case Int16:
        // The narrow casts sign-extend. A raw value of 0x0000FFFF decodes as -1 for Int16 and as
        // 65535 for UInt16.
        return int(qint16(raw & 0xFFFF));
    case Int8:
        return int(qint8(raw & 0xFF));
    case UInt16:
        return uint(quint16(raw & 0xFFFF));
    case UInt8:
        return uint(quint8(raw & 0xFF));
    case Float32: {
        float f;
        // memcpy reinterprets the bits without an aliasing cast, and the value is widened to
        // double for QVariant.
        std::memcpy(&f, &raw, sizeof f);
        return double(f);
    }
    default:
        // For an unknown type id, the caller's previous value is kept unchanged.
        return previous;
    }
}

QByteArray encode(int typeId, const QVariant &value)
{
    switch (typeId) {
    case Int32:
    case Long32:
        return littleEndian<qint32>(qint32(value.toInt()));
    case UInt32:
    case ULong32:
        return littleEndian<quint32>(quint32(value.toUInt()));
    case Int16:
        return littleEndian<qint16>(qint16(value.toInt()));
    case Int8:
        return littleEndian<qint8>(qint8(value.toInt()));
    case UInt16:
        return littleEndian<quint16>(quint16(value.toUInt()));
    case UInt8:
        return littleEndian<quint8>(quint8(value.toUInt()));
    case Float32:
        return littleEndian<float>(float(value.toDouble()));
    default:
        // An empty array tells the caller that nothing can be written for this type id.
        return QByteArray();
    }
}

bool isKnownType(int typeId)
{
    switch (typeId) {
    case Bool:
    case Int32:
    case UInt32:
    case Long32:
    case Int16:
    case Int8:
    case ULong32:
    case UInt16:
    case UInt8:
    case Float32:
        return true;
    default:
        return false;
    }
}

} // namespace SdoValue
