/*
 * Runs one session with a PLC's CAN bus, either through the PLC's TCP bridge plus a UDP stream, or
 * through a local CAN adapter chosen by the session's "kind". The public object keeps all state in
 * its private object, which the UI delegate, timers and signal lambdas share. For a bridge,
 * connect() resolves the host, asks the PLC by datagram to free its bus, waits for the hand-over,
 * opens the link through the delegate, then queues command(), which builds the stream worker and
 * bus link and wires the SDO client to them. A dropped or silent link starts a timed reopening
 * loop. close() hands the bus back and deletes the object later.
 */
#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "deviceui/qproductcatalog.h"
#include "deviceui/qsdoabort.h"
#include "deviceui/qsdovalue.h"
#include "plclink/linklogging.h"
#include "plclink/qbridgebuslink.h"
#include "plclink/qbustracetap.h"
#include "plclink/qcanadapterlink.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qcanpacket.h"
#include "plclink/qsdoclient.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "tavrixconf.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using namespace EngineSdo;

// Back-off of the bridge link's reopening: the first try soon, then doubling up to the bound.
constexpr int ReconnectFirstMs = 500;
// With these bounds the reopening tries wait 500, 1000, 2000, 4000 ms, and then 5000 ms for each
// later try.
constexpr int ReconnectMaxMs = 5000;
// Back-off of a module that failed its identification: doubled per failure, bounded.
constexpr int RetryBaseMs = 1000;
// Each module failure doubles the wait: 1000, 2000, 4000, 8000, 16000 ms, and 30000 ms from the
// sixth failure on.
constexpr int RetryMaxMs = 30000;

// Runs the event loop for about ms milliseconds. Processes events directly rather than through
// a QEventLoop, which returns at once once the application has been asked to quit: the waits of
// a session that ends on a termination signal must still pass.
void spin(int ms)
{
    // The deadline is fixed once, so each round waits only for the time still left.
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        // A timer per round, so that a round never waits past the deadline for other events.
        QTimer wake;
        wake.setTimerType(Qt::PreciseTimer);
        wake.setSingleShot(true);
        // The timer is at least 1 ms long. Its only job is to make sure an event arrives, so
        // processEvents returns by about the deadline.
        wake.start(int(qMax<qint64>(1, deadline.remainingTime())));
        // WaitForMoreEvents blocks until some event arrives. The wake timer is what bounds that
        // block.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

QConnectionObjectPrivate::QConnectionObjectPrivate(QConnectionObject *q)
    : q_ptr(q)
{ }

QConnectionObjectPrivate::~QConnectionObjectPrivate() = default;

QString QConnectionObjectPrivate::localAddress() const
{
    // When setSession was given a pointer, the caller's string is read on each call, so later
    // changes to it take effect. Otherwise the stored copy is used.
    return localAddressRef ? *localAddressRef : localAddressCopy;
}

QString QConnectionObjectPrivate::path(int node, const char *key) const
{
    return devicesRoot + QLatin1Char('/') + QString::number(node) + QLatin1Char('/')
        + QLatin1String(key);
}

void QConnectionObjectPrivate::handBack(const QHostAddress &host)
{
    // Sends the reverse of the two commands that connect() sends. It clears stackTaken so the
    // destructor does not send them a second time.
    link->sendDatagram(host, QStringLiteral("stop can2udp;"));
    link->sendDatagram(host, QStringLiteral("start plc_serialmonitor;"));
    stackTaken = false;
}

bool QConnectionObjectPrivate::sameSubnet(const QString &local, const QString &host)
{
    const auto prefix = [](const QString &address) {
        const int dot = address.lastIndexOf(QLatin1Char('.'));
        return dot < 0 ? QString() : address.left(dot);
    };
    return prefix(local) == prefix(host);
}

QString QConnectionObjectPrivate::toText(const QByteArray &bytes)
{
    // Cuts at the first NUL byte, so "AI8" followed by padding NULs gives "AI8". Bytes with no NUL
    // are decoded whole as UTF-8.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QString QConnectionObjectPrivate::productName(
    const QString &descriptionPath, const QString &deviceName)
{
    // A device name reported by the module, with surrounding blanks removed, takes precedence over
    // the description's file name.
    if (!deviceName.trimmed().isEmpty())
        return deviceName.trimmed();
    // The description's file name: family, then product code ("ai8-100516008").
    const QString base = descriptionPath.section(QLatin1Char('/'), -1);
    // A base name without '-' is upper-cased whole. A path without '/' is used as its own base
    // name.
    return base.section(QLatin1Char('-'), 0, 0).toUpper();
}

void QConnectionObjectPrivate::reportScan(int node, const QString &productName)
{
    Q_Q(QConnectionObject);
    // The total counts the modules done in this pass, the running jobs (at least one, the current
    // module) and the entries still queued under "/new". For example, 2 done, 1 job and 3 queued
    // give progress(3, 6, name).
    const int queued = store()->readProperty(devicesRoot + QStringLiteral("/new")).toMap().size();
    const int n = scannedInPass + qMax(1, scanJobs.size()) + queued;
    emit q->progress(scannedInPass + 1, n,
        productName.isEmpty() ? QConnectionObject::tr("node %1").arg(node) : productName);
}

bool QConnectionObjectPrivate::resolveHost()
{
    Q_Q(QConnectionObject);
    // A literal address parses directly and needs no lookup. An empty host returns false at once.
    // A name goes on to a DNS lookup.
    const QString host = session.value(QStringLiteral("host")).toString().trimmed();
    plcAddress = QHostAddress(host);
    if (!plcAddress.isNull() || host.isEmpty())
        return !plcAddress.isNull();

    // The event processing below can delete this object; the guarded pointer shows whether it
    // still exists.
    QPointer<QConnectionObject> self(q);
    // Shared with the callback: an aborted lookup whose answer was already on its way
    // still calls it, after this function has returned.
    struct Lookup
    {
        bool done = false;
        QHostAddress found;
    };
    const auto lookup = std::make_shared<Lookup>();
    // The callback prefers the first IPv4 address. Failing that, it takes the first address of any
    // kind, and it leaves the result null when there are none.
    const int id = QHostInfo::lookupHost(host, q, [lookup](const QHostInfo &info) {
        const auto addresses = info.addresses();
        for (const QHostAddress &address : addresses) {
            // The PLC's services are reached over IPv4.
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                lookup->found = address;
                break;
            }
        }
        if (lookup->found.isNull() && !addresses.isEmpty())
            lookup->found = addresses.first();
        lookup->done = true;
    });
    // Negative timeouts are stored as 0. With 0 the loop never runs and the lookup is aborted at
    // once, so only literal addresses can succeed.
    const QDeadlineTimer deadline(lookupTimeoutMs);
    while (!lookup->done && !deadline.hasExpired()) {
        spin(20);
        if (!self)
            return false;
    }
    // The shared Lookup outlives this function, so a late callback after the abort writes into it
    // harmlessly.
    if (!lookup->done)
        QHostInfo::abortHostLookup(id);
    plcAddress = lookup->found;
    if (plcAddress.isNull())
        return false;
    qCInfo(lcLink).noquote() << "session" << sessionName << "host" << host << "is"
                             << plcAddress.toString();
    // Everything after this (the link, the bridge, the sender check) uses the one address.
    session.insert(QStringLiteral("host"), plcAddress.toString());
    return true;
}

