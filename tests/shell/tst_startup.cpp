/*
 * Tests the program's start-up helpers and then the program itself. installTranslators is checked
 * for which .qm file it loads for each prefix across several directories, and chooseUiLanguage for
 * how a setting and a command-line option decide the language. languageSetting is checked for the
 * order in which it reads settings files, and parseCommandLine for the options it accepts. The
 * last test copies the configuration tree into a temporary directory and runs the built binary
 * offscreen. After terminating it, the test checks from its log and the files left behind that
 * every device description loaded and the sessions were saved.
 */
#include "shell/qconfigloader.h"
#include "shell/ui/startup.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

class tst_Startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translatorLookup();
    void languageChoice_data();
    void languageChoice();
    void languageSettingFiles();
    void commandLine_data();
    void commandLine();
    void programLoadsAndSavesOnTermination();

private:
    // Creates the parent directories first, so callers can write into directories that do not
    // exist yet.
    static void writeFile(const QString &fileName, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(fileName));
        file.write(content);
    }
};

void tst_Startup::translatorLookup()
{
    // The smallest valid translation file: the header of the format alone.
    static const unsigned char magic[] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95, 0xcd,
        0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};
    // The same bytes go into every file; only the file names decide what is loaded.
    const QByteArray qm(reinterpret_cast<const char *>(magic), sizeof(magic));
    QTemporaryDir first;
    QTemporaryDir second;
    // first holds qt files for ru and de; second repeats qt_ru, adds a ru_RU file for the program
    // prefix and a file of a prefix not asked for.
    writeFile(first.filePath("qt_ru.qm"), qm);
    writeFile(first.filePath("qt_de.qm"), qm);
    writeFile(second.filePath("qt_ru.qm"), qm);
    writeFile(second.filePath("Ortelia-500_ru_RU.qm"), qm);
    writeFile(second.filePath("other_ru.qm"), qm);

    QObject owner;
    // Expected: qt resolves in first, so second's qt_ru.qm is not loaded; the program prefix is
    // found as language_REGION in second; missing finds nothing and adds no path.
    const QStringList loaded = installTranslators({first.path(), second.path()},
        {"qt", "Ortelia-500", "missing"}, QLocale(QLocale::Russian, QLocale::Russia), &owner);
    QCOMPARE(
        loaded, QStringList({first.filePath("qt_ru.qm"), second.filePath("Ortelia-500_ru_RU.qm")}));
    // One translator per file found; the one that found nothing is gone.
    QCOMPARE(owner.findChildren<QTranslator *>().size(), 2);
    // The translators stay installed in the application, so they are removed to keep them out of
    // later tests in this process.
    for (QTranslator *translator : owner.findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(translator);
}

void tst_Startup::languageChoice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("english");
    // problems is how many entries chooseUiLanguage adds to its list, one for each setting or
    // option it could not use.
    QTest::addColumn<int>("problems");

    // With neither a setting nor an option the language is Russian and nothing is reported.
    QTest::newRow("nothing: Russian") << QString() << QString() << false << 0;
    QTest::newRow("setting en") << "en" << QString() << true << 0;
    QTest::newRow("setting ru") << "ru" << QString() << false << 0;
    // Case and surrounding blanks are ignored, a locale name counts by its language, and the
    // English name is accepted.
    QTest::newRow("setting in capitals, blanks") << " EN " << QString() << true << 0;
    QTest::newRow("setting as locale name") << "en_GB" << QString() << true << 0;
    QTest::newRow("setting English") << "English" << QString() << true << 0;
    QTest::newRow("option en") << QString() << "en" << true << 0;
    QTest::newRow("option ru") << QString() << "ru" << false << 0;
    QTest::newRow("option wins: ru over en") << "en"
                                             << "ru" << false << 0;
    QTest::newRow("option wins: en over ru") << "ru"
                                             << "en" << true << 0;
    QTest::newRow("unknown setting") << "de" << QString() << false << 1;
    QTest::newRow("unknown option, setting used") << "en"
                                                  << "fr" << true << 1;
    // An empty but non-null option counts as a problem, unlike the null QString of the rows that
    // give no option.
    QTest::newRow("empty option, setting used") << "en"
                                                << "" << true << 1;
    QTest::newRow("both unknown") << "english please"
                                  << "e" << false << 2;
    // Prefixes of valid values are not accepted: eng and rus each count once and the default
    // stays.
    QTest::newRow("prefix is not a language") << "eng"
                                              << "rus" << false << 2;
}

