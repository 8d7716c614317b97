/*
 * Runs one command-line session against a saved site. open() checks the record and confirmation,
 * resolves the host, waits for the configuration handshake, then builds and connects the engine
 * with the headless screen. waitForScan() then polls until the scan settles, and close() lets the
 * engine finish in the event loop. Every wait spins the event loop in short slices through
 * pause(). A termination signal goes through a socket pair into the event loop, sets the shared
 * flag and tells every live session, which ends all waits.
 */
#include "cli/qclisession.h"

#include "cli/clilogging.h"
#include "qpropertyservice.h"
#include "tavrixconf.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSet>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

bool QCliSession::s_interrupted = false;

namespace {

QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// Holds every existing session: the constructor adds to it and the destructor removes from it, so
// the termination notifier can reach each one.
QSet<QCliSession *> &liveSessions()
{
    static QSet<QCliSession *> sessions;
    return sessions;
}

#ifdef Q_OS_UNIX
// Both ends of the socket pair: the signal handler writes to end 1 and the event loop reads end 0.
// A value of -1 means no handler is installed.
int terminationPipe[2] = {-1, -1};

// Only calls write(), which may be used inside a signal handler; all further work happens in the
// notifier callback on the event loop.
void onTerminationSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    Q_UNUSED(written)
}
#endif

// Sites are maps with a host below "/sessions"; folders hold further sites.
void collectSites(const QString &path, const QVariantMap &map, QMap<QString, QVariantMap> *sites)
{
    // Walks the maps depth-first and skips values that are not maps. A map with a "host" key ends
    // the descent, so a site inside a site is never listed. For example, /sessions/Plant/Line1
    // with a host is stored under "/sessions/Plant/Line1".
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().userType() != QMetaType::QVariantMap)
            continue;
        const QVariantMap child = it.value().toMap();
        const QString childPath = path + QLatin1Char('/') + it.key();
        if (child.contains(QStringLiteral("host")))
            sites->insert(childPath, child);
        else
            collectSites(childPath, child, sites);
    }
}

} // namespace

// The session owns its configuration link and headless screen and registers itself for
// termination. When the screen reports its pages filled, m_scanOver is set, which waitForScan()
// requires.
QCliSession::QCliSession(QObject *parent)
    : QObject(parent)
    , m_link(new TavrixConf)
    , m_screen(new QHeadlessSessionDelegate)
{
    liveSessions().insert(this);
    connect(m_screen.get(), &QHeadlessSessionDelegate::note, this, &QCliSession::note);
    connect(m_screen.get(), &QHeadlessSessionDelegate::pagesFilled, this,
        [this] { m_scanOver = true; });
}

QCliSession::~QCliSession()
{
    close();
    liveSessions().remove(this);
}

void QCliSession::installTerminationHandler()
{
#ifdef Q_OS_UNIX
    // A second call does nothing, and if the socket pair cannot be made no handler is installed.
    if (terminationPipe[0] != -1)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, qApp);
    // Drains the byte and acts only on the first signal. It iterates over a copy, so sessions
    // created or destroyed during the calls do not disturb the loop.
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte;
        const ssize_t got = ::read(terminationPipe[0], &byte, 1);
        Q_UNUSED(got)
        if (s_interrupted)
            return;
        s_interrupted = true;
        qCInfo(lcCli) << "termination asked for: handing the bus back";
        const auto sessions = liveSessions();
        for (QCliSession *session : sessions)
            session->onInterrupted();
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

// Called for each live session by the termination notifier. The screen's link is always cancelled,
// while the engine's wait is ended only while connect() runs.
void QCliSession::onInterrupted()
{
    // During the hand-over the wait ends at once; the link dialog (headless: the socket wait)
    // then refuses, and the engine hands the bus back itself.
    if (m_connecting && m_engine)
        m_engine->slotHideProcessLabel();
    m_screen->cancelLink();
}

