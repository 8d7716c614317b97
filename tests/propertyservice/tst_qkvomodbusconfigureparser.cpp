/*
 * Checks with Qt Test how QKvoModbusConfigureParser turns a settings map into WordInfo records,
 * where each key is a register address and each value is a map of options for that register. The
 * records are found by address, by address and bit, and by path. Most tests build a parser from an
 * inline map, often with the group() helper, then compare the records' fields and the results of
 * the lookups. The free helpers stringToInteger, trimmedSeparator, fromVector and toVector16 and
 * the static toMap are also tested directly, with toVector16 and fromVector checked as a pair for
 * every format. Each data-driven slot is paired with its _data slot, whose rows QFETCH reads back
 * by column name.
 */
#include "qkvomodbusconfigureparser.h"

#include <QtTest>

class tst_QKvoModbusConfigureParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addresses_data();
    void addresses();
    void unknownAddressIsSkipped();
    void formats_data();
    void formats();
    void repetitions();
    void countsAndNames();
    void bits();
    void scale_data();
    void scale();
    void emptyPathIsNotEntered();
    void largeGroupUnderOnePath();
    void badInputNeverCrashes_data();
    void badInputNeverCrashes();
    void stringToInteger_data();
    void stringToInteger();
    void trimmedSeparator_data();
    void trimmedSeparator();
    void fromVector_data();
    void fromVector();
    void toVectorRoundTrip_data();
    void toVectorRoundTrip();
    void toVectorUnconvertible();
    void everyFormatBothWays_data();
    void everyFormatBothWays();
    void messagesAreCategorised();
    void toMap_data();
    void toMap();
    void debugOutput();
};

// Builds one register's option map; the path is inserted after the extras are copied, so it
// replaces any "path" given in extra.
static QVariantMap group(const QString &path, const QVariantMap &extra = {})
{
    QVariantMap items = extra;
    items.insert(QStringLiteral("path"), path);
    return items;
}

void tst_QKvoModbusConfigureParser::addresses_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<int>("address");

    QTest::newRow("decimal") << QVariantMap {{"110", group("/v")}} << 110;
    // The address base is subtracted from each key, so 110 - 100 gives 10; the next row spells the
    // base key in lower case, so its letter case does not matter.
    QTest::newRow("base 100, key 110")
        << QVariantMap {{"AddressBase", 100}, {"110", group("/v")}} << 10;
    // "x10" reads as hex 16, so key 20 maps to 20 - 16 = 4.
    QTest::newRow("base as hex text")
        << QVariantMap {{"addressbase", "x10"}, {"20", group("/v")}} << 4;
    QTest::newRow("hex key") << QVariantMap {{"0x0A", group("/v")}} << 10;
    QTest::newRow("hex without zero, lower case") << QVariantMap {{"x1f", group("/v")}} << 31;
    // A leading x marks hex with or without zeros before it and in either case, so "000X10" is 16.
    QTest::newRow("hex with leading zeros") << QVariantMap {{"000X10", group("/v")}} << 16;
    QTest::newRow("key with blanks") << QVariantMap {{" 7 ", group("/v")}} << 7;
}

void tst_QKvoModbusConfigureParser::addresses()
{
    QFETCH(QVariantMap, settings);
    QFETCH(int, address);
    QKvoModbusConfigureParser parser(settings);
    // Looking up "v" finds the record entered as "/v", since paths are compared after their outer
    // separators are trimmed.
    WordInfo *info = parser.data(QStringLiteral("v"));
    QVERIFY(info);
    QCOMPARE(info->address, address);
    // The record is also reached by its address, and the word just past a one-word group holds
    // nothing.
    QCOMPARE(parser.data(address), info);
    QCOMPARE(parser.data(address + 1), nullptr);
}

