/*
 * Qt Test cases for the EDS/DCF reader and writer, the converter from module descriptions to EDS,
 * and the library that finds a file for a module. Most cases load fixtures from the source tree
 * through the helpers below. They then check the parsed objects, entries, values, limits and
 * device info against fixed expectations. Other cases write files into a temporary directory to
 * test refused input, the object bound and library matching. Values are compared as text from
 * QEds::toText, so numbers of any type compare alike. Cases that use the property service or the
 * library first turn on QStandardPaths test mode.
 */
#include "deviceui/qparamdata.h"
#include "eds/qedsdescription.h"
#include "eds/qedsfile.h"
#include "eds/qedslibrary.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Joins the name onto the data directory under ORTELIA_SOURCE_DIR, a macro fixed at build time. A
// name such as "errors/no-equals.eds" reaches the subdirectory.
QString fixture(const QString &name)
{
    return QStringLiteral(ORTELIA_SOURCE_DIR "/tests/eds/data/") + name;
}

// Returns the file even when load fails, only printing the error. Each caller checks isValid or a
// non-null entry itself.
QEdsFile loaded(const QString &name)
{
    QEdsFile eds;
    if (!eds.load(fixture(name)))
        qWarning() << name << eds.errorString();
    return eds;
}

// Turns each warning into its text. The texts serve as QVERIFY2 messages, so a failure prints
// every warning, and as the haystack for substring searches.
QStringList warningTexts(const QEdsFile &eds)
{
    QStringList texts;
    for (const QEdsWarning &w : eds.warnings())
        texts << w.toString();
    return texts;
}

} // namespace

// Each slot with a _data partner runs once for each row that partner adds.
class tst_QEdsFile : public QObject
{
    Q_OBJECT
private slots:
    void cleanFixturesHaveNoWarnings_data();
    void cleanFixturesHaveNoWarnings();
    void dataTypes_data();
    void dataTypes();
    void busBytes_data();
    void busBytes();
    void accessTypes_data();
    void accessTypes();
    void objectTypes();
    void nodeIdForms_data();
    void nodeIdForms();
    void compactSubObjects();
    void deviceInfoAndCommissioning();
    void vendorErrors_data();
    void vendorErrors();
    void refused_data();
    void refused();
    void objectCountIsBounded();
    void roundTrip_data();
    void roundTrip();
    void descriptionRoundTrip_data();
    void descriptionRoundTrip();
    void libraryMatch();
};

void tst_QEdsFile::cleanFixturesHaveNoWarnings_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("every data type") << "types.eds";
    QTest::newRow("objects, access, $NODEID") << "device.eds";
    QTest::newRow("DCF") << "device.dcf";
}

void tst_QEdsFile::cleanFixturesHaveNoWarnings()
{
    QFETCH(QString, file);
    const QEdsFile eds = loaded(file);
    QVERIFY(eds.isValid());
    QVERIFY2(eds.warnings().isEmpty(), qPrintable(warningTexts(eds).join(QLatin1Char('\n'))));
}