void tst_Startup::languageChoice()
{
    QFETCH(QString, setting);
    QFETCH(QString, option);
    QFETCH(bool, english);
    QFETCH(int, problems);

    QStringList found;
    const UiLanguage language = chooseUiLanguage(setting, option, &found);
    QCOMPARE(language == UiLanguage::English, english);
    QCOMPARE(found.size(), problems);
    // Calling without the list must give the same language, so collecting problems never changes
    // the choice.
    QCOMPARE(chooseUiLanguage(setting, option), language);
}

// The setting is read from the files the loader reads, in its order: the working directory
// after the user's configuration directory, and within one directory by file name.
void tst_Startup::languageSettingFiles()
{
    // The working directory is one of the places languageSetting reads, so the test moves into an
    // empty temporary one and moves back on exit.
    const QString previous = QDir::currentPath();
    QTemporaryDir work;
    QVERIFY(QDir::setCurrent(work.path()));
    const QString user = QConfigLoader::userConfigPath();
    QVERIFY(QDir().mkpath(user));
    // The guard also runs when a QCOMPARE fails and returns early, so the user directory does not
    // keep the test's settings.ini.
    auto cleanup = qScopeGuard([&] {
        QDir::setCurrent(previous);
        QFile::remove(user + "/settings.ini");
    });

    QCOMPARE(languageSetting(), QString());
    writeFile(work.filePath("settings.ini"), "[General]\nfontsize=16\n\n[service]\nunlock=1\n");
    // Other keys and groups leave the result empty.
    QCOMPARE(languageSetting(), QString());
    writeFile(user + "/settings.ini", "[General]\nlanguage=en\nfontsize=12\n");
    QCOMPARE(languageSetting(), QStringLiteral("en"));
    // A later file without the key leaves it; a later one with the key wins.
    writeFile(work.filePath("settings.ini"), "language=ru\n");
    QCOMPARE(languageSetting(), QStringLiteral("ru"));
    // Example of the order by name: settings.ini sorts before settings.json, so the json file's en
    // replaces the ini file's ru.
    writeFile(work.filePath("settings.json"), R"({"language": "en", "fontsize": 14})");
    QCOMPARE(languageSetting(), QStringLiteral("en"));
    // A key in a group is another key.
    writeFile(work.filePath("settings.json"), R"({"service": {"language": "ru"}})");
    writeFile(work.filePath("settings.ini"), "[service]\nlanguage=ru\n");
    // Both working-directory files now hold language only inside the service group, which does not
    // count, so the user file's en remains.
    QCOMPARE(languageSetting(), QStringLiteral("en"));
    // A JSON file that does not parse counts as not setting it.
    writeFile(work.filePath("settings.json"), "{\"language\": ");
    QCOMPARE(languageSetting(), QStringLiteral("en"));
}

void tst_Startup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("site");

    QTest::newRow("no options") << QStringList() << true << QString() << false << QString();
    QTest::newRow("--language en")
        << QStringList({"--language", "en"}) << true << "en" << false << QString();
    QTest::newRow("--language=ru")
        << QStringList({"--language=ru"}) << true << "ru" << false << QString();
    // A single-dash long option is accepted as well.
    QTest::newRow("-language en") << QStringList({"-language", "en"}) << true << "en" << false
                                  << QString();
    // The parser does not check the value: xx comes back without an error, and languageChoice
    // covers unknown values.
    QTest::newRow("value passed on")
        << QStringList({"--language", "xx"}) << true << "xx" << false << QString();
    QTest::newRow("missing value")
        << QStringList({"--language"}) << false << QString() << false << QString();
    QTest::newRow("unknown option")
        << QStringList({"--lang", "en"}) << false << QString() << false << QString();
    // A positional argument is an error.
    QTest::newRow("stray argument")
        << QStringList({"en"}) << false << QString() << false << QString();
    // The window opens a saved site and starts its login.
    QTest::newRow("--site") << QStringList({"--site", "Lab/Simulator", "--language", "en"}) << true
                            << "en" << false << "Lab/Simulator";
    QTest::newRow("--site without a name")
        << QStringList({"--site"}) << false << QString() << false << QString();
    // --help succeeds and fills the help text, which must list the language option.
    QTest::newRow("help") << QStringList({"--help"}) << true << QString() << true << QString();
}