void tst_QKvoModbusConfigureParser::unknownAddressIsSkipped()
{
    // "abc" starts with "a" and goes silently; "xyz" is no number.
    QTest::ignoreMessage(QtWarningMsg, "Unknown format address: \"xyz\"");
    QKvoModbusConfigureParser parser(
        QVariantMap {{"abc", group("/a")}, {"xyz", group("/x")}, {"5", group("/five")}});
    QVERIFY(!parser.data(QStringLiteral("a")));
    QVERIFY(!parser.data(QStringLiteral("x")));
    QVERIFY(parser.data(5));
    // addresses() reports only the one register that was entered.
    QCOMPARE(parser.addresses(), QList<int> {5});
}

void tst_QKvoModbusConfigureParser::formats_data()
{
    QTest::addColumn<QVariantMap>("items");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");

    // With no format a group is one signed 16-bit word; a "size" key overrides the width a format
    // implies, as the "long" row with size 3 shows.
    QTest::newRow("no format") << QVariantMap {} << int(QMetaType::Short) << 1;
    QTest::newRow("word") << QVariantMap {{"format", "word"}} << int(QMetaType::Short) << 1;
    QTest::newRow("dword") << QVariantMap {{"format", "dword"}} << int(QMetaType::Long) << 2;
    QTest::newRow("int32") << QVariantMap {{"format", "int32"}} << int(QMetaType::Long) << 2;
    QTest::newRow("uint16") << QVariantMap {{"format", "uint16"}} << int(QMetaType::UShort) << 1;
    QTest::newRow("uint32") << QVariantMap {{"format", "uint32"}} << int(QMetaType::ULong) << 2;
    QTest::newRow("ushort") << QVariantMap {{"format", "ushort"}} << int(QMetaType::UShort) << 1;
    QTest::newRow("ULONG with blanks")
        << QVariantMap {{"format", " ULONG "}} << int(QMetaType::ULong) << 2;
    QTest::newRow("float reads both words")
        << QVariantMap {{"format", "float"}} << int(QMetaType::Float) << 2;
    QTest::newRow("double") << QVariantMap {{"format", "double"}} << int(QMetaType::Double) << 4;
    QTest::newRow("string of 8") << QVariantMap {{"format", "string"}, {"size", 8}}
                                 << int(QMetaType::QByteArray) << 8;
    QTest::newRow("size wins over format")
        << QVariantMap {{"format", "long"}, {"size", 3}} << int(QMetaType::Long) << 3;
    QTest::newRow("bool, whole word")
        << QVariantMap {{"format", "bool"}, {"word", true}} << int(QMetaType::Bool) << 1;
    // Unknown names and unsupported widths leave the type at 0 with a size of one word.
    QTest::newRow("unknown name") << QVariantMap {{"format", "gizmo"}} << 0 << 1;
    QTest::newRow("int of odd width") << QVariantMap {{"format", "int12"}} << 0 << 1;
}

void tst_QKvoModbusConfigureParser::formats()
{
    QFETCH(QVariantMap, items);
    QFETCH(int, type);
    QFETCH(int, size);
    QKvoModbusConfigureParser parser(QVariantMap {{"40", group("/dev/value", items)}});
    WordInfo *info = parser.data(QStringLiteral("/dev/value"));
    QVERIFY(info);
    QCOMPARE(info->type, type);
    QCOMPARE(info->size, size);
    // Bit -1 marks a record that stands for whole words rather than for one bit.
    QCOMPARE(info->bit, -1);
    // Every word of the group is reserved for it, the one after it is not.
    for (int w = 0; w < size; ++w)
        QCOMPARE(parser.data(40 + w), info);
    QCOMPARE(parser.data(40 + size), nullptr);
}

void tst_QKvoModbusConfigureParser::repetitions()
{
    QKvoModbusConfigureParser parser(QVariantMap {
        {"100", group("/ch//${INDEX}/value", {{"count", 3}, {"size", 2}, {"format", "float"}})}});
    for (int i = 0; i < 3; ++i) {
        WordInfo *info = parser.data(100 + 2 * i);
        QVERIFY(info);
        QCOMPARE(info->address, 100 + 2 * i);
        QCOMPARE(info->path, QStringLiteral("/ch/%1/value").arg(i));
        // Both words of each repetition point at the same record.
        QCOMPARE(parser.data(101 + 2 * i), info);
        QCOMPARE(parser.data(info->path), info);
    }
    QCOMPARE(parser.data(106), nullptr);
}

