#ifndef QSDOVALUE_H
#define QSDOVALUE_H

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

// Values of module objects as they travel in SDO frames: little-endian bytes, read
// as 32 bits and cut to the width of the object's type. Types are named by the
// QMetaType ids the module descriptions use.
namespace SdoValue {

enum Type : int {
    Bool = QMetaType::Bool, // 1; reads true when the value is 0, is not written as a number
    Int32 = QMetaType::Int, // 2
    UInt32 = QMetaType::UInt, // 3
    Long32 = QMetaType::Long, // 32; 32 bits on the module
    Int16 = QMetaType::Short, // 33
    Int8 = QMetaType::Char, // 34
    ULong32 = QMetaType::ULong, // 35; 32 bits on the module
    UInt16 = QMetaType::UShort, // 36
    UInt8 = QMetaType::UChar, // 37
    Float32 = QMetaType::Float, // 38; IEEE-754 single precision
};

// The value of an upload answer's data bytes (missing bytes count as 0, bytes
// beyond the fourth are ignored): Bool as a bool, the signed types as int, the
// unsigned ones as uint, Float32 as a double. Any other type id gives previous.
QVariant decode(int typeId, const QByteArray &data, const QVariant &previous);

// The little-endian bytes of value for a download: 4, 2 or 1 bytes by the type's
// width, Float32 as 4 bytes. Bool and every other type id give no bytes.
QByteArray encode(int typeId, const QVariant &value);

// Whether typeId is one of the types above.
bool isKnownType(int typeId);

} // namespace SdoValue

#endif // QSDOVALUE_H