// Every basic type: its default read in the type, its limits, and its bus bytes giving the same
// value back.
void tst_QEdsFile::dataTypes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("value"); // as toText() gives it
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    // A size of 0 marks a type whose length varies, and the byte count check is skipped for it. An
    // empty low or high means toText of that limit is expected to give an empty string.
    const struct
    {
        int type;
        int size;
        const char *value, *low, *high;
    } rows[] = {
        {QEds::Boolean, 1, "1", "0", "1"},
        {QEds::Integer8, 1, "-128", "-128", "127"},
        {QEds::Integer16, 2, "-32768", "-32768", "32767"},
        {QEds::Integer32, 4, "-2147483648", "-2147483648", "2147483647"},
        {QEds::Unsigned8, 1, "255", "0", "255"},
        {QEds::Unsigned16, 2, "65535", "0", "65535"}, // octal 0177777
        {QEds::Unsigned32, 4, "4294967295", "0", "4294967295"},
        {QEds::Real32, 4, "-1.5", "-1000", "1000"},
        {QEds::VisibleString, 0, "PS24; rev A", "", ""},
        {QEds::OctetString, 0, "0102A0FF", "", ""},
        {QEds::UnicodeString, 0, "\u03A9-unit", "", ""},
        {QEds::DomainType, 0, "DEADBEEF", "", ""},
        {QEds::Integer24, 3, "-8388608", "-8388608", "8388607"},
        {QEds::Real64, 8, "3.1415926535897931", "", ""},
        {QEds::Integer40, 5, "-549755813888", "-549755813888", "549755813887"},
        {QEds::Integer48, 6, "-140737488355328", "", ""},
        {QEds::Integer56, 7, "-36028797018963968", "", "36028797018963967"},
        {QEds::Integer64, 8, "-9223372036854775808", "", ""},
        {QEds::Unsigned24, 3, "16777215", "", "16777215"},
        {QEds::Unsigned40, 5, "1099511627775", "", ""},
        {QEds::Unsigned48, 6, "281474976710655", "", ""},
        {QEds::Unsigned56, 7, "72057594037927935", "", ""},
        {QEds::Unsigned64, 8, "18446744073709551615", "", ""},
    };
    // Rows get consecutive indexes from 0x2000 in table order, so the table must follow the object
    // order of types.eds. BOOLEAN is 0x2000 and the 23rd row, UNSIGNED64, is 0x2016. Inserting a
    // row shifts every later index.
    int index = 0x2000;
    for (const auto &r : rows)
        QTest::newRow(qPrintable(QEds::dataTypeName(r.type)))
            << index++ << r.type << r.size << QString::fromUtf8(r.value)
            << QString::fromLatin1(r.low) << QString::fromLatin1(r.high);
}

void tst_QEdsFile::dataTypes()
{
    QFETCH(int, index);
    QFETCH(int, dataType);
    QFETCH(int, size);
    QFETCH(QString, value);
    QFETCH(QString, low);
    QFETCH(QString, high);
    const QEdsFile eds = loaded(QStringLiteral("types.eds"));
    // entry returns null when the object is absent, so this check guards the dereferences below.
    const QEdsEntry *e = eds.entry(index, 0);
    QVERIFY(e);
    QCOMPARE(e->dataType, dataType);
    QCOMPARE(QEds::typeSize(dataType), size);
    const QVariant v = e->value(0);
    QVERIFY(v.isValid());
    QCOMPARE(QEds::toText(dataType, v), value);
    QCOMPARE(QEds::toText(dataType, e->low(0)), low);
    QCOMPARE(QEds::toText(dataType, e->high(0)), high);

    QString error;
    // The bus bytes must decode back to the same text: INTEGER16 -32768 gives two bytes that
    // decode to "-32768".
    const QByteArray bytes = QEds::encode(dataType, v, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (size > 0)
        QCOMPARE(bytes.size(), size);
    QCOMPARE(QEds::toText(dataType, QEds::decode(dataType, bytes)), value);
    // One past the type's range is refused by the encoder.
    if (QEds::isInteger(dataType) && size < 8) {
        QVERIFY(QEds::encode(dataType, QVariant::fromValue<qulonglong>(QEds::maximum(dataType) + 1))
                    .isEmpty());
        if (QEds::isSignedInteger(dataType))
            QVERIFY(
                QEds::encode(dataType, QVariant::fromValue<qlonglong>(QEds::minimum(dataType) - 1))
                    .isEmpty());
    }
}

void tst_QEdsFile::busBytes_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Bus bytes are little-endian. -2 as INTEGER24 is 0xFFFFFE, written low byte first as fe ff
    // ff. The next row expects the hex text of that pattern to give the same bytes.
    QTest::newRow("INTEGER24 -2") << int(QEds::Integer24) << "-2" << QByteArray::fromHex("feffff");
    QTest::newRow("INTEGER24 as two's complement")
        << int(QEds::Integer24) << "0xFFFFFE" << QByteArray::fromHex("feffff");
    // 0x0102030405 reversed byte by byte gives 05 04 03 02 01.
    QTest::newRow("UNSIGNED40") << int(QEds::Unsigned40) << "0x0102030405"
                                << QByteArray::fromHex("0504030201");
    QTest::newRow("INTEGER56 -1") << int(QEds::Integer56) << "-1"
                                  << QByteArray::fromHex("ffffffffffffff");
    // 1.0 in IEEE single precision is 0x3F800000, low byte first 00 00 80 3f. The next row expects
    // a 0x text for REAL32 to be taken as that bit pattern, not as the number 1065353216.
    QTest::newRow("REAL32 1.0") << int(QEds::Real32) << "1.0" << QByteArray::fromHex("0000803f");
    QTest::newRow("REAL32 bit pattern")
        << int(QEds::Real32) << "0x3F800000" << QByteArray::fromHex("0000803f");
    // -2.0 in double precision is 0xC000000000000000, so only the last byte is nonzero.
    QTest::newRow("REAL64 -2") << int(QEds::Real64) << "-2"
                               << QByteArray::fromHex("00000000000000c0");
    // The string goes out as UTF-16 with the low byte first: 'A', which is 0x0041, gives 41 00.
    QTest::newRow("UNICODE_STRING")
        << int(QEds::UnicodeString) << "AB" << QByteArray::fromHex("41004200");
    // A leading 0 makes the text octal. 0777 is 511 = 0x01FF, written ff 01.
    QTest::newRow("octal") << int(QEds::Unsigned16) << "0777" << QByteArray::fromHex("ff01");
}

