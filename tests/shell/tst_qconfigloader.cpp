/*
 * Tests QConfigLoader, which on construction reads configuration files from its search paths into
 * the process-wide QPropertyService tree: the sites file under /sessions, settings under /settings
 * and device descriptions under /config/devices. It writes subtrees back with save and saveAll.
 * Every test writes its files first and constructs the loader after, because loading happens in
 * the constructor. init gives each test an empty user configuration directory, a fresh temporary
 * working directory as the current directory and an emptied tree, since the service outlives every
 * loader. The helpers naturalLessThan and readCompactText are tested directly.
 */
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_QConfigLoader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void disabledGroups_data();
    void disabledGroups();
    void passwordsLoadAsText();
    void laterDirectoryOverridesAndIsSaved();
    void deviceFiles();
    void jsonIncludes_data();
    void jsonIncludes();
    void jsonBytesAsTheyStand();
    void includeBytesBounded();
    void saveRemovesStaleExcludedAndRefused();
    void jsonSessionsSavedWithoutLoss();
    void userCopyWinsOverUnwrittenFile_data();
    void userCopyWinsOverUnwrittenFile();
    void templateAloneLeftOut();
    void emptyFoldersKept();
    void missingFilesSavedToUserDirectory();
    void unreplaceableTargetFallsBack();
    void saveIsAtomic();
    void saveFailureReported();
    void refusedFileNeverWritten_data();
    void refusedFileNeverWritten();
    void naturalLessThan_data();
    void naturalLessThan();
    void readCompactText_data();
    void readCompactText();
    void badFiles_data();
    void badFiles();

private:
    // A path inside the current test's temporary directory, which is also the working directory.
    QString workPath(const QString &name) const { return m_work->filePath(name); }
    static void writeFile(const QString &fileName, const QByteArray &content);
    // Reads straight from the shared tree; an unset path gives an invalid QVariant.
    static QVariant store(const QString &path)
    {
        return QPropertyService::instance()->readProperty(path);
    }
    static QStringList iniKeys(const QString &fileName);

    // Recreated in init and deleted in cleanup, after the working directory has been restored.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_startDir;
};

void tst_QConfigLoader::initTestCase()
{
    // Test mode keeps the user's real configuration out; the configuration directory and the sites
    // file both carry the application name, as the save warnings show.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("Ortelia-500"));
    m_startDir = QDir::currentPath();
}

void tst_QConfigLoader::init()
{
    // Emptied and recreated, so no file from an earlier test is loaded from the user directory.
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation));
    m_work.reset(new QTemporaryDir);
    QVERIFY(m_work->isValid());
    QVERIFY(QDir::setCurrent(m_work->path()));
    // These are the subtrees the tests write; the service is shared, so their values would
    // otherwise carry over into the next test.
    for (const char *path : {"/sessions", "/settings", "/config", "/x"})
        QPropertyService::instance()->removeProperty(QLatin1String(path));
}

void tst_QConfigLoader::cleanup()
{
    // Restored first, so the process does not keep a deleted directory as its working directory.
    QDir::setCurrent(m_startDir);
    m_work.reset();
}

void tst_QConfigLoader::writeFile(const QString &fileName, const QByteArray &content)
{
    // Parents are created so that rows can name files in subdirectories such as devices/ or inc/.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(fileName));
    file.write(content);
}

QStringList tst_QConfigLoader::iniKeys(const QString &fileName)
{
    // Sorted, because the expected lists are alphabetical and QSettings promises no order.
    QSettings settings(fileName, QSettings::IniFormat);
    QStringList keys = settings.allKeys();
    keys.sort();
    return keys;
}

void tst_QConfigLoader::disabledGroups_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QVariantMap>("expected");

    // disabled=true at the top level drops everything, the [a] section included.
    QTest::newRow("top level") << QByteArray("disabled=true\n[a]\nx=1\n") << QVariantMap();
    QTest::newRow("section") << QByteArray("[a]\ndisabled=true\nx=1\n[b]\ny=2\n")
                             << QVariantMap {{"b", QVariantMap {{"y", "2"}}}};
    // b/disabled=1 drops only group b inside a; c survives, so 1 also counts as true.
    QTest::newRow("nested group") << QByteArray("[a]\nb/disabled=1\nb/x=1\nc=2\n")
                                  << QVariantMap {{"a", QVariantMap {{"c", "2"}}}};
    QTest::newRow("false value is a key")
        << QByteArray("[a]\ndisabled=false\nx=1\n")
        << QVariantMap {{"a", QVariantMap {{"disabled", "false"}, {"x", "1"}}}};
    // INI values load as text: 2 becomes "2", and a comma makes a list.
    QTest::newRow("comma list") << QByteArray("[a]\nl=1,2\n")
                                << QVariantMap {{"a", QVariantMap {{"l", QStringList {"1", "2"}}}}};
}

