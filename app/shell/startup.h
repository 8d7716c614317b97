#ifndef STARTUP_H
#define STARTUP_H

#include <QLocale>
#include <QStringList>

class QObject;
class QWidget;

// Installs one translator per prefix for the locale: the directories are tried in
// order and a prefix found in one directory is not looked for in the next.
// The translators become children of owner. Returns the files loaded, in order.
QStringList installTranslators(const QStringList &directories, const QStringList &prefixes,
    const QLocale &locale, QObject *owner);

// Seeds the user's configuration on a first start: when no configuration search
// directory (QConfigLoader::searchPaths()) holds a sites file, that is a file
// named after the application with any suffix, copies every file below
// sampleDirectory, keeping its folders, into QConfigLoader::userConfigPath().
// Files already there are kept; the copies are writable by the user. Does
// nothing when sampleDirectory does not exist. Returns the files written.
QStringList copySampleConfiguration(const QString &sampleDirectory);

// Closes every top-level window when the process is asked to terminate
// (SIGTERM, SIGINT, SIGHUP), so that windows save their state as on a normal close and
// sessions give the PLC its bus back.
// Does nothing on platforms without those signals.
void closeWindowsOnTermination();

// Writes the debug line "login window exposed" (category ortelia.shell) when the shown window
// is first on screen: the mark start-up time is measured by.
void reportFirstExpose(QWidget *window);

#endif // STARTUP_H
