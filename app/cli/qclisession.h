#ifndef QCLISESSION_H
#define QCLISESSION_H

#include "cli/qheadlesssessiondelegate.h"
#include "plclink/qconnectionobject.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <memory>

class TavrixConf;

// Exit codes of the command line.
namespace CliExit {
enum Code { Done = 0, Usage = 1, LinkFailed = 2, SomeFailed = 3, Refused = 4, Interrupted = 5 };
}

// One session of the command line with a saved site: the PLC's configuration handshake, the
// bus hand-over, the bridge link and the scan through the session engine with a headless
// screen, and the bus handed back at the end, also when the process is asked to terminate.
//
// open() and waitForScan() spin the event loop; a termination signal (see
// installTerminationHandler()) ends their wait and the session.
class QCliSession : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool confirmed = false; // --yes: the PLC's serial monitor may be stopped
        QString password; // the site's password (from the keyring, the environment or stdin)
        int stackWaitMs = QConnectionObject::DefaultStackWaitMs;
        int scanDelayMs = QConnectionObject::DefaultScanDelayMs;
        int timeoutMs = 60000; // bound of the scan
    };

    explicit QCliSession(QObject *parent = nullptr);
    ~QCliSession() override;

    // The site record below "/sessions" (empty when there is none).
    static QVariantMap siteRecord(const QString &name);
    // Every saved site: store path -> record.
    static QMap<QString, QVariantMap> sites();
    // The local address the engine is told for host: 127.0.0.1 for a loopback host, else an
    // interface address in the host's /24, else the first interface address.
    static QString localAddressFor(const QString &host);

    // Opens the site (a CliExit code; Done when the link is open and the scan runs). The
    // reason of a failure is errorString().
    int open(const QString &siteName, const Options &options);
    // Waits until the scan's first pass is over and every page found is filled. Done, or
    // Interrupted, or LinkFailed (time-out, link lost).
    int waitForScan();
    // Ends the session: bridge link closed, bus handed back.
    void close();

    QString errorString() const { return m_error; }
    QString siteName() const { return m_siteName; }
    QString host() const;
    QConnectionObject *engine() const { return m_engine; }
    QHeadlessSessionDelegate *screen() const { return m_screen.get(); }
    // Every module identified: node -> identity (see QConnectionObject::moduleIdentified()).
    QMap<int, QVariantMap> identities() const { return m_identities; }
    // Nodes heard on the bus whose identification failed.
    QList<int> unidentified() const;
    bool isInterrupted() const { return s_interrupted; }

    // SIGINT, SIGTERM and SIGHUP end waits of every session and make them return Interrupted.
    static void installTerminationHandler();
    static bool interrupted() { return s_interrupted; }

    // Spins the event loop for ms, or until interrupted.
    static void pause(int ms);

Q_SIGNALS:
    void note(const QString &text);
    // The session engine was made, before its link is opened: the moment to tap its bus trace.
    void engineCreated(QConnectionObject *engine);

private:
    friend class QCliSessionSignals;
    static bool s_interrupted;
    void onInterrupted();
    // The site's host as an IPv4 address (looked up when it is a name); null when none.
    static QHostAddress resolve(const QString &hostName);
    // The configuration link's handshake with the PLC, up to 3 s.
    bool handshake(const QHostAddress &address);
    void createEngine(const QString &siteName, const QVariantMap &session,
        const QHostAddress &address, const Options &options);

    std::unique_ptr<TavrixConf> m_link;
    std::unique_ptr<QHeadlessSessionDelegate> m_screen;
    QPointer<QConnectionObject> m_engine;
    QObject m_login;
    bool m_busy = false;
    bool m_connecting = false;
    bool m_scanOver = false;
    int m_timeoutMs = 60000;
    QString m_siteName;
    QString m_localAddress;
    QString m_error;
    QMap<int, QVariantMap> m_identities;
    // Every node seen in the engine's queue of modules to identify.
    QSet<int> m_queued;
};

#endif // QCLISESSION_H