void tst_QConfigLoader::disabledGroups()
{
    QFETCH(QByteArray, ini);
    QFETCH(QVariantMap, expected);
    writeFile(workPath("Ortelia-500.ini"), ini);
    QConfigLoader loader;
    QCOMPARE(store("/sessions").toMap(), expected);
    // The file loaded for the name is registered, so saving goes back to it.
    QCOMPARE(loader.registeredFile("Ortelia-500"), workPath("Ortelia-500.ini"));
}

void tst_QConfigLoader::passwordsLoadAsText()
{
    // A hand-written password holding a comma reads as a list; it must stay one text.
    writeFile(workPath("Ortelia-500.conf"), "[f]\ns/password=a,b\ns/host=h,i\n");
    QConfigLoader loader;
    // The password stays the text "a,b", while host, holding the same kind of value, becomes a
    // list of two.
    QCOMPARE(store("/sessions/f/s/password"), QVariant(QStringLiteral("a,b")));
    QCOMPARE(store("/sessions/f/s/host").toStringList(), QStringList({"h", "i"}));
    // After a save the password still reads back from the file as one text.
    QVERIFY(loader.save("Ortelia-500", "/sessions"));
    QCOMPARE(QSettings(workPath("Ortelia-500.conf"), QSettings::IniFormat).value("f/s/password"),
        QVariant(QStringLiteral("a,b")));
}

void tst_QConfigLoader::laterDirectoryOverridesAndIsSaved()
{
    // The same file name in the user directory and, in other letter case, in the working
    // directory.
    const QString userFile = QConfigLoader::userConfigPath() + "/Ortelia-500.ini";
    writeFile(userFile, "[f]\na/host=one\na/port=1\n");
    // File names match without regard to case.
    writeFile(workPath("ORTELIA-500.ini"), "[f]\na/host=two\nb/host=three\n");
    const QStringList paths = QConfigLoader::searchPaths();
    QVERIFY(paths.indexOf(QConfigLoader::userConfigPath()) >= 0);
    // The user directory is searched before the working directory, so the working file loads last
    // and its values win.
    QVERIFY(paths.indexOf(QConfigLoader::userConfigPath()) < paths.indexOf(QDir::currentPath()));

    QConfigLoader loader;
    // a/host comes from the later file, a/port exists only in the user file, and b/host only in
    // the later one.
    QCOMPARE(store("/sessions/f/a/host").toString(), QStringLiteral("two"));
    QCOMPARE(store("/sessions/f/a/port").toString(), QStringLiteral("1"));
    QCOMPARE(store("/sessions/f/b/host").toString(), QStringLiteral("three"));

    QPropertyService::instance()->writeProperty("/sessions/f/b/port", 4);
    QVERIFY(loader.saveAll());
    // The merged tree, a/port from the user file included, is written to the later file, the
    // registered one; the user file keeps its own keys and values.
    QCOMPARE(iniKeys(workPath("ORTELIA-500.ini")),
        QStringList({"f/a/host", "f/a/port", "f/b/host", "f/b/port"}));
    QCOMPARE(iniKeys(userFile), QStringList({"f/a/host", "f/a/port"}));
    QCOMPARE(QSettings(userFile, QSettings::IniFormat).value("f/a/host").toString(),
        QStringLiteral("one"));
}

void tst_QConfigLoader::deviceFiles()
{
    writeFile(workPath("devices/ai8.json"), R"({"productCode": 1234, "params": [1, 2]})");
    writeFile(workPath("devices/AO4.INI"), "[General]\nproductCode=77\n");
    writeFile(workPath("devices/readme.txt"), "not a description");
    QConfigLoader loader;
    const QVariantMap devices = store("/config/devices").toMap();
    // Keys are base names without extension, an upper-case .INI loads as well, and readme.txt is
    // passed over. QVariantMap orders keys by case-sensitive text, so "AO4" comes before "ai8".
    QCOMPARE(devices.keys(), QStringList({"AO4", "ai8"}));
    QCOMPARE(store("/config/devices/ai8/productCode").toInt(), 1234);
    // The INI value is the text "77", while the JSON one is a number.
    QCOMPARE(store("/config/devices/AO4/productCode").toString(), QStringLiteral("77"));
    QVERIFY(!loader.registeredFile("*").isEmpty());
}

