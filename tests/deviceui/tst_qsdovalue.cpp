/*
 * Table-driven checks of SdoValue's static decode, encode and isKnownType. decode turns bytes,
 * least significant first, into a QVariant chosen by a numeric type code, and encode turns a
 * QVariant back into the bytes for that code. The roundTrip rows feed encode's output straight
 * into decode. The knownTypes rows tie isKnownType to decode's rule that a code it cannot handle
 * returns the caller's previous value.
 */
#include "deviceui/qsdovalue.h"

#include <QtTest>

#include <limits>

class tst_QSdoValue : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void roundTrip_data();
    void roundTrip();
    void knownTypes_data();
    void knownTypes();
};

void tst_QSdoValue::decode_data()
{
    // type is the numeric code passed to decode; every row starts from a previous value of 7, so a
    // 7 in expected means decode left the value alone.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QVariant>("expected");

    // For code 1 the sense is inverted: all-zero bytes, or no bytes at all, give true, and any set
    // bit gives false, even one in the fourth byte as in the row below.
    QTest::newRow("bool 0 is true") << 1 << QByteArray::fromHex("00000000") << QVariant(true);
    QTest::newRow("bool 1 is false") << 1 << QByteArray::fromHex("01") << QVariant(false);
    QTest::newRow("bool high byte is false")
        << 1 << QByteArray::fromHex("00000001") << QVariant(false);
    QTest::newRow("bool without data is true") << 1 << QByteArray() << QVariant(true);
    QTest::newRow("int negative") << 2 << QByteArray::fromHex("feffffff") << QVariant(qint32(-2));
    // Bytes are read least significant first: 10 00 00 00 gives 16, and 04 03 02 01 gives
    // 0x01020304 for code 35.
    QTest::newRow("long") << 32 << QByteArray::fromHex("10000000") << QVariant(qint32(16));
    QTest::newRow("unsigned int") << 3 << QByteArray::fromHex("ffffffff")
                                  << QVariant(quint32(0xFFFFFFFFu));
    QTest::newRow("unsigned long")
        << 35 << QByteArray::fromHex("04030201") << QVariant(quint32(0x01020304u));
    QTest::newRow("short") << 33 << QByteArray::fromHex("ff7f0000") << QVariant(int(32767));
    // Code 33 reads only the low two bytes as a signed 16-bit value: 00 80 is 0x8000, that is
    // -32768, and further down fe ff 34 12 gives 0xfffe, -2, whatever the upper half holds.
    QTest::newRow("short sign, short data")
        << 33 << QByteArray::fromHex("0080") << QVariant(int(-32768));
    QTest::newRow("short ignores upper half")
        << 33 << QByteArray::fromHex("feff3412") << QVariant(int(-2));
    // Code 34 is one signed byte, so 0x80 is -128; codes 36 and 37 are unsigned and likewise drop
    // the bytes past their width.
    QTest::newRow("char") << 34 << QByteArray::fromHex("80") << QVariant(int(-128));
    QTest::newRow("unsigned short")
        << 36 << QByteArray::fromHex("3412ff") << QVariant(uint(0x1234));
    QTest::newRow("unsigned char") << 37 << QByteArray::fromHex("ff01") << QVariant(uint(255));
    // Code 38 reads four bytes as an IEEE single, 0x3fc00000 being 1.5, and yields a double
    // variant.
    QTest::newRow("float") << 38 << QByteArray::fromHex("0000c03f") << QVariant(1.5);
    QTest::newRow("bytes beyond four ignored")
        << 3 << QByteArray::fromHex("0100000099") << QVariant(quint32(1));
    // Missing bytes count as zero for the integer codes.
    QTest::newRow("int without data") << 2 << QByteArray() << QVariant(qint32(0));
    // Codes 99, 6 and 1025 have no decoder, so the previous value 7 comes back with its own type.
    QTest::newRow("unknown keeps previous") << 99 << QByteArray::fromHex("05") << QVariant(7);
    QTest::newRow("double keeps previous") << 6 << QByteArray::fromHex("05") << QVariant(7);
    QTest::newRow("button keeps previous") << 1025 << QByteArray::fromHex("05") << QVariant(7);
}

void tst_QSdoValue::decode()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QVariant, expected);
    // QVariant(7) is the previous value that unhandled codes must return unchanged.
    const QVariant value = SdoValue::decode(type, data, QVariant(7));
    QCOMPARE(value, expected);
    // Equal QVariants can hold different numeric types, so the type is checked too: each width
    // must yield exactly the variant type given in the row, such as uint for code 37 or double for
    // code 38.
    QCOMPARE(value.userType(), expected.userType());
}

