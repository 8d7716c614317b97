#ifndef STARTUP_H
#define STARTUP_H

#include <QLocale>
#include <QStringList>

class QObject;

// Installs one translator per prefix for the locale: the directories are tried in
// order and a prefix found in one directory is not looked for in the next.
// The translators become children of owner. Returns the files loaded, in order.
QStringList installTranslators(const QStringList &directories, const QStringList &prefixes,
    const QLocale &locale, QObject *owner);

// Closes every top-level window when the process is asked to terminate
// (SIGTERM, SIGINT, SIGHUP), so that windows save their state as on a normal close and
// sessions give the PLC its bus back.
// Does nothing on platforms without those signals.
void closeWindowsOnTermination();

#endif // STARTUP_H
