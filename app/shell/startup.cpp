/*
 * Start-up helpers that main calls around showing the login window. They load translators for a
 * locale, copy a sample configuration on a first start, turn termination signals into an orderly
 * close of all windows, and log the first expose of the shown window. On Unix the signal path goes
 * through a socket pair: the handler writes one byte to one end, and a QSocketNotifier on the
 * other end does the closing in the event loop. For that reason closeWindowsOnTermination must be
 * called once the QApplication exists. The other helpers share no state.
 */
#include "shell/startup.h"

#include "shell/core/qconfigloader.h"
#include "shell/shelllogging.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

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
    // Holds the prefixes not found yet. A prefix loaded from one directory is erased, so later
    // directories never load it again and earlier directories take priority.
    QStringList pending = prefixes;
    // One translator is kept ready. It is replaced only after a successful load, because the
    // loaded one is now installed and stays with owner.
    auto *translator = new QTranslator(owner);
    for (const QString &directory : directories) {
        for (auto it = pending.begin(); it != pending.end();) {
            // With a locale, QTranslator::load tries names built from the prefix, "_" and the UI
            // languages, with the .qm suffix; for example, qt with Russian/Russia finds qt_ru.qm
            // in directory.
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
    // The last translator never loaded anything, so it is freed rather than left as an idle child
    // of owner.
    delete translator;
    return loaded;
}

QStringList copySampleConfiguration(const QString &sampleDirectory)
{
    QStringList written;
    const QDir sample(sampleDirectory);
    // With an empty or missing sample directory there is nothing to copy and the list stays empty.
    if (sampleDirectory.isEmpty() || !sample.exists())
        return written;
    // The loader's own pattern for the sites file (QDir matches it regardless of case).
    const QStringList sitesFile {QCoreApplication::applicationName() + QStringLiteral(".*")};
    const QStringList directories = QConfigLoader::searchPaths();
    // A sites file in any search directory means the program was configured before. Nothing is
    // copied then, even when the user directory is empty.
    for (const QString &directory : directories) {
        if (!QDir(directory).entryList(sitesFile, QDir::Files).isEmpty())
            return written;
    }

    const QString target = QConfigLoader::userConfigPath();
    QDirIterator it(sample.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The relative path keeps the sample's subfolders: with sample /s, the file /s/sub/x.conf
        // goes to target/sub/x.conf.
        const QString copy = target + QLatin1Char('/') + sample.relativeFilePath(source);
        // Files the user already has are never replaced.
        if (QFileInfo::exists(copy))
            continue;
        // A failed folder creation or copy skips only that file; the remaining files are still
        // tried.
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(source, copy)) {
            qCWarning(lcShell, "Cannot copy the sample configuration file %s to %s",
                qPrintable(QDir::toNativeSeparators(source)),
                qPrintable(QDir::toNativeSeparators(copy)));
            continue;
        }
        // The copy may carry a read-only mode, so the owner write bit is added and the user can
        // edit it.
        QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::WriteOwner);
        written << copy;
    }
    // Logged only when at least one file was written.
    if (!written.isEmpty()) {
        qCInfo(lcShell, "No configuration found: copied the sample configuration from %s to %s",
            qPrintable(QDir::toNativeSeparators(sample.path())),
            qPrintable(QDir::toNativeSeparators(target)));
    }
    return written;
}

#ifdef Q_OS_UNIX
namespace {

// Index 0 is read by the notifier in the event loop and index 1 is written by the signal handler.
// Both stay -1 until closeWindowsOnTermination creates the pair.
int terminationPipe[2] = {-1, -1};

// Runs in signal context and does nothing but one write. write may be called from a signal
// handler, unlike Qt functions, so all further work is left to the notifier.
void onTerminationSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    Q_UNUSED(written)
}

} // namespace
#endif

void closeWindowsOnTermination()
{
#ifdef Q_OS_UNIX
    // A second call finds the pair already made and installs nothing more.
    if (terminationPipe[0] != -1)
        return;
    // If the pair cannot be created, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return;
    // The handler only writes a byte; the windows are closed from the event loop.
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier]() {
        char byte;
        // The byte is drained and the notifier is then disabled, so several signals lead to one
        // close only.
        const ssize_t got = ::read(terminationPipe[0], &byte, 1);
        Q_UNUSED(got)
        notifier->setEnabled(false);
        // Windows must not ask anything now: nobody may be there to answer.
        qApp->setProperty("terminating", true);
        // closeAllWindows runs each window's normal close handling. quit then ends the exec() in
        // main once control is back in the event loop.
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
    // Parented to the window, so the reporter is deleted along with it if no expose ever comes.
    explicit FirstExposeReporter(QWindow *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Expose events also arrive when a window stops being visible. isExposed keeps those out,
        // so only a real first show is logged.
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            qCDebug(lcShell) << "login window exposed";
            watched->removeEventFilter(this);
            deleteLater();
        }
        // Never consumes the event, so the window handles its expose as usual.
        return false;
    }
};

} // namespace

void reportFirstExpose(QWidget *window)
{
    // A widget without a native window handle yet gets no reporter, and nothing is logged for it.
    if (QWindow *handle = window->windowHandle())
        new FirstExposeReporter(handle);
}