void tst_QEdsFile::busBytes()
{
    QFETCH(int, dataType);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Tests the text parser and the encoder together. No error pointer is passed, so a failure
    // shows only as different bytes.
    QCOMPARE(QEds::encode(dataType, QEds::parseValue(dataType, text)), bytes);
}

void tst_QEdsFile::accessTypes_data()
{
    QTest::addColumn<int>("subindex");
    QTest::addColumn<QString>("access");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");
    // Subindexes 1 to 6 of 0x2100 in device.eds must hold these access types in this order. rwr
    // and rww are expected to be readable and writable just like rw.
    QTest::newRow("ro") << 1 << "ro" << true << false;
    QTest::newRow("wo") << 2 << "wo" << false << true;
    QTest::newRow("rw") << 3 << "rw" << true << true;
    QTest::newRow("rwr") << 4 << "rwr" << true << true;
    QTest::newRow("rww") << 5 << "rww" << true << true;
    QTest::newRow("const") << 6 << "const" << true << false;
}

void tst_QEdsFile::accessTypes()
{
    QFETCH(int, subindex);
    QFETCH(QString, access);
    QFETCH(bool, readable);
    QFETCH(bool, writable);
    const QEdsFile eds = loaded(QStringLiteral("device.eds"));
    const QEdsEntry *e = eds.entry(0x2100, subindex);
    QVERIFY(e);
    QCOMPARE(QEds::accessName(e->access), access);
    QCOMPARE(e->isReadable(), readable);
    QCOMPARE(e->isWritable(), writable);
}

void tst_QEdsFile::objectTypes()
{
    const QEdsFile eds = loaded(QStringLiteral("device.eds"));
    // 0x0007 and 0x0040 are type definitions. Only their object type is checked here.
    QCOMPARE(eds.object(0x0007).objectType, int(QEds::DefType));
    QCOMPARE(eds.object(0x0040).objectType, int(QEds::DefStruct));
    // A structure definition describes a type: nothing of it is on the bus.
    QVERIFY(!eds.entry(0x0040, 1));
    QCOMPARE(eds.object(0x1000).objectType, int(QEds::Var));
    QCOMPARE(eds.object(0x1018).objectType, int(QEds::Record));
    // SubNumber counts subindexes 0 to 4, so the object has five entries.
    QCOMPARE(eds.object(0x1018).subNumber, 5);
    QCOMPARE(eds.object(0x1018).entries.keys(), (QList<int> {0, 1, 2, 3, 4}));
    QCOMPARE(eds.entry(0x1018, 2)->name, QStringLiteral("Product code"));
    QCOMPARE(eds.object(0x2200).objectType, int(QEds::Array));
    const QEdsObject domain = eds.object(0x1F50);
    QCOMPARE(domain.objectType, int(QEds::Domain));
    // A DOMAIN object still counts as a variable, with its one entry at subindex 0.
    QVERIFY(domain.isVariable());
    QCOMPARE(eds.entry(0x1F50, 0)->dataType, int(QEds::DomainType));
    QCOMPARE(eds.entry(0x1F50, 0)->access, QEds::WriteOnly);
    // Expects dummy usage for exactly three type numbers: 1 off, and 2 and 5 on.
    QCOMPARE(eds.dummyUsage(), (QMap<int, bool> {{1, false}, {2, true}, {5, true}}));
}

