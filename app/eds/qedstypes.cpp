// Data types of an object dictionary and their values: description text <-> value <-> bus bytes.

#include "eds/qedsfile.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace QEds {

namespace {

// One row per data type: its code, its name as descriptions write it, and its size on the bus (0
// for variable length).
struct TypeInfo
{
    int type;
    const char *name;
    int size;
};

const TypeInfo Types[] = {
    {Boolean, "BOOLEAN", 1},
    {Integer8, "INTEGER8", 1},
    {Integer16, "INTEGER16", 2},
    {Integer32, "INTEGER32", 4},
    {Unsigned8, "UNSIGNED8", 1},
    {Unsigned16, "UNSIGNED16", 2},
    {Unsigned32, "UNSIGNED32", 4},
    {Real32, "REAL32", 4},
    {VisibleString, "VISIBLE_STRING", 0},
    {OctetString, "OCTET_STRING", 0},
    {UnicodeString, "UNICODE_STRING", 0},
    {TimeOfDay, "TIME_OF_DAY", 6},
    {TimeDifference, "TIME_DIFFERENCE", 6},
    {DomainType, "DOMAIN", 0},
    {Integer24, "INTEGER24", 3},
    {Real64, "REAL64", 8},
    {Integer40, "INTEGER40", 5},
    {Integer48, "INTEGER48", 6},
    {Integer56, "INTEGER56", 7},
    {Integer64, "INTEGER64", 8},
    {Unsigned24, "UNSIGNED24", 3},
    {Unsigned40, "UNSIGNED40", 5},
    {Unsigned48, "UNSIGNED48", 6},
    {Unsigned56, "UNSIGNED56", 7},
    {Unsigned64, "UNSIGNED64", 8},
};

// Linear search of Types; nullptr for a code not in the table, which typeSize() turns into -1 and
// isKnownType() into false.
const TypeInfo *info(int dataType)
{
    for (const TypeInfo &t : Types) {
        if (t.type == dataType)
            return &t;
    }
    return nullptr;
}

// One number without $NODEID: decimal, hexadecimal ("0x"/"0X") or octal (leading zero), with
// an optional sign.
bool parseNumber(QString text, qint64 *value, quint64 *unsignedValue, bool *negative)
{
    // The sign is taken off first and spaces may follow it, so "- 0x10" reads as -16. "0x1F" is
    // base 16, "017" base 8 (15), while a lone "0" stays decimal because of the size check.
    text = text.trimmed();
    *negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        *negative = true;
        text = text.mid(1).trimmed();
    } else if (text.startsWith(QLatin1Char('+'))) {
        text = text.mid(1).trimmed();
    }
    if (text.isEmpty())
        return false;
    int base = 10;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text = text.mid(2);
    } else if (text.size() > 1 && text.startsWith(QLatin1Char('0'))) {
        base = 8;
        text = text.mid(1);
    }
    if (text.isEmpty())
        return false;
    // Every remaining character must be a digit, or a hex letter in base 16, so spaces, signs and
    // a second prefix are refused here; in base 8 the digits 8 and 9 pass this check and are
    // refused by toULongLong().
    for (const QChar c : qAsConst(text)) {
        if (!(c.isDigit() || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))))
            return false;
    }
    bool ok = false;
    // A magnitude beyond 64 bits makes ok false.
    const quint64 magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return false;
    // A negative magnitude may reach 2^63; exactly 2^63 is mapped to the qint64 minimum directly
    // because negating it as qint64 would overflow. Negative numbers report 0 as unsignedValue,
    // and positive ones above the qint64 maximum appear in value with the same bits reinterpreted.
    if (*negative) {
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return false;
        *value = magnitude == quint64(std::numeric_limits<qint64>::max()) + 1
            ? std::numeric_limits<qint64>::min()
            : -qint64(magnitude);
        *unsignedValue = 0;
    } else {
        *unsignedValue = magnitude;
        *value = qint64(magnitude);
    }
    return true;
}

} // namespace

