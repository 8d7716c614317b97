/*
 * Checks when the installed sample configuration is copied into the user's configuration directory
 * on first start. Each row builds a private tree under a temporary root, with the system and user
 * configuration directories pointed into it and the working directory inside it. It can install
 * read-only sample files and plant one existing file, then call copySampleConfiguration. It checks
 * that the sample is copied with owner-only permissions only when no sites file exists anywhere,
 * that existing files keep their content, and that a second call writes nothing.
 */
#include "shell/qconfigloader.h"
#include "shell/ui/startup.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

// The first-start copy of the installed sample configuration into the user's
// configuration directory.
class tst_SampleConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void copiesOnlyWithoutSites_data();
    void copiesOnlyWithoutSites();

private:
    static void writeFile(const QString &fileName, const QByteArray &content)
    {
        QVERIFY(QDir().mkpath(QFileInfo(fileName).path()));
        QFile file(fileName);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(fileName));
        file.write(content);
    }

    QString m_startDir;
};

void tst_SampleConfig::initTestCase()
{
    // The application name is both the user directory's last component and the base name of the
    // sites files the rows plant, so they must stay the same.
    QCoreApplication::setApplicationName(QStringLiteral("Ortelia-500"));
    m_startDir = QDir::currentPath();
    // The program's directory is searched too: it must hold no sites file.
    QVERIFY(QDir(QCoreApplication::applicationDirPath())
                .entryList({QStringLiteral("Ortelia-500.*")}, QDir::Files)
                .isEmpty());
}

void tst_SampleConfig::cleanup()
{
    // Each row changes into its own temporary work directory, which is deleted when the row ends,
    // so the start directory is restored after every row.
    QDir::setCurrent(m_startDir);
}

void tst_SampleConfig::copiesOnlyWithoutSites_data()
{
    QTest::addColumn<QString>("existing"); // relative to the test's root, with its content
    QTest::addColumn<bool>("sample");
    QTest::addColumn<bool>("copies");

    // An empty "existing" plants no file; "sample" installs the sample tree; "copies" is whether
    // the user directory should receive it.
    QTest::newRow("first start") << QString() << true << true;
    QTest::newRow("no sample installed") << QString() << false << false;
    QTest::newRow("sites in the working directory") << "work/Ortelia-500.ini" << true << false;
    // Another suffix and case, in the companion folder of a system directory.
    QTest::newRow("sites in a system directory")
        << "xdg/Ortelia-500/ORTELIA-500.json" << true << false;
    QTest::newRow("sites in the user's directory")
        << "home/.config/Ortelia-500/Ortelia-500.conf" << true << false;
    // Settings alone are no configuration: the sample fills in, the settings stay.
    QTest::newRow("only settings in the user's directory")
        << "home/.config/Ortelia-500/settings.ini" << true << true;
}

void tst_SampleConfig::copiesOnlyWithoutSites()
{
    QFETCH(QString, existing);
    QFETCH(bool, sample);
    QFETCH(bool, copies);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Pointing both XDG variables into the root keeps every row away from the real user and system
    // configuration; the comparison below confirms the user path follows.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("home/.config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root.filePath("xdg")));
    QVERIFY(QDir().mkpath(root.filePath("work")));
    QVERIFY(QDir::setCurrent(root.filePath("work")));
    const QString user = QConfigLoader::userConfigPath();
    QCOMPARE(user, root.filePath("home/.config/Ortelia-500"));

    const QString sampleDir = root.filePath("share/ortelia-500/config");
    const QMap<QString, QByteArray> sampleFiles {
        {"Ortelia-500.ini", "[Lab]\nSimulator/host=127.0.0.2\n"},
        {"settings.ini", "[service]\nunlock=1\n"},
        {"devices/ai8.json", "{\"a\": \"${common/x.json}\"}"},
        {"devices/common/x.json", "{}"},
    };
    if (sample) {
        for (auto it = sampleFiles.cbegin(); it != sampleFiles.cend(); ++it) {
            // The nested devices entries check that subdirectories are copied, not just top-level
            // files.
            writeFile(sampleDir + '/' + it.key(), it.value());
            // Installed files may be read-only; the copies must not be.
            QFile::setPermissions(sampleDir + '/' + it.key(),
                QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
    }
    // This content differs from every sample file, so an overwritten existing file would fail the
    // final comparison.
    const QByteArray existingContent = "[General]\nkept=1\n";
    if (!existing.isEmpty())
        writeFile(root.filePath(existing), existingContent);

    const QStringList written = copySampleConfiguration(sampleDir);
    if (!copies) {
        QVERIFY2(written.isEmpty(), qPrintable(written.join(' ')));
        // writeFile already created the user directory for rows that plant under home/, so only
        // the other rows can expect it to be absent.
        if (!existing.startsWith("home/"))
            QVERIFY(!QFileInfo::exists(user));
    } else {
        QStringList expected;
        for (auto it = sampleFiles.cbegin(); it != sampleFiles.cend(); ++it) {
            const QString copy = user + '/' + it.key();
            // In the settings-only row the planted settings.ini is exactly user + "/settings.ini",
            // so it is left out of the expected copies and checked below for its original content.
            if (root.filePath(existing) == copy)
                continue;
            expected << copy;
            QFile file(copy);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(copy));
            QCOMPARE(file.readAll(), it.value());
            // The user's own copies, private (settings.ini holds the service password).
            QCOMPARE(file.permissions(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                    | QFileDevice::WriteUser);
        }
        // The order of the returned paths is not fixed, so both lists are sorted before comparing.
        QStringList sorted = written;
        sorted.sort();
        expected.sort();
        QCOMPARE(sorted, expected);
    }
    if (!existing.isEmpty()) {
        QFile file(root.filePath(existing));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), existingContent);
    }
    // Whatever happened, a second start finds a configuration or still no sample.
    QVERIFY(copySampleConfiguration(sampleDir).isEmpty());
}

QTEST_GUILESS_MAIN(tst_SampleConfig)
#include "tst_sampleconfig.moc"