void tst_QConfigLoader::jsonIncludes_data()
{
    QTest::addColumn<QVariantMap>("files");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("warning");

    // Includes resolve against the top file's directory: the "${two.json}" in sub/one.json takes
    // inc/two.json, [1, 2], not sub/two.json.
    QTest::newRow("nested, relative to the top file")
        << QVariantMap {{"top.json", R"({"a": "${sub/one.json}", "z": 0})"},
               {"sub/one.json", "{\"b\":\n \"${two.json}\"}"}, {"two.json", "[1, 2]"},
               {"sub/two.json", "[\"wrong\"]"}}
        << QVariant(QVariantMap {{"a", QVariantMap {{"b", QVariantList {1, 2}}}}, {"z", 0}})
        << QString();
    // Blanks between the quotes and the braces are ignored.
    QTest::newRow("blanks inside the quotes")
        << QVariantMap {{"top.json", R"({"a": "  ${two.json} "})"}, {"two.json", R"({"c": true})"}}
        << QVariant(QVariantMap {{"a", QVariantMap {{"c", true}}}}) << QString();
    // A file may be included more than once; each place gets its own copy.
    QTest::newRow("same file twice")
        << QVariantMap {{"top.json", R"(["${two.json}", "${two.json}"])"}, {"two.json", "[3]"}}
        << QVariant(QVariantList {QVariantList {3}, QVariantList {3}}) << QString();
    // Blanks inside the braces belong to the name, so ' two.json' is not found.
    QTest::newRow("blanks inside the braces")
        << QVariantMap {{"top.json", R"({"a": "${ two.json}"})"}, {"two.json", "[1]"}} << QVariant()
        << QStringLiteral("Error parse file ' two.json' line 0: .*");
    QTest::newRow("invalid top file")
        << QVariantMap {{"top.json", "{\n\"a\": 1,\n\"b\": }"}} << QVariant()
        << QStringLiteral("Error parse file 'top.json' line 2: .*");
    QTest::newRow("invalid included file")
        << QVariantMap {{"top.json", R"({"a": "${bad.json}"})"}, {"bad.json", "{\"x\":\n}"}}
        << QVariant() << QStringLiteral("Error parse file 'bad.json' line 1: .*");
    // The line is that of the include in top.json's own text; the three line breaks expanded from
    // multi.json do not shift it.
    QTest::newRow("self include after an expanded include")
        << QVariantMap {{"top.json", "{\n\"a\": \"${multi.json}\",\n\"b\": \"${top.json}\"\n}"},
               {"multi.json", "[\n1,\n2\n]"}}
        << QVariant()
        << QStringLiteral("Error parse file 'top.json' line 2: include cycle through 'top.json'");
    // The expression also matches a quote escaped inside a string; the result is no JSON.
    QTest::newRow("combined text that does not parse")
        << QVariantMap {{"top.json", R"({"a": "\"${two.json}"})"}, {"two.json", "[1]"}}
        << QVariant() << QString();
    QTest::newRow("cycle through another file")
        << QVariantMap {{"top.json", R"({"a": "${back.json}"})"},
               {"back.json", "{\n\n\"c\": \"${top.json}\"}"}}
        << QVariant()
        << QStringLiteral("Error parse file 'back.json' line 2: include cycle through 'top.json'");

    // top.json includes f0.json, each f_i includes f_(i+1), and f40.json ends the chain, 42 files
    // in all; the pattern leaves open which file reports the depth.
    QVariantMap chain {{"top.json", R"({"n": "${f0.json}"})"}};
    for (int i = 0; i < 40; ++i)
        chain.insert(QStringLiteral("f%1.json").arg(i),
            QStringLiteral(R"({"n": "${f%1.json}"})").arg(i + 1));
    chain.insert("f40.json", "[]");
    QTest::newRow("runaway depth")
        << chain << QVariant()
        << QStringLiteral("Error parse file 'f\\d+.json' line 0: includes nested deeper.*");
}

void tst_QConfigLoader::jsonIncludes()
{
    QFETCH(QVariantMap, files);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(workPath("inc/" + it.key()), it.value().toString().toUtf8());
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + warning + "$"));

    QConfigLoader loader;
    // loadFile returns true exactly when no warning is expected; for the row whose combined text
    // does not parse, it returns true while /x stays unset.
    QCOMPARE(loader.loadFile(QFileInfo(workPath("inc/top.json")), "/x", "x"), warning.isEmpty());
    QCOMPARE(store("/x"), expected);
    // Only a file that fails on its own is skipped as a whole; otherwise it is registered.
    QCOMPARE(loader.registeredFile("x").isEmpty(), !warning.isEmpty());
}

// A file without includes loads as the JSON reader takes its bytes, also an
// escaped byte that is no UTF-8.
void tst_QConfigLoader::jsonBytesAsTheyStand()
{
    // The expected value is built from the same bytes by QJsonDocument, so the loader must agree
    // with the JSON reader.
    const QByteArray text("{\"a\": \"'\\\x81"
                          "0000\"}");
    QJsonParseError error;
    const QVariant expected = QJsonDocument::fromJson(text, &error).toVariant();
    QCOMPARE(error.error, QJsonParseError::NoError);
    writeFile(workPath("raw.json"), text);
    QConfigLoader loader;
    QVERIFY(loader.loadFile(QFileInfo(workPath("raw.json")), "/x", "x"));
    QCOMPARE(store("/x"), expected);
}

