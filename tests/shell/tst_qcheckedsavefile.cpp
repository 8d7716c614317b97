/*
 * Tests QCheckedSaveFile, which writes through a temporary file and puts the content in place of
 * the target only on commit. The cases check the mode that the temporary and final files get at
 * each access level, that a failing write or a refused target leaves the old file as it was with
 * no temporary file left behind, and that commit can check the written bytes against a file
 * format. Error texts are checked for the native file name and the system's own reason text.
 */
#include "shell/qcheckedsavefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Files written the checked way: permissions, links, and writes that fail part way.
class tst_QCheckedSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesAndKeepsMode_data();
    void writesAndKeepsMode();
    void failedWriteKeepsTarget_data();
    void failedWriteKeepsTarget();
    void refusesSymbolicLink();
    void refusesReadOnlyDirectory();
    void checksFormatOfFileWrittenByName_data();
    void checksFormatOfFileWrittenByName();

private:
    static QByteArray contents(const QString &fileName);
    // Only the permission bits, since 07777 drops the file type; 0 when stat fails, which matches
    // no expected mode in the tables.
    static mode_t modeOf(const QString &fileName);
    // Names in dir other than the expected ones (a temporary file left behind).
    static QStringList strayFiles(const QString &dir, const QStringList &expected);
};

// Under the umask of 022 set here, a file created with the usual 0666 ends at 0666 & ~022 = 0644,
// the mode the shared row expects.
void tst_QCheckedSaveFile::initTestCase()
{
    // A write past the file size limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    ::umask(022);
}

QByteArray tst_QCheckedSaveFile::contents(const QString &fileName)
{
    QFile file(fileName);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t tst_QCheckedSaveFile::modeOf(const QString &fileName)
{
    struct stat st;
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList tst_QCheckedSaveFile::strayFiles(const QString &dir, const QStringList &expected)
{
    // Hidden and system entries are listed as well, so a temporary file with a dot name is still
    // caught.
    QStringList names
        = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

void tst_QCheckedSaveFile::writesAndKeepsMode_data()
{
    QTest::addColumn<int>("access");
    QTest::addColumn<int>("oldMode"); // 0: no file before
    QTest::addColumn<int>("mode");

    QTest::newRow("new shared file: usual mode") << int(QCheckedSaveFile::Shared) << 0 << 0644;
    QTest::newRow("new private file: 0600") << int(QCheckedSaveFile::Private) << 0 << 0600;
    QTest::newRow("new secret file: 0600") << int(QCheckedSaveFile::Secret) << 0 << 0600;
    QTest::newRow("existing shared file keeps its mode")
        << int(QCheckedSaveFile::Shared) << 0640 << 0640;
    QTest::newRow("existing private file keeps its mode")
        << int(QCheckedSaveFile::Private) << 0664 << 0664;
    // Secret clears the group and other bits even of an existing file: 0644 becomes 0600.
    QTest::newRow("existing secret file loses group and other bits")
        << int(QCheckedSaveFile::Secret) << 0644 << 0600;
}

void tst_QCheckedSaveFile::writesAndKeepsMode()
{
    QFETCH(int, access);
    QFETCH(int, oldMode);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("records.json"));
    // chmod is applied after writing, so the old mode is exact whatever the umask.
    if (oldMode != 0) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)), 0);
    }

    QCheckedSaveFile file(target, QCheckedSaveFile::Access(access));
    QVERIFY(file.open());
    // Private from the first byte: the temporary file has its final mode already.
    QCOMPARE(int(modeOf(file.temporaryFileName())), mode);
    // Nine bytes repeated 5000 times, 45000 bytes in all.
    const QByteArray data = QByteArray("{\"a\": 1}\n").repeated(5000);
    QCOMPARE(file.write(data), qint64(data.size()));
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QCOMPARE(contents(target), data);
    QCOMPARE(int(modeOf(target)), mode);
    // After commit only the target is left in the directory.
    QCOMPARE(strayFiles(dir.path(), {QStringLiteral("records.json")}), QStringList());
}

void tst_QCheckedSaveFile::failedWriteKeepsTarget_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("size");
    // The file size limit stands in for a full disk: writes fail with EFBIG.
    QTest::newRow("no room before the first byte") << qint64(0) << 100;
    // 100000 bytes against a 4096-byte limit: the write gets part of the way and then fails.
    QTest::newRow("no room in the middle of one write") << qint64(4096) << 100000;
    QTest::newRow("small write, no room for it") << qint64(10) << 200;
}

