/*
 * Startup helpers for the shell. They load translations, choose the interface language from the
 * command line and the settings files, and parse the command line. They also copy a sample
 * configuration when none exists, close the windows on a termination signal and log the login
 * window's first expose. chooseUiLanguage takes the raw option from parseCommandLine, which is
 * null when absent, and the value from languageSetting. The only shared state is the termination
 * pipe, which closeWindowsOnTermination sets up at most once.
 */
#include "shell/ui/startup.h"

#include "shell/qcheckedsavefile.h"
#include "shell/qconfigloader.h"
#include "shell/qsettingsfilereader.h"
#include "shell/ui/shelllogging.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

QStringList installTranslators(const QStringList &directories, const QStringList &prefixes,
    const QLocale &locale, QObject *owner)
{
    QStringList loaded;
    QStringList pending = prefixes;
    // Uses one translator per loaded file: a translator is installed only after a successful load,
    // and a fresh one takes its place; the spare left at the end is deleted. Each prefix is taken
    // from the first directory, in the given order, that has a file for the locale, and is then
    // dropped from pending.
    auto *translator = new QTranslator(owner);
    for (const QString &directory : directories) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (translator->load(locale, *it, QStringLiteral("_"), directory)) {
                QCoreApplication::installTranslator(translator);
                loaded << translator->filePath();
                translator = new QTranslator(owner);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    delete translator;
    return loaded;
}

bool parseUiLanguage(const QString &text, UiLanguage *language)
{
    // Accepts names such as "EN", " ru_RU " or "en-GB". Only English and Russian are known;
    // anything else returns false and leaves language untouched.
    const QString name = text.trimmed().toLower();
    UiLanguage found;
    if (name == QLatin1String("en") || name == QLatin1String("english")
        || name.startsWith(QLatin1String("en_")) || name.startsWith(QLatin1String("en-")))
        found = UiLanguage::English;
    else if (name == QLatin1String("ru") || name == QLatin1String("russian")
        || name.startsWith(QLatin1String("ru_")) || name.startsWith(QLatin1String("ru-")))
        found = UiLanguage::Russian;
    else
        return false;
    if (language)
        *language = found;
    return true;
}

UiLanguage chooseUiLanguage(const QString &setting, const QString &option, QStringList *problems)
{
    UiLanguage language = UiLanguage::Russian;
    // The option wins, then the setting, then Russian. A null option means it was not given; an
    // option that was given but is unknown, even an empty one, is reported, and the setting is
    // tried next.
    if (!option.isNull() && parseUiLanguage(option, &language))
        return language;
    if (!option.isNull() && problems) {
        problems->append(
            QStringLiteral("Unknown language \"%1\" on the command line (en or ru)").arg(option));
    }
    if (!setting.isEmpty() && parseUiLanguage(setting, &language))
        return language;
    if (!setting.isEmpty() && problems) {
        problems->append(
            QStringLiteral("Unknown language \"%1\" in the settings (en or ru)").arg(setting));
    }
    return UiLanguage::Russian;
}

QString languageSetting()
{
    // The loader's order: directory by directory, files by name; the user's own copy wins over a
    // file it stands in for (one that is not written back).
    QFileInfoList files;
    const QStringList directories = QConfigLoader::searchPaths();
    for (const QString &directory : directories) {
        // Within each search directory, files are taken by name ignoring case, so settings.ini
        // comes before settings.json in the same directory.
        files << QDir(directory).entryInfoList(
            {QStringLiteral("settings.*")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    }
    const QString fallback
        = QFileInfo(QConfigLoader::userConfigPath() + QStringLiteral("/settings.ini"))
              .absoluteFilePath();
    const auto own = std::find_if(files.begin(), files.end(),
        [&](const QFileInfo &file) { return file.absoluteFilePath() == fallback; });
    // Example: with [a/settings.ini, user/settings.ini, b/settings.json], the last file is JSON,
    // so the user's settings.ini moves to the end and its language wins. If the last file is a
    // writable .ini or .conf, the order stays.
    if (own != files.end() && own != files.end() - 1) {
        const QString suffix = files.last().suffix().toLower();
        if ((suffix != QLatin1String("ini") && suffix != QLatin1String("conf"))
            || !files.last().isWritable()) {
            const QFileInfo moved = *own;
            files.erase(own);
            files.append(moved);
        }
    }

    QString language;
    for (const QFileInfo &file : qAsConst(files)) {
        const QString suffix = file.suffix().toLower();
        QVariant value;
        if (suffix == QLatin1String("ini") || suffix == QLatin1String("conf")) {
            // A damaged file is reported by the loader.
            QSettingsFileReader reader(file.absoluteFilePath());
            value = reader.value(QStringLiteral("language"));
        } else if (suffix == QLatin1String("json")) {
            QFile json(file.absoluteFilePath());
            if (json.open(QIODevice::ReadOnly))
                value = QJsonDocument::fromJson(json.readAll())
                            .object()
                            .value(QLatin1String("language"));
        }
        // Each later file with a non-empty language replaces the earlier value, so the last file
        // in the order decides.
        if (value.isValid() && !value.toString().isEmpty())
            language = value.toString();
    }
    return language;
}

// language and error are written without a null check and must point somewhere; helpText, verbose
// and site may be null.
bool parseCommandLine(const QStringList &arguments, QString *language, QString *error,
    QString *helpText, bool *verbose, QString *site)
{
    QCommandLineParser parser;
    // Lets "-language en" work like "--language en".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Service tool for the analog I/O modules on a PLC's CAN bus."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("Displays help on the command line options."));
    const QCommandLineOption languageOption(QStringLiteral("language"),
        QStringLiteral("Language of the user interface: en (English) or ru (Russian, the "
                       "default). Wins over the setting \"language\" in settings.ini."),
        QStringLiteral("en|ru"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
        QStringLiteral("Writes debug messages to standard error (the per-frame ones stay off; "
                       "QT_LOGGING_RULES can switch them on)."));
    parser.addOption(help);
    parser.addOption(languageOption);
    parser.addOption(verboseOption);
    const QCommandLineOption siteOption(QStringLiteral("site"),
        QStringLiteral("Selects the saved site (such as \"Lab/Simulator\") and starts its login; "
                       "stopping the PLC's serial monitor is still asked."),
        QStringLiteral("name"));
    parser.addOption(siteOption);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument \"%1\"")
                     .arg(parser.positionalArguments().first());
        return false;
    }
    // Help text is filled only when asked for. language stays a null string when the option is
    // absent, which chooseUiLanguage reads as not given, and site is then empty.
    if (parser.isSet(help) && helpText)
        *helpText = parser.helpText();
    *language = parser.isSet(languageOption) ? parser.value(languageOption) : QString();
    if (verbose)
        *verbose = parser.isSet(verboseOption);
    if (site)
        *site = parser.value(siteOption);
    return true;
}

QString verboseLoggingRules()
{
    // Qt applies later rules over earlier ones, so the last line keeps every lowlevel category off
    // even though ortelia.* is switched on.
    return QStringLiteral("ortelia.*.debug=true\n"
                          "tavrixconf.debug=true\n"
                          "qtkvo.debug=true\n"
                          "*.lowlevel.debug=false\n");
}

QStringList copySampleConfiguration(const QString &sampleDirectory)
{
    QStringList written;
    const QDir sample(sampleDirectory);
    if (sampleDirectory.isEmpty() || !sample.exists())
        return written;
    // The loader's own pattern for the sites file (QDir matches it regardless of case).
    const QStringList sitesFile {QCoreApplication::applicationName() + QStringLiteral(".*")};
    // A file matching the sites pattern in any search directory counts as an existing
    // configuration, and then nothing is copied.
    const QStringList directories = QConfigLoader::searchPaths();
    for (const QString &directory : directories) {
        if (!QDir(directory).entryList(sitesFile, QDir::Files).isEmpty())
            return written;
    }

    const QString target = QConfigLoader::userConfigPath();
    QDirIterator it(sample.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Mirrors the sample's subfolders below the user's config folder; a file already there is
        // never overwritten.
        const QString copy = target + QLatin1Char('/') + sample.relativeFilePath(source);
        if (QFileInfo::exists(copy))
            continue;
        // The user's own copies, private from the first byte: settings.ini holds the service
        // password.
        QFile in(source);
        QString error;
        if (!in.open(QIODevice::ReadOnly)) {
            error = in.errorString();
        } else if (!QDir().mkpath(QFileInfo(copy).path())) {
            error = QStringLiteral("the folder cannot be created");
        } else {
            const QByteArray data = in.readAll();
            if (in.error() != QFileDevice::NoError)
                error = in.errorString();
            else
                QCheckedSaveFile::writeFile(copy, data, QCheckedSaveFile::Private, &error);
        }
        // A file that fails is logged and skipped, so the returned list holds only the copies
        // actually written.
        if (!error.isEmpty()) {
            qCWarning(lcShell, "Cannot copy the sample configuration file %s to %s: %s",
                qPrintable(QDir::toNativeSeparators(source)),
                qPrintable(QDir::toNativeSeparators(copy)), qPrintable(error));
            continue;
        }
        written << copy;
    }
    if (!written.isEmpty()) {
        qCInfo(lcShell, "No configuration found: copied the sample configuration from %s to %s",
            qPrintable(QDir::toNativeSeparators(sample.path())),
            qPrintable(QDir::toNativeSeparators(target)));
    }
    return written;
}

#ifdef Q_OS_UNIX
namespace {

// The write end goes to the signal handler and the read end to a QSocketNotifier; -1 means the
// pipe is not set up yet.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // write() is async-signal-safe, unlike Qt calls; a failed write is ignored.
    const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    Q_UNUSED(written)
}

} // namespace
#endif

void closeWindowsOnTermination()
{
#ifdef Q_OS_UNIX
    // Set up at most once; if socketpair fails, no handler is installed and the signals keep their
    // default action.
    if (terminationPipe[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return;
    // The handler only writes a byte; the windows are closed from the event loop.
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier]() {
        char byte;
        // Reads the single byte, then the notifier is disabled, so further signals only add unread
        // bytes and the close runs once.
        const ssize_t got = ::read(terminationPipe[0], &byte, 1);
        Q_UNUSED(got)
        notifier->setEnabled(false);
        // Windows must not ask anything now: nobody may be there to answer.
        qApp->setProperty("terminating", true);
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
}

namespace {

// Watches a shown window's native window until its first expose event, then says so and goes.
class FirstExposeReporter : public QObject
{
public:
    // Parented to the QWindow, so it is destroyed with the window if no expose ever comes.
    explicit FirstExposeReporter(QWindow *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Expose events also arrive when a window stops being visible, so only one with
        // isExposed() true counts. Returning false lets the event through.
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            qCDebug(lcShell) << "login window exposed";
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

} // namespace

void reportFirstExpose(QWidget *window)
{
    // windowHandle() is null before the widget has a native window, and then nothing is reported.
    if (QWindow *handle = window->windowHandle())
        new FirstExposeReporter(handle);
}
