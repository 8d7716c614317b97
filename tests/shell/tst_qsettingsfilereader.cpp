/*
 * Checks that QSettingsFileReader reads INI files the way QSettings does, without decoding binary
 * values that are not plain data. It covers values QSettings itself writes, hand-written files
 * with '@' in awkward places, refused binary variants and files over the size limit. Each test
 * writes its own file into the shared temporary directory, then reads it through both QSettings
 * and the reader and compares the results. isDamaged() is checked both before and after values are
 * fetched: it stays false until a refused value is asked for.
 */
#include "shell/qsettingsfilereader.h"

#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_QSettingsFileReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writtenByQSettings_data();
    void writtenByQSettings();
    void sameAsQSettings_data();
    void sameAsQSettings();
    void refused_data();
    void refused();
    void tooLarge();

private:
    QString write(const QByteArray &content);
    // One directory for the whole test object; it and every file in it are removed when the object
    // is destroyed.
    QTemporaryDir m_dir;
    // Running number used in every file name, so no data row reads a file left by an earlier row.
    int m_files = 0;
};

// Returns an empty path when the file cannot be opened or the write is short, and callers check
// isEmpty() before using it.
QString tst_QSettingsFileReader::write(const QByteArray &content)
{
    // Example: with m_files at 2 the file is f2.ini, and the next call gets f3.ini.
    const QString path = m_dir.filePath(QStringLiteral("f%1.ini").arg(m_files++));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Every kind of value QSettings writes reads back as QSettings reads it.
void tst_QSettingsFileReader::writtenByQSettings_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("double") << QVariant(1.5);
    QTest::newRow("float") << QVariant(2.5f);
    QTest::newRow("int") << QVariant(-7);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("text with @") << QVariant(QStringLiteral("mail@host"));
    // Text that only looks like a typed value must come back as the same text.
    QTest::newRow("text starting with @") << QVariant(QStringLiteral("@Variant(x)"));
    QTest::newRow("text with a zero") << QVariant(QString(QChar(0)) + QStringLiteral("a"));
    QTest::newRow("bytes") << QVariant(QByteArray("\x01@\xff", 3));
    QTest::newRow("text list with @") << QVariant(QStringList {"@a", "b@", "@@c"});
    QTest::newRow("list of values") << QVariant(QVariantList {1, 2.5, "x", QByteArray("y")});
    QTest::newRow("map") << QVariant(QVariantMap {
        {"a", 1}, {"b", QVariantList {1, "x"}}, {"c", QVariantMap {{"d", QStringList {"e"}}}}});
    QTest::newRow("date and time")
        << QVariant(QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12), Qt::UTC));
    QTest::newRow("date") << QVariant(QDate(2026, 1, 2));
    QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4));
    QTest::newRow("size") << QVariant(QSize(5, 6));
    QTest::newRow("point") << QVariant(QPoint(7, 8));
    QTest::newRow("rect with fractions") << QVariant(QRectF(0.5, 1, 2, 3));
    // An invalid QVariant; the expected value is whatever QSettings reads back for it, not
    // necessarily an invalid one.
    QTest::newRow("no value") << QVariant();
}

void tst_QSettingsFileReader::writtenByQSettings()
{
    QFETCH(QVariant, value);
    const QString path = m_dir.filePath(QStringLiteral("w%1.ini").arg(m_files++));
    {
        // The inner block destroys this QSettings so the file is synced to disk before either
        // reader opens it.
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("utf-8");
        settings.setValue(QStringLiteral("g/k"), value);
        // A plain key beside the odd value shows that the value does not disturb the rest of the
        // file.
        settings.setValue(QStringLiteral("plain"), QStringLiteral("x"));
    }
    // The expected value is QSettings' own reading of the file, not the value set, so the test
    // compares the two readers on the same bytes.
    const QVariant expected = QSettings(path, QSettings::IniFormat).value(QStringLiteral("g/k"));
    QSettingsFileReader reader(path);
    QVERIFY(reader.isReadable());
    QCOMPARE(reader.value(QStringLiteral("g/k")), expected);
    QCOMPARE(reader.value(QStringLiteral("plain")), QVariant(QStringLiteral("x")));
    QVERIFY(!reader.isDamaged());
}

// Hand-written files: '@' written as escapes, in quotes, in keys and comments.
void tst_QSettingsFileReader::sameAsQSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::newRow("escaped hex") << QByteArray("k=\\x40ByteArray(ab)\n") << "k";
    QTest::newRow("escaped octal") << QByteArray("k=\\100Size(1 2)\n") << "k";
    // A hex escape with more digits than 16 bits hold; the reader must reduce it the same way
    // QSettings does.
    QTest::newRow("hex escape beyond 16 bits") << QByteArray("k=\\x10040Invalid()\n") << "k";
    QTest::newRow("escaped twice") << QByteArray("k=\\x40\\100x\n") << "k";
    // An escaped backslash followed by plain text, so the value read does not begin with '@'.
    QTest::newRow("backslash before x40") << QByteArray("k=\\\\x40Size(1 2)\n") << "k";
    QTest::newRow("quoted") << QByteArray("k=\"@Point(3 4)\"\n") << "k";
    // The key compared is l, after a value whose quotes span a line break, so the reader must end
    // k's value where QSettings does.
    QTest::newRow("quoted over a line break")
        << QByteArray("k=\"a\n@b\"\nl=@Rect(1 2 3 4)\n") << "l";
    QTest::newRow("list with a typed item") << QByteArray("k=a, @Size(1 2), @@b\n") << "k";
    QTest::newRow("list of text") << QByteArray("k=a@, @@b, c\n") << "k";
    // '@' in group and key names is no type marker; the full key is g@1/k@2.
    QTest::newRow("@ in the key") << QByteArray("[g@1]\nk@2=@@v\n") << "g@1/k@2";
    // isDamaged() staying false in this row and the next shows the reader never decodes the binary
    // variant after the ';'.
    QTest::newRow("comment") << QByteArray(";k=@Variant(\\0\\0\\0G)\nk=1\n") << "k";
    QTest::newRow("comment after the value") << QByteArray("k=@@a;@Variant(\\0\\0\\0G)\n") << "k";
    // A backslash at the line end continues the value on the next line.
    QTest::newRow("line continued") << QByteArray("k=a\\\n@Size(1 2)\n") << "k";
    // The UTF-8 byte order mark must not become part of the first key's name.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfk=@Point(1 2)\n") << "k";
    QTest::newRow("private use character in the file")
        << QByteArray("k=\xee\x80\x80@@\\xe001\n") << "k";
}

