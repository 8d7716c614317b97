/*
 * Tests QCalibrationValues, which saves and loads editor values for one page type as INI, .conf or
 * JSON files chosen by suffix, then converts and checks what was loaded. The tests cover the
 * suffix rules and dialog filters, the exact bytes written, how a write replaces content or fails,
 * and how reads type their values. They also check that reads refuse wrong, damaged or oversized
 * files, and they exercise the optional device identity block and the check of values against
 * editor targets. All file tests share the temporary directory m_dir, which init() empties of
 * files before each test so earlier writes cannot satisfy a later read.
 */
#include "deviceui/qcalibrationvalues.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(QCalibrationValues::Format)
Q_DECLARE_METATYPE(QCalibrationValues::ValueKind)
Q_DECLARE_METATYPE(QCalibrationValues::IdentityMatch)

namespace {

// Writes the bytes as given, truncating any earlier content, so that read tests control exactly
// what the reader sees. Returns false when the file cannot be opened or the write comes up short.
bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(content) == content.size();
}

// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// This is the first line of every refusal. The read rows compare message prefixes against it, and
// check_data builds its expected messages from it.
const QString Incorrect
    = QStringLiteral("Incorrect information for import into the current module");

// Values of every kind an editor gives, by editor name.
QVariantMap sampleValues()
{
    return QVariantMap {{QStringLiteral("c1_p1"), 19.95}, {QStringLiteral("c0_p1"), 4.1},
        {QStringLiteral("limit"), -12}, {QStringLiteral("on"), 2}, {QStringLiteral("flag"), true},
        {QStringLiteral("label"), QStringLiteral("Grüße")}};
}

} // namespace

class tst_QCalibrationValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formats_data();
    void formats();
    void savesParameter_data();
    void savesParameter();
    void fileBytes_data();
    void fileBytes();
    void writeReplacesContent();
    void writeFailure();
    void read_data();
    void read();
    void roundTrip_data();
    void roundTrip();
    void usableValue_data();
    void usableValue();
    void identityBlock_data();
    void identityBlock();
    void matchIdentity_data();
    void matchIdentity();
    void check_data();
    void check();

private:
    QTemporaryDir m_dir;
};

void tst_QCalibrationValues::initTestCase()
{
    // Test mode points QStandardPaths at test locations instead of the user's own directories.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

// Only regular files are removed; m_dir itself stays for the whole run.
void tst_QCalibrationValues::init()
{
    for (const QString &entry : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(entry));
}

// Only the last suffix of the file name counts, in any letter case. A suffix in a directory name,
// a bare name, or the empty name from a cancelled dialog gives Unsupported.
void tst_QCalibrationValues::formats_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QCalibrationValues::Format>("format");

    QTest::newRow("ini") << "/x/a.ini" << QCalibrationValues::Ini;
    QTest::newRow("conf") << "a.conf" << QCalibrationValues::Conf;
    QTest::newRow("json, upper case, two dots") << "/x/a.b.JSON" << QCalibrationValues::Json;
    QTest::newRow("txt") << "a.txt" << QCalibrationValues::Unsupported;
    QTest::newRow("suffix only in the directory") << "/x.json/a" << QCalibrationValues::Unsupported;
    QTest::newRow("name without suffix") << "ini" << QCalibrationValues::Unsupported;
    QTest::newRow("cancelled dialog") << "" << QCalibrationValues::Unsupported;
}

void tst_QCalibrationValues::formats()
{
    QFETCH(QString, fileName);
    QFETCH(QCalibrationValues::Format, format);
    QCOMPARE(QCalibrationValues::format(fileName), format);
    // The filters do not depend on the row. The import filter puts all three patterns first, then
    // repeats the export filters.
    QCOMPARE(QCalibrationValues::exportFilters(),
        QStringLiteral(
            "INI file (*.ini);;Configuration file(*.conf);;JavaScript Object Notation (*.json)"));
    QCOMPARE(QCalibrationValues::importFilters(),
        QStringLiteral("All files (*.ini *.conf *.json);;") + QCalibrationValues::exportFilters());
    QCOMPARE(QCalibrationValues::incorrectInformation(), Incorrect);
}