void tst_QKvoModbusConfigureParser::countsAndNames()
{
    const QVariantMap items {{"counts", QStringList {"in", "5:out"}},
        {"names", QVariantMap {{"0", " First "}, {"5", "Last"}}}, {"count", 99}};
    QKvoModbusConfigureParser parser(QVariantMap {{"10", group("/io/${INDEX}", items)}});
    // The size of "counts" gives the repetitions; its entries stand for ${INDEX}.
    WordInfo *first = parser.data(10);
    QVERIFY(first);
    QCOMPARE(first->path, QStringLiteral("/io/in"));
    // Names are keyed by repetition index and come back trimmed.
    QCOMPARE(first->name, QStringLiteral("First"));
    WordInfo *second = parser.data(11);
    QVERIFY(second);
    // The second repetition at 11 gets path /io/1, and nothing is entered at 12 despite count 99.
    QCOMPARE(second->path, QStringLiteral("/io/1"));
    QCOMPARE(parser.data(12), nullptr);
    QCOMPARE(parser.data(QStringLiteral("io/in")), first);
}

void tst_QKvoModbusConfigureParser::bits()
{
    // Bit keys are trimmed like addresses, so " 3 " is bit 3; "readonly" is an option, not a bit.
    const QVariantMap flags {{"0", "/flags/run"}, {" 3 ", "/flags/error"}, {"readonly", true}};
    QKvoModbusConfigureParser parser(
        QVariantMap {{"5", flags}, {"6", group("/status", {{"0", "/status/bit0"}})}});

    // A register given by its bits alone is a bool group split into bits.
    WordInfo *grp = parser.data(5, -1);
    QVERIFY(grp);
    QCOMPARE(grp->type, int(QMetaType::Bool));
    // data(address, bit) reaches a single bit record, which carries the readonly option of its
    // register.
    WordInfo *error = parser.data(5, 3);
    QVERIFY(error);
    QCOMPARE(error->bit, 3);
    QCOMPARE(error->path, QStringLiteral("/flags/error"));
    QCOMPARE(error->type, int(QMetaType::Bool));
    QCOMPARE(error->readonly, QVariant(true));
    QCOMPARE(parser.data(QStringLiteral("flags/run"))->bit, 0);
    // Bit 1 was never named, so no record answers for it even though the register exists.
    QCOMPARE(parser.data(5, 1), nullptr);
    // datas(5) returns the group record together with its two bit records.
    QCOMPARE(parser.datas(5).size(), 3);

    // A typed group keeps its type; its bits come along in datas().
    QCOMPARE(parser.data(6)->path, QStringLiteral("/status"));
    const QList<WordInfo *> both = parser.datas(6);
    QCOMPARE(both.size(), 2);
    // The group comes first in datas(), with its bits after it.
    QCOMPARE(both.at(1)->path, QStringLiteral("/status/bit0"));
}

void tst_QKvoModbusConfigureParser::scale_data()
{
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<QVariant>("expected");
    // A comma is taken as the decimal mark.
    QTest::newRow("comma fraction") << QVariant("0,5") << QVariant(0.5);
    QTest::newRow("dot fraction") << QVariant(".25") << QVariant(0.25);
    // Integer text stays an integer, so the compare checks the variant's type as well as its
    // value.
    QTest::newRow("integer text") << QVariant("10") << QVariant(10);
    QTest::newRow("number") << QVariant(2.5) << QVariant(2.5);
}

void tst_QKvoModbusConfigureParser::scale()
{
    QFETCH(QVariant, given);
    QFETCH(QVariant, expected);
    QKvoModbusConfigureParser parser(QVariantMap {{"1", group("/v", {{"scale", given}})}});
    const QVariant scale = parser.data(1)->scale;
    QCOMPARE(scale.userType(), expected.userType());
    QCOMPARE(scale, expected);
}