QString dataTypeName(int dataType)
{
    const TypeInfo *t = info(dataType);
    return t ? QString::fromLatin1(t->name) : QString();
}

QString objectTypeName(int objectType)
{
    switch (objectType) {
    case Null:
        return QStringLiteral("NULL");
    case Domain:
        return QStringLiteral("DOMAIN");
    case DefType:
        return QStringLiteral("DEFTYPE");
    case DefStruct:
        return QStringLiteral("DEFSTRUCT");
    case Var:
        return QStringLiteral("VAR");
    case Array:
        return QStringLiteral("ARRAY");
    case Record:
        return QStringLiteral("RECORD");
    }
    return QString();
}

// parseAccess() compares against these strings, so changing a spelling here also changes what is
// read.
QString accessName(Access access)
{
    switch (access) {
    case ReadOnly:
        return QStringLiteral("ro");
    case WriteOnly:
        return QStringLiteral("wo");
    case ReadWrite:
        return QStringLiteral("rw");
    case ReadWriteRead:
        return QStringLiteral("rwr");
    case ReadWriteWrite:
        return QStringLiteral("rww");
    case Const:
        return QStringLiteral("const");
    }
    return QString();
}

bool parseAccess(const QString &text, Access *access)
{
    // Trimmed and case-insensitive: " RW" gives ReadWrite.
    const QString t = text.trimmed().toLower();
    static const Access all[]
        = {ReadOnly, WriteOnly, ReadWrite, ReadWriteRead, ReadWriteWrite, Const};
    for (Access a : all) {
        if (t == accessName(a)) {
            *access = a;
            return true;
        }
    }
    return false;
}

bool isReadable(Access access)
{
    // Everything except wo counts as readable, const included.
    return access != WriteOnly;
}

bool isWritable(Access access)
{
    // ro and const are not writable.
    return access == WriteOnly || access == ReadWrite || access == ReadWriteRead
        || access == ReadWriteWrite;
}

// Callers must tell -1 (unknown type) from 0 (string or domain).
int typeSize(int dataType)
{
    const TypeInfo *t = info(dataType);
    return t ? t->size : -1;
}

bool isKnownType(int dataType)
{
    return info(dataType) != nullptr;
}

bool isSignedInteger(int dataType)
{
    switch (dataType) {
    case Integer8:
    case Integer16:
    case Integer24:
    case Integer32:
    case Integer40:
    case Integer48:
    case Integer56:
    case Integer64:
        return true;
    }
    return false;
}

bool isUnsignedInteger(int dataType)
{
    // BOOLEAN, TIME_OF_DAY and TIME_DIFFERENCE are handled as unsigned integers of their table
    // sizes, so they parse, encode and range-check like UNSIGNED8 and UNSIGNED48.
    switch (dataType) {
    case Boolean:
    case Unsigned8:
    case Unsigned16:
    case Unsigned24:
    case Unsigned32:
    case Unsigned40:
    case Unsigned48:
    case Unsigned56:
    case Unsigned64:
    case TimeOfDay:
    case TimeDifference:
        return true;
    }
    return false;
}

bool isInteger(int dataType)
{
    return isSignedInteger(dataType) || isUnsignedInteger(dataType);
}

bool isReal(int dataType)
{
    return dataType == Real32 || dataType == Real64;
}

bool isText(int dataType)
{
    return dataType == VisibleString || dataType == UnicodeString;
}

qint64 minimum(int dataType)
{
    if (!isSignedInteger(dataType))
        return 0;
    // INTEGER24: 24 bits give -(1 << 23) = -8388608. The 64-bit case is taken separately because
    // negating 1 << 63 would overflow.
    const int bits = typeSize(dataType) * 8;
    return bits >= 64 ? std::numeric_limits<qint64>::min() : -(qint64(1) << (bits - 1));
}