// The rows expect the following for page types exactly "ai" or "ao": INI and .conf files keep only
// paths containing "calibration" anywhere, even inside a key name, while JSON also keeps service
// values. Other page types, including "AI", keep everything, and Unsupported keeps nothing.
void tst_QCalibrationValues::savesParameter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QCalibrationValues::Format>("format");
    QTest::addColumn<QString>("pageType");
    QTest::addColumn<bool>("saved");

    const QString calibration = QStringLiteral("calibration/c0_p1");
    const QString service = QStringLiteral("service/filterDepth");
    for (const char *type : {"ai", "ao"}) {
        const QString t = QLatin1String(type);
        QTest::addRow("%s ini calibration", type)
            << calibration << QCalibrationValues::Ini << t << true;
        QTest::addRow("%s ini service", type) << service << QCalibrationValues::Ini << t << false;
        QTest::addRow("%s conf service", type) << service << QCalibrationValues::Conf << t << false;
        QTest::addRow("%s conf, calibration inside a name", type)
            << QStringLiteral("service/info/calibrationCount") << QCalibrationValues::Conf << t
            << true;
        QTest::addRow("%s json service", type) << service << QCalibrationValues::Json << t << true;
    }
    QTest::newRow("do ini") << service << QCalibrationValues::Ini << "do" << true;
    QTest::newRow("upper-case AI is another type")
        << service << QCalibrationValues::Ini << "AI" << true;
    QTest::newRow("unsupported") << calibration << QCalibrationValues::Unsupported << "ai" << false;
}

void tst_QCalibrationValues::savesParameter()
{
    QFETCH(QString, path);
    QFETCH(QCalibrationValues::Format, format);
    QFETCH(QString, pageType);
    QFETCH(bool, saved);
    QCOMPARE(QCalibrationValues::savesParameter(path, format, pageType), saved);
}

// The exact bytes of each form, whatever order the values come in.
void tst_QCalibrationValues::fileBytes_data()
{
    // JSON nests the values under the page type with four-space indentation. INI and .conf share
    // the same bytes under one group named after the type. Doubles appear in their short form,
    // such as 4.1, and the bool appears as true.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("json") << "a.json"
                          << QByteArray("{\n"
                                        "    \"xx\": {\n"
                                        "        \"c0_p1\": 4.1,\n"
                                        "        \"c1_p1\": 19.95,\n"
                                        "        \"flag\": true,\n"
                                        "        \"label\": \"Grüße\",\n"
                                        "        \"limit\": -12,\n"
                                        "        \"on\": 2\n"
                                        "    }\n"
                                        "}\n");
    const QByteArray ini("[xx]\n"
                         "c0_p1=4.1\n"
                         "c1_p1=19.95\n"
                         "flag=true\n"
                         "label=Grüße\n"
                         "limit=-12\n"
                         "on=2\n");
    QTest::newRow("ini") << "a.ini" << ini;
    QTest::newRow("conf") << "a.conf" << ini;
}

void tst_QCalibrationValues::fileBytes()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(fileName);
    QVERIFY(QCalibrationValues::write(path, QStringLiteral("xx"), sampleValues()));
    QCOMPARE(readAll(path), bytes);
}

// A write replaces the whole file. Other groups, older keys of the same group and longer padding
// all disappear, and an empty value map still writes an empty object for the type.
void tst_QCalibrationValues::writeReplacesContent()
{
    const QString ini = m_dir.filePath(QStringLiteral("a.ini"));
    QVERIFY(writeFile(ini, "[old]\nstale=1\n[do]\nq0=2\nforeign=7\n"));
    QVERIFY(QCalibrationValues::write(ini, QStringLiteral("do"), {{QStringLiteral("q1"), 2}}));
    QCOMPARE(readAll(ini), QByteArray("[do]\nq1=2\n"));

    const QString json = m_dir.filePath(QStringLiteral("a.json"));
    QVERIFY(writeFile(json, QByteArray(10000, ' ')));
    QVERIFY(QCalibrationValues::write(json, QStringLiteral("do"), QVariantMap()));
    QCOMPARE(readAll(json), QByteArray("{\n    \"do\": {\n    }\n}\n"));

    // Another suffix writes nothing.
    const QString txt = m_dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(!QCalibrationValues::write(txt, QStringLiteral("do"), {{QStringLiteral("q1"), 2}}));
    QVERIFY(!QFile::exists(txt));
}