int QConnectionObjectPrivate::retryDelay(int failures)
{
    // The shift is capped at 8 before the result is capped at RetryMaxMs, so a long run of
    // failures cannot overflow.
    return int(qMin<qint64>(qint64(RetryBaseMs) << qMin(failures - 1, 8), RetryMaxMs));
}

void QConnectionObjectPrivate::clearScanQueue()
{
    // Without a devicesRoot there is no stored queue yet, but the retry times and scan jobs are
    // still cleared.
    if (!devicesRoot.isEmpty())
        store()->removeProperty(devicesRoot + QStringLiteral("/new"), false);
    retryAt.clear();
    abortScanJobs();
}

void QConnectionObjectPrivate::setLinkState(QConnectionObject::LinkState state)
{
    Q_Q(QConnectionObject);
    // A repeated state changes nothing and emits no signal, so listeners only see real
    // transitions.
    if (linkState == state)
        return;
    linkState = state;
    qCInfo(lcLink).noquote() << "session" << sessionName << "link:" << state;
    emit q->linkStateChanged(state);
}

void QConnectionObjectPrivate::scheduleReconnect()
{
    // Tries counted from 0: try 0 waits 500 ms, try 1 waits 500<<1=1000, try 3 waits 4000, and try
    // 4 would be 8000 but is capped to 5000.
    const int delay = reconnectTries == 0
        ? ReconnectFirstMs
        : int(qMin<qint64>(qint64(ReconnectFirstMs) << qMin(reconnectTries, 8), ReconnectMaxMs));
    ++reconnectTries;
    reconnectTimer->start(delay);
}

bool QConnectionObjectPrivate::isReopening() const
{
    // Lost still counts as reopening: the tries go on after the lost timeout, and only the
    // reported state changes.
    return linkState == QConnectionObject::Reconnecting || linkState == QConnectionObject::Lost;
}

void QConnectionObjectPrivate::startReopening(const QString &text)
{
    // The error is recorded and the UI told first. The silence watch is stopped so it cannot start
    // a second reopening. Then the back-off restarts from its first, short delay.
    fail(QConnectionObject::LinkError, text);
    if (ui)
        ui->linkLost();
    bridgeWatch->stop();
    setLinkState(QConnectionObject::Reconnecting);
    reconnectTries = 0;
    reconnectSince = now();
    scheduleReconnect();
}

void QConnectionObjectPrivate::checkBridgeSilence()
{
    // Only a connected link with a worker is watched, and a timeout of 0 turns the watch off. A
    // worker is only created by command() for bridge sessions.
    if (linkState != QConnectionObject::Connected || bridgeSilenceMs <= 0 || !worker || !tcp)
        return;
    // Silence counts from the last datagram, or from the link's (re)opening when none came since.
    const qint64 last = qMax(worker->lastDatagramTime(), linkOpenedAt);
    // For example, with a 3000 ms timeout, a last datagram at 10000 and now at 13500, the gap is
    // 3500 ms, so the link is reopened. A zero time means there is nothing to count from.
    if (last <= 0 || now() - last < bridgeSilenceMs)
        return;
    qCWarning(lcLink).noquote() << "session" << sessionName << "bridge sent nothing for"
                                << now() - last << "ms; reopening its link";
    startReopening(QConnectionObject::tr("The CAN bridge stopped sending bus lines"));
    // The state is already "reconnecting": the drop this causes is not reported again.
    tcp->abort();
}

