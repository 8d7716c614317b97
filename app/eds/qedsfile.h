#ifndef QEDSFILE_H
#define QEDSFILE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

/*!
    Types, object kinds and access of a CANopen object dictionary entry, and the value
    conversions between the text of a device description and the bytes on the bus.
*/
namespace QEds {

// Object types (ObjectType=).
enum ObjectType {
    Null = 0x0,
    Domain = 0x2,
    DefType = 0x5,
    DefStruct = 0x6,
    Var = 0x7,
    Array = 0x8,
    Record = 0x9,
};

// Basic data types (DataType=).
enum DataType {
    Boolean = 0x01,
    Integer8 = 0x02,
    Integer16 = 0x03,
    Integer32 = 0x04,
    Unsigned8 = 0x05,
    Unsigned16 = 0x06,
    Unsigned32 = 0x07,
    Real32 = 0x08,
    VisibleString = 0x09,
    OctetString = 0x0A,
    UnicodeString = 0x0B,
    TimeOfDay = 0x0C,
    TimeDifference = 0x0D,
    DomainType = 0x0F,
    Integer24 = 0x10,
    Real64 = 0x11,
    Integer40 = 0x12,
    Integer48 = 0x13,
    Integer56 = 0x14,
    Integer64 = 0x15,
    Unsigned24 = 0x16,
    Unsigned40 = 0x18,
    Unsigned48 = 0x19,
    Unsigned56 = 0x1A,
    Unsigned64 = 0x1B,
};

enum Access { ReadOnly, WriteOnly, ReadWrite, ReadWriteRead, ReadWriteWrite, Const };

// "INTEGER24", "REAL32", ...; empty for an unknown type.
QString dataTypeName(int dataType);
// "VAR", "ARRAY", ...
QString objectTypeName(int objectType);
// "ro", "wo", "rw", "rwr", "rww", "const".
QString accessName(Access access);
bool parseAccess(const QString &text, Access *access);
bool isReadable(Access access);
bool isWritable(Access access);

// Bytes on the bus of a fixed-size type; 0 for strings and domains, -1 for an unknown type.
int typeSize(int dataType);
bool isKnownType(int dataType);
bool isSignedInteger(int dataType);
bool isUnsignedInteger(int dataType);
bool isInteger(int dataType);
bool isReal(int dataType);
bool isText(int dataType);
// Smallest and largest value of an integer type.
qint64 minimum(int dataType);
quint64 maximum(int dataType);

// An integer as a description writes it: decimal, "0x"/"0X" hexadecimal, octal with a leading
// zero, optionally with $NODEID added ("$NODEID+0x180", "0x180 + $NODEID", "$NODEID"). nodeId
// below 1 leaves a $NODEID expression unreadable (ok false, *usesNodeId true).
bool parseInteger(const QString &text, int nodeId, qint64 *value, quint64 *unsignedValue,
    bool *usesNodeId = nullptr);
bool hasNodeId(const QString &text);

// A value of a description (DefaultValue, ParameterValue, limits) in a type: qlonglong,
// qulonglong, double, or QString for strings; QByteArray for octet strings and domains (hex
// digits). Invalid when the text does not fit the type.
QVariant parseValue(int dataType, const QString &text, int nodeId = 0);
// The bus bytes of a value of the type (little-endian; strings as they are, UNICODE_STRING in
// UTF-16LE). Empty with *error when the value does not fit.
QByteArray encode(int dataType, const QVariant &value, QString *error = nullptr);
// A value read from the bus, as parseValue() would give it.
QVariant decode(int dataType, const QByteArray &bytes);
// A value as a description writes it (integers decimal, octet strings in hex digits).
QString toText(int dataType, const QVariant &value);
// Whether value lies within low and high (invalid limits do not bound).
bool withinLimits(int dataType, const QVariant &value, const QVariant &low, const QVariant &high);

} // namespace QEds

// One warning about a description: where it is and what was done about it.
struct QEdsWarning
{
    QString file;
    int line = 0; // 1-based; 0 for the file as a whole
    QString text;
    // "file:line: text"
    QString toString() const;
};

// One entry of an object dictionary: a VAR object (subindex 0) or a sub-object. The texts are
// those of the file (comments and spaces taken off); $NODEID expressions are kept.
struct QEdsEntry
{
    int index = 0;
    int subindex = 0;
    QString name;
    int objectType = QEds::Var;
    int dataType = 0;
    QEds::Access access = QEds::ReadOnly;
    QString defaultValue;
    QString lowLimit;
    QString highLimit;
    QString parameterValue; // DCF
    QString denotation; // DCF
    bool pdoMapping = false;
    int line = 0; // where its section starts (0: made up, e.g. from CompactSubObj)

