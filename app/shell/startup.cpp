#include "shell/startup.h"

#include <QApplication>
#include <QTranslator>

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

#ifdef Q_OS_UNIX
namespace {

int terminationPipe[2] = {-1, -1};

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
    if (terminationPipe[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return;
    // The handler only writes a byte; the windows are closed from the event loop.
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier]() {
        char byte;
        const ssize_t got = ::read(terminationPipe[0], &byte, 1);
        Q_UNUSED(got)
        notifier->setEnabled(false);
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
#endif
}