void QConnectionObjectPrivate::reconnect()
{
    // A timer shot left over after close() or a restored link does nothing here.
    if (!isReopening() || !tcp)
        return;
    // Reconnecting turns into Lost once, after linkLostTimeoutMs measured from startReopening. For
    // example, with 10000 ms the state changes on the first try at or after 10 s.
    if (linkState == QConnectionObject::Reconnecting && reconnectSince > 0
        && now() - reconnectSince >= linkLostTimeoutMs) {
        qCWarning(lcLink).noquote() << "session" << sessionName << "bridge link lost for"
                                    << now() - reconnectSince << "ms; still trying";
        setLinkState(QConnectionObject::Lost);
    }
    // An adapter is reopened in place. Its opened signal then calls reconnected(), which stops
    // this timer.
    if (adapter) {
        qCInfo(lcLink).noquote() << "session" << sessionName << "reopening the adapter, try"
                                 << reconnectTries;
        adapter->reopen();
        scheduleReconnect();
        return;
    }
    // Any connection attempt still pending is dropped before a new one starts, so only one attempt
    // is ever in flight.
    if (tcp->state() != QAbstractSocket::UnconnectedState)
        tcp->abort();
    const QHostAddress local(localAddress());
    // Binding to the chosen local address makes the link leave through that interface. A null
    // address leaves the choice to the system.
    if (!local.isNull())
        tcp->bind(local, 0);
    qCInfo(lcLink).noquote() << "session" << sessionName << "reopening the bridge link, try"
                             << reconnectTries;
    // Success arrives through the socket's connected signal, which connect() wired to
    // reconnected().
    tcp->connectToHost(session.value(QStringLiteral("host")).toString(),
        quint16(session.value(QStringLiteral("port")).toUInt()));
    // The next try, unless this one succeeds first.
    scheduleReconnect();
}

void QConnectionObjectPrivate::reconnected()
{
    // The connected signal only matters during reopening. In any other state it is ignored.
    if (!isReopening())
        return;
    reconnectTries = 0;
    reconnectSince = 0;
    // Without stopping the timer, a pending try would abort the link that has just opened.
    reconnectTimer->stop();
    // Requests still open went with the old link.
    sdo->restart();
    // The bridge forgets its client with the link: select the bus again.
    if (worker)
        worker->start();
    // The open time is set before the watch starts, so the silence is counted from this reopening
    // and not from the last datagram on the old link.
    setLinkState(QConnectionObject::Connected);
    linkOpenedAt = now();
    bridgeWatch->start();
    if (ui)
        ui->linkRestored();
}

void QConnectionObjectPrivate::fail(QConnectionObject::SessionError code, const QString &text)
{
    Q_Q(QConnectionObject);
    error = code;
    errorString = text;
    // Read and write timeouts and failed identifications all count as timeouts. Aborted writes are
    // counted separately. Other codes are only recorded and emitted.
    if (code == QConnectionObject::ReadTimeoutError || code == QConnectionObject::WriteTimeoutError
        || code == QConnectionObject::IdentificationError)
        ++timeouts;
    else if (code == QConnectionObject::WriteAbortedError)
        ++aborts;
    qCWarning(lcLink).noquote() << "session" << sessionName << "error" << code << text;
    emit q->errorOccurred(code);
}

void QConnectionObjectPrivate::createDevicePage(
    int node, const QString &directory, bool option, std::function<void(bool)> done)
{
    // Asks the node for the value at ModeIndex, using the mode timeout and the client's Next
    // ordering. The page is built from the answer.
    QSdoTransfer *t = sdo->request(
        node, QCANPacket::requestFrame(0x40, ModeIndex, 0, 0, 2), ModeTimeoutMs, QSdoClient::Next);
    then(t, nullptr, [=](QSdoTransfer *t) {
        const QCANPacket a = t->answer();
        // With no answer, or an empty answer, the mode is taken as 0. Otherwise the mode is the
        // first data byte.
        const int mode = t->hasAnswer() && !a.data.isEmpty() ? quint8(a.data.at(0)) : 0;
        // The done callback gets false when the delegate or the device window is gone, or when the
        // page could not be built.
        if (!ui || !ui->hasDeviceWindow() || !makePage(node, directory, option, mode))
            return done(false);
        // The page is reported ready only after all its parameters have been read.
        auto *read = new QPageRead(this, node, QConnectionObject::AllParameters, [=] {
            const auto ready = [=] {
                if (ui && ui->hasPage(node))
                    ui->pageReady(node);
                done(true);
            };
            // At startup, a mode-selector module that answered mode 2 is first set to mode 0, and
            // only then is the page reported ready.
            if (startup && ProductCatalog::isModeSelectorDescription(directory) && mode == 2)
                setMode(node, 0, false, ready);
            else
                ready();
        });
        read->start();
    });
}

bool QConnectionObjectPrivate::makePage(int node, const QString &directory, bool option, int mode)
{
    // The description is read from the store at the given directory path. Callers must have
    // checked that ui is set, because it is used without a check.
    const QVariantMap description = store()->readProperty(directory).toMap();

    QSessionUiDelegate::PageSetup setup;
    setup.node = node;
    setup.type = description.value(QStringLiteral("name")).toString().toLower();
    setup.productCode = description.value(QStringLiteral("productCode")).toString().toLower();
    setup.devicePath = devicesRoot + QLatin1Char('/') + QString::number(node);
    setup.descriptionPath = directory;
    setup.description = description;
    setup.option = option;
    setup.mode = mode;
    setup.username = session.value(QStringLiteral("username")).toString();
    setup.password = session.value(QStringLiteral("password")).toString();
    // Node 18 gives the label "id: 18(0x12)". A product name, when known, goes on a second line.
    setup.label = QStringLiteral("id: %1(0x%2)").arg(node).arg(node, 0, 16);
    const QString name = productName(
        directory, store()->readProperty(path(node, "Manufacturer_DevName")).toString());
    if (!name.isEmpty())
        setup.label += QLatin1Char('\n') + name;
    // The device window is raised only when the delegate accepted the page.
    if (!ui->createPage(setup))
        return false;
    ui->raiseDeviceWindow();
    return true;
}