void tst_QEdsFile::nodeIdForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("nodeId");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    // The term and $NODEID are summed in either order and with either case: 0x180+5 = 0x185,
    // 0x580+14 = 0x58E and 384+2 = 386.
    QTest::newRow("$NODEID+0x180") << "$NODEID+0x180" << 5 << true << qint64(0x185);
    QTest::newRow("0x580 + $NODEID") << "0x580 + $NODEID" << 14 << true << qint64(0x58E);
    QTest::newRow("$NODEID alone") << "$NODEID" << 127 << true << qint64(127);
    QTest::newRow("lower case") << "$nodeid+0x600" << 1 << true << qint64(0x601);
    QTest::newRow("decimal term") << "$NODEID+384" << 2 << true << qint64(386);
    // Node id 0 counts as unknown, so the form cannot be resolved. Two $NODEIDs, a missing term or
    // a non-number term are refused as well.
    QTest::newRow("no node known") << "$NODEID+0x180" << 0 << false << qint64(0);
    QTest::newRow("twice") << "$NODEID+$NODEID" << 3 << false << qint64(0);
    QTest::newRow("dangling plus") << "$NODEID+" << 3 << false << qint64(0);
    QTest::newRow("garbage term") << "$NODEID+abc" << 3 << false << qint64(0);
}

void tst_QEdsFile::nodeIdForms()
{
    QFETCH(QString, text);
    QFETCH(int, nodeId);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    qint64 v = 0;
    quint64 u = 0;
    bool uses = false;
    // parseInteger puts the signed result in v and the unsigned one in u. Only v is compared.
    QCOMPARE(QEds::parseInteger(text, nodeId, &v, &u, &uses), ok);
    // Every row contains $NODEID, so the uses flag must be set even when parsing fails.
    QVERIFY(uses);
    if (ok)
        QCOMPARE(v, value);

    // In a file: resolved with the node set, or with a DCF's own NodeID.
    QEdsFile eds = loaded(QStringLiteral("device.eds"));
    // A freshly loaded EDS has no node id, so the $NODEID value of 0x1014 stays unresolved until
    // setNodeId.
    QVERIFY(!eds.entry(0x1014, 0)->value(eds.nodeId()).isValid());
    eds.setNodeId(5);
    // 0x85 is 0x80 plus node 5, and 0x585 below is 0x580 plus 5.
    QCOMPARE(eds.entry(0x1014, 0)->value(eds.nodeId()).toULongLong(), 0x85ull);
    QCOMPARE(eds.entry(0x1200, 2)->value(eds.nodeId()).toULongLong(), 0x585ull);
    const QEdsFile dcf = loaded(QStringLiteral("device.dcf"));
    // A DCF carries its own node id, 14 here, so it needs no setNodeId.
    QCOMPARE(dcf.nodeId(), 14);
    QCOMPARE(dcf.entry(0x2300, 0)->value(dcf.nodeId()).toULongLong(), 14ull);
}

void tst_QEdsFile::compactSubObjects()
{
    const QEdsFile eds = loaded(QStringLiteral("device.eds"));
    const QEdsObject array = eds.object(0x2200);
    // compactSubObj 4 expands into subindex 0, an UNSIGNED8 count of 4, plus subindexes 1 to 4.
    // All four share one type, access, default and high limit.
    QCOMPARE(array.compactSubObj, 4);
    QCOMPARE(array.entries.keys(), (QList<int> {0, 1, 2, 3, 4}));
    QCOMPARE(eds.entry(0x2200, 0)->dataType, int(QEds::Unsigned8));
    QCOMPARE(eds.entry(0x2200, 0)->value(0).toInt(), 4);
    QCOMPARE(eds.entry(0x2200, 1)->name, QStringLiteral("Gain A"));
    // Subindexes 1 and 3 expect their own names. Subindex 2 expects a name ending in the two-digit
    // subindex.
    QCOMPARE(eds.entry(0x2200, 2)->name, QStringLiteral("Channel gain02"));
    QCOMPARE(eds.entry(0x2200, 3)->name, QStringLiteral("Gain C"));
    for (int sub = 1; sub <= 4; ++sub) {
        const QEdsEntry *e = eds.entry(0x2200, sub);
        QCOMPARE(e->dataType, int(QEds::Real32));
        QCOMPARE(e->access, QEds::ReadWrite);
        QCOMPARE(e->value(0).toDouble(), 1.0);
        QCOMPARE(e->high(0).toDouble(), 2.0);
    }
    // A DCF's values of compact sub-objects come from [XXXXValue].
    const QEdsFile dcf = loaded(QStringLiteral("device.dcf"));
    // Subindexes 1 and 3 take the DCF values 1.25 and 0.75. Subindex 2 expects 1.0, the same as
    // the EDS default.
    QCOMPARE(dcf.entry(0x2200, 1)->value(14).toDouble(), 1.25);
    QCOMPARE(dcf.entry(0x2200, 2)->value(14).toDouble(), 1.0);
    QCOMPARE(dcf.entry(0x2200, 3)->value(14).toDouble(), 0.75);
}