// A small file that repeats one include thousands of times stops at the byte bound, quickly,
// with the file named; nothing of it is loaded.
void tst_QConfigLoader::includeBytesBounded()
{
    // common.json is 7 + 12288 + 2 = 12297 bytes, so 4000 copies would come to 49188000 bytes,
    // nearly three times the 16777216-byte bound named in the warning.
    QByteArray common = "{\"v\": \"" + QByteArray(12 * 1024, 'x') + "\"}";
    writeFile(workPath("devices/common.json"), common);
    QByteArray many = "[";
    for (int i = 0; i < 4000; ++i)
        many += QByteArray(i ? "," : "") + "\"${common.json}\"";
    many += "]";
    writeFile(workPath("devices/many.json"), many);
    // Below the bound the same include is expanded as often as it is named.
    writeFile(workPath("devices/few.json"), "[\"${common.json}\", \"${common.json}\"]");

    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression("^Error parse file 'many\\.json' line 0: 'common\\.json' would make the "
                           "includes more than 16777216 bytes$"));
    QElapsedTimer timer;
    timer.start();
    QConfigLoader loader;
    // The whole load, including the refused file, must finish within 3 seconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // Nothing of many.json is loaded, while few.json below the bound keeps both copies.
    QVERIFY(!store("/config/devices/many").isValid());
    QCOMPARE(store("/config/devices/few").toList().size(), 2);
}

