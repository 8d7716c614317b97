/*
 * Starts the application: sets up the plugin and translation search paths, the icon theme and the
 * property service, then shows the main window and runs the event loop.
 */
#include "qpropertyservice.h"
#include "shell/qortelia.h"
#include "shell/startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    closeWindowsOnTermination();

    const QString programDir = QCoreApplication::applicationDirPath();
    QStringList libraryPaths = QCoreApplication::libraryPaths();
    // Plugins are also looked for in a platforms folder beside the executable.
    libraryPaths << programDir + QStringLiteral("/platforms");
    QCoreApplication::setLibraryPaths(libraryPaths);

    installTranslators({programDir + QStringLiteral("/translations"),
                           QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
        {QStringLiteral("qt"), QFileInfo(QCoreApplication::applicationFilePath()).baseName()},
        QLocale(QLocale::Russian, QLocale::Russia), &app);

    QStringList themePaths = QIcon::themeSearchPaths();
    // Adds the resource folder :/icons only once, so themes stored in the built-in resources are
    // found.
    if (!themePaths.contains(QLatin1String(":/icons")))
        QIcon::setThemeSearchPaths(themePaths << QStringLiteral(":/icons"));
    QIcon::setThemeName(QStringLiteral("Ortelia"));

    QPropertyService::instance();
    QOrtelia window;
    window.show();
    return app.exec();
}
