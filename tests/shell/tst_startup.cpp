#include "shell/core/qconfigloader.h"
#include "shell/startup.h"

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
    void programLoadsAndSavesOnTermination();

private:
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
    const QByteArray qm(reinterpret_cast<const char *>(magic), sizeof(magic));
    QTemporaryDir first;
    QTemporaryDir second;
    writeFile(first.filePath("qt_ru.qm"), qm);
    writeFile(first.filePath("qt_de.qm"), qm);
    writeFile(second.filePath("qt_ru.qm"), qm);
    writeFile(second.filePath("Ortelia-500_ru_RU.qm"), qm);
    writeFile(second.filePath("other_ru.qm"), qm);

    QObject owner;
    const QStringList loaded = installTranslators({first.path(), second.path()},
        {"qt", "Ortelia-500", "missing"}, QLocale(QLocale::Russian, QLocale::Russia), &owner);
    QCOMPARE(
        loaded, QStringList({first.filePath("qt_ru.qm"), second.filePath("Ortelia-500_ru_RU.qm")}));
    // One translator per file found; the one that found nothing is gone.
    QCOMPARE(owner.findChildren<QTranslator *>().size(), 2);
    for (QTranslator *translator : owner.findChildren<QTranslator *>())
        QCoreApplication::removeTranslator(translator);
}

void tst_Startup::programLoadsAndSavesOnTermination()
{
    QTemporaryDir work;
    const QString source = QStringLiteral(ORTELIA_SOURCE_DIR "/config");
    int descriptions = 0;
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
    QVERIFY(descriptions > 0);
    QFile::remove(work.filePath("Ortelia-500.ini"));
    writeFile(work.filePath("Ortelia-500.ini"),
        "[New%20Site]\nhost=x\n[f]\ns/host=127.0.0.1\ns/port=6680\n");

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", work.filePath("home"));
    env.insert("XDG_CONFIG_HOME", work.filePath("home/.config"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "ortelia.config.debug=true");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray log;
    connect(&program, &QProcess::readyReadStandardError, this,
        [&] { log += program.readAllStandardError(); });
    program.start(QStringLiteral(ORTELIA_BINARY_DIR "/bin/Ortelia-500"), QStringList());
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    // The devices are loaded last, after the termination handler is in place.
    const QByteArray deviceLoaded
        = "loaded " + QFile::encodeName(work.filePath("devices/")).prepend('"');
    QTRY_COMPARE_WITH_TIMEOUT(log.count(deviceLoaded), descriptions, 20000);
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
    log += program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!log.contains("Error parse file"), log.constData());
    QVERIFY2(!log.contains("Cannot save"), log.constData());

    // Closing saved the sessions: the template "New Site" is gone, the site stays.
    QSettings sessions(work.filePath("Ortelia-500.ini"), QSettings::IniFormat);
    QCOMPARE(sessions.allKeys(), QStringList({"f/s/host", "f/s/port"}));
    QSettings settings(work.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value("fontsize").toInt(), 16);
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