quint64 maximum(int dataType)
{
    // BOOLEAN is capped at 1 although it takes a whole byte.
    if (dataType == Boolean)
        return 1;
    const int bits = typeSize(dataType) * 8;
    // INTEGER24 gives 8388607, UNSIGNED40 gives 2^40 - 1; the 64-bit cases avoid shifting by 64.
    // Types that are not integers give 0.
    if (isSignedInteger(dataType))
        return bits >= 64 ? quint64(std::numeric_limits<qint64>::max())
                          : (quint64(1) << (bits - 1)) - 1;
    if (isUnsignedInteger(dataType))
        return bits >= 64 ? std::numeric_limits<quint64>::max() : (quint64(1) << bits) - 1;
    return 0;
}

bool hasNodeId(const QString &text)
{
    // Found anywhere in the text and in any case, so callers can tell a $NODEID expression even
    // when parseInteger() refuses it.
    return text.contains(QLatin1String("$NODEID"), Qt::CaseInsensitive);
}

bool parseInteger(
    const QString &text, int nodeId, qint64 *value, quint64 *unsignedValue, bool *usesNodeId)
{
    const bool node = hasNodeId(text);
    if (usesNodeId)
        *usesNodeId = node;
    qint64 sum = 0;
    quint64 usum = 0;
    bool anyNegative = false;
    int nodeTerms = 0;
    // Only '+' separates terms: "$NODEID+0x180" with nodeId 5 gives 5 + 384 = 389, while
    // "$NODEID-1" is one term that parseNumber() refuses.
    const QStringList terms = text.split(QLatin1Char('+'));
    // "-5" and "+5" leave an empty first term.
    for (int i = 0; i < terms.size(); ++i) {
        const QString term = terms.at(i).trimmed();
        if (term.isEmpty()) {
            // The empty first term of "+5" is skipped only without $NODEID, so "+$NODEID" fails.
            if (i == 0 && terms.size() > 1 && !node)
                continue;
            return false;
        }
        if (term.compare(QLatin1String("$NODEID"), Qt::CaseInsensitive) == 0) {
            // A second $NODEID or a node id below 1 fails; *usesNodeId is already set, so the
            // caller can tell this failure from a malformed number.
            if (++nodeTerms > 1 || nodeId < 1)
                return false;
            sum += nodeId;
            usum += quint64(nodeId);
            continue;
        }
        qint64 v = 0;
        quint64 u = 0;
        bool negative = false;
        if (!parseNumber(term, &v, &u, &negative))
            return false;
        // A negative number must be the only term: "-5" gives value -5 and unsigned 0, while
        // "0x10+-5" fails.
        if (negative) {
            if (terms.size() > 1)
                return false;
            anyNegative = true;
        }
        sum += v;
        usum += u;
    }
    if (value)
        *value = sum;
    if (unsignedValue)
        *unsignedValue = anyNegative ? 0 : usum;
    return !anyNegative || terms.size() == 1;
}