void tst_QKvoModbusConfigureParser::emptyPathIsNotEntered()
{
    // A register without "path" is warned about and not entered, while its neighbour at 8 still
    // is.
    QTest::ignoreMessage(QtWarningMsg, "Empty path for 7 address");
    QKvoModbusConfigureParser parser(
        QVariantMap {{"7", QVariantMap {{"format", "word"}}}, {"8", group("/ok")}});
    QCOMPARE(parser.data(7), nullptr);
    QVERIFY(parser.data(8));
}

void tst_QKvoModbusConfigureParser::badInputNeverCrashes_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::newRow("empty") << QVariantMap {};
    QTest::newRow("plain value at an address") << QVariantMap {{"1", 42}};
    QTest::newRow("list at an address") << QVariantMap {{"1", QVariantList {1, 2}}};
    QTest::newRow("negative size") << QVariantMap {{"1", group("/v", {{"size", -5}})}};
    // Sizes and counts that run past the address space must be cut off rather than allocate or
    // loop without bound.
    QTest::newRow("huge size") << QVariantMap {{"1", group("/v", {{"size", 1000000000}})}};
    QTest::newRow("huge count") << QVariantMap {
        {"1", group("/v/${INDEX}", {{"count", 2000000000}, {"size", 2}})}};
    QTest::newRow("counts as text")
        << QVariantMap {{"1", group("/v", {{"counts", "abc"}, {"names", 3}})}};
    // Addresses that do not fit 16 bits, one of them also too big for int.
    QTest::newRow("address past 16 bits")
        << QVariantMap {{"99999999999", group("/v")}, {"70000", group("/w")}};
    // A base above the key would give a negative address.
    QTest::newRow("base above the address")
        << QVariantMap {{"addressbase", 500}, {"1", group("/v")}};
    // Bit keys outside 0..15 on a register that has no path.
    QTest::newRow("bit out of range")
        << QVariantMap {{"1", QVariantMap {{"99", "/b"}, {"-1", "/c"}}}};
    // A path made only of separators trims to nothing.
    QTest::newRow("only separators as path") << QVariantMap {{"1", group("///")}};
    QTest::newRow("empty format and key")
        << QVariantMap {{"", group("/v")}, {"2", group("/v", {{"format", ""}})}};
}

void tst_QKvoModbusConfigureParser::badInputNeverCrashes()
{
    QFETCH(QVariantMap, settings);
    QKvoModbusConfigureParser parser(settings);
    // Each lookup runs on negative, zero and edge addresses around 65535 for its effect alone; the
    // comma expression discards the results, so the row passes as long as nothing crashes.
    for (int address : {-500, -1, 0, 1, 2, 3, 65535, 65536})
        parser.datas(address), parser.data(address, -1), parser.data(address, 3);
    // An empty path must never match a record.
    QVERIFY(!parser.data(QString()));
    parser.data(QStringLiteral("v"));
    // Nothing is ever registered beyond the 16-bit address space.
    for (int address : parser.addresses())
        QVERIFY(address <= 65535);
}

void tst_QKvoModbusConfigureParser::stringToInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    QTest::newRow("decimal") << "1234" << 1234 << true;
    QTest::newRow("hex") << "x1A" << 26 << true;
    // Zeros before an upper-case X and hex digits in mixed case, giving 0xFF = 255.
    QTest::newRow("hex zeros upper") << "00XfF" << 255 << true;
    // A sign is not accepted, and the value is 0 on every failure.
    QTest::newRow("sign") << "-5" << 0 << false;
    QTest::newRow("letters") << "12a" << 0 << false;
    QTest::newRow("bare x") << "x" << 0 << false;
    // A number too large for int fails instead of wrapping.
    QTest::newRow("overflow") << "99999999999" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
}