void tst_QConfigLoader::saveRemovesStaleExcludedAndRefused()
{
    writeFile(workPath("Ortelia-500.ini"),
        "[f]\n"
        "New%20Site/host=a\n"
        "s1/host=h1\ns1/password=p1\ns1/member=false\n"
        "s2/host=h2\ns2/password=p2\ns2/member=true\n"
        "s3/host=h3\ns3/password=\n"
        "gone/host=x\n"
        "[General]\ngroups=f,g\n");
    // 0644 before saving; after the save the file holds a password and is expected at 0600.
    QFile::setPermissions(workPath("Ortelia-500.ini"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QConfigLoader loader;
    auto *service = QPropertyService::instance();
    // Sites removed from the tree are removed from the file, and so is the groups entry.
    service->removeProperty("/sessions/f/gone");
    service->removeProperty("/sessions/groups");
    // New%20Site is the escaped form in which the file holds the key "New Site"; a key with blanks
    // and parentheses is saved too.
    service->writeProperty("/sessions/f/NEW SITE (2)/host", "b");
    // An empty password is dropped from the file, so s3 keeps only its host.
    service->writeProperty("/sessions/f/s3/password", QString());
    QVERIFY(loader.saveAll());

    const QString file = workPath("Ortelia-500.ini");
    // s1 and s2 differ only in member, and only s2, with member=true, keeps its password.
    QCOMPARE(iniKeys(file),
        QStringList({"f/NEW SITE (2)/host", "f/New Site/host", "f/s1/host", "f/s1/member",
            "f/s2/host", "f/s2/member", "f/s2/password", "f/s3/host"}));
    // The user flags show because the test's user owns the file; the mode is 0600.
    QCOMPARE(QFileInfo(file).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("f/s2/password").toString(),
        QStringLiteral("p2"));

    // Without a saved password the file keeps the mode it had.
    writeFile(workPath("settings.ini"), "[General]\nfontsize=12\n");
    QFile::setPermissions(
        workPath("settings.ini"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Loaded by hand under the name settings, so save("settings", ...) writes back to this file.
    loader.loadFile(QFileInfo(workPath("settings.ini")), "/settings", "settings");
    service->writeProperty("/settings/x", 5);
    QVERIFY(loader.save("settings", "/settings"));
    // 0604 stays 0604: without a password the saved file keeps its mode.
    QCOMPARE(QFileInfo(workPath("settings.ini")).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ReadOther);
    QCOMPARE(iniKeys(workPath("settings.ini")), QStringList({"fontsize", "x"}));

    // A password among the settings makes the file private as well.
    service->writeProperty("/settings/service/password", "secret");
    QVERIFY(loader.save("settings", "/settings"));
    // 0604 becomes 0600 once a password key is among the settings.
    QCOMPARE(QFileInfo(workPath("settings.ini")).permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

void tst_QConfigLoader::jsonSessionsSavedWithoutLoss()
{
    writeFile(workPath("Ortelia-500.json"),
        R"({"f": {"a": {"host": "h", "port": 1, "password": "pw"}}})");
    // The exact bytes, to prove that saving never rewrites the JSON file.
    const QByteArray json = [this] {
        QFile f(workPath("Ortelia-500.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        QConfigLoader loader;
        QPropertyService::instance()->writeProperty("/sessions/f/b/host", "new");
        // The sites go to an INI copy in the user directory, which becomes the registered file and
        // holds every key, password included, at 0600.
        QVERIFY(loader.saveAll());
        const QString saved = QConfigLoader::userConfigPath() + "/Ortelia-500.ini";
        QCOMPARE(loader.registeredFile("Ortelia-500"), saved);
        QCOMPARE(iniKeys(saved), QStringList({"f/a/host", "f/a/password", "f/a/port", "f/b/host"}));
        QCOMPARE(QFileInfo(saved).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    QFile f(workPath("Ortelia-500.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), json);

    // The next start finds the saved site again.
    QPropertyService::instance()->removeProperty("/sessions");
    // With the tree emptied, the next loader finds both the original site a and the new site b.
    QConfigLoader next;
    QCOMPARE(store("/sessions/f/b/host").toString(), QStringLiteral("new"));
    QCOMPARE(store("/sessions/f/a/host").toString(), QStringLiteral("h"));
}

// The sessions come from a file that is not written back; the user's copy, written instead,
// holds the edits and must win at the next start, whatever order the directories have.
void tst_QConfigLoader::userCopyWinsOverUnwrittenFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readOnly");

    QTest::newRow("json") << "Ortelia-500.json" << QByteArray(R"({"a": {"host": "old"}})") << false;
    QTest::newRow("read-only ini") << "Ortelia-500.ini" << QByteArray("[a]\nhost=old\n") << true;
}

void tst_QConfigLoader::userCopyWinsOverUnwrittenFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, readOnly);
    // Root can write a read-only file, so that row would test nothing.
    if (readOnly && ::geteuid() == 0)
        QSKIP("root writes read-only files");

    writeFile(workPath(fileName), content);
    // Owner read only, so the loader cannot write this file back.
    if (readOnly)
        QFile::setPermissions(workPath(fileName), QFile::ReadOwner);
    const QString userFile = QConfigLoader::userConfigPath() + "/Ortelia-500.ini";
    {
        QConfigLoader loader;
        QCOMPARE(store("/sessions/a/host").toString(), QStringLiteral("old"));
        QPropertyService::instance()->writeProperty("/sessions/a/host", "edited");
        QVERIFY(loader.saveAll());
        QCOMPARE(loader.registeredFile("Ortelia-500"), userFile);
    }
    // Two starts in a row: the user copy must stay in front even after a save made by a loader
    // that found it.
    for (int start = 0; start < 2; ++start) {
        QPropertyService::instance()->removeProperty("/sessions");
        QConfigLoader next;
        QCOMPARE(store("/sessions/a/host").toString(), QStringLiteral("edited"));
        QCOMPARE(next.registeredFile("Ortelia-500"), userFile);
        QVERIFY(next.saveAll());
        QCOMPARE(QSettings(userFile, QSettings::IniFormat).value("a/host").toString(),
            QStringLiteral("edited"));
    }
}

// Only the template itself stays out of the file: a site or folder that carries "New Site" in
// its name, in any case, is saved like any other.
void tst_QConfigLoader::templateAloneLeftOut()
{
    auto *service = QPropertyService::instance();
    // Only the exact top-level name "New Site" is the template; the other three differ from it by
    // a suffix, by letter case or by depth.
    service->writeProperty("/sessions/New Site/host", "template");
    service->writeProperty("/sessions/New Site 2/host", "a");
    service->writeProperty("/sessions/my new site/host", "b");
    service->writeProperty("/sessions/New Sites/x/host", "c");
    QConfigLoader loader;
    QVERIFY(loader.saveAll());
    QCOMPARE(iniKeys(loader.registeredFile("Ortelia-500")),
        QStringList({"New Site 2/host", "New Sites/x/host", "my new site/host"}));
}

// Folders without sites survive a save and the next start (the login window makes the folders
// that "groups" lists).
void tst_QConfigLoader::emptyFoldersKept()
{
    auto *service = QPropertyService::instance();
    service->writeProperty("/sessions/site/host", "h");
    service->writeProperty("/sessions/empty", QVariantMap());
    service->writeProperty("/sessions/outer/inner", QVariantMap());
    service->writeProperty("/sessions/New Site", QVariantMap());
    QConfigLoader loader;
    QVERIFY(loader.saveAll());
    const QString file = loader.registeredFile("Ortelia-500");
    // The empty folders are saved in the groups key rather than as keys of their own, and the
    // empty "New Site" template is not among them.
    QCOMPARE(iniKeys(file), QStringList({"groups", "site/host"}));

    service->removeProperty("/sessions");
    QConfigLoader next;
    QStringList groups = store("/sessions/groups").toStringList();
    groups.sort();
    // Nested empty folders are listed by full path, and outer, which holds inner, is not listed by
    // itself.
    QCOMPARE(groups, QStringList({"empty", "outer/inner"}));

    // Once a folder holds a site it needs no entry.
    service->removeProperty("/sessions/groups");
    service->writeProperty("/sessions/empty", QVariantMap());
    service->writeProperty("/sessions/outer/inner/s/host", "x");
    QVERIFY(next.saveAll());
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("groups").toStringList(),
        QStringList({"empty"}));
}

void tst_QConfigLoader::missingFilesSavedToUserDirectory()
{
    QConfigLoader loader;
    QVERIFY(loader.registeredFile("settings").isEmpty());
    QVERIFY(loader.saveAll()); // nothing in the store: nothing to write
    QVERIFY(!QFile::exists(QConfigLoader::userConfigPath() + "/settings.ini"));

    QPropertyService::instance()->writeProperty("/settings/fontsize", 14);
    QPropertyService::instance()->writeProperty("/sessions/s/host", "h");
    QVERIFY(loader.saveAll());
    // A file that never existed is created in the user directory and registered there.
    QCOMPARE(loader.registeredFile("settings"), QConfigLoader::userConfigPath() + "/settings.ini");
    QCOMPARE(iniKeys(loader.registeredFile("settings")), QStringList({"fontsize"}));
    QCOMPARE(iniKeys(loader.registeredFile("Ortelia-500")), QStringList({"s/host"}));
    // New files are private from the first write.
    for (const char *name : {"settings", "Ortelia-500"}) {
        QCOMPARE(QFileInfo(loader.registeredFile(name)).permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
    // The user directory is among the search paths, so these files are found at the next start.
    QVERIFY(QConfigLoader::searchPaths().contains(QConfigLoader::userConfigPath()));
}

void tst_QConfigLoader::unreplaceableTargetFallsBack()
{
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath("gone/settings.ini"), "[General]\nfontsize=10\n");
    QConfigLoader loader;
    QVERIFY(loader.loadFile(
        QFileInfo(elsewhere.filePath("gone/settings.ini")), "/settings", "settings"));
    // With its directory removed, the registered file cannot be written back, so the save falls
    // back to the user directory and keeps the loaded value 10.
    QVERIFY(QDir(elsewhere.filePath("gone")).removeRecursively());
    QVERIFY(loader.save("settings", "/settings"));
    QCOMPARE(loader.registeredFile("settings"), QConfigLoader::userConfigPath() + "/settings.ini");
    QCOMPARE(QSettings(loader.registeredFile("settings"), QSettings::IniFormat)
                 .value("fontsize")
                 .toInt(),
        10);
}

void tst_QConfigLoader::saveIsAtomic()
{
    const QString file = workPath("settings.ini");
    writeFile(file, "[General]\nfontsize=12\nx=1\n");
    // A second name for the old file: writing in place would change it too.
    QVERIFY(
        ::link(QFile::encodeName(file).constData(), QFile::encodeName(workPath("old")).constData())
        == 0);
    QConfigLoader loader;
    QPropertyService::instance()->writeProperty("/settings/x", 2);
    QVERIFY(loader.saveAll());

    // The target now has x=2, the second name still holds the old bytes, and the directory holds
    // only these two names, so no temporary file was left.
    QCOMPARE(QSettings(file, QSettings::IniFormat).value("x").toInt(), 2);
    QFile old(workPath("old"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("[General]\nfontsize=12\nx=1\n"));
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"old", "settings.ini"}));
}

void tst_QConfigLoader::saveFailureReported()
{
    // Both files are JSON, which is not written back, so each save has to create an INI file in
    // the blocked user directory.
    writeFile(workPath("Ortelia-500.json"), R"({"s": {"host": "h"}})");
    writeFile(workPath("settings.json"), R"({"fontsize": 12})");
    // A plain file where the user's configuration directory belongs.
    writeFile(QConfigLoader::userConfigPath(), "blocked");
    QConfigLoader loader;
    // Each failed save logs one warning naming the INI file it tried to write.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^Cannot save \".*/Ortelia-500/Ortelia-500\\.ini\": .+"));
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^Cannot save \".*/Ortelia-500/settings\\.ini\": .+"));
    QVERIFY(!loader.saveAll());
    // The registration does not move to a file that was never written.
    QCOMPARE(loader.registeredFile("settings"), workPath("settings.json"));
    // Both failures reach the user, with the file and the reason.
    const QStringList messages = loader.takeMessages();
    // Sites come first, then settings; takeMessages hands them over once and empties the list.
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages.at(0).contains(QConfigLoader::userConfigPath() + "/Ortelia-500.ini"),
        qPrintable(messages.at(0)));
    QVERIFY2(messages.at(1).contains("cannot be created"), qPrintable(messages.at(1)));
    QVERIFY(loader.takeMessages().isEmpty());
}

void tst_QConfigLoader::refusedFileNeverWritten_data()
{
    QTest::addColumn<QString>("directory"); // "user" or "work"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    // A binary value of a type that is no plain data (a font).
    const QByteArray icon = "[Simulator]\nhost=10.0.0.1\nicon=@Variant(\\0\\0\\0@\\0\\x1)\n";
    // Lists nested 60 000 deep: decoding them overflows the stack.
    QByteArray deep = "[service]\npassword=pw\nunlock=1234\n[General]\nfontsize=20\na=@Variant(";
    for (int i = 0; i < 60000; ++i)
        deep += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    deep += ")\n";
    QByteArray large = "[General]\nfontsize=20\n[service]\npassword=pw\n";
    // A 4 MiB comment line makes the file large while its values stay few.
    large += ";" + QByteArray(4 * 1024 * 1024, 'x') + "\n";

    QTest::newRow("sites with a damaged value, user directory") << "user"
                                                                << "Ortelia-500" << icon;
    QTest::newRow("sites with a damaged value, working directory") << "work"
                                                                   << "Ortelia-500" << icon;
    QTest::newRow("settings nested too deeply") << "user"
                                                << "settings" << deep;
    QTest::newRow("settings too large") << "work"
                                        << "settings" << large;
}

// A file refused at start stays byte for byte as it was, however often the program saves;
// the values of the run go to one recovered file beside it, and the user is told where.
void tst_QConfigLoader::refusedFileNeverWritten()
{
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    // The file goes either to the user directory or to the working one, and its name decides the
    // subtree it would load into.
    const QString dir
        = directory == QLatin1String("user") ? QConfigLoader::userConfigPath() : m_work->path();
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".ini");
    writeFile(file, content);
    const QString path = name == QLatin1String("settings") ? "/settings" : "/sessions";

    QConfigLoader loader;
    // A refused file is not registered.
    QVERIFY(loader.registeredFile(name).isEmpty());
    QPropertyService::instance()->writeProperty(path + "/edited/host", "new");
    // Two saves with different values: both go to one recovered file, and the second value must be
    // the one left in it.
    QVERIFY(loader.saveAll());
    QPropertyService::instance()->writeProperty(path + "/edited/host", "newer");
    QVERIFY(loader.saveAll());

    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Byte for byte as it was written, even after two saves.
    QVERIFY(kept.readAll() == content);
    // Recovered files sit beside the original, named name.ini.recovered-*; exactly one must exist.
    const QStringList recovered = QDir(dir).entryList({name + ".ini.recovered-*"}, QDir::Files);
    QCOMPARE(recovered.size(), 1);
    const QString aside = dir + QLatin1Char('/') + recovered.first();
    QCOMPARE(QSettings(aside, QSettings::IniFormat).value("edited/host").toString(),
        QStringLiteral("newer"));
    // The recovered file has no group or other read bit.
    QCOMPARE(int(QFileInfo(aside).permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
    const QStringList messages = loader.takeMessages();
    QVERIFY(!messages.isEmpty());
    // The first message names both the refused file and the recovered one, in native form.
    QVERIFY2(messages.first().contains(QDir::toNativeSeparators(file))
            && messages.first().contains(QDir::toNativeSeparators(aside)),
        qPrintable(messages.first()));

    // The recovered file is not taken for a configuration file at the next start.
    QPropertyService::instance()->removeProperty(path);
    QConfigLoader next;
    // At the next start the original is still not registered and the recovered copy is not loaded,
    // so the edited site is gone from the tree.
    QVERIFY(next.registeredFile(name).isEmpty());
    QVERIFY(!QPropertyService::instance()->readProperty(path + "/edited/host").isValid());
}

void tst_QConfigLoader::naturalLessThan_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("aLess");
    QTest::addColumn<bool>("bLess");

    QTest::newRow("numbers") << "node2"
                             << "node10" << true << false;
    // Leading zeros do not count: 007 and 7 are equal, neither less than the other.
    QTest::newRow("leading zeros") << "pump007"
                                   << "pump7" << false << false;
    // "10.1" sorts before "2.5", so here the digits are not compared as 2 against 10.
    QTest::newRow("dot compares as text") << "2.5"
                                          << "10.1" << false << true;
    // Letter case is ignored: Node2 and node2 are equal.
    QTest::newRow("letter case") << "Node2"
                                 << "node2" << false << false;
    QTest::newRow("itself") << "abc"
                            << "abc" << false << false;
    QTest::newRow("prefix") << "ab"
                            << "ab1" << true << false;
    // The empty text is less than any non-empty one.
    QTest::newRow("empty") << ""
                           << "a" << true << false;
    QTest::newRow("text after number") << "a1b"
                                       << "a1c" << true << false;
    // Digits sort before letters: a1 < ab.
    QTest::newRow("digits before letters") << "a1"
                                           << "ab" << true << false;
    QTest::newRow("64-bit") << "n9999999999"
                            << "n10000000000" << true << false;
    // Numbers beyond 2^64 - 1 still compare by value.
    QTest::newRow("beyond 64 bits") << "n99999999999999999999"
                                    << "n100000000000000000000" << true << false;
    QTest::newRow("beyond 64 bits and small") << "n5"
                                              << "n99999999999999999999" << true << false;
    // Leading zeros are ignored beyond 64 bits as well, so the two are equal.
    QTest::newRow("beyond 64 bits, leading zeros") << "n0099999999999999999999"
                                                   << "n99999999999999999999" << false << false;
}

void tst_QConfigLoader::naturalLessThan()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, aLess);
    QFETCH(bool, bLess);
    // Both directions are checked, so a pair counted equal must be less in neither.
    QCOMPARE(::naturalLessThan(a, b), aLess);
    QCOMPARE(::naturalLessThan(b, a), bLess);
}

void tst_QConfigLoader::readCompactText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    // Each line loses its line break and its leading and trailing blanks, and the lines are
    // joined: "a {", "b: 1;", "" and "}" give "a {b: 1;}".
    QTest::newRow("line breaks and blanks")
        << QByteArray("  a {\r\n    b: 1;\n\n  }  \n") << QByteArray("a {b: 1;}");
    QTest::newRow("inner blanks kept") << QByteArray("a  b\tc") << QByteArray("a  b\tc");
    // Reading ends at the zero byte: "a" and "b" join to "ab", and "c" and "d" are dropped.
    QTest::newRow("stops at zero byte") << QByteArray("a\nb\0c\nd", 7) << QByteArray("ab");
    QTest::newRow("utf-8") << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\n \xd0\xb2")
                           << QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2");
    QTest::newRow("empty file") << QByteArray() << QByteArray("");
}

void tst_QConfigLoader::readCompactText()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    writeFile(workPath("text"), content);
    const QByteArray text = ::readCompactText(workPath("text"));
    QCOMPARE(text, expected);
    // An empty file gives an empty but non-null result; only a missing file gives null.
    QVERIFY(!text.isNull());
    QVERIFY(::readCompactText(workPath("missing")).isNull());
}