QVariant parseValue(int dataType, const QString &text, int nodeId)
{
    if (isInteger(dataType)) {
        // BOOLEAN also accepts "true" and "false" in any case; a number above 1 fails against
        // maximum() below.
        if (dataType == Boolean) {
            const QString t = text.trimmed().toLower();
            if (t == QLatin1String("true"))
                return QVariant::fromValue<qulonglong>(1);
            if (t == QLatin1String("false"))
                return QVariant::fromValue<qulonglong>(0);
        }
        qint64 v = 0;
        quint64 u = 0;
        if (!parseInteger(text, nodeId, &v, &u))
            return QVariant();
        // The sign is taken from the text because parseInteger() reports 0 as the unsigned value
        // of a negative number.
        const bool negative = text.trimmed().startsWith(QLatin1Char('-'));
        if (isSignedInteger(dataType)) {
            // A signed value may be written as its two's complement in hex.
            if (!negative && u > maximum(dataType)) {
                const int bits = typeSize(dataType) * 8;
                if (bits < 64 && u <= (quint64(1) << bits) - 1) {
                    const quint64 sign = quint64(1) << (bits - 1);
                    return QVariant::fromValue<qlonglong>(qint64(u) - (qint64(sign) << 1));
                }
                if (bits < 64)
                    return QVariant();
            }
            if (negative && v < minimum(dataType))
                return QVariant();
            return QVariant::fromValue<qlonglong>(v);
        }
        // Any leading '-' is refused for unsigned types; UNSIGNED8 "256" is invalid.
        if (negative || u > maximum(dataType))
            return QVariant();
        return QVariant::fromValue<qulonglong>(u);
    }
    if (isReal(dataType)) {
        const QString t = text.trimmed();
        // Hex is read as the IEEE 754 bit pattern, not as a number: REAL32 "0x3F800000" is 1.0.
        // REAL32 refuses patterns wider than 32 bits.
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            // The bit pattern of the value.
            bool ok = false;
            const quint64 bits = t.mid(2).toULongLong(&ok, 16);
            if (!ok)
                return QVariant();
            if (dataType == Real32) {
                if (bits > 0xFFFFFFFFu)
                    return QVariant();
                const quint32 b = quint32(bits);
                float f;
                std::memcpy(&f, &b, sizeof f);
                return double(f);
            }
            double f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok)
            return QVariant();
        // Finite REAL32 values beyond the float range are refused; non-finite values are not
        // range-checked.
        if (dataType == Real32 && std::isfinite(v)
            && std::fabs(v) > double(std::numeric_limits<float>::max()))
            return QVariant();
        return v;
    }
    // Strings are kept exactly as written, untrimmed.
    if (isText(dataType))
        return text;
    // Spaces and one optional "0x" are removed: "0A 1b" gives the bytes 0x0A 0x1B. An odd number
    // of digits is invalid.
    if (dataType == OctetString || dataType == DomainType) {
        QString digits = text;
        digits.remove(QLatin1Char(' '));
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        if (digits.size() % 2)
            return QVariant();
        for (const QChar c : qAsConst(digits)) {
            if (!(c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)))
                return QVariant();
        }
        return QByteArray::fromHex(digits.toLatin1());
    }
    return QVariant();
}

QByteArray encode(int dataType, const QVariant &value, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QByteArray();
    };
    if (!value.isValid())
        return fail(QStringLiteral("no value"));
    const int size = typeSize(dataType);
    if (isInteger(dataType)) {
        bool ok = false;
        quint64 bits = 0;
        if (isSignedInteger(dataType)) {
            // Positive values are compared as unsigned because maximum() returns quint64.
            const qlonglong v = value.toLongLong(&ok);
            if (!ok || v < minimum(dataType) || (v > 0 && quint64(v) > maximum(dataType)))
                return fail(QStringLiteral("out of range"));
            bits = quint64(v);
        } else {
            const qulonglong v = value.toULongLong(&ok);
            // A negative number converted to qulonglong can report ok with a wrapped value, so its
            // text is checked for a '-' as well.
            const QString text = value.toString().trimmed();
            if (!ok || text.startsWith(QLatin1Char('-')) || v > maximum(dataType))
                return fail(QStringLiteral("out of range"));
            bits = v;
        }
        uchar bytes[8];
        // All 64 bits are stored little-endian and only the first size bytes are kept: UNSIGNED24
        // 0x123456 gives 56 34 12, and INTEGER16 -2 gives FE FF.
        qToLittleEndian<quint64>(bits, bytes);
        return QByteArray(reinterpret_cast<const char *>(bytes), size);
    }
    if (isReal(dataType)) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            return fail(QStringLiteral("not a number"));
        if (dataType == Real32) {
            // Narrowed to float, and its bit pattern is sent in four bytes.
            const float f = float(v);
            quint32 b;
            std::memcpy(&b, &f, sizeof b);
            uchar bytes[4];
            qToLittleEndian<quint32>(b, bytes);
            return QByteArray(reinterpret_cast<const char *>(bytes), 4);
        }
        quint64 b;
        std::memcpy(&b, &v, sizeof b);
        uchar bytes[8];
        qToLittleEndian<quint64>(b, bytes);
        return QByteArray(reinterpret_cast<const char *>(bytes), 8);
    }
    // UTF-8 with no terminating zero.
    if (dataType == VisibleString)
        return value.toString().toUtf8();
    if (dataType == UnicodeString) {
        const QString s = value.toString();
        QByteArray out;
        // One UTF-16 unit, low byte first; a character outside the BMP is already two surrogate
        // units in QString and becomes four bytes.
        for (const QChar c : s) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
        return out;
    }
    if (dataType == OctetString || dataType == DomainType)
        return value.userType() == QMetaType::QByteArray
            ? value.toByteArray()
            : parseValue(dataType, value.toString()).toByteArray();
    return fail(QStringLiteral("unknown type"));
}