void tst_QSettingsFileReader::sameAsQSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    const QString path = write(content);
    QVERIFY(!path.isEmpty());
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("utf-8");
    const QVariant expected = settings.value(key);
    QSettingsFileReader reader(path);
    // The whole key list must match too, which catches a reader that splits or joins lines
    // differently from QSettings.
    QCOMPARE(reader.settings().allKeys(), settings.allKeys());
    QCOMPARE(reader.value(key), expected);
    QVERIFY(!reader.isDamaged());
}

// Binary values that are not plain data are refused; the file's other values
// still read. Type numbers are those of the old stream format the files use.
void tst_QSettingsFileReader::refused_data()
{
    QTest::addColumn<QByteArray>("value");
    // deep holds MaxDepth + 1 nested one-item lists, e.g. three when MaxDepth is 2, around a final
    // value.
    QByteArray deep;
    for (int i = 0; i <= QSettingsFileReader::MaxDepth; ++i)
        deep += "\\0\\0\\0\\t\\0\\0\\0\\x1"; // a list of one item, nested
    QTest::newRow("polygon") << QByteArray("@Variant(\\0\\0\\0GB231\\x6w\\x11\\x19\\x19)");
    QTest::newRow("region") << QByteArray("@Variant(\\0\\0\\0H\\0\\0\\0\\x10)");
    QTest::newRow("image") << QByteArray("@Variant(\\0\\0\\0\\x46\\0\\0\\0\\0)");
    QTest::newRow("type by name") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x2x\\0)");
    QTest::newRow("json value") << QByteArray("@Variant(\\0\\0\\0-x4\\x19\\x19\\x19)");
    // Counts and lengths that claim more bytes than follow must be refused rather than read past
    // the value.
    QTest::newRow("list count beyond the data")
        << QByteArray("@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
    QTest::newRow("text length beyond the data")
        << QByteArray("@Variant(\\0\\0\\0\\n\\0\\xff\\xff\\xfe)");
    QTest::newRow("bits beyond the data") << QByteArray("@Variant(\\0\\0\\0\\r\\xff\\xff\\xff\\0)");
    QTest::newRow("nested too deeply") << "@Variant(" + deep + "\\0\\0\\0\\x2\\0\\0\\0\\x1)";
    QTest::newRow("date inside a list")
        << QByteArray("@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\xe\\0\\0\\0\\x1)");
    // An escaped '@' still marks a typed value, so the refusal applies after unescaping.
    QTest::newRow("escaped at") << QByteArray("\\x40Variant(\\0\\0\\0H\\0\\0\\0\\x10)");
    QTest::newRow("list item") << QByteArray("a, @Variant(\\0\\0\\0H\\0\\0\\0\\x10)");
    QTest::newRow("date and time of another type")
        << QByteArray("@DateTime(\\0\\0\\0G\\0\\0\\0\\0\\0\\0\\0)");
}

void tst_QSettingsFileReader::refused()
{
    QFETCH(QByteArray, value);
    // Each bad value sits in group g beside a good one, so a refused value must spoil neither the
    // file nor its neighbour.
    const QString path = write("[g]\nbad=" + value + "\ngood=@Size(1 2)\n");
    QSettingsFileReader reader(path);
    QCOMPARE(reader.value(QStringLiteral("g/good")), QVariant(QSize(1, 2)));
    // Reading the good value alone leaves the flag clear; it is only set once the bad value is
    // asked for.
    QVERIFY(!reader.isDamaged());
    const QVariant bad = reader.value(QStringLiteral("g/bad"));
    QVERIFY(reader.isDamaged());
    if (bad.userType() == QMetaType::QVariantList) // only the refused item is lost
        QCOMPARE(bad.toList().value(1), QVariant());
    else
        QVERIFY(!bad.isValid());
}

void tst_QSettingsFileReader::tooLarge()
{
    const QString path = write("k=1\n");
    // Resizing pads the file with zero bytes to one byte past MaxFileSize; the k=1 line is intact,
    // so only the size can make it unreadable.
    QVERIFY(QFile::resize(path, QSettingsFileReader::MaxFileSize + 1));
    QSettingsFileReader reader(path);
    QVERIFY(!reader.isReadable());
    // Over the limit nothing is read at all: no keys and an invalid value, not a partial read.
    QVERIFY(reader.settings().allKeys().isEmpty());
    QVERIFY(!reader.value(QStringLiteral("k")).isValid());
}

QTEST_GUILESS_MAIN(tst_QSettingsFileReader)
#include "tst_qsettingsfilereader.moc"