void tst_QEdsFile::deviceInfoAndCommissioning()
{
    const QEdsDeviceInfo info = loaded(QStringLiteral("device.eds")).deviceInfo();
    QCOMPARE(info.vendorNumber, 0xABCDu);
    QCOMPARE(info.productNumber, 100599002u);
    QCOMPARE(info.revisionNumber, 0x10000u);
    QVERIFY(info.haveVendorNumber && info.haveProductNumber && info.haveRevisionNumber);
    QCOMPARE(info.orderCode, QStringLiteral("D-2"));
    QCOMPARE(info.baudRates, (QList<int> {125, 250, 1000}));
    QVERIFY(!info.lssSupported);
    // A plain EDS has no commissioning section, so the node, name and bus fields are not set.
    QVERIFY(!info.haveCommissioning);

    const QEdsFile dcf = loaded(QStringLiteral("device.dcf"));
    const QEdsDeviceInfo c = dcf.deviceInfo();
    QVERIFY(c.haveCommissioning);
    QCOMPARE(c.nodeId, 14);
    QCOMPARE(c.nodeName, QStringLiteral("Pump station 3"));
    QCOMPARE(c.baudrate, 250);
    QCOMPARE(c.netNumber, 1);
    QCOMPARE(c.networkName, QStringLiteral("Line A"));
    QCOMPARE(c.lssSerialNumber, 25114424u);
    // 0x8E is the same 0x80 term plus the DCF's node id 14.
    QCOMPARE(dcf.entry(0x1014, 0)->value(14).toULongLong(), 0x8Eull);
    // A string keeps its ';': it is no comment there.
    QCOMPARE(dcf.entry(0x2100, 1)->value(14).toString(), QStringLiteral("Pump; north side"));
    // The DCF's denotation is expected alongside the value, separate from the entry's name.
    QCOMPARE(dcf.entry(0x2100, 1)->denotation, QStringLiteral("Pump name"));
}

// Typical errors of vendors' files: each gives a warning with its line, and the rest is read.
void tst_QEdsFile::vendorErrors_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("subindex");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // empty: no value

    // Each row gives a file under errors/, the line the warning must name and a fragment of the
    // warning's text. It also gives an entry that must still be read, with its name and its value.
    QTest::newRow("missing SubNumber")
        << "missing-subnumber.eds" << 4 << "has no SubNumber" << 0x2000 << 1 << "Value"
        << "3";
    QTest::newRow("duplicate key")
        << "duplicate-key.eds" << 10 << "is given again" << 0x2000 << 0 << "Speed"
        << "20";
    QTest::newRow("wrong case") << "wrong-case.eds" << 5 << "should be written \"ParameterName\""
                                << 0x2000 << 0 << "Speed"
                                << "10";
    QTest::newRow("0X prefix") << "hex-prefix.eds" << 9 << "\"0X\"" << 0x2000 << 0 << "Speed"
                               << "31";
    QTest::newRow("comment after value")
        << "comment-after-value.eds" << 9 << "\"; rpm\"" << 0x2000 << 0 << "Speed"
        << "100";
    QTest::newRow("sub-object without parent")
        << "sub-without-parent.eds" << 10 << "without its" << 0x2001 << 1 << "Orphan"
        << "5";
    QTest::newRow("limit outside type")
        << "limit-outside-type.eds" << 9 << "LowLimit \"-5\"" << 0x2000 << 0 << "Speed"
        << "7";
    // 300 exceeds the UNSIGNED8 maximum of 255, so no default is kept and the expected value is
    // empty.
    QTest::newRow("default outside type")
        << "default-outside-type.eds" << 9 << "DefaultValue \"300\" does not fit UNSIGNED8"
        << 0x2000 << 0 << "Speed"
        << "";
    QTest::newRow("listed object missing")
        << "listed-not-there.eds" << 14 << "0x2001 is listed" << 0x2000 << 0 << "Speed"
        << "7";
    // The bad line is skipped with a warning. The entry is still read but has no value.
    QTest::newRow("line without =")
        << "no-equals.eds" << 3 << "without \"key=value\"" << 0x2000 << 0 << "Speed"
        << "";
}