// Each pass arms a timer of 1 to 50 ms so that WaitForMoreEvents returns. For example, 120 ms left
// gives passes of 50, 50 and 20 ms, and an interruption ends the wait early.
void QCliSession::pause(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !s_interrupted) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(int(qBound<qint64>(1, deadline.remainingTime(), 50)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Accepts a bare name or a full path: "Line1" and "/sessions/Line1" both read "/sessions/Line1".
// Anything other than a map with a "host" key gives an empty map, which open() reports as no saved
// site.
QVariantMap QCliSession::siteRecord(const QString &name)
{
    QString path = name;
    if (!path.startsWith(QLatin1String("/sessions/")))
        path = QStringLiteral("/sessions/") + name;
    const QVariant value = store()->readProperty(path);
    if (value.userType() != QMetaType::QVariantMap)
        return QVariantMap();
    const QVariantMap record = value.toMap();
    return record.contains(QStringLiteral("host")) ? record : QVariantMap();
}

QMap<QString, QVariantMap> QCliSession::sites()
{
    QMap<QString, QVariantMap> result;
    collectSites(QStringLiteral("/sessions"),
        store()->readProperty(QStringLiteral("/sessions")).toMap(), &result);
    // The template of the login window is no site.
    result.remove(QStringLiteral("/sessions/New Site"));
    return result;
}

QString QCliSession::localAddressFor(const QString &host)
{
    const QHostAddress address(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || (address.protocol() == QAbstractSocket::IPv4Protocol
            && address.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8)))
        return QStringLiteral("127.0.0.1");
    QString first;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsRunning)
            || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (first.isEmpty())
                first = entry.ip().toString();
            if (!address.isNull() && address.isInSubnet(entry.ip(), 24))
                return entry.ip().toString();
        }
    }
    return first;
}

QString QCliSession::host() const
{
    return m_engine ? m_engine->plcAddress().toString() : QString();
}

// A literal address is returned as is; otherwise a blocking DNS lookup runs and only its first
// IPv4 result is used.
QHostAddress QCliSession::resolve(const QString &hostName)
{
    QHostAddress address(hostName);
    if (!address.isNull())
        return address;
    const QHostInfo info = QHostInfo::fromName(hostName);
    for (const QHostAddress &found : info.addresses()) {
        if (found.protocol() == QAbstractSocket::IPv4Protocol)
            return found;
    }
    return QHostAddress();
}

bool QCliSession::handshake(const QHostAddress &address)
{
    bool handshaken = false;
    // The lambda refers to a local variable, so it is disconnected before returning.
    const QMetaObject::Connection answered = connect(
        m_link.get(), &TavrixConf::udpConnected, this, [&handshaken] { handshaken = true; });
    emit note(QStringLiteral("Connecting to the PLC at %1").arg(address.toString()));
    m_link->connectToPLC(address);
    const QDeadlineTimer deadline(3000);
    // Polls in 50 ms pauses until the PLC answers, 3 s pass, or termination is requested.
    while (!handshaken && !deadline.hasExpired() && !s_interrupted)
        pause(50);
    disconnect(answered);
    return handshaken;
}

void QCliSession::createEngine(const QString &siteName, const QVariantMap &session,
    const QHostAddress &address, const Options &options)
{
    m_busy = true;
    // Created without a parent, so close() deletes it. The link, the login object and m_busy
    // belong to this session, and the destructor closes the engine before they are destroyed.
    m_engine = new QConnectionObject(nullptr, 0, 0, m_link.get(), &m_login, &m_busy);
    m_engine->setUiDelegate(m_screen.get());
    m_engine->setStackWait(options.stackWaitMs);
    m_engine->setScanDelay(options.scanDelayMs);
    m_localAddress = localAddressFor(address.toString());
    const QString name = siteName.startsWith(QLatin1String("/sessions/"))
        ? siteName.mid(int(qstrlen("/sessions/")))
        : siteName;
    // Bus 1 only when /settings/can is exactly 1; any other or missing value selects bus 0.
    const quint16 bus = store()->readProperty(QStringLiteral("/settings/can")).toInt() == 1 ? 1 : 0;
    m_engine->setSession(name, session, bus, m_localAddress);
    connect(m_engine.data(), &QConnectionObject::moduleIdentified, this,
        [this](int node, const QVariantMap &identity) { m_identities.insert(node, identity); });
    // Emitted before connect() so listeners can attach to the engine first.
    emit engineCreated(m_engine);
}