void tst_QCalibrationValues::writeFailure()
{
    // A file where the directory would have to be.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("file")), "x"));
    const QVariantMap values {{QStringLiteral("q1"), 2}};
    // Each ignoreMessage absorbs one matching warning and fails the test if none arrives, so every
    // failed write must also warn.
    for (const char *name : {"file/a.json", "file/a.ini", "file/a.conf"}) {
        const QString path = m_dir.filePath(QLatin1String(name));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot write calibration file ")));
        QVERIFY2(!QCalibrationValues::write(path, QStringLiteral("do"), values), name);
        QVERIFY(!QFile::exists(path));
    }
}

// sparseSize -1 creates no file, 0 writes the content as it is, and a positive size extends the
// written file with zero bytes to that length. values is what the output map must hold, and it is
// empty on every refusal; error is the expected message, empty on success.
void tst_QCalibrationValues::read_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("sparseSize");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("error");

    const QVariant none;
    // JSON keeps value types: whole numbers as qlonglong and arrays as lists. Only the group named
    // after the type is read, and the other group is ignored.
    QTest::newRow("json values")
        << "a.json"
        << QByteArray("{\"xx\": {\"gain\": 1.5, \"on\": true, \"label\": \"a b\", \"list\": [1]},"
                      " \"yy\": {\"gain\": 2}}")
        << qint64(0) << true
        << QVariantMap {{QStringLiteral("gain"), 1.5}, {QStringLiteral("on"), true},
               {QStringLiteral("label"), QStringLiteral("a b")},
               {QStringLiteral("list"), QVariantList {qlonglong(1)}}}
        << QString();
    QTest::newRow("json null is no value")
        << "a.json" << QByteArray("{\"xx\": {\"gain\": null, \"on\": 2}}") << qint64(0) << true
        << QVariantMap {{QStringLiteral("gain"), none}, {QStringLiteral("on"), qlonglong(2)}}
        << QString();
    QTest::newRow("json empty member") << "a.json" << QByteArray("{\"xx\": {}}") << qint64(0)
                                       << true << QVariantMap() << QString();
    // INI and .conf values come back as text, trimmed of surrounding spaces and with quotes
    // removed. An unquoted comma makes a string list, as the "1, 2" of the next row shows.
    QTest::newRow("ini values as text")
        << "a.ini" << QByteArray("[xx]\ngain=1.5\non=true\nlimit= -12 \nlabel=\"a, b\"\n")
        << qint64(0) << true
        << QVariantMap {{QStringLiteral("gain"), QStringLiteral("1.5")},
               {QStringLiteral("on"), QStringLiteral("true")},
               {QStringLiteral("limit"), QStringLiteral("-12")},
               {QStringLiteral("label"), QStringLiteral("a, b")}}
        << QString();
    // nan and -inf become invalid variants rather than staying text.
    QTest::newRow("ini nan and infinity are no value")
        << "a.ini" << QByteArray("[xx]\ngain=nan\non=2\nlimit=-inf\nlist=1, 2\n") << qint64(0)
        << true
        << QVariantMap {{QStringLiteral("gain"), none}, {QStringLiteral("on"), QStringLiteral("2")},
               {QStringLiteral("limit"), none},
               {QStringLiteral("list"), QStringList {QStringLiteral("1"), QStringLiteral("2")}}}
        << QString();
    QTest::newRow("conf of the type among others")
        << "a.conf" << QByteArray("[ai]\nx=1\n[xx]\ny=2\n") << qint64(0) << true
        << QVariantMap {{QStringLiteral("y"), QStringLiteral("2")}} << QString();
    // A suffix with no format reads nothing and still succeeds.
    QTest::newRow("other suffix is skipped")
        << "a.txt" << QByteArray("[xx]\ny=2\n") << qint64(0) << true << QVariantMap() << QString();

    // Refusals cover a type with no group, a group that is not an object, a document that is not
    // an object, and INI keys in no group.
    QTest::newRow("json of another type") << "a.json" << QByteArray("{\"ai\": {\"c0_p1\": 4.2}}")
                                          << qint64(0) << false << QVariantMap() << Incorrect;
    QTest::newRow("json type member no object") << "a.json" << QByteArray("{\"xx\": 5}")
                                                << qint64(0) << false << QVariantMap() << Incorrect;
    QTest::newRow("json array document") << "a.json" << QByteArray("[{\"xx\": {}}]") << qint64(0)
                                         << false << QVariantMap() << Incorrect;
    QTest::newRow("ini of another type") << "a.ini" << QByteArray("[ai]\nc0_p1=4.2\n") << qint64(0)
                                         << false << QVariantMap() << Incorrect;
    QTest::newRow("ini keys outside any group")
        << "a.ini" << QByteArray("xx=1\n") << qint64(0) << false << QVariantMap() << Incorrect;
    // "@Variant(...)" holds binary data: a double (type 6) reads; a JSON value
    // (type 45), a list (type 9) claiming 2^31 - 1 items and maps (type 8)
    // nested 150 000 deep make the file damaged.
    QTest::newRow("ini binary value")
        << "a.ini" << QByteArray("[xx]\ngain=@Variant(\\0\\0\\0\\x6?\\xf8\\0\\0\\0\\0\\0\\0)\n")
        << qint64(0) << true << QVariantMap {{QStringLiteral("gain"), 1.5}} << QString();
    QTest::newRow("ini binary value of another kind")
        << "a.ini" << QByteArray("[xx]\ngain=@Variant(\\0\\0\\0-x4\\x19\\x19\\x19)\n") << qint64(0)
        << false << QVariantMap() << Incorrect;
    QTest::newRow("ini binary list with a damaged count")
        << "a.ini" << QByteArray("[xx]\ngain=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n")
        << qint64(0) << false << QVariantMap() << Incorrect;
    // A vertical tab is no white space to the file's reader: the line is a
    // key, not a section, and its binary value is checked like any other.
    QTest::newRow("ini key starting with a vertical tab and a bracket")
        << "a.ini" << QByteArray("[xx]\n\v[gain=@Variant(\\0\\0\\0GB231\\x6w\\x11\\x19\\x19)\n")
        << qint64(0) << false << QVariantMap() << Incorrect;
    // The nesting is built in a loop so the 150 000 levels need not be spelled out.
    QByteArray deep = "[xx]\ngain=@Variant(";
    for (int i = 0; i < 150000; ++i)
        deep += "\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\0";
    QTest::newRow("ini binary maps nested deeply")
        << "a.ini" << deep + ")\n"
        << qint64(0) << false << QVariantMap() << Incorrect;
    // A file that does not exist is a refusal, not an empty success.
    QTest::newRow("missing ini") << "missing.ini" << QByteArray() << qint64(-1) << false
                                 << QVariantMap() << Incorrect;
    // 256 << 20 pads valid content with 256 MiB of zero bytes, and the file is refused. Only the
    // row at exactly MaxFileSize is still parsed, so its message must name the trailing padding.
    QTest::newRow("huge json") << "a.json" << QByteArray("{\"xx\": {}}") << qint64(256 << 20)
                               << false << QVariantMap() << Incorrect;
    QTest::newRow("huge conf") << "a.conf" << QByteArray("[xx]\ny=1\n") << qint64(256 << 20)
                               << false << QVariantMap() << Incorrect;
    QTest::newRow("file at the size limit")
        << "a.json" << QByteArray("{\"xx\": {}}") << QCalibrationValues::MaxFileSize << false
        << QVariantMap() << Incorrect + QStringLiteral(":\ngarbage at the end of the document");
}