QConnectionObject::QConnectionObject(
    QObject *parent, int x, int y, TavrixConf *link, QObject *loginWidget, bool *loginBusy)
    : QObject(parent)
    , d_ptr(new QConnectionObjectPrivate(this))
{
    Q_D(QConnectionObject);
    // Registering these types lets them travel through queued connections.
    qRegisterMetaType<QConnectionObject::SessionError>();
    qRegisterMetaType<QConnectionObject::LinkState>();
    qRegisterMetaType<QConnectionObject::WriteOutcome>();
    qRegisterMetaType<QVector<QBusTraceLine>>("QVector<QBusTraceLine>");
    d->startPos = QPoint(x, y);
    d->link = link;
    d->loginWidget = loginWidget;
    d->loginBusy = loginBusy;
    d->tcp = new QTcpSocket(this);
    d->udp = new QUdpSocket(this);
    d->sdo = new QSdoClient(this);
    // Requests are traced only while the trace is on. The lambda holds the raw private pointer,
    // and that is valid because the connection ends with this object.
    QObject::connect(d->sdo, &QSdoClient::requestSent, this, [d](int node, const QByteArray &f) {
        if (d->busTrace)
            d->traceRequest(node, f);
    });
    d->stackTimer = new QTimer(this);
    d->stackTimer->setSingleShot(true);
    d->stackTimer->setInterval(d->stackWaitMs);
    // The shot ends the wait loop in waitForHandOver().
    QObject::connect(d->stackTimer, &QTimer::timeout, this, [d] { d->stackWaitDone = true; });
    d->reconnectTimer = new QTimer(this);
    d->reconnectTimer->setSingleShot(true);
    // The timer is single-shot: each reconnect() arms it again through scheduleReconnect().
    QObject::connect(d->reconnectTimer, &QTimer::timeout, this, [d] { d->reconnect(); });
    d->retryTimer = new QTimer(this);
    d->retryTimer->setSingleShot(true);
    QObject::connect(d->retryTimer, &QTimer::timeout, this, &QConnectionObject::scanNextDevice);
    d->leaveTimer = new QTimer(this);
    d->leaveTimer->setInterval(500);
    // Every 500 ms the private object checks whether modules have gone silent.
    QObject::connect(d->leaveTimer, &QTimer::timeout, this, [d] { d->checkSilentModules(); });
    d->bridgeWatch = new QTimer(this);
    d->bridgeWatch->setInterval(1000);
    d->bridgeWatch->setTimerType(Qt::CoarseTimer);
    // Once a second the bridge link is checked for silence. The watch only runs while connected.
    QObject::connect(d->bridgeWatch, &QTimer::timeout, this, [d] { d->checkBridgeSilence(); });
}

QConnectionObject::~QConnectionObject()
{
    Q_D(QConnectionObject);
    // However the session ends (the program quitting on a signal included), the PLC gets its
    // bus back.
    if (d->link && d->stackTaken)
        d->handBack(QHostAddress(d->session.value(QStringLiteral("host")).toString()));
    // The waiting box and the device window are closed, and the login widget is enabled and marked
    // not busy again, the same as in close().
    if (d->ui) {
        d->ui->hideStackWait();
        d->ui->closeDeviceWindow();
    }
    if (d->loginWidget)
        d->loginWidget->setProperty("enabled", true);
    if (d->loginBusy)
        *d->loginBusy = false;
    // The worker is deleted before the sockets it reads. Pointers already cleared by close() make
    // these deletes do nothing.
    delete d->worker.data();
    delete d->tcp;
    delete d->udp;
    delete d->stackTimer;
    delete d->retryTimer;
    delete d->reconnectTimer;
    delete d->leaveTimer;
    delete d->bridgeWatch;
}

void QConnectionObject::setUiDelegate(QSessionUiDelegate *delegate)
{
    d_func()->ui = delegate;
}

QSessionUiDelegate *QConnectionObject::uiDelegate() const
{
    return d_func()->ui;
}

void QConnectionObject::setSession(
    const QString &name, const QVariantMap &session, quint16 bus, const QString *localAddress)
{
    Q_D(QConnectionObject);
    d->sessionName = name;
    d->session = session;
    d->bus = bus;
    // The caller's string must outlive the session, because localAddress() reads it on each call.
    // The copy is cleared so the pointer takes effect.
    d->localAddressRef = localAddress;
    d->localAddressCopy.clear();
}

void QConnectionObject::setSession(
    const QString &name, const QVariantMap &session, quint16 bus, const QString &localAddress)
{
    Q_D(QConnectionObject);
    // This reuses the pointer overload with a null pointer, which clears the copy, and then stores
    // the given text.
    setSession(name, session, bus, static_cast<const QString *>(nullptr));
    d->localAddressCopy = localAddress;
}

void QConnectionObject::centerProgressLabel(int left, int top, int right, int bottom)
{
    d_func()->progressArea = QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect QConnectionObject::progressArea() const
{
    return d_func()->progressArea;
}

QPoint QConnectionObject::startPosition() const
{
    return d_func()->startPos;
}

QString QConnectionObject::sessionName() const
{
    return d_func()->sessionName;
}

QVariantMap QConnectionObject::session() const
{
    return d_func()->session;
}

quint16 QConnectionObject::busNumber() const
{
    return d_func()->bus;
}

QString QConnectionObject::devicesRoot() const
{
    return d_func()->devicesRoot;
}

bool QConnectionObject::hasDeviceWindow() const
{
    Q_D(const QConnectionObject);
    return d->ui && d->ui->hasDeviceWindow();
}

QHostAddress QConnectionObject::plcAddress() const
{
    return d_func()->plcAddress;
}

QList<QHostAddress> QConnectionObject::parseSenders(const QString &text, QStringList *rejected)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QList<QHostAddress> result;
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        const QHostAddress address(entry);
        if (address.isNull()) {
            if (rejected)
                *rejected << entry;
        } else if (!result.contains(address)) {
            result << address;
        }
    }
    return result;
}

void QConnectionObject::setLookupTimeout(int ms)
{
    d_func()->lookupTimeoutMs = qMax(0, ms);
}

QConnectionObject::SessionError QConnectionObject::error() const
{
    return d_func()->error;
}

QConnectionObject::LinkState QConnectionObject::linkState() const
{
    return d_func()->linkState;
}