void tst_QEdsFile::vendorErrors()
{
    QFETCH(QString, file);
    QFETCH(int, line);
    QFETCH(QString, warning);
    QFETCH(int, index);
    QFETCH(int, subindex);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const QEdsFile eds = loaded(QStringLiteral("errors/") + file);
    QVERIFY(eds.isValid());
    const QStringList texts = warningTexts(eds);
    // Warnings are expected as "file:line: text", with the file name given without its errors/
    // directory, for example "no-equals.eds:3: ".
    const QString expected = QStringLiteral("%1:%2: ").arg(file).arg(line);
    bool found = false;
    for (const QString &t : texts)
        found = found || (t.startsWith(expected) && t.contains(warning));
    QVERIFY2(found, qPrintable(texts.join(QLatin1Char('\n'))));
    const QEdsEntry *e = eds.entry(index, subindex);
    QVERIFY(e);
    QCOMPARE(e->name, name);
    // Values are read with node id 1.
    QCOMPARE(QEds::toText(e->dataType, e->value(1)), value);
}

void tst_QEdsFile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    // The length 25 keeps the NUL byte inside the array. Without it, construction from the literal
    // would stop at the NUL and the text would look plain.
    QTest::newRow("binary") << QByteArray("[2000]\nParameterName=A\0B\n", 25) << "not text";
    QTest::newRow("no object") << QByteArray("[DeviceInfo]\nProductNumber=1\n")
                               << "describes no object";
    // An empty file fails for the same reason as a file with only device info.
    QTest::newRow("empty") << QByteArray() << "describes no object";
    // One byte over the limit, every byte a ';'.
    QTest::newRow("too large") << QByteArray(int(QEdsFile::MaxFileBytes) + 1, ';') << "larger";
}

void tst_QEdsFile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.eds"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QEdsFile eds;
    // load must return false, set an error holding the reason and leave the file invalid.
    QVERIFY(!eds.load(path));
    QVERIFY2(eds.errorString().contains(reason), qPrintable(eds.errorString()));
    QVERIFY(!eds.isValid());

    // The same object is reused: a path that does not exist must also fail, with a non-empty
    // error.
    QVERIFY(!eds.load(dir.filePath(QStringLiteral("missing.eds"))));
    QVERIFY(!eds.errorString().isEmpty());
}

void tst_QEdsFile::objectCountIsBounded()
{
    QByteArray text("[DeviceInfo]\nProductNumber=1\n");
    // Ten sections over the limit, at consecutive indexes from 0x2000 written as four zero-padded
    // hex digits, so no index repeats.
    for (int i = 0; i < QEdsFile::MaxObjects + 10; ++i)
        text += QStringLiteral("[%1]\nParameterName=x\nDataType=5\nAccessType=ro\n")
                    .arg(0x2000 + i, 4, 16, QLatin1Char('0'))
                    .toLatin1();
    QEdsFile eds;
    // Too many objects is not a failure. parse succeeds, keeps exactly MaxObjects and warns.
    QVERIFY(eds.parse(text, QStringLiteral("many.eds")));
    QCOMPARE(eds.objectCount(), int(QEdsFile::MaxObjects));
    QVERIFY(warningTexts(eds).join(QLatin1Char('\n')).contains(QStringLiteral("more than")));
}

void tst_QEdsFile::roundTrip_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind");
    QTest::newRow("EDS, every type") << "types.eds" << int(QEdsFile::Eds);
    QTest::newRow("EDS, objects") << "device.eds" << int(QEdsFile::Eds);
    QTest::newRow("DCF") << "device.dcf" << int(QEdsFile::Dcf);
}