void tst_QCalibrationValues::read()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(qint64, sparseSize);
    QFETCH(bool, ok);
    QFETCH(QVariantMap, values);
    QFETCH(QString, error);

    const QString path = m_dir.filePath(fileName);
    if (sparseSize >= 0) {
        QVERIFY(writeFile(path, content));
        if (sparseSize > 0) {
            QFile file(path);
            QVERIFY(file.resize(sparseSize));
        }
    }
    // The map starts with a key that no row expects, so read must replace its contents rather than
    // add to them, whether the read succeeds or is refused.
    QVariantMap read {{QStringLiteral("stale"), 1}};
    QString message;
    QCOMPARE(QCalibrationValues::read(path, QStringLiteral("xx"), &read, &message), ok);
    // A refusal starts with the common text; the reason follows on a line of its own.
    if (message != error) {
        // An exact match passes. Otherwise the message must begin with the text before ":\n" plus
        // that separator, and contain the rest. For plain Incorrect rows the rest is empty, so any
        // reason may follow. When no error is expected, any message fails.
        const QString common = error.section(QStringLiteral(":\n"), 0, 0);
        const QString reason = error.section(QStringLiteral(":\n"), 1);
        QVERIFY2(!error.isEmpty() && message.startsWith(common + QStringLiteral(":\n"))
                && message.contains(reason),
            qPrintable(message));
    }
    // Meta types are compared too, so a qlonglong read where a double or QString is expected
    // fails.
    QCOMPARE(read.keys(), values.keys());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        QCOMPARE(read.value(it.key()), it.value());
        QCOMPARE(read.value(it.key()).userType(), it.value().userType());
    }
}