void tst_QKvoModbusConfigureParser::stringToInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, ok);
    // converted starts as the opposite of the expected flag, so the compare proves the function
    // writes it on success and on failure alike.
    bool converted = !ok;
    QCOMPARE(::stringToInteger(text, &converted), value);
    QCOMPARE(converted, ok);
}

// A group repeated over the whole address space under one path (no index in
// it): every word still finds its group, and the first one entered wins.
void tst_QKvoModbusConfigureParser::largeGroupUnderOnePath()
{
    // 0x10000 repetitions from 0x10 would run to 0x1000F, but only 0x10..0xFFFF are entered,
    // 0x10000 - 0x10 = 65520 addresses; the second group at 0x20 under the same path falls on
    // words already taken, so every address keeps its one-word record from the first group.
    const QKvoModbusConfigureParser parser(QVariantMap {
        {"0x10", group("/dev/v", {{"count", 0x10000}})},
        {"0x20", group("/dev/v", {{"size", 4}})},
    });
    const QList<int> addresses = parser.addresses();
    QCOMPARE(addresses.size(), 0x10000 - 0x10);
    QCOMPARE(addresses.first(), 0x10);
    QCOMPARE(addresses.last(), 0xFFFF);
    for (int address : addresses) {
        WordInfo *info = parser.data(address);
        QVERIFY(info);
        QCOMPARE(info->address, address);
        QCOMPARE(info->size, 1);
    }
    // The path lookup returns the first repetition, at 0x10.
    QCOMPARE(parser.data(QStringLiteral("dev/v"))->address, 0x10);
}

void tst_QKvoModbusConfigureParser::trimmedSeparator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // In C++ source "\\" is one backslash, so the text is //a\/\b//; its mixed run of slash and
    // backslash becomes one slash and both ends are dropped.
    QTest::newRow("both ends and a mixed run") << "//a\\/\\b//"
                                               << "a/b";
    QTest::newRow("already clean") << "a/b/c"
                                   << "a/b/c";
    // Blanks and dots count as separators at the ends too.
    QTest::newRow("blanks and dots at ends") << " ./x/y. "
                                             << "x/y";
    // Letters of any script are word characters and survive.
    QTest::newRow("cyrillic kept") << "/Датчик/Уровень/"
                                   << "Датчик/Уровень";
    QTest::newRow("only separators") << "/\\/"
                                     << "";
    // A leading hyphen is trimmed, while underscores and digits at either end stay.
    QTest::newRow("underscore and digits are word characters") << "-_a/1_"
                                                               << "_a/1_";
    QTest::newRow("letter outside the basic plane kept")
        << QString::fromUtf8("/\xf0\x90\x90\x80/") << QString::fromUtf8("\xf0\x90\x90\x80");
    QTest::newRow("symbol outside the basic plane trimmed") << QString::fromUtf8(
        "\xf0\x9f\x98\x80"
        "a/b\xf0\x9f\x98\x80") << "a/b";
}

void tst_QKvoModbusConfigureParser::trimmedSeparator()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::trimmedSeparator(text), expected);
}