// The checks run in a fixed order: an unknown site gives Usage, a missing --yes gives Refused, and
// an unresolvable host or failed handshake gives LinkFailed. The record copy gets the resolved
// address, and a given password replaces the saved one.
int QCliSession::open(const QString &siteName, const Options &options)
{
    m_siteName = siteName;
    QVariantMap session = siteRecord(siteName);
    if (session.isEmpty()) {
        m_error = QStringLiteral("There is no saved site \"%1\" (see the command \"sites\").")
                      .arg(siteName);
        return CliExit::Usage;
    }
    if (!options.confirmed) {
        m_error = QStringLiteral(
            "Working with site \"%1\" stops the PLC's serial monitor while the CAN "
            "bridge has the bus. Give --yes to allow it.")
                      .arg(siteName);
        return CliExit::Refused;
    }
    const QString hostName = session.value(QStringLiteral("host")).toString().trimmed();
    const QHostAddress address = resolve(hostName);
    if (address.isNull()) {
        m_error = QStringLiteral("The host name \"%1\" of the site could not be resolved.")
                      .arg(hostName);
        return CliExit::LinkFailed;
    }
    session.insert(QStringLiteral("host"), address.toString());
    if (!options.password.isEmpty())
        session.insert(QStringLiteral("password"), options.password);

    // The configuration handshake first, as the login window does (up to 3 s).
    const bool handshaken = handshake(address);
    if (s_interrupted)
        return CliExit::Interrupted;
    if (!handshaken) {
        m_error = QStringLiteral("Can't connect with PLC %1. Check your network settings.")
                      .arg(address.toString());
        return CliExit::LinkFailed;
    }

    createEngine(siteName, session, address, options);

    // While this call runs, m_connecting lets onInterrupted() end the engine's wait.
    m_connecting = true;
    m_engine->connect();
    m_connecting = false;
    if (s_interrupted) {
        close();
        return CliExit::Interrupted;
    }
    // The guarded m_engine may be null here if the engine was deleted during connect(). A missing
    // device window also counts as failure, with a fallback message when the engine gives none.
    if (!m_engine || !m_engine->hasDeviceWindow()) {
        m_error = m_engine ? m_engine->errorString()
                           : QStringLiteral("The link to the CAN bridge was not opened.");
        if (m_error.isEmpty())
            m_error = QStringLiteral("The link to the CAN bridge was not opened.");
        close();
        return CliExit::LinkFailed;
    }
    m_timeoutMs = options.timeoutMs;
    return CliExit::Done;
}

// Polls every 50 ms until m_timeoutMs has passed. Done needs three things at once: the screen has
// reported its pages filled, every page is still filled, and the screen has been quiet for 1.5 s.
// The failure message depends on whether the pages were ever reported filled.
int QCliSession::waitForScan()
{
    // Longer than a heartbeat period and the scan of one module.
    constexpr qint64 ScanQuietMs = 1500;
    const QDeadlineTimer deadline(m_timeoutMs);
    const auto allFilled = [this] {
        for (const QHeadlessSessionDelegate::Page &page : m_screen->pages()) {
            if (!page.filled)
                return false;
        }
        return true;
    };
    while (!s_interrupted && m_engine && !deadline.hasExpired()) {
        // A module that does not answer its identification leaves the queue while it is tried
        // again: every module ever queued counts.
        const QVariantMap queued
            = store()->readProperty(m_engine->devicesRoot() + QStringLiteral("/new")).toMap();
        for (auto it = queued.cbegin(); it != queued.cend(); ++it)
            m_queued.insert(it.key().trimmed().toInt());
        // A module whose heartbeat came during the pass is scanned in a pass of its own.
        if (m_scanOver && allFilled() && m_screen->quietMs() >= ScanQuietMs)
            return CliExit::Done;
        pause(50);
    }
    if (s_interrupted)
        return CliExit::Interrupted;
    if (!m_engine) {
        m_error = QStringLiteral("The session ended.");
        return CliExit::LinkFailed;
    }
    m_error = m_scanOver ? QStringLiteral("Reading the modules' values did not end in time.")
                         : QStringLiteral("No module was identified in time.");
    return CliExit::LinkFailed;
}

// Takes every node ever queued plus those queued now, and keeps those without an identity. Node 0
// is dropped, which also drops any key that is not a number. The result is sorted in ascending
// order.
QList<int> QCliSession::unidentified() const
{
    QList<int> nodes;
    if (!m_engine)
        return nodes;
    QSet<int> heard = m_queued;
    const QVariantMap queued
        = store()->readProperty(m_engine->devicesRoot() + QStringLiteral("/new")).toMap();
    for (auto it = queued.cbegin(); it != queued.cend(); ++it)
        heard.insert(it.key().trimmed().toInt());
    for (int node : qAsConst(heard)) {
        if (node > 0 && !m_identities.contains(node))
            nodes << node;
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// A repeat or nested call does nothing, because m_engine is cleared before the engine is closed.
void QCliSession::close()
{
    if (!m_engine)
        return;
    QPointer<QConnectionObject> engine = m_engine;
    m_engine = nullptr;
    engine->close();
    // The hand-back datagrams leave from the event loop; the engine goes with it.
    const QDeadlineTimer deadline(1000);
    // Spins for up to 1 s so the engine's posted work runs. Deferred deletions are sent explicitly
    // because processEvents() alone does not deliver them. The guarded pointer becomes null once
    // the engine is gone.
    while (engine && !deadline.hasExpired()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // Deletes the engine if it still exists after the second; deleting a null pointer does
    // nothing.
    delete engine.data();
}