    bool isReadable() const { return QEds::isReadable(access); }
    bool isWritable() const { return QEds::isWritable(access); }
    // The value the file gives: ParameterValue, else DefaultValue (parsed, $NODEID resolved).
    QVariant value(int nodeId) const;
    QVariant low(int nodeId) const { return QEds::parseValue(dataType, lowLimit, nodeId); }
    QVariant high(int nodeId) const { return QEds::parseValue(dataType, highLimit, nodeId); }
};

// One object ([XXXX]): a VAR holds its value itself (entries() has subindex 0 only), ARRAY and
// RECORD hold sub-objects.
struct QEdsObject
{
    int index = 0;
    QString name;
    int objectType = QEds::Var;
    int subNumber = -1; // as declared; -1 when missing
    int compactSubObj = 0;
    int line = 0;
    QMap<int, QEdsEntry> entries; // by subindex

    bool isVariable() const
    {
        return objectType == QEds::Var || objectType == QEds::Domain || objectType == QEds::DefType;
    }
};

// [DeviceInfo] and, for a DCF, [DeviceComissioning].
struct QEdsDeviceInfo
{
    QString vendorName;
    quint32 vendorNumber = 0;
    QString productName;
    quint32 productNumber = 0;
    quint32 revisionNumber = 0;
    QString orderCode;
    QList<int> baudRates; // kbit/s
    bool lssSupported = false;
    bool haveVendorNumber = false;
    bool haveProductNumber = false;
    bool haveRevisionNumber = false;

    // DCF commissioning
    int nodeId = 0;
    QString nodeName;
    int baudrate = 0;
    int netNumber = 0;
    QString networkName;
    quint32 lssSerialNumber = 0;
    bool haveCommissioning = false;
};

class QEdsFilePrivate;

/*!
    An electronic data sheet (EDS) or device configuration file (DCF): the INI-like text that
    describes a CANopen device's object dictionary.

    Reading is tolerant: a vendor's error (a missing SubNumber, a duplicate key, a key in the
    wrong case, "0X" prefixes, a comment after a value, a sub-object without its object, a limit
    the type cannot hold, ...) becomes a warning with the file and line, and the rest of the
    file is used. Only a file that cannot be read at all (missing, not text, larger than
    MaxFileBytes, no object) is refused: load() returns false with errorString(). Reading is
    bounded: at most MaxObjects objects are taken, further ones are warned about.

    Writing (toText(), save()) gives an EDS, or a DCF with the values set by setValue() as
    ParameterValue and the commissioning data of deviceInfo(). Compact sub-objects are written
    out one by one. Value type; used from one thread at a time.
*/
class QEdsFile
{
public:
    static constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;
    static constexpr int MaxObjects = 8192;
    enum Kind { Eds, Dcf };

    QEdsFile();
    QEdsFile(const QEdsFile &other);
    QEdsFile &operator=(const QEdsFile &other);
    ~QEdsFile();

    bool load(const QString &fileName);
    // Reads text; fileName names it in warnings.
    bool parse(const QByteArray &text, const QString &fileName = QString());
    QString fileName() const;
    QString errorString() const;
    bool isValid() const;
    QList<QEdsWarning> warnings() const;

    QEdsDeviceInfo deviceInfo() const;
    void setDeviceInfo(const QEdsDeviceInfo &info);
    // [FileInfo] as read (key -> value), for display.
    QMap<QString, QString> fileInfo() const;
    void setFileInfo(const QString &key, const QString &value);
    // [DummyUsage]: data type -> whether the device takes it as a dummy mapping entry.
    QMap<int, bool> dummyUsage() const;
    // The node id that $NODEID stands for: the DCF's NodeID, else what setNodeId() set.
    int nodeId() const;
    void setNodeId(int nodeId);

    QList<int> indexes() const;
    bool contains(int index) const;
    QEdsObject object(int index) const;
    // The entry index:subindex; nullptr when there is none.
    const QEdsEntry *entry(int index, int subindex) const;
    // Every entry in index, subindex order.
    QList<QEdsEntry> entries() const;
    int objectCount() const;

    void insertObject(const QEdsObject &object);
    // Sets the DCF value of an entry (false when there is no such entry).
    bool setValue(int index, int subindex, const QString &text);

    QByteArray toText(Kind kind) const;
    // Writes the file through the checked writer; false with *error (file and reason).
    bool save(const QString &fileName, Kind kind, QString *error = nullptr) const;

private:
    QEdsFilePrivate *d;
};

Q_DECLARE_METATYPE(QEdsFile)

#endif // QEDSFILE_H