void tst_QKvoModbusConfigureParser::fromVector_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("expected");

    // The float and double are copied into integers to get their bit patterns, which the rows
    // split into 16-bit words, low word first.
    float f = 1.5f;
    quint32 fb;
    memcpy(&fb, &f, 4);
    double d = -2.25;
    quint64 db;
    memcpy(&db, &d, 8);

    // Words come low word first, so {1, 2} is 2 * 65536 + 1 = 131073.
    QTest::newRow("long 1,2") << QVector<quint16> {1, 2} << int(QMetaType::Long)
                              << QVariant(2 * 65536 + 1);
    // 0xFFFFFFFE read as a signed 32-bit value is -2.
    QTest::newRow("long negative")
        << QVector<quint16> {0xFFFE, 0xFFFF} << int(QMetaType::Long) << QVariant(-2);
    QTest::newRow("ulong") << QVector<quint16> {0, 0x8000} << int(QMetaType::ULong)
                           << QVariant(0x80000000u);
    QTest::newRow("short negative")
        << QVector<quint16> {0xFFFF} << int(QMetaType::Short) << QVariant::fromValue<short>(-1);
    QTest::newRow("ushort") << QVector<quint16> {0xFFFF} << int(QMetaType::UShort)
                            << QVariant::fromValue<ushort>(65535);
    // Any non-zero word reads as true, here 4.
    QTest::newRow("bool") << QVector<quint16> {4} << int(QMetaType::Bool) << QVariant(true);
    QTest::newRow("float") << QVector<quint16> {quint16(fb), quint16(fb >> 16)}
                           << int(QMetaType::Float) << QVariant(1.5f);
    QTest::newRow("double") << QVector<quint16> {quint16(db), quint16(db >> 16), quint16(db >> 32),
        quint16(db >> 48)} << int(QMetaType::Double)
                            << QVariant(-2.25);
    // The top bit in the last word makes the 64-bit value negative.
    QTest::newRow("qlonglong") << QVector<quint16> {1, 0, 0, 0x8000} << int(QMetaType::LongLong)
                               << QVariant(qlonglong(0x8000000000000001ull));
    // Missing high words count as zero, so a single word 7 still reads as long 7, and an empty
    // vector gives short 0.
    QTest::newRow("short vector for long")
        << QVector<quint16> {7} << int(QMetaType::Long) << QVariant(7);
    QTest::newRow("empty vector") << QVector<quint16> {} << int(QMetaType::Short)
                                  << QVariant::fromValue<short>(0);
    // Each word gives its low byte first, so 0x4241 contributes 0x41 and then 0x42; every byte of
    // every word is kept, including the trailing zero.
    QTest::newRow("bytes in memory order")
        << QVector<quint16> {0x4241, 0x0043} << int(QMetaType::QByteArray)
        << QVariant(QByteArray("ABC\0", 4));
    // A type with no conversion yields an invalid QVariant.
    QTest::newRow("unsupported") << QVector<quint16> {1} << int(QMetaType::QString) << QVariant();
}

void tst_QKvoModbusConfigureParser::fromVector()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(int, type);
    QFETCH(QVariant, expected);
    const QVariant value = ::fromVector(words, type);
    // Types are compared first because QVariant equality alone may accept a value of another
    // numeric type.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void tst_QKvoModbusConfigureParser::toVectorRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVector<quint16>>("words");
    // 131073 splits into low word 1 and high word 2.
    QTest::newRow("long") << QVariant(131073) << int(QMetaType::Long) << QVector<quint16> {1, 2};
    QTest::newRow("short from text")
        << QVariant("-1") << int(QMetaType::Short) << QVector<quint16> {0xFFFF};
    // Type 0 writes the value as a 32-bit float, low word first: 0, then 0x3FC0, which is the
    // float bit pattern of 1.5 split in two.
    QTest::newRow("double written as float") << QVariant(1.5) << 0 << QVector<quint16> {0, 0x3FC0};
    // The size argument of 3 pads the bytes to three words; the numeric types in these rows ignore
    // it and take their own width.
    QTest::newRow("bytes padded") << QVariant(QByteArray("ABC")) << int(QMetaType::QByteArray)
                                  << QVector<quint16> {0x4241, 0x0043, 0};
    QTest::newRow("bool") << QVariant(true) << int(QMetaType::Bool) << QVector<quint16> {1};
}

void tst_QKvoModbusConfigureParser::toVectorRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(int, type);
    QFETCH(QVector<quint16>, words);
    const QVector<quint16> result = ::toVector16(value, type, 3);
    QCOMPARE(result, words);
    // The round trip is compared as text because the source variant's type differs from the one
    // fromVector returns; type 0 and byte arrays are left out.
    if (type != 0 && type != QMetaType::QByteArray) {
        QVariant converted = value;
        QVERIFY(converted.convert(type));
        QCOMPARE(::fromVector(result, type).toString(), converted.toString());
    }
}