QString QConnectionObject::linkStateText(LinkState state)
{
    switch (state) {
    case Unconnected:
        return tr("not connected");
    case HandingOver:
        return tr("PLC hands the bus over");
    case Connecting:
        return tr("connecting to the bridge");
    case Connected:
        return tr("connected");
    case Reconnecting:
        return tr("reconnecting…");
    case Lost:
        return tr("lost");
    }
    return QString();
}

QString QConnectionObject::errorString() const
{
    return d_func()->errorString;
}

void QConnectionObject::setLinkLostTimeout(int ms)
{
    d_func()->linkLostTimeoutMs = qMax(0, ms);
}

int QConnectionObject::linkLostTimeout() const
{
    return d_func()->linkLostTimeoutMs;
}

void QConnectionObject::setBridgeSilenceTimeout(int ms)
{
    // 0 turns the silence watch off, because checkBridgeSilence() returns when the timeout is not
    // positive.
    d_func()->bridgeSilenceMs = qMax(0, ms);
}

int QConnectionObject::bridgeSilenceTimeout() const
{
    return d_func()->bridgeSilenceMs;
}

void QConnectionObject::setStackWait(int ms)
{
    Q_D(QConnectionObject);
    d->stackWaitMs = qMax(0, ms);
    // waitForHandOver() starts the timer with stackWaitMs explicitly as well, so both paths use
    // the new value.
    d->stackTimer->setInterval(d->stackWaitMs);
}

int QConnectionObject::stackWait() const
{
    return d_func()->stackWaitMs;
}

void QConnectionObject::setScanDelay(int ms)
{
    d_func()->scanDelayMs = qMax(0, ms);
}

int QConnectionObject::scanDelay() const
{
    return d_func()->scanDelayMs;
}

void QConnectionObject::setModuleLeaveTimeout(int ms)
{
    d_func()->moduleLeaveTimeoutMs = qMax(0, ms);
}

int QConnectionObject::moduleLeaveTimeout() const
{
    return d_func()->moduleLeaveTimeoutMs;
}

QList<int> QConnectionObject::silentModules() const
{
    return d_func()->silentSince.keys();
}

quint64 QConnectionObject::requestCount() const
{
    Q_D(const QConnectionObject);
    return d->sdo ? d->sdo->endedTransfers() : 0;
}

quint64 QConnectionObject::requestTimeoutCount() const
{
    Q_D(const QConnectionObject);
    return d->sdo ? d->sdo->timedOutTransfers() : 0;
}

quint64 QConnectionObject::timeoutCount() const
{
    return d_func()->timeouts;
}

quint64 QConnectionObject::abortCount() const
{
    return d_func()->aborts;
}

quint64 QConnectionObject::unexpectedAnswerCount() const
{
    return d_func()->sdo->unexpectedAnswers();
}

quint64 QConnectionObject::droppedLineCount() const
{
    Q_D(const QConnectionObject);
    return d->busLink ? d->busLink->droppedCount() : 0;
}

int QConnectionObject::framesPerSecond() const
{
    Q_D(const QConnectionObject);
    return d->busLink ? d->busLink->framesPerSecond() : 0;
}

double QConnectionObject::busLoad() const
{
    Q_D(const QConnectionObject);
    // A positive bit rate from the adapter takes precedence over BusBitRate. Without a bus link
    // the load is 0.
    int bitRate = BusBitRate;
    if (d->adapter && d->adapter->bitRate() > 0)
        bitRate = d->adapter->bitRate();
    return d->busLink ? d->busLink->busLoad(bitRate) : 0.0;
}

bool QConnectionObject::isAdapterSession() const
{
    return d_func()->isAdapterSite();
}

QString QConnectionObject::routeText() const
{
    Q_D(const QConnectionObject);
    if (d->isAdapterSite()) {
        const QString plugin = d->session.value(QStringLiteral("plugin")).toString();
        const QString iface = d->session.value(QStringLiteral("interface")).toString();
        const int bitRate = d->session.value(QStringLiteral("bitrate")).toInt();
        // The bit rate is shown in kbit/s: 250000 is shown as "250 kbit/s". A rate of 0 or less
        // leaves the rate out.
        QString text = bitRate > 0
            ? tr("CAN adapter %1 (%2, %3 kbit/s)").arg(iface, plugin).arg(bitRate / 1000)
            : tr("CAN adapter %1 (%2)").arg(iface, plugin);
        if (d->session.value(QStringLiteral("listenOnly")).toBool())
            text += tr(", listening only");
        return text;
    }
    const QString host = d->plcAddress.isNull()
        ? d->session.value(QStringLiteral("host")).toString()
        : d->plcAddress.toString();
    // Buses are counted from 0 internally and shown from 1, so bus 0 is shown as "CAN1".
    return tr("PLC bridge %1, CAN%2").arg(host).arg(int(d->bus) + 1);
}

QString QConnectionObject::adapterStatusText(bool *critical) const
{
    Q_D(const QConnectionObject);
    if (critical)
        *critical = false;
    if (!d->adapter)
        return QString();
    QStringList parts;
    const QCanAdapterLink::BusCondition condition = d->adapter->busCondition();
    // The normal error-active state and an unknown state add no text. Critical means bus-off,
    // error-passive, or any device error.
    if (condition != QCanAdapterLink::BusUnknown && condition != QCanAdapterLink::BusErrorActive)
        parts << QCanAdapterLink::busConditionText(condition);
    if (const quint64 frames = d->adapter->errorFrameCount())
        parts << tr("error frames: %1").arg(frames);
    const QString deviceError = d->adapter->lastDeviceError();
    if (!deviceError.isEmpty())
        parts << deviceError;
    if (critical)
        *critical = condition == QCanAdapterLink::BusOff
            || condition == QCanAdapterLink::BusErrorPassive || !deviceError.isEmpty();
    // The result is empty when there is nothing to report.
    return parts.join(QStringLiteral(" · "));
}

