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

// The language of the user interface. Russian unless English is asked for.
enum class UiLanguage { Russian, English };

// Reads a language name: "en" or "ru" (or "english", "russian", or a locale name such as
// "en_GB"), in any letter case. False for anything else.
bool parseUiLanguage(const QString &text, UiLanguage *language);
// The language chosen by the value of the command-line option (wins when given) and the
// setting; Russian when neither is given. A value that is not a language is left aside, with
// a line in *problems saying so.
UiLanguage chooseUiLanguage(
    const QString &setting, const QString &option, QStringList *problems = nullptr);
// The key "language" of the settings files ("/settings/language" once loaded), read from the
// files the configuration loader will load, in its order, the last one that sets it winning.
// Empty when no file sets it.
QString languageSetting();
// The value of "--language" on the command line (empty without it). False, with the message
// in *error, for an unknown option or a missing value; true with *helpText set when help was
// asked for.
// *verbose tells whether "--verbose" was given, *site the value of "--site" (empty without it).
bool parseCommandLine(const QStringList &arguments, QString *language, QString *error,
    QString *helpText = nullptr, bool *verbose = nullptr, QString *site = nullptr);

// The log rules of "--verbose": debug output of the program's and its libraries' categories,
// without the per-frame .lowlevel ones. QT_LOGGING_RULES still wins over them.
QString verboseLoggingRules();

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