void tst_QCalibrationValues::roundTrip_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("ini") << "a.ini";
    QTest::newRow("conf") << "a.conf";
    QTest::newRow("json") << "a.json";
}

// What is written reads back as the same values (settings files give them as text).
void tst_QCalibrationValues::roundTrip()
{
    QFETCH(QString, fileName);
    const QString path = m_dir.filePath(fileName);
    const QVariantMap values = sampleValues();
    QVERIFY(QCalibrationValues::write(path, QStringLiteral("ao"), values));
    QVariantMap read;
    QString error;
    QVERIFY2(
        QCalibrationValues::read(path, QStringLiteral("ao"), &read, &error), qPrintable(error));
    QCOMPARE(read.keys(), values.keys());
    // For example, the bool reads back as "true", and 19.95 as "19.95".
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QCOMPARE(read.value(it.key()).toString(), it.value().toString());
}

// Flag accepts bools, exactly "true" or "false" after trimming, and numbers: whole ones become
// int, while fractions and values beyond int stay double. Whole accepts ints, whole doubles,
// trimmed numeric text and bools within the limits. Real turns ints and numeric text into doubles
// within the limits. Every kind answers NaN, lists or unusable text with an invalid variant.
void tst_QCalibrationValues::usableValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QCalibrationValues::ValueKind>("kind");
    QTest::addColumn<QVariant>("expected");

    const auto flag = QCalibrationValues::FlagValue;
    const auto whole = QCalibrationValues::WholeValue;
    const auto real = QCalibrationValues::RealValue;
    const QVariant none;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("any: a list as it is")
        << QVariant(QVariantList {1}) << QCalibrationValues::AnyValue << QVariant(QVariantList {1});

    QTest::newRow("flag: bool") << QVariant(true) << flag << QVariant(true);
    QTest::newRow("flag: text true")
        << QVariant(QStringLiteral(" true ")) << flag << QVariant(true);
    QTest::newRow("flag: text false")
        << QVariant(QStringLiteral("false")) << flag << QVariant(false);
    QTest::newRow("flag: whole double") << QVariant(2.0) << flag << QVariant(2);
    QTest::newRow("flag: text number") << QVariant(QStringLiteral("2")) << flag << QVariant(2);
    QTest::newRow("flag: fraction stays double") << QVariant(0.5) << flag << QVariant(0.5);
    QTest::newRow("flag: beyond int stays double") << QVariant(3e9) << flag << QVariant(3e9);
    QTest::newRow("flag: TRUE is no flag") << QVariant(QStringLiteral("TRUE")) << flag << none;
    QTest::newRow("flag: list") << QVariant(QStringList {QStringLiteral("1")}) << flag << none;
    QTest::newRow("flag: nan") << QVariant(nan) << flag << none;

    QTest::newRow("whole: int") << QVariant(-12) << whole << QVariant(-12);
    QTest::newRow("whole: whole double") << QVariant(-12.0) << whole << QVariant(-12);
    QTest::newRow("whole: text with spaces")
        << QVariant(QStringLiteral(" -12 ")) << whole << QVariant(-12);
    QTest::newRow("whole: bool") << QVariant(true) << whole << QVariant(1);
    QTest::newRow("whole: at the limits") << QVariant(32767) << whole << QVariant(32767);
    QTest::newRow("whole: beyond the limits") << QVariant(40000) << whole << none;
    QTest::newRow("whole: fraction") << QVariant(2.5) << whole << none;
    QTest::newRow("whole: text true") << QVariant(QStringLiteral("true")) << whole << none;
    QTest::newRow("whole: text") << QVariant(QStringLiteral("abc")) << whole << none;
    QTest::newRow("whole: infinity") << QVariant(QStringLiteral("inf")) << whole << none;
    QTest::newRow("whole: byte array") << QVariant(QByteArray("12")) << whole << none;

    QTest::newRow("real: fraction") << QVariant(2.5) << real << QVariant(2.5);
    QTest::newRow("real: int") << QVariant(3) << real << QVariant(3.0);
    QTest::newRow("real: text") << QVariant(QStringLiteral("1e2")) << real << QVariant(100.0);
    QTest::newRow("real: huge") << QVariant(1e300) << real << none;
    QTest::newRow("real: nan") << QVariant(nan) << real << none;
}