void tst_QKvoModbusConfigureParser::toVectorUnconvertible()
{
    QTest::ignoreMessage(
        QtWarningMsg, "toVector16: cannot convert QVariant(QString, \"abc\") to short (type 33)");
    // A value that cannot convert gives an empty vector and a warning naming the value and the
    // type.
    QVERIFY(::toVector16(QVariant("abc"), QMetaType::Short, 1).isEmpty());
}

void tst_QKvoModbusConfigureParser::everyFormatBothWays_data()
{
    QTest::addColumn<QVariantMap>("items");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("read");

    const auto format = [](const char *text) { return QVariantMap {{"format", text}}; };
    // value is what is written and read is what must come back with its exact type, so ints given
    // as plain int come back as short or ushort for the 16-bit formats.
    QTest::newRow("no format") << QVariantMap() << QVariant(-3) << QVariant::fromValue<short>(-3);
    QTest::newRow("word") << format("word") << QVariant(-3) << QVariant::fromValue<short>(-3);
    QTest::newRow("dword") << format("dword") << QVariant(-70000) << QVariant(-70000);
    QTest::newRow("short") << format("short") << QVariant(-32768)
                           << QVariant::fromValue<short>(-32768);
    QTest::newRow("ushort") << format("ushort") << QVariant(65535)
                            << QVariant::fromValue<ushort>(65535);
    QTest::newRow("long") << format("long") << QVariant(-2) << QVariant(-2);
    QTest::newRow("ulong") << format("ulong") << QVariant(0x80000001u) << QVariant(0x80000001u);
    QTest::newRow("int") << format("int") << QVariant(-2) << QVariant(-2);
    QTest::newRow("uint") << format("uint") << QVariant(0x80000001u) << QVariant(0x80000001u);
    QTest::newRow("int16") << format("int16") << QVariant(-5) << QVariant::fromValue<short>(-5);
    QTest::newRow("uint16") << format("uint16") << QVariant(40000)
                            << QVariant::fromValue<ushort>(40000);
    QTest::newRow("int32") << format("int32") << QVariant(-123456) << QVariant(-123456);
    QTest::newRow("uint32") << format("uint32") << QVariant(4000000000u) << QVariant(4000000000u);
    QTest::newRow("int64") << format("int64") << QVariant(qlonglong(-5000000000))
                           << QVariant(qlonglong(-5000000000));
    QTest::newRow("uint64") << format("uint64") << QVariant(qulonglong(0x8000000000000001ull))
                            << QVariant(qulonglong(0x8000000000000001ull));
    // A double written through the float format comes back as a float.
    QTest::newRow("float") << format("float") << QVariant(-1.25) << QVariant(-1.25f);
    QTest::newRow("double") << format("double") << QVariant(1e100) << QVariant(1e100);
    QTest::newRow("bool") << format("bool") << QVariant(true) << QVariant(true);
    // Three words hold six bytes, so "ABCDE" returns with one zero byte of padding.
    QTest::newRow("string") << QVariantMap {{"format", "string"}, {"size", 3}}
                            << QVariant(QByteArray("ABCDE")) << QVariant(QByteArray("ABCDE\0", 6));
}

// Each format's value goes into its words and comes back from them with the
// record's type and word count, as the engine writes and reads it.
void tst_QKvoModbusConfigureParser::everyFormatBothWays()
{
    QFETCH(QVariantMap, items);
    QFETCH(QVariant, value);
    QFETCH(QVariant, read);

    QKvoModbusConfigureParser parser(QVariantMap {{"40", group("/dev/value", items)}});
    const WordInfo *info = parser.data(QStringLiteral("/dev/value"));
    QVERIFY(info);
    const QVector<quint16> words = ::toVector16(value, info->type, info->size);
    // The written vector must hold exactly the record's word count.
    QCOMPARE(words.size(), info->size);
    const QVariant back = ::fromVector(words, info->type);
    QCOMPARE(back.userType(), read.userType());
    QCOMPARE(back, read);
}

