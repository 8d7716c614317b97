#include "qpropertyservice.h"
#include "shell/ui/qortelia.h"
#include "shell/ui/shelllogging.h"
#include "shell/ui/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Nothing here draws with OpenGL: without the X11 GL integration the platform plugin does not
    // load the GL driver stack at start-up (about 50 MB and half a second with a software
    // renderer). A value set by the user still wins.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    {
        // Help and a wrong command line need no display: answered before the GUI starts.
        QCoreApplication probe(argc, argv);
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
        QCoreApplication::setApplicationName(name);
        QString language;
        QString error;
        QString help;
        if (!parseCommandLine(QCoreApplication::arguments(), &language, &error, &help)) {
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(name), qPrintable(error),
                qPrintable(name));
            return 2;
        }
        if (!help.isEmpty()) {
            std::fputs(qPrintable(help), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    closeWindowsOnTermination();

    // The program file's name (links resolved) names the configuration and the
    // translation, also when the program is started through a link such as the
    // installed lower-case command.
    const QString programName = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    QCoreApplication::setApplicationName(programName);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ortelia.Ortelia500"));

    const QString programDir = QCoreApplication::applicationDirPath();
    QStringList libraryPaths = QCoreApplication::libraryPaths();
    libraryPaths << programDir + QStringLiteral("/platforms");
    QCoreApplication::setLibraryPaths(libraryPaths);

    QString languageOption;
    QString commandLineError;
    QString helpText;
    bool verbose = false;
    QString siteOption;
    if (!parseCommandLine(QCoreApplication::arguments(), &languageOption, &commandLineError,
            &helpText, &verbose, &siteOption)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", qPrintable(programName),
            qPrintable(commandLineError), qPrintable(programName));
        return 2;
    }
    if (!helpText.isEmpty()) {
        std::fputs(qPrintable(helpText), stdout);
        return 0;
    }
    // Debug categories are off by default; QT_LOGGING_RULES is applied after these rules.
    if (verbose)
        QLoggingCategory::setFilterRules(verboseLoggingRules());

    // Installed, the data sits in share/ortelia-500 beside bin/; in the build
    // tree there is no such directory and the translations are next to the program.
    const QString dataDir = QDir::cleanPath(programDir + QStringLiteral("/../share/ortelia-500"));
    copySampleConfiguration(dataDir + QStringLiteral("/config"));

    // Russian unless the command line or the setting "language" asks for English, which is
    // the language of the texts in the program itself.
    QStringList languageProblems;
    const UiLanguage language
        = chooseUiLanguage(languageSetting(), languageOption, &languageProblems);
    for (const QString &problem : qAsConst(languageProblems))
        qCWarning(lcShell, "%s", qPrintable(problem));
    if (language == UiLanguage::Russian) {
        const QStringList translations
            = installTranslators({programDir + QStringLiteral("/translations"),
                                     dataDir + QStringLiteral("/translations"),
                                     QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
                {QStringLiteral("qt"), programName, programName + QStringLiteral("-descriptions")},
                QLocale(QLocale::Russian, QLocale::Russia), &app);
        qCInfo(lcShell, "Translations: %s",
            translations.isEmpty() ? "none" : qPrintable(translations.join(QLatin1String(", "))));
    } else {
        qCInfo(lcShell, "Translations: none (English user interface)");
    }

    QStringList themePaths = QIcon::themeSearchPaths();
    if (!themePaths.contains(QLatin1String(":/icons")))
        QIcon::setThemeSearchPaths(themePaths << QStringLiteral(":/icons"));
    QIcon::setThemeName(QStringLiteral("Ortelia"));

    QPropertyService::instance();
    QOrtelia window;
    window.show();
    reportFirstExpose(&window);
    if (!siteOption.isEmpty() && !window.loginToSite(siteOption))
        qCWarning(lcShell, "There is no saved site \"%s\"", qPrintable(siteOption));
    return app.exec();
}