void QConnectionObject::setBusPort(quint16 port)
{
    d_func()->busPort = port;
}

quint16 QConnectionObject::busPort() const
{
    return d_func()->busPort;
}

void QConnectionObject::setBusTraceEnabled(bool enabled)
{
    Q_D(QConnectionObject);
    // Setting the same value again does nothing and logs nothing. Otherwise the current bus link
    // starts or stops producing traced lines.
    if (d->busTrace == enabled)
        return;
    d->busTrace = enabled;
    if (d->busLink)
        d->busLink->setTraced(enabled);
    qCInfo(lcLink).noquote() << "session" << d->sessionName << "bus trace"
                             << (enabled ? "on" : "off");
}

bool QConnectionObject::isBusTraceEnabled() const
{
    return d_func()->busTrace;
}

void QConnectionObjectPrivate::traceRequest(int node, const QByteArray &frame)
{
    Q_Q(QConnectionObject);
    // Emits a single trace line with the current time in microseconds.
    emit q->busTraced({QBusTraceTap::fromRequest(node, bus, frame, QBusTraceTap::nowUs())});
}

bool QConnectionObject::isDeviceWindowShown() const
{
    return d_func()->windowShown();
}

bool QConnectionObject::checkConnected(bool showMessage)
{
    Q_D(QConnectionObject);
    // A bridge socket counts as usable in any state except unconnected, so a connection still in
    // progress passes.
    if (d->linkUsable())
        return true;
    const QString text = tr("Device is not available");
    d->fail(LinkError, text);
    if (showMessage && d->ui)
        d->ui->showError(text);
    return false;
}

bool QConnectionObject::showProgress()
{
    Q_D(QConnectionObject);
    // Without a device window there is nothing to show, so this returns false. hideProgress()
    // returns true in that case.
    if (!d->ui || !d->ui->hasDeviceWindow())
        return false;
    return d->ui->showProgress(tr("Update data.\nPlease wait"));
}

bool QConnectionObject::hideProgress()
{
    Q_D(QConnectionObject);
    if (!d->ui || !d->ui->hasDeviceWindow())
        return true;
    return d->ui->hideProgress();
}

bool QConnectionObjectPrivate::waitForHandOver()
{
    Q_Q(QConnectionObject);
    QPointer<QConnectionObject> self(q);
    // The wait lasts the full stackWaitMs, unless slotHideProcessLabel() ends it early. It returns
    // false only when the object was deleted while waiting.
    setLinkState(QConnectionObject::HandingOver);
    if (ui)
        ui->showStackWait(QConnectionObject::tr("Stoping PLC Stack.\nPlease wait"), progressArea);
    stackWaitDone = false;
    stackTimer->start(stackWaitMs);
    int shownSeconds = -1;
    while (!stackWaitDone) {
        // Rounds up to whole seconds: 2300 ms left shows 3, and 0 ms left shows 0.
        const int seconds = (qMax(0, stackTimer->remainingTime()) + 999) / 1000;
        // The UI is updated only when the shown second changes. The UI call can run events that
        // delete this object, so the pointer is checked after it.
        if (ui && seconds != shownSeconds && stackTimer->isActive()) {
            shownSeconds = seconds;
            ui->stackWaitRemaining(seconds);
            if (!self)
                return false;
        }
        spin(50);
        if (!self)
            return false;
    }
    if (ui)
        ui->hideStackWait();
    return true;
}

void QConnectionObject::connect()
{
    Q_D(QConnectionObject);
    // Calls that arrive while a connect is already running (from events spun inside it), with a
    // window already open, or with an adapter already present, are ignored.
    if (d->connecting || hasDeviceWindow() || d->adapter)
        return;
    const EngineScopedValue<bool> guard(this, d->connecting, true);
    if (d->isAdapterSite()) {
        d->connectAdapter();
        return;
    }
    QPointer<QConnectionObject> self(this);
    const QString hostName = d->session.value(QStringLiteral("host")).toString();
    // A failed lookup reports the error and deletes the session later. The check on self covers
    // deletion during the lookup's event processing.
    if (!d->resolveHost()) {
        if (!self)
            return;
        const QString text = tr("The host name \"%1\" of the site could not be resolved.\n"
                                "Check the site's host name or your network settings.")
                                 .arg(hostName);
        d->fail(HostNotFoundError, text);
        if (d->ui)
            d->ui->showError(text);
        deleteLater();
        return;
    }
    const QString host = d->plcAddress.toString();

    // The PLC is asked to free its bus only when a config link exists and the local address shares
    // the PLC's subnet. The wait below happens in either case.
    if (d->link && QConnectionObjectPrivate::sameSubnet(d->localAddress(), host)) {
        d->link->sendDatagram(QHostAddress(host), QStringLiteral("stop plc_serialmonitor;"));
        d->link->sendDatagram(QHostAddress(host), QStringLiteral("start can2udp;"));
        d->stackTaken = true;
    }

    // Returns false only when the object was deleted during the wait.
    if (!d->waitForHandOver())
        return;

    QCandumpStreamWorker::bindBusSocket(d->udp, d->busPort);

    const QString title
        = d->sessionName + QStringLiteral(": CAN") + QString::number(int(d->bus) + 1);
    // The delegate receives the socket pointer and the session by address. It may run events, so
    // the object's existence is checked right after.
    const bool accepted = d->ui && d->ui->openLink(&d->tcp, &d->session, d->localAddress(), title);
    if (!self)
        return;
    // On refusal a bus that was taken is handed back before the object deletes itself.
    if (!accepted) {
        d->setLinkState(Unconnected);
        d->fail(LinkRejectedError, tr("The link to the CAN bridge was not opened"));
        if (d->link && d->stackTaken)
            d->handBack(QHostAddress(host));
        deleteLater();
        return;
    }

    d->devicesRoot = QStringLiteral("/devices/") + d->tcp->peerAddress().toString();
    // A queue left by an earlier session with this PLC names modules that may be gone.
    d->clearScanQueue();
    d->ui->openDeviceWindow(title, d->startPos,
        d->session.value(QStringLiteral("username")).toString(),
        d->session.value(QStringLiteral("password")).toString());
    // A drop goes to disconnecting(), which starts the reopening. A later connected signal only
    // matters during reopening.
    QObject::connect(d->tcp, &QTcpSocket::disconnected, this, &QConnectionObject::disconnecting);
    QObject::connect(d->tcp, &QTcpSocket::connected, this, [d] { d->reconnected(); });
    d->setLinkState(Connected);
    d->linkOpenedAt = now();
    d->bridgeWatch->start();

    // command() runs after connect() returns and builds the stream worker on the open sockets.
    // startup marks the first page setups for createDevicePage().
    QMetaObject::invokeMethod(this, "command", Qt::QueuedConnection);
    showProgress();
    d->startup = true;
}