// What we write reads back with the same objects and values (compact sub-objects written out).
void tst_QEdsFile::roundTrip()
{
    QFETCH(QString, file);
    QFETCH(int, kind);
    const QEdsFile original = loaded(file);
    QTemporaryDir dir;
    // The extension follows kind: a nonzero kind gives .dcf.
    const QString path = dir.filePath(QStringLiteral("out.") + (kind ? "dcf" : "eds"));
    QString error;
    QVERIFY2(original.save(path, QEdsFile::Kind(kind), &error), qPrintable(error));
    QEdsFile back;
    QVERIFY2(back.load(path), qPrintable(back.errorString()));
    // A file written by save must load back without a single warning.
    QVERIFY2(back.warnings().isEmpty(), qPrintable(warningTexts(back).join(QLatin1Char('\n'))));
    QCOMPARE(back.indexes(), original.indexes());
    // An EDS without a node id is resolved with node 1, so $NODEID values compare as numbers. A
    // DCF uses its own node id.
    const int node = original.nodeId() > 0 ? original.nodeId() : 1;
    QCOMPARE(back.nodeId(), original.nodeId());
    // Entries are compared by position, so entries() must list them in the same order for both
    // files.
    const QList<QEdsEntry> a = original.entries();
    const QList<QEdsEntry> b = back.entries();
    QCOMPARE(b.size(), a.size());
    for (int i = 0; i < a.size(); ++i) {
        const QString where = QStringLiteral("0x%1:%2").arg(a[i].index, 0, 16).arg(a[i].subindex);
        QVERIFY2(a[i].index == b[i].index && a[i].subindex == b[i].subindex, qPrintable(where));
        QCOMPARE(b[i].name, a[i].name);
        QCOMPARE(b[i].dataType, a[i].dataType);
        QCOMPARE(b[i].access, a[i].access);
        QCOMPARE(b[i].pdoMapping, a[i].pdoMapping);
        QCOMPARE(QEds::toText(b[i].dataType, b[i].value(node)),
            QEds::toText(a[i].dataType, a[i].value(node)));
        // Limits are compared as stored, not as resolved with the node.
        QCOMPARE(b[i].lowLimit, a[i].lowLimit);
        QCOMPARE(b[i].highLimit, a[i].highLimit);
    }
    QCOMPARE(back.deviceInfo().productNumber, original.deviceInfo().productNumber);
    QCOMPARE(back.deviceInfo().vendorNumber, original.deviceInfo().vendorNumber);
    QCOMPARE(back.deviceInfo().baudRates, original.deviceInfo().baudRates);
    QCOMPARE(back.deviceInfo().lssSerialNumber, original.deviceInfo().lssSerialNumber);
}

void tst_QEdsFile::descriptionRoundTrip_data()
{
    QTest::addColumn<QString>("file");
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    // A failing QVERIFY in a _data function fails the test, so an empty device directory cannot
    // pass unnoticed.
    QVERIFY(!files.isEmpty());
    for (const QFileInfo &file : files)
        QTest::newRow(qPrintable(file.baseName())) << file.absoluteFilePath();
}