namespace {
// Categories seen by the handler, in order of arrival.
QStringList categories;
QtMessageHandler previousHandler = nullptr;
void captureCategory(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    categories << QString::fromLatin1(context.category);
    // Passing each message on keeps QTest's own handler working, and with it ignoreMessage.
    previousHandler(type, context, message);
}
} // namespace

// The framework's messages go to its own category.
void tst_QKvoModbusConfigureParser::messagesAreCategorised()
{
    categories.clear();
    // The handler is installed before the parser is built, so the three warnings the parser emits
    // are captured too.
    previousHandler = qInstallMessageHandler(captureCategory);
    QTest::ignoreMessage(QtWarningMsg, "Unknown format address: \"xyz\"");
    QTest::ignoreMessage(QtWarningMsg, "Bit number out of range: \"16\" at address 1");
    QTest::ignoreMessage(QtWarningMsg, "Empty path for 2 address");
    // Three faults: an address that is no number, bit number 16 past the last bit of a word, and
    // register 2 with a scale but no path.
    QKvoModbusConfigureParser parser(QVariantMap {{"xyz", group("/x")},
        {"1", QVariantMap {{"16", "/b"}, {"path", "/one"}}}, {"2", QVariantMap {{"scale", 2}}}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^toVector16: cannot convert"));
    ::toVector16(QVariant("abc"), QMetaType::Short, 1);
    // The old handler is restored before the compare, so a failing compare is reported normally.
    qInstallMessageHandler(previousHandler);
    // Four messages, three from the parser and one from toVector16, must all be in the qt.modbus
    // category.
    QCOMPARE(categories, QStringList(QVector<QString>(4, QStringLiteral("qt.modbus")).toList()));
}

void tst_QKvoModbusConfigureParser::toMap_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // Keys that are not numbers are dropped and values are trimmed; the result is ordered by
    // integer key, so 2 comes before 10.
    QTest::newRow("map") << QVariant(QVariantMap {{"2", " b "}, {"10", "c"}, {"x", "skip"}})
                         << "2=b;10=c";
    // Entries without a prefix take their position, "7:b" is keyed 7, and "1:2:c" ends up as key 1
    // with value c.
    QTest::newRow("list") << QVariant(QStringList {"a", "7:b", "1:2:c"}) << "0=a;1=c;7=b";
    // Plain text gives an empty map.
    QTest::newRow("text") << QVariant("plain") << "";
}

void tst_QKvoModbusConfigureParser::toMap()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    const QMap<int, QString> map = QKvoModbusConfigureParser::toMap(value);
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    QCOMPARE(parts.join(';'), expected);
}

void tst_QKvoModbusConfigureParser::debugOutput()
{
    QKvoModbusConfigureParser parser(QVariantMap {{"3",
        group("/t",
            {{"format", "ushort"}, {"select", QStringList {"off", "on"}}, {"readonly", true}})}});
    QString text;
    // QDebug adds a space after each item, hence the trailing blank in the expected text.
    QDebug(&text) << parser.data(3);
    // The expected text lists the format name, address 3, size 1, bit -1, path, empty name,
    // invalid scale, the select list and "read" for readonly.
    QCOMPARE(text,
        QStringLiteral(
            "WordInfo(ushort, 3, 1, -1, \"/t\", \"\", QVariant(Invalid), [off,on], read) "));
    text.clear();
    // A null WordInfo pointer prints as WordInfo(Invalid) instead of being dereferenced.
    QDebug(&text) << static_cast<WordInfo *>(nullptr) << QAddressBits {2, QStringLiteral("/b")};
    QCOMPARE(text, QStringLiteral("WordInfo(Invalid) QAddressBits(2, \"/b\") "));
}

// No application object is created, and the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_APPLESS_MAIN(tst_QKvoModbusConfigureParser)
#include "tst_qkvomodbusconfigureparser.moc"