void tst_QCalibrationValues::usableValue()
{
    QFETCH(QVariant, value);
    QFETCH(QCalibrationValues::ValueKind, kind);
    QFETCH(QVariant, expected);

    // The range of an int16 editor for whole numbers, of a float editor for real ones.
    const bool isWhole = kind == QCalibrationValues::WholeValue;
    // Flag rows also receive the float limits, and the 3e9 row shows that a flag does not enforce
    // them.
    const QVariant usable = QCalibrationValues::usableValue(
        value, kind, isWhole ? -32768 : -16777215.0, isWhole ? 32767 : 16777215.0);
    QCOMPARE(usable, expected);
    QCOMPARE(usable.userType(), expected.userType());
}

void tst_QCalibrationValues::identityBlock_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("ini") << "a.ini";
    QTest::newRow("conf") << "a.conf";
    QTest::newRow("json") << "a.json";
}

// Only productCode, serialNumber, deviceName and node survive from the identity, and they read
// back as text. The identity never mixes into the plain values.
void tst_QCalibrationValues::identityBlock()
{
    QFETCH(QString, fileName);
    const QString path = m_dir.filePath(fileName);
    const QVariantMap identity {{QStringLiteral("productCode"), QStringLiteral("100514008")},
        {QStringLiteral("serialNumber"), 4711},
        {QStringLiteral("deviceName"), QStringLiteral("AO8")}, {QStringLiteral("node"), 5},
        {QStringLiteral("unknownKey"), QStringLiteral("dropped")}};
    QVERIFY(QCalibrationValues::write(path, QStringLiteral("ao"), sampleValues(), identity));

    // Readers that ask only for the values (as older versions did) see the values only.
    QVariantMap values;
    QString error;
    QVERIFY(QCalibrationValues::read(path, QStringLiteral("ao"), &values, &error));
    QCOMPARE(values.keys(), sampleValues().keys());

    QVariantMap read;
    QVERIFY(QCalibrationValues::read(path, QStringLiteral("ao"), &values, &error, &read));
    QCOMPARE(values.keys(), sampleValues().keys());
    // As text; keys that are not identity keys stay out.
    QCOMPARE(read,
        (QVariantMap {{QStringLiteral("productCode"), QStringLiteral("100514008")},
            {QStringLiteral("serialNumber"), QStringLiteral("4711")},
            {QStringLiteral("deviceName"), QStringLiteral("AO8")},
            {QStringLiteral("node"), QStringLiteral("5")}}));

    // A file without it reads as having none.
    QVERIFY(QCalibrationValues::write(path, QStringLiteral("ao"), sampleValues()));
    // The map filled by the previous read is passed again, so the identity output must be cleared
    // when the file has none.
    QVERIFY(QCalibrationValues::read(path, QStringLiteral("ao"), &values, &error, &read));
    QVERIFY(read.isEmpty());
}

void tst_QCalibrationValues::matchIdentity_data()
{
    QTest::addColumn<QVariantMap>("file");
    QTest::addColumn<QVariantMap>("module");
    QTest::addColumn<QCalibrationValues::IdentityMatch>("match");

    // Builds an identity map, leaving out any key whose variant is invalid.
    auto id = [](const QVariant &product, const QVariant &serial) {
        QVariantMap map;
        if (product.isValid())
            map.insert(QStringLiteral("productCode"), product);
        if (serial.isValid())
            map.insert(QStringLiteral("serialNumber"), serial);
        return map;
    };
    // The module's serial is an unsigned int while the file's is text. Because they are compared
    // as numbers, leading zeros and spaces still match. A product mismatch wins even without a
    // serial, while an empty file map or an unknown module serial gives UnknownIdentity.
    const QVariantMap module = id(QStringLiteral("100514008"), 4711u);
    QTest::newRow("same unit") << id(QStringLiteral("100514008"), QStringLiteral("4711")) << module
                               << QCalibrationValues::SameUnit;
    QTest::newRow("leading zeros, spaces") << id(QStringLiteral(" 0100514008"),
        QStringLiteral("004711")) << module << QCalibrationValues::SameUnit;
    QTest::newRow("other serial") << id(QStringLiteral("100514008"), QStringLiteral("4712"))
                                  << module << QCalibrationValues::OtherSerial;
    QTest::newRow("other product") << id(QStringLiteral("100514108"), QStringLiteral("4711"))
                                   << module << QCalibrationValues::OtherProduct;
    QTest::newRow("other product, no serial") << id(QStringLiteral("100514108"), QVariant())
                                              << module << QCalibrationValues::OtherProduct;
    QTest::newRow("older file") << QVariantMap() << module << QCalibrationValues::UnknownIdentity;
    QTest::newRow("module serial unknown")
        << id(QStringLiteral("100514008"), QStringLiteral("4711"))
        << id(QStringLiteral("100514008"), QVariant()) << QCalibrationValues::UnknownIdentity;
}