void QConnectionObject::close()
{
    Q_D(QConnectionObject);
    // The timers stop before the state changes, so no reconnect try or silence check fires.
    // Pending requests and the running page read are cancelled.
    d->reconnectTimer->stop();
    d->bridgeWatch->stop();
    d->setLinkState(Unconnected);
    d->clearScanQueue();
    d->retryTimer->stop();
    d->sdo->cancelAll();
    if (d->updateRead)
        d->updateRead->abort();
    d->updateQueue.clear();
    // The link state is captured before the sockets are released and cleared below.
    const bool connected = d->tcp && d->tcp->state() == QAbstractSocket::ConnectedState;
    const QHostAddress host(d->session.value(QStringLiteral("host")).toString());
    if (d->adapter) {
        // The adapter is unhooked first, so its drop while closing does not start a reopening.
        d->adapter->disconnect(this);
        d->adapter->close();
        d->adapter->deleteLater();
        d->adapter = nullptr;
    }
    if (connected) {
        if (d->worker) {
            d->worker->disconnect(this);
            d->worker->deleteLater();
        }
        d->tcp->disconnect(this);
        d->tcp->disconnectFromHost();
        d->udp->close();
        // The sockets go with the worker that reads them; the engine no longer uses them.
        d->tcp->deleteLater();
        d->udp->deleteLater();
        d->tcp = nullptr;
        d->udp = nullptr;
        if (d->link)
            d->handBack(host);
    } else if (d->link && d->stackTaken) {
        // A bridge link that dropped must not leave the PLC's own services stopped.
        d->handBack(host);
    }
    // The session is over: nothing of it is kept until the login window goes.
    deleteLater();
    // deleteLater only schedules the deletion, so the private object is still valid for the UI
    // calls below.
    if (d->ui)
        d->ui->closeDeviceWindow();
    if (d->loginWidget)
        d->loginWidget->setProperty("enabled", true);
    if (d->loginBusy)
        *d->loginBusy = false;
}

void QConnectionObject::disconnecting()
{
    Q_D(QConnectionObject);
    // Drops caused by the reopening itself, such as the abort in checkBridgeSilence(), are
    // ignored.
    if (d->isReopening())
        return;
    d->startReopening(tr("The link to the CAN bridge dropped"));
}

void QConnectionObject::command()
{
    Q_D(QConnectionObject);
    // Adapter sessions only wire the adapter, and only once.
    if (d->adapter) {
        d->setUpAdapterLink();
        return;
    }
    // The worker is built once. close() clears the sockets, so a late queued call after close()
    // does nothing.
    if (d->worker || !d->tcp || !d->udp)
        return;
    d->worker = new QCandumpStreamWorker(d->tcp, d->udp, this);
    d->busLink = new QBridgeBusLink(d->tcp, d->worker, d->bus, this);
    QObject::connect(
        d->busLink.data(), &QBusLink::modulesArrived, this, &QConnectionObject::addDevice);
    QObject::connect(
        d->busLink.data(), &QBusLink::modulesSilent, this, &QConnectionObject::modulesSilent);
    // Besides the bridge link's peer, the site may name further addresses the PLC sends from.
    QStringList rejected;
    // The site's sender entries are joined with commas and go through the same parsing as typed
    // text.
    const QList<QHostAddress> senders = parseSenders(
        d->session.value(QStringLiteral("senders")).toStringList().join(QLatin1Char(',')),
        &rejected);
    if (!rejected.isEmpty())
        qCWarning(lcLink).noquote()
            << "session" << d->sessionName << "ignores sender entries that are not addresses:"
            << rejected.join(QStringLiteral(", "));
    d->worker->setExtraSources(senders);
    d->busLink->setTraced(d->busTrace);
    QObject::connect(
        d->busLink.data(), &QBusLink::traced, this, [this, d](const QVector<QBusTraceLine> &lines) {
            if (d->busTrace)
                emit busTraced(lines);
        });
    d->sdo->setBusLink(d->busLink);
    QPointer<QBusLink> link = d->busLink;
    // The SDO client asks whether input is waiting. Once the bus link is gone the answer is false.
    d->sdo->setPendingInput([link] { return link && link->hasPendingInput(); });
    QObject::connect(d->busLink.data(), &QBusLink::framesSeen, d->sdo, &QSdoClient::framesSeen);
    // The worker first sends the selection of this bus, then starts streaming.
    d->worker->setCommand(QCandumpStreamWorker::busSelection(d->bus));
    d->worker->start();
}

void QConnectionObject::scanNextDevice()
{
    d_func()->dispatchScan();
}

void QConnectionObject::slotHideProcessLabel()
{
    Q_D(QConnectionObject);
    d->stackTimer->stop();
    if (d->ui)
        d->ui->hideStackWait();
    // Ends the hand-over wait early. The loop in waitForHandOver() exits on its next round.
    d->stackWaitDone = true;
}