void tst_QConfigLoader::badFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    QByteArray binary;
    // A fixed sequence of 4096 bytes, the same at every run.
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 7919 + 13) % 256);
    QByteArray deepKey;
    // 5000 repeats of "a/" make one key 10000 characters long and 5000 groups deep.
    for (int i = 0; i < 5000; ++i)
        deepKey += "a/";
    // 3000 arrays nested inside one another.
    QByteArray deepJson = QByteArray(3000, '[') + QByteArray(3000, ']');
    QByteArray longList = "l=";
    // One value holding 100000 comma-separated numbers.
    for (int i = 0; i < 100000; ++i)
        longList += QByteArray::number(i) + ',';

    QTest::newRow("binary ini") << "Ortelia-500.ini" << binary;
    QTest::newRow("binary conf") << "settings.conf" << binary;
    QTest::newRow("binary json") << "devices/b.json" << binary;
    // Empty, escaped, wildcard and slash-only section and key names.
    QTest::newRow("ini with odd keys")
        << "Ortelia-500.ini"
        << QByteArray(
               "[]\n=1\n/=2\n//a//=3\n%zz=4\n[%]\nx\n[a\nb]=5\n\\\\=6\n k = 7\n[s]\nx/password=,,\n"
               "[*]\n**=8\n[////]\nq=9\n");
    QTest::newRow("ini key thousands of groups deep") << "Ortelia-500.ini"
                                                      << "[x]\n" + deepKey + "k=1\n";
    QTest::newRow("ini with a huge list") << "settings.ini" << longList;
    // "@Variant(...)": binary data; a list (type 9) claiming 2^31 - 1 items, and
    // maps (type 8) nested 200 000 deep.
    QTest::newRow("ini binary list with a damaged count")
        << "settings.ini" << QByteArray("a=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
    QByteArray deepVariant = "a=@Variant(";
    for (int i = 0; i < 200000; ++i)
        deepVariant += "\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\0";
    QTest::newRow("ini binary maps nested deeply") << "settings.ini" << deepVariant + ")\n";
    QTest::newRow("json nested too deeply") << "devices/d.json" << deepJson;
    QTest::newRow("json with a zero byte first") << "devices/z.json" << QByteArray("\0{}", 3);
    QTest::newRow("empty json") << "devices/e.json" << QByteArray();
}

// A damaged or hostile file is skipped or loaded in part; loading and saving return.
void tst_QConfigLoader::badFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    writeFile(workPath(fileName), content);

    QConfigLoader loader;
    // The result is not checked; loading and saving only have to return.
    loader.saveAll();
    // The root of the tree must still be readable afterwards.
    QVERIFY(store("/").isValid());
}

QTEST_GUILESS_MAIN(tst_QConfigLoader)
#include "tst_qconfigloader.moc"