void tst_QCalibrationValues::matchIdentity()
{
    QFETCH(QVariantMap, file);
    QFETCH(QVariantMap, module);
    QFETCH(QCalibrationValues::IdentityMatch, match);
    QCOMPARE(QCalibrationValues::matchIdentity(file, module), match);
}

// The targets are built in check(): gain is a required calibration real from -10 to 10, limit a
// required whole number from 0 to 10, and live is read-only. Changes are expected only for
// writable targets with a valid value, and keys with no target, like extra, are ignored.
void tst_QCalibrationValues::check_data()
{
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QString>("error");

    const QVariantMap complete {{QStringLiteral("gain"), 1.5}, {QStringLiteral("limit"), 7},
        {QStringLiteral("live"), 3}, {QStringLiteral("extra"), 1}};
    QTest::newRow("complete") << complete << QStringList {"gain", "limit"} << QString();
    QVariantMap optional = complete;
    optional.remove(QStringLiteral("live"));
    optional.insert(QStringLiteral("limit"), QVariant());
    // An invalid variant for limit is skipped rather than reported, and live is not required.
    QTest::newRow("not required missing, invalid value passed by")
        << optional << QStringList {"gain"} << QString();
    // Missing keys are joined with ", ", and invalid values follow on a line of their own with
    // their own label.
    QTest::newRow("missing keys") << QVariantMap {{QStringLiteral("live"), 1}} << QStringList()
                                  << QString(Incorrect + ":\nMissing keys: gain, limit");
    QVariantMap bad = complete;
    // 2.5 is not a whole number, so limit is invalid.
    bad.insert(QStringLiteral("limit"), 2.5);
    bad.remove(QStringLiteral("gain"));
    QTest::newRow("missing and invalid")
        << bad << QStringList()
        << QString(Incorrect + ":\nMissing keys: gain\nInvalid values: limit");
    QVariantMap range = complete;
    // 100 is above the maximum of 10 set for limit.
    range.insert(QStringLiteral("limit"), 100);
    // A value for a target that takes none is never checked.
    range.insert(QStringLiteral("live"), QStringLiteral("abc"));
    QTest::newRow("out of range") << range << QStringList()
                                  << QString(Incorrect + ":\nInvalid values: limit");
}

void tst_QCalibrationValues::check()
{
    QFETCH(QVariantMap, values);
    QFETCH(QStringList, changed);
    QFETCH(QString, error);

    // live sets only its name and its writable flag; every other field keeps its default.
    QVector<QCalibrationValues::Target> targets(3);
    targets[0].name = QStringLiteral("gain");
    targets[0].kind = QCalibrationValues::RealValue;
    targets[0].minimum = -10;
    targets[0].maximum = 10;
    targets[0].required = true;
    targets[0].calibration = true;
    targets[1].name = QStringLiteral("limit");
    targets[1].kind = QCalibrationValues::WholeValue;
    targets[1].minimum = 0;
    targets[1].maximum = 10;
    targets[1].required = true;
    targets[2].name = QStringLiteral("live");
    targets[2].writable = false;

    QVector<QCalibrationValues::Change> changes;
    QString message;
    // check must succeed exactly when no message is expected, and on success the message must be
    // empty.
    QCOMPARE(QCalibrationValues::check(values, targets, &changes, &message), error.isEmpty());
    QCOMPARE(message, error);
    QStringList names;
    for (const auto &change : changes) {
        names << change.name;
        // Each change must refer back to its target by index and carry that target's calibration
        // flag, which only gain sets.
        QCOMPARE(targets.at(change.target).name, change.name);
        QCOMPARE(change.calibration, change.name == QLatin1String("gain"));
    }
    QCOMPARE(names, changed);
}

QTEST_GUILESS_MAIN(tst_QCalibrationValues)
#include "tst_qcalibrationvalues.moc"