void QConnectionObject::updateDeviceData(int id)
{
    showProgress();
    updateDeviceData(id, AllParameters);
}

void QConnectionObject::updateDeviceData(int id, int type)
{
    Q_D(QConnectionObject);
    // Only an exact repeat of the last queued request is dropped. (5,All),(5,All) queues once, but
    // (5,All),(6,All),(5,All) queues three. Only the first request of an empty queue schedules
    // nextUpdateData().
    const QPair<int, int> request(id, type);
    if (d->updateQueue.isEmpty()) {
        d->updateQueue.append(request);
        QMetaObject::invokeMethod(this, "nextUpdateData", Qt::QueuedConnection);
    } else if (d->updateQueue.last() != request) {
        d->updateQueue.append(request);
    }
}

void QConnectionObject::nextUpdateData()
{
    d_func()->serveUpdate();
}

bool QConnectionObjectPrivate::isAdapterSite() const
{
    return session.value(QStringLiteral("kind")).toString() == QLatin1String("adapter");
}

bool QConnectionObjectPrivate::linkUsable() const
{
    // An adapter site is usable only when its adapter is open. A bridge site needs a socket that
    // is not unconnected.
    if (isAdapterSite())
        return adapter && adapter->isOpen();
    return tcp && tcp->state() != QAbstractSocket::UnconnectedState;
}

void QConnectionObjectPrivate::connectAdapter()
{
    Q_Q(QConnectionObject);
    const QString plugin = session.value(QStringLiteral("plugin")).toString();
    const QString iface = session.value(QStringLiteral("interface")).toString();
    adapter = new QCanAdapterLink(plugin, iface, session.value(QStringLiteral("bitrate")).toInt(),
        session.value(QStringLiteral("listenOnly")).toBool(), q);
    // The adapter is the bus link itself, so the statistics and traces read from it directly.
    busLink = adapter;
    QObject::connect(adapter.data(), &QCanAdapterLink::busConditionChanged, q,
        &QConnectionObject::adapterStatusChanged);
    QObject::connect(adapter.data(), &QCanAdapterLink::dropped, q, [this](const QString &text) {
        // A drop before the first opening ends the session: the error is shown and the object
        // deleted. A later drop starts reopening, unless a reopening is already running.
        if (linkState == QConnectionObject::Connecting) {
            // Never opened: the login failed.
            setLinkState(QConnectionObject::Unconnected);
            fail(QConnectionObject::AdapterError, text);
            if (ui)
                ui->showError(text);
            q_ptr->deleteLater();
        } else if (!isReopening()) {
            startReopening(text);
        }
    });
    QObject::connect(adapter.data(), &QCanAdapterLink::opened, q, [this] {
        // An opening during reopening restores the session. Any other opening outside Connecting,
        // or without a delegate, is ignored.
        if (isReopening()) {
            reconnected();
            return;
        }
        if (linkState != QConnectionObject::Connecting || !ui)
            return;
        // The adapter is the bus: the first opening starts the session as the bridge's does.
        static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
        // Characters outside letters, digits, '_', '.' and '-' become '_'. For example, plugin
        // "p1" with interface "bus:0" gives "/devices/p1-bus_0".
        devicesRoot = QStringLiteral("/devices/")
            + QString(adapter->plugin() + QLatin1Char('-') + adapter->interfaceName())
                  .replace(unsafe, QStringLiteral("_"));
        clearScanQueue();
        ui->openDeviceWindow(sessionName + QStringLiteral(": ") + adapter->interfaceName(),
            startPos, session.value(QStringLiteral("username")).toString(),
            session.value(QStringLiteral("password")).toString());
        setLinkState(QConnectionObject::Connected);
        linkOpenedAt = now();
        QMetaObject::invokeMethod(q_ptr, "command", Qt::QueuedConnection);
        q_ptr->showProgress();
        startup = true;
    });
    qCInfo(lcLink).noquote() << "session" << sessionName << "opens CAN adapter" << plugin << iface;
    setLinkState(QConnectionObject::Connecting);
    QPointer<QConnectionObject> self(q);
    // On success the session goes on in the opened handler. On failure the error is reported and
    // the object deleted later.
    if (adapter->open())
        return;
    // The adapter's opening may have run events that deleted this object.
    if (!self)
        return;
    const QString text = adapter->errorString();
    setLinkState(QConnectionObject::Unconnected);
    fail(QConnectionObject::AdapterError, text);
    if (ui)
        ui->showError(text);
    q->deleteLater();
}

void QConnectionObjectPrivate::setUpAdapterLink()
{
    Q_Q(QConnectionObject);
    if (!adapter || adapterWired)
        return;
    // The flag keeps a second queued command() from connecting the same signals twice.
    adapterWired = true;
    // Listening only, nothing is asked of the modules: no scan, no pages, the trace alone.
    if (!adapter->isListenOnly()) {
        QObject::connect(
            adapter.data(), &QBusLink::modulesArrived, q, &QConnectionObject::addDevice);
        QObject::connect(
            adapter.data(), &QBusLink::modulesSilent, q, &QConnectionObject::modulesSilent);
    }
    // The trace setting is applied now, because the bus trace may have been switched on before the
    // adapter existed.
    adapter->setTraced(busTrace);
    QObject::connect(
        adapter.data(), &QBusLink::traced, q, [this](const QVector<QBusTraceLine> &lines) {
            if (busTrace)
                emit q_ptr->busTraced(lines);
        });
    // The SDO client sends and receives through the adapter, the same way it uses the bridge's bus
    // link.
    sdo->setBusLink(adapter);
    QObject::connect(adapter.data(), &QBusLink::framesSeen, sdo, &QSdoClient::framesSeen);
}