void tst_QCheckedSaveFile::failedWriteKeepsTarget()
{
    QFETCH(qint64, limit);
    QFETCH(int, size);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("history.jsonl"));
    const QByteArray old = "old line\n";
    // The old content is written before the limit is lowered, so it alone is what must survive.
    QVERIFY(QCheckedSaveFile::writeFile(target, old));

    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit changes; the hard limit stays, so restoring the saved values needs no
    // privileges.
    small.rlim_cur = rlim_t(limit);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // The limit is restored right after this call and before any check, because a failing check
    // returns from the test and would leave the whole process unable to grow files.
    const bool written = QCheckedSaveFile::writeFile(
        target, QByteArray(size, 'x'), QCheckedSaveFile::Private, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    QVERIFY(!written);
    // The error names the target in native form and carries the system text for EFBIG.
    QVERIFY2(error.contains(QDir::toNativeSeparators(target)), qPrintable(error));
    QVERIFY2(error.contains(qt_error_string(EFBIG)), qPrintable(error));
    QCOMPARE(contents(target), old);
    QCOMPARE(strayFiles(dir.path(), {QStringLiteral("history.jsonl")}), QStringList());
}

void tst_QCheckedSaveFile::refusesSymbolicLink()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.ini"));
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    QVERIFY(QCheckedSaveFile::writeFile(real, "real\n"));
    QVERIFY(QFile::link(real, link));

    // Opening through a symbolic link is refused: the message names the link, the error string
    // names the file it points to, and neither is changed.
    QCheckedSaveFile file(link);
    QVERIFY(!file.open());
    QVERIFY2(file.message().contains(QDir::toNativeSeparators(link)), qPrintable(file.message()));
    QVERIFY2(file.errorString().contains(real), qPrintable(file.errorString()));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contents(real), QByteArray("real\n"));
    QCOMPARE(strayFiles(dir.path(), {QStringLiteral("real.ini"), QStringLiteral("link.ini")}),
        QStringList());
}

void tst_QCheckedSaveFile::refusesReadOnlyDirectory()
{
    // As root the directory permissions below would not stop the write, so the case is skipped.
    if (::geteuid() == 0)
        QSKIP("root writes into any directory; the mount test covers a read-only file system");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("sites.ini"));
    QVERIFY(QCheckedSaveFile::writeFile(target, "old\n"));
    // The owner may read and enter the directory but not create in it, so no temporary file can be
    // made beside the target.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QString error;
    const bool written
        = QCheckedSaveFile::writeFile(target, "new\n", QCheckedSaveFile::Shared, &error);
    // Write permission comes back before any check, so a failing check still lets QTemporaryDir
    // remove the directory.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QVERIFY2(error.contains(qt_error_string(EACCES)), qPrintable(error));
    QCOMPARE(contents(target), QByteArray("old\n"));
}

void tst_QCheckedSaveFile::checksFormatOfFileWrittenByName_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("accepted");

    // A local header and an end record whose (empty) directory starts right after it.
    const QByteArray end("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(26, '\0');
    QByteArray record = end;
    // zip is 4 + 26 = 30 bytes, so byte 16 of the record becomes 30, the offset right after that
    // header.
    record[16] = char(zip.size());
    QTest::newRow("zip with its end record") << int(QCheckedSaveFile::Zip) << zip + record << true;
    QTest::newRow("zip cut before its end record") << int(QCheckedSaveFile::Zip) << zip << false;
    QTest::newRow("pdf with its trailer")
        << int(QCheckedSaveFile::Pdf) << QByteArray("%PDF-1.4\n...\n%%EOF\n") << true;
    QTest::newRow("pdf without trailer")
        << int(QCheckedSaveFile::Pdf) << QByteArray("%PDF-1.4\n1 0 obj\n") << false;
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    QTest::newRow("png with its end chunk") << int(QCheckedSaveFile::Png) << png + iend << true;
    // The end chunk is cut after 6 of its 12 bytes.
    QTest::newRow("png cut") << int(QCheckedSaveFile::Png) << png + iend.left(6) << false;
    // Nothing written at all is rejected as well.
    QTest::newRow("empty file") << int(QCheckedSaveFile::Pdf) << QByteArray() << false;
}

void tst_QCheckedSaveFile::checksFormatOfFileWrittenByName()
{
    QFETCH(int, format);
    QFETCH(QByteArray, data);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("certificate"));
    QVERIFY(QCheckedSaveFile::writeFile(target, "old"));

    QCheckedSaveFile file(target);
    QVERIFY(file.open());
    {
        // As a library does: by name, truncating the file it was given.
        QFile byName(file.temporaryFileName());
        // The content is written through this second handle only, never through the checked file's
        // own.
        QVERIFY(byName.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(byName.write(data), qint64(data.size()));
    }
    // The format is checked at commit: a rejected file leaves the target holding "old" and leaves
    // no temporary file.
    QCOMPARE(file.commit(QCheckedSaveFile::Format(format)), accepted);
    QCOMPARE(contents(target), accepted ? data : QByteArray("old"));
    QCOMPARE(strayFiles(dir.path(), {QStringLiteral("certificate")}), QStringList());
}

QTEST_GUILESS_MAIN(tst_QCheckedSaveFile)
#include "tst_qcheckedsavefile.moc"