// The EDS of each sample module description reads back with the same objects, and holds every
// object the description's pages use.
void tst_QEdsFile::descriptionRoundTrip()
{
    QFETCH(QString, file);
    // Test mode points QStandardPaths at test locations instead of the user's real directories.
    QStandardPaths::setTestModeEnabled(true);
    QConfigLoader loader;
    const QFileInfo info(file);
    const QString target = QStringLiteral("/config/devices/") + info.baseName();
    QVERIFY(loader.loadFile(info, target, info.baseName()));
    // The loader has stored the description under target in the property service. It is read back
    // here as a map.
    const QVariantMap description = QPropertyService::instance()->readProperty(target).toMap();
    // productCode is read as text and then converted. A missing or non-numeric code gives 0 and
    // fails the next check.
    const quint32 product = description.value(QStringLiteral("productCode")).toString().toUInt();
    QVERIFY(product > 0);
    const QEdsFile eds = QEdsDescription::fromDescription(description, product);

    const QList<ParamType> records = QParamData::parse(description);
    for (const ParamType &r : records) {
        // Records whose type has no EDS data type, where dataTypeOf gives 0, are not expected in
        // the EDS.
        if (!QEdsDescription::dataTypeOf(r.type))
            continue;
        const QEdsEntry *e = eds.entry(r.index, r.subindex);
        QVERIFY2(e, qPrintable(r.name));
        QCOMPARE(e->dataType, QEdsDescription::dataTypeOf(r.type));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(info.baseName() + QStringLiteral(".eds"));
    QVERIFY(eds.save(path, QEdsFile::Eds));
    QEdsFile back;
    QVERIFY2(back.load(path), qPrintable(back.errorString()));
    QVERIFY2(back.warnings().isEmpty(), qPrintable(warningTexts(back).join(QLatin1Char('\n'))));
    // The product code passed to fromDescription must come back as the product number.
    QCOMPARE(back.deviceInfo().productNumber, product);
    QCOMPARE(back.indexes(), eds.indexes());
    const QList<QEdsEntry> a = eds.entries();
    const QList<QEdsEntry> b = back.entries();
    QCOMPARE(b.size(), a.size());
    for (int i = 0; i < a.size(); ++i) {
        QCOMPARE(b[i].index, a[i].index);
        QCOMPARE(b[i].subindex, a[i].subindex);
        QCOMPARE(b[i].name, a[i].name);
        QCOMPARE(b[i].dataType, a[i].dataType);
        QCOMPARE(b[i].access, a[i].access);
        QCOMPARE(b[i].lowLimit, a[i].lowLimit);
        QCOMPARE(b[i].highLimit, a[i].highLimit);
    }
}

// A module gets the description of its product (and vendor, and revision where both know it);
// one the user attached to the product code wins.
void tst_QEdsFile::libraryMatch()
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    // Each file gets a DeviceInfo section from the argument and one object, 0x1000. The QVERIFY
    // inside the lambda only returns from the lambda, not from the test.
    const auto write = [&](const char *name, const char *deviceInfo) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[DeviceInfo]\n") + deviceInfo
            + "\n[1000]\nParameterName=Device type\nDataType=0x0007\nAccessType=ro\n");
    };
    write("a.eds", "VendorNumber=5\nProductNumber=7\nRevisionNumber=1");
    // The upper-case .EDS extension must be found too.
    write("b.EDS", "VendorNumber=5\nProductNumber=7\nRevisionNumber=2");
    write("c.dcf", "VendorNumber=9\nProductNumber=7");
    write("other.eds", "VendorNumber=5\nProductNumber=8\nRevisionNumber=2");
    write("broken.eds", "ProductNumber=7");
    // broken.eds is cut to 12 bytes, the length of "[DeviceInfo]", so it holds no product number
    // and no object. notes.txt has product 7 but the wrong extension. Neither file is ever
    // expected as a result.
    QFile::resize(dir.filePath(QStringLiteral("broken.eds")), 12);
    write("notes.txt", "ProductNumber=7");
    // The user directory must join the directories that find searches.
    QEdsLibrary::setUserDirectory(dir.path());
    QVERIFY(QEdsLibrary::directories().contains(dir.path()));
    const auto found = [](quint32 product, quint32 vendor, quint32 revision) {
        return QFileInfo(QEdsLibrary::find(product, vendor, revision)).fileName();
    };
    // With vendor 5 known, the revision decides between a.eds and b.EDS.
    QCOMPARE(found(7, 5, 2), QStringLiteral("b.EDS"));
    QCOMPARE(found(7, 5, 1), QStringLiteral("a.eds"));
    // c.dcf names no revision, so it matches vendor 9 both at revision 0 and at revision 4.
    QCOMPARE(found(7, 9, 0), QStringLiteral("c.dcf"));
    QCOMPARE(found(7, 9, 4), QStringLiteral("c.dcf"));
    // A vendor or revision of 0 acts as unknown, so product 8 alone picks other.eds. Product 9 is
    // in no file and gives an empty string.
    QCOMPARE(found(8, 0, 0), QStringLiteral("other.eds"));
    QCOMPARE(found(9, 0, 0), QString());
    // Vendor unknown, revision 3 is in no file: a file for every revision comes first.
    QCOMPARE(found(7, 0, 3), QStringLiteral("c.dcf"));

    // An attached file wins over b.EDS, the better match for product 7. Attaching an empty path
    // removes the attachment.
    QEdsLibrary::attach(7, dir.filePath(QStringLiteral("a.eds")));
    QCOMPARE(found(7, 5, 2), QStringLiteral("a.eds"));
    QEdsLibrary::attach(7, QString());
    QCOMPARE(found(7, 5, 2), QStringLiteral("b.EDS"));
    // Clearing the user directory drops every test file from the search.
    QEdsLibrary::setUserDirectory(QString());
    QCOMPARE(found(7, 5, 2), QString());
}

QTEST_GUILESS_MAIN(tst_QEdsFile)
#include "tst_qedsfile.moc"