QVariant decode(int dataType, const QByteArray &bytes)
{
    const int size = typeSize(dataType);
    if (isInteger(dataType) || isReal(dataType)) {
        // Fewer bytes than the type's size are invalid; extra bytes are ignored.
        if (bytes.size() < size)
            return QVariant();
        // Zero-filled, so types narrower than 8 bytes read with zero high bytes.
        uchar buf[8] = {};
        std::memcpy(buf, bytes.constData(), size_t(size));
        const quint64 bits = qFromLittleEndian<quint64>(buf);
        if (dataType == Real32) {
            const quint32 b = quint32(bits);
            float f;
            std::memcpy(&f, &b, sizeof f);
            return double(f);
        }
        if (dataType == Real64) {
            double f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        if (isSignedInteger(dataType)) {
            // Sign extension by shifting: INTEGER24 bytes FE FF FF give 0xFFFFFE, shifted left by
            // 40 and arithmetically right by 40, which is -2.
            const int shift = 64 - size * 8;
            return QVariant::fromValue<qlonglong>(qint64(bits << shift) >> shift);
        }
        return QVariant::fromValue<qulonglong>(bits);
    }
    if (dataType == VisibleString) {
        // Stops at the first zero byte.
        const int end = bytes.indexOf('\0');
        return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
    }
    if (dataType == UnicodeString) {
        QString s;
        // Reads 16-bit little-endian units, stops at a zero unit and ignores an odd trailing byte.
        for (int i = 0; i + 1 < bytes.size(); i += 2) {
            const ushort c = ushort(uchar(bytes.at(i)) | (uchar(bytes.at(i + 1)) << 8));
            if (c == 0)
                break;
            s.append(QChar(c));
        }
        return s;
    }
    if (dataType == OctetString || dataType == DomainType)
        return bytes;
    return QVariant();
}

// Gives text that parseValue() reads back to the same value: integers in decimal, 9 significant
// digits for REAL32 and 17 for REAL64 (enough to restore the binary value), and octet strings and
// domains as uppercase hex without spaces.
QString toText(int dataType, const QVariant &value)
{
    if (!value.isValid())
        return QString();
    if (isSignedInteger(dataType))
        return QString::number(value.toLongLong());
    if (isUnsignedInteger(dataType))
        return QString::number(value.toULongLong());
    if (dataType == Real32)
        return QString::number(value.toDouble(), 'g', 9);
    if (dataType == Real64)
        return QString::number(value.toDouble(), 'g', 17);
    if (dataType == OctetString || dataType == DomainType)
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    return value.toString();
}

// An invalid value is never within limits, while an invalid limit leaves that side open.
// Comparisons use the type's domain, and strings, octet strings and domains always pass.
bool withinLimits(int dataType, const QVariant &value, const QVariant &low, const QVariant &high)
{
    if (!value.isValid())
        return false;
    if (isSignedInteger(dataType)) {
        const qlonglong v = value.toLongLong();
        return (!low.isValid() || v >= low.toLongLong())
            && (!high.isValid() || v <= high.toLongLong());
    }
    if (isUnsignedInteger(dataType)) {
        const qulonglong v = value.toULongLong();
        return (!low.isValid() || v >= low.toULongLong())
            && (!high.isValid() || v <= high.toULongLong());
    }
    if (isReal(dataType)) {
        const double v = value.toDouble();
        return (!low.isValid() || v >= low.toDouble()) && (!high.isValid() || v <= high.toDouble());
    }
    return true;
}

} // namespace QEds