void tst_QSdoValue::encode_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("hex");

    // Values are written least significant byte first and cut to the code's width.
    QTest::newRow("int") << int(SdoValue::Int32) << QVariant(-2) << QByteArray("feffffff");
    QTest::newRow("long") << int(SdoValue::Long32) << QVariant(0x01020304)
                          << QByteArray("04030201");
    // 4000000000 is 0xee6b2800, so the bytes read 00 28 6b ee; the double 52428.0 in the next row
    // is converted to 0xcccc.
    QTest::newRow("uint") << int(SdoValue::UInt32) << QVariant(4000000000u)
                          << QByteArray("00286bee");
    QTest::newRow("ulong from double")
        << int(SdoValue::ULong32) << QVariant(52428.0) << QByteArray("cccc0000");
    QTest::newRow("short") << int(SdoValue::Int16) << QVariant(-300) << QByteArray("d4fe");
    // 40000 is 0x9c40 and does not fit a signed 16-bit value; only its low two bytes are written,
    // giving 40 9c.
    QTest::newRow("short wraps") << int(SdoValue::Int16) << QVariant(40000) << QByteArray("409c");
    QTest::newRow("char") << int(SdoValue::Int8) << QVariant(-1) << QByteArray("ff");
    QTest::newRow("ushort") << int(SdoValue::UInt16) << QVariant(54612) << QByteArray("54d5");
    QTest::newRow("uchar") << int(SdoValue::UInt8) << QVariant(200) << QByteArray("c8");
    QTest::newRow("float") << int(SdoValue::Float32) << QVariant(1.0) << QByteArray("0000803f");
    // Text is parsed as a number first: "-2" becomes the single 0xc0000000, and "258", which is
    // 0x102, becomes 02 01 00 00 below.
    QTest::newRow("float from text")
        << int(SdoValue::Float32) << QVariant(QStringLiteral("-2")) << QByteArray("000000c0");
    QTest::newRow("int from text")
        << int(SdoValue::Int32) << QVariant(QStringLiteral("258")) << QByteArray("02010000");
    // Text that is no number is written as zero at the full width, not as an empty result.
    QTest::newRow("int from no number")
        << int(SdoValue::Int32) << QVariant(QStringLiteral("abc")) << QByteArray("00000000");
    // A flag is never written as a number.
    QTest::newRow("bool") << int(SdoValue::Bool) << QVariant(true) << QByteArray();
    // Codes without an encoder yield an empty array, including code 0.
    QTest::newRow("double") << int(QMetaType::Double) << QVariant(1.0) << QByteArray();
    QTest::newRow("long long") << int(QMetaType::LongLong) << QVariant(1) << QByteArray();
    QTest::newRow("button") << 1025 << QVariant(1) << QByteArray();
    QTest::newRow("no type") << 0 << QVariant(1) << QByteArray();
}

void tst_QSdoValue::encode()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, hex);
    QCOMPARE(SdoValue::encode(type, value).toHex(), hex);
}

// What is written reads back as the same value, at the limits of each width.
void tst_QSdoValue::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("width");

    // width is the byte count encode must produce for the type.
    auto add = [](const char *name, int type, const QVariant &value, int width) {
        QTest::newRow(name) << type << value << width;
    };
    add("int min", SdoValue::Int32, std::numeric_limits<qint32>::min(), 4);
    add("int max", SdoValue::Int32, std::numeric_limits<qint32>::max(), 4);
    add("long min", SdoValue::Long32, std::numeric_limits<qint32>::min(), 4);
    add("uint max", SdoValue::UInt32, std::numeric_limits<quint32>::max(), 4);
    add("ulong max", SdoValue::ULong32, std::numeric_limits<quint32>::max(), 4);
    add("short min", SdoValue::Int16, -32768, 2);
    add("short max", SdoValue::Int16, 32767, 2);
    add("char min", SdoValue::Int8, -128, 1);
    add("char max", SdoValue::Int8, 127, 1);
    add("ushort max", SdoValue::UInt16, 65535u, 2);
    add("uchar max", SdoValue::UInt8, 255u, 1);
    // Both floats survive the single-precision trip exactly: 1.0009765625 is 1 + 2^-10, and
    // 16777215 is 2^24 - 1, which fits a 24-bit significand.
    add("float", SdoValue::Float32, 1.0009765625, 4);
    add("float negative", SdoValue::Float32, -16777215.0, 4);
}

void tst_QSdoValue::roundTrip()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(int, width);
    const QByteArray bytes = SdoValue::encode(type, value);
    QCOMPARE(bytes.size(), width);
    // Decoding starts from an invalid previous value, so a match shows that decode produced the
    // value itself.
    QCOMPARE(SdoValue::decode(type, bytes, QVariant()), value);
}

void tst_QSdoValue::knownTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("known");
    // The known codes are 1 to 3 and 32 to 38; the unknown rows sit just outside those ranges,
    // plus -1, 0 and 1025.
    for (int type : {1, 2, 3, 32, 33, 34, 35, 36, 37, 38})
        QTest::newRow(qPrintable(QStringLiteral("type %1").arg(type))) << type << true;
    for (int type : {-1, 0, 4, 5, 6, 31, 39, 40, 1025})
        QTest::newRow(qPrintable(QStringLiteral("type %1").arg(type))) << type << false;
}

void tst_QSdoValue::knownTypes()
{
    QFETCH(int, type);
    QFETCH(bool, known);
    QCOMPARE(SdoValue::isKnownType(type), known);
    // Unknown types keep the previous value; known ones never do.
    const QVariant previous(QStringList {QStringLiteral("previous")});
    // A string list is a type no decoder returns, so a result of that type shows the previous
    // value was kept; four zero bytes give every known code data to decode.
    QCOMPARE(
        SdoValue::decode(type, QByteArray(4, '\0'), previous).userType() == previous.userType(),
        !known);
}

QTEST_GUILESS_MAIN(tst_QSdoValue)
#include "tst_qsdovalue.moc"