void tst_Startup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ok);
    QFETCH(QString, language);
    QFETCH(bool, help);
    QFETCH(QString, site);

    QString found;
    QString error;
    QString helpText;
    QString siteFound;
    // The program name comes first, as in any argument list; the fifth output is passed as
    // nullptr, so the parser must cope with it not being wanted.
    QCOMPARE(parseCommandLine(QStringList("Ortelia-500") + arguments, &found, &error, &helpText,
                 nullptr, &siteFound),
        ok);
    // An error text appears exactly when parsing fails.
    QCOMPARE(error.isEmpty(), ok);
    QCOMPARE(found, language);
    QCOMPARE(siteFound, site);
    // Rows other than help must leave the option line out of the help text.
    QCOMPARE(helpText.contains("--language <en|ru>"), help);
}

void tst_Startup::programLoadsAndSavesOnTermination()
{
    QTemporaryDir work;
    const QString source = QStringLiteral(ORTELIA_SOURCE_DIR "/config");
    int descriptions = 0;
    // Copies the source configuration tree with its relative paths and counts the device
    // descriptions: files directly in devices/ (one '/' in the relative path) ending in json, ini
    // or conf in any case. Example: devices/a.JSON counts, devices/sub/b.ini does not.
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(source).relativeFilePath(file);
        QVERIFY(QDir().mkpath(QFileInfo(work.filePath(relative)).path()));
        QVERIFY(QFile::copy(file, work.filePath(relative)));
        if (relative.startsWith("devices/") && relative.count('/') == 1
            && QStringList({"json", "ini", "conf"}).contains(QFileInfo(file).suffix().toLower()))
            ++descriptions;
    }
    // With no descriptions the wait below would pass at once without testing anything.
    QVERIFY(descriptions > 0);
    // The copied sessions file is replaced by one holding a New%20Site template group and a site
    // group f.
    QFile::remove(work.filePath("Ortelia-500.ini"));
    writeFile(work.filePath("Ortelia-500.ini"),
        "[New%20Site]\nhost=x\n[f]\ns/host=127.0.0.1\ns/port=6680\n");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and XDG_CONFIG_HOME point into the temporary directory, so the program neither reads
    // nor writes the real user configuration.
    env.insert("HOME", work.filePath("home"));
    env.insert("XDG_CONFIG_HOME", work.filePath("home/.config"));
    // The offscreen platform lets the GUI program run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Turns on the debug category whose messages on standard error carry the loaded lines counted
    // below.
    env.insert("QT_LOGGING_RULES", "ortelia.base.debug=true");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray log;
    // Standard error is collected as it arrives, because the QTRY wait below runs the event loop
    // while it polls log.
    connect(&program, &QProcess::readyReadStandardError, this,
        [&] { log += program.readAllStandardError(); });
    program.start(QStringLiteral(ORTELIA_BINARY_DIR "/bin/Ortelia-500"), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // The devices are loaded last, after the termination handler is in place.
    const QByteArray deviceLoaded
        = "loaded " + QFile::encodeName(work.filePath("devices/")).prepend('"');
    // The wait ends as soon as every description is logged, or fails after 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(log.count(deviceLoaded), descriptions, 20000);
    // On Unix terminate() sends SIGTERM, which the program must handle by saving and exiting
    // normally with code 0.
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    // Picks up output written after the last readyRead signal.
    log += program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!log.contains("Error parse file"), log.constData());
    QVERIFY2(!log.contains("Cannot save"), log.constData());

    // Closing saved the sessions: the template "New Site" is gone, the site stays.
    QSettings sessions(work.filePath("Ortelia-500.ini"), QSettings::IniFormat);
    // Only group f's keys are left; any key of New%20Site here would mean the template was saved
    // back.
    QCOMPARE(sessions.allKeys(), QStringList({"f/s/host", "f/s/port"}));
    QSettings settings(work.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value("fontsize").toInt(), 16);
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
