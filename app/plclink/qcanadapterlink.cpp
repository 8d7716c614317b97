/*
 * Puts a Qt SerialBus device behind the QBusLink interface. open() creates and configures the
 * device and hands over to reopen(), which connects it. The device's framesReceived, stateChanged
 * and errorOccurred signals go to the private class. That class turns state changes into opened()
 * and dropped(), tracks the bus condition from error frames and the bus status, and passes
 * received frames to processFrames(). processFrames() sorts each batch into traffic counts, trace
 * lines, heartbeats and SDO frames, and emits only after the whole batch has been handled. A 500
 * ms timer drives the presence pass that reports modules silent past the timeout.
 */
#include "plclink/qcanadapterlink.h"

#include "plclink/linklogging.h"
#include "plclink/qbusdatagramreader.h"
#include "plclink/qbustracetap.h"

#include <QCanBus>
#include <QCanBusFrame>
#include <QDateTime>
#include <QTimer>

#include <limits>

namespace {
// A module is reported silent in the first pass after its timeout has passed, so at most 500 ms
// late.
constexpr int PresencePassMs = 500;

// Controller error bits of an error frame's second data byte (the SocketCAN layout, which the
// other plugins follow where they report controller errors at all).
constexpr quint8 CtrlRxWarning = 0x04;
constexpr quint8 CtrlTxWarning = 0x08;
constexpr quint8 CtrlRxPassive = 0x10;
constexpr quint8 CtrlTxPassive = 0x20;
// Only tested after the passive and warning bits, so it counts only when none of those is set.
constexpr quint8 CtrlActive = 0x40;

// Milliseconds of wall-clock time; processFrames() multiplies it by 1000 for trace times in
// microseconds.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

class QCanAdapterLinkPrivate
{
public:
    explicit QCanAdapterLinkPrivate(QCanAdapterLink *q)
        : q_ptr(q)
    { }

    void framesReceived();
    void stateChanged(QCanBusDevice::CanBusDeviceState state);
    void deviceError(QCanBusDevice::CanBusError error);
    void errorFrame(const QCanBusFrame &frame);
    void presencePass(qint64 now);
    void setCondition(QCanAdapterLink::BusCondition condition);
    void deleteDevice();

    // Back pointer through which the private methods emit the link's signals.
    QCanAdapterLink *q_ptr;
    QString plugin;
    QString interfaceName;
    int bitRate = 0;
    bool listenOnly = false;
    // Owned by the link: it is parented to it in open() and released by deleteDevice().
    QCanBusDevice *device = nullptr;
    // The device has been connected since the last open() or reopen(): leaving that state is a
    // drop, not a failed try.
    bool wasConnected = false;
    // Inside connectDevice(): a failure there is reported by reopen()'s result.
    bool connecting = false;
    // Set when open() or reopen() fails or a background connect does not get through; cleared by
    // open().
    QString errorString;
    // The device's last error text. It is cleared by open() and by reopen() and becomes part of
    // the dropped() message.
    QString lastDeviceError;
    bool traced = false;
    // Node to the time in ms of its last heartbeat. A silent node is erased, so its next heartbeat
    // reports it arriving again.
    QMap<int, qint64> presence;
    qint64 presenceTimeout = QCanAdapterLink::DefaultPresenceTimeoutMs;
    QTimer *presenceTimer = nullptr;
    // Counts both frames sent and frames received; framesPerSecond() and busLoad() read it.
    QBusTrafficRing traffic;
    quint64 dropped = 0;
    quint64 errorFrames = 0;
    // Set back to BusUnknown on each connect, until error frames or the bus status say more.
    QCanAdapterLink::BusCondition condition = QCanAdapterLink::BusUnknown;

    Q_DECLARE_PUBLIC(QCanAdapterLink)
};

void QCanAdapterLinkPrivate::deleteDevice()
{
    if (!device)
        return;
    // All of the device's connections to the link are cut first, so the state change caused by
    // disconnectDevice() reaches no handler and no dropped() follows; this is why close() is
    // silent.
    device->disconnect(q_ptr);
    if (device->state() != QCanBusDevice::UnconnectedState)
        device->disconnectDevice();
    // deleteLater() keeps the device alive until control returns to the event loop, so a call that
    // came from one of the device's own signals does not return into a deleted object.
    device->deleteLater();
    device = nullptr;
}

void QCanAdapterLinkPrivate::framesReceived()
{
    Q_Q(QCanAdapterLink);
    if (!device)
        return;
    // Takes every queued frame in one batch, so processFrames() sees them in the order they
    // arrived.
    const QVector<QCanBusFrame> frames = device->readAllFrames();
    if (!frames.isEmpty())
        q->processFrames(frames, nowMs());
}

void QCanAdapterLinkPrivate::stateChanged(QCanBusDevice::CanBusDeviceState state)
{
    Q_Q(QCanAdapterLink);
    qCInfo(lcLink).noquote() << "adapter" << plugin << interfaceName << "state" << state;
    // Other states, such as connecting or closing, leave everything as it is.
    if (state == QCanBusDevice::ConnectedState) {
        wasConnected = true;
        setCondition(QCanAdapterLink::BusUnknown);
        emit q->opened();
    } else if (state == QCanBusDevice::UnconnectedState && wasConnected) {
        wasConnected = false;
        const QString why = lastDeviceError.isEmpty()
            ? QCanAdapterLink::tr("The CAN adapter %1 (%2) left the bus").arg(interfaceName, plugin)
            : QCanAdapterLink::tr("The CAN adapter %1 (%2) left the bus: %3")
                  .arg(interfaceName, plugin, lastDeviceError);
        emit q->dropped(why);
    } else if (state == QCanBusDevice::UnconnectedState && !connecting) {
        // A device that connects in the background (a virtual bus) and did not get there.
        errorString
            = QCanAdapterLink::tr("The CAN adapter %1 (%2) could not be opened: %3")
                  .arg(interfaceName, plugin,
                      lastDeviceError.isEmpty() ? QCanAdapterLink::tr("the interface refused")
                                                : lastDeviceError);
        emit q->dropped(errorString);
    }
}

void QCanAdapterLinkPrivate::deviceError(QCanBusDevice::CanBusError error)
{
    Q_Q(QCanAdapterLink);
    // NoError is ignored. A null device means the link has closed since the signal was queued.
    if (!device || error == QCanBusDevice::NoError)
        return;
    lastDeviceError = device->errorString();
    qCWarning(lcLink).noquote() << "adapter" << plugin << interfaceName << "error" << error
                                << lastDeviceError;
    // Emitted even though the condition itself does not change, because lastDeviceError() is part
    // of what listeners show.
    emit q->busConditionChanged();
    // Some plugins report a lost device only by an error and leave the state as it was.
    if (error == QCanBusDevice::ConnectionError && wasConnected
        && device->state() == QCanBusDevice::ConnectedState) {
        // Disconnecting sends the device to the unconnected state, so stateChanged() then emits
        // dropped() with this error's text.
        device->disconnectDevice();
    }
}

void QCanAdapterLinkPrivate::setCondition(QCanAdapterLink::BusCondition c)
{
    Q_Q(QCanAdapterLink);
    // Emits only on a real change, so repeated bus-status polls stay quiet.
    if (condition == c)
        return;
    condition = c;
    qCInfo(lcLink).noquote() << "adapter" << plugin << interfaceName << "bus" << c;
    emit q->busConditionChanged();
}

void QCanAdapterLinkPrivate::errorFrame(const QCanBusFrame &frame)
{
    Q_Q(QCanAdapterLink);
    ++errorFrames;
    const QCanBusFrame::FrameErrors errors = frame.error();
    const QByteArray data = frame.payload();
    // A frame with fewer than two bytes counts as a controller byte of 0, so no controller bits
    // are set.
    const quint8 controller = data.size() > 1 ? quint8(data.at(1)) : 0;
    QCanAdapterLink::BusCondition c = condition;
    // Bus-off comes first, then a controller restart (back to error-active), then the controller
    // bits from worst to best. For example, a controller byte of 0x14 (receive warning and receive
    // passive) gives BusErrorPassive.
    if (errors & QCanBusFrame::BusOffError)
        c = QCanAdapterLink::BusOff;
    else if (errors & QCanBusFrame::ControllerRestartError)
        c = QCanAdapterLink::BusErrorActive;
    else if (errors & QCanBusFrame::ControllerError) {
        if (controller & (CtrlRxPassive | CtrlTxPassive))
            c = QCanAdapterLink::BusErrorPassive;
        else if (controller & (CtrlRxWarning | CtrlTxWarning))
            c = QCanAdapterLink::BusWarning;
        else if (controller & CtrlActive)
            c = QCanAdapterLink::BusErrorActive;
    }
    // When the condition stays the same, the signal still goes out so listeners can update
    // errorFrameCount().
    if (c != condition)
        setCondition(c);
    else
        emit q->busConditionChanged();
}

void QCanAdapterLinkPrivate::presencePass(qint64 now)
{
    Q_Q(QCanAdapterLink);
    QList<int> gone;
    for (auto it = presence.begin(); it != presence.end();) {
        // Strictly greater: with a 10000 ms timeout and a last heartbeat at 1000, a pass at 11000
        // keeps the node and one at 11001 reports it.
        if (now - it.value() > presenceTimeout) {
            gone.append(it.key());
            it = presence.erase(it);
        } else {
            ++it;
        }
    }
    if (!gone.isEmpty())
        emit q->modulesSilent(gone);
    // Plugins that know the controller's state say so without error frames.
    if (device && device->state() == QCanBusDevice::ConnectedState && device->hasBusStatus()) {
        switch (device->busStatus()) {
        case QCanBusDevice::CanBusStatus::Good:
            setCondition(QCanAdapterLink::BusErrorActive);
            break;
        case QCanBusDevice::CanBusStatus::Warning:
            setCondition(QCanAdapterLink::BusWarning);
            break;
        case QCanBusDevice::CanBusStatus::Error:
            setCondition(QCanAdapterLink::BusErrorPassive);
            break;
        case QCanBusDevice::CanBusStatus::BusOff:
            setCondition(QCanAdapterLink::BusOff);
            break;
        case QCanBusDevice::CanBusStatus::Unknown:
            break;
        }
    }
}

QCanAdapterLink::QCanAdapterLink(const QString &plugin, const QString &interfaceName, int bitRate,
    bool listenOnly, QObject *parent)
    : QBusLink(parent)
    , d_ptr(new QCanAdapterLinkPrivate(this))
{
    Q_D(QCanAdapterLink);
    d->plugin = plugin;
    d->interfaceName = interfaceName;
    d->bitRate = bitRate;
    d->listenOnly = listenOnly;
    // Created here but started only by open(); close() stops it again.
    d->presenceTimer = new QTimer(this);
    d->presenceTimer->setInterval(PresencePassMs);
    connect(d->presenceTimer, &QTimer::timeout, this, [d] { d->presencePass(nowMs()); });
}

QCanAdapterLink::~QCanAdapterLink()
{
    // Stops the timer and releases the device without emitting any signal.
    close();
}

QString QCanAdapterLink::plugin() const
{
    return d_func()->plugin;
}

QString QCanAdapterLink::interfaceName() const
{
    return d_func()->interfaceName;
}

int QCanAdapterLink::bitRate() const
{
    return d_func()->bitRate;
}

bool QCanAdapterLink::isListenOnly() const
{
    return d_func()->listenOnly;
}

bool QCanAdapterLink::open()
{
    Q_D(QCanAdapterLink);
    // Releases any earlier device and forgets old errors, so open() can be called again after a
    // failure.
    d->deleteDevice();
    d->errorString.clear();
    d->lastDeviceError.clear();
    // Checked first so that the message can list the plugins that are available.
    if (!QCanBus::instance()->plugins().contains(d->plugin)) {
        d->errorString
            = tr("There is no CAN plugin \"%1\" on this computer.\n"
                 "Choose one of: %2.")
                  .arg(d->plugin, QCanBus::instance()->plugins().join(QStringLiteral(", ")));
        return false;
    }
    QString error;
    d->device = QCanBus::instance()->createDevice(d->plugin, d->interfaceName, &error);
    if (!d->device) {
        d->errorString = tr("The CAN adapter %1 (%2) could not be opened: %3")
                             .arg(d->interfaceName, d->plugin, error);
        return false;
    }
    // Parenting to the link means the device goes with the link even when close() is never called.
    d->device->setParent(this);
    connect(d->device, &QCanBusDevice::framesReceived, this, [d] { d->framesReceived(); });
    connect(d->device, &QCanBusDevice::stateChanged, this,
        [d](QCanBusDevice::CanBusDeviceState state) { d->stateChanged(state); });
    connect(d->device, &QCanBusDevice::errorOccurred, this,
        [d](QCanBusDevice::CanBusError error) { d->deviceError(error); });
    // Every error frame the controller reports (bus-off, error-passive, ...).
    d->device->setConfigurationParameter(QCanBusDevice::ErrorFilterKey,
        QVariant::fromValue(QCanBusFrame::FrameErrors(QCanBusFrame::AnyError)));
    // Frames this link sends are not read back; sendRequest() counts them in the traffic ring
    // itself.
    d->device->setConfigurationParameter(QCanBusDevice::ReceiveOwnKey, false);
    // A bit rate of 0 or less leaves the plugin's own setting.
    if (d->bitRate > 0)
        d->device->setConfigurationParameter(QCanBusDevice::BitRateKey, d->bitRate);
    // Started before the connect attempt; the device stays in place when it fails, so reopen() can
    // try again.
    d->presenceTimer->start();
    return reopen();
}

bool QCanAdapterLink::reopen()
{
    Q_D(QCanAdapterLink);
    if (!d->device)
        return false;
    // Also true while the device is still connecting, even though isOpen() is false until it is
    // connected.
    if (d->device->state() != QCanBusDevice::UnconnectedState)
        return true;
    d->lastDeviceError.clear();
    // Set around connectDevice() so that a synchronous fall back to the unconnected state emits no
    // dropped(); the false result reports it instead.
    d->connecting = true;
    const bool connected = d->device->connectDevice();
    d->connecting = false;
    if (connected)
        return true;
    const QString reason = d->device->errorString();
    d->errorString = tr("The CAN adapter %1 (%2) could not be opened: %3")
                         .arg(d->interfaceName, d->plugin,
                             reason.isEmpty() ? tr("the interface refused") : reason);
    qCWarning(lcLink).noquote() << "adapter" << d->plugin << d->interfaceName
                                << "connect failed:" << reason;
    return false;
}

void QCanAdapterLink::close()
{
    Q_D(QCanAdapterLink);
    d->presenceTimer->stop();
    // Cleared so that the next open() starts as a first try, not as a reconnect.
    d->wasConnected = false;
    d->deleteDevice();
}

QCanBusDevice::CanBusDeviceState QCanAdapterLink::state() const
{
    Q_D(const QCanAdapterLink);
    return d->device ? d->device->state() : QCanBusDevice::UnconnectedState;
}

QString QCanAdapterLink::errorString() const
{
    return d_func()->errorString;
}

bool QCanAdapterLink::isOpen() const
{
    return state() == QCanBusDevice::ConnectedState;
}

bool QCanAdapterLink::sendRequest(int node, const QByteArray &frame)
{
    Q_D(QCanAdapterLink);
    // A listen-only link never sends. Nodes outside 1..127, frames that are not exactly 8 bytes,
    // or a device that is not connected also return false without counting anything.
    if (d->listenOnly || node < 1 || node > 127 || frame.size() != 8 || !isOpen())
        return false;
    if (d->device->writeFrame(QCanBusFrame(quint32(0x600 + node), frame))) {
        d->traffic.count(nowMs(), QBusTrafficRing::frameBits(8));
        return true;
    }
    // Only a write the device refuses counts as dropped.
    ++d->dropped;
    return false;
}

void QCanAdapterLink::setTraced(bool traced)
{
    d_func()->traced = traced;
}

int QCanAdapterLink::framesPerSecond() const
{
    return d_func()->traffic.before(nowMs()).first;
}

double QCanAdapterLink::busLoad(int bitRate) const
{
    const qint64 bits = d_func()->traffic.before(nowMs()).second;
    // Converts the bits in the window to bits per second and divides by the bit rate. For example,
    // with a 1000 ms window, 50000 bits at 500000 bit/s give 0.1. A bit rate of 0 or less gives 0.
    return bitRate > 0 ? double(bits) * 1000.0 / double(QBusTrafficRing::WindowMs) / bitRate : 0.0;
}

quint64 QCanAdapterLink::droppedCount() const
{
    return d_func()->dropped;
}

qint64 QCanAdapterLink::presenceTimeout() const
{
    return d_func()->presenceTimeout;
}

void QCanAdapterLink::setPresenceTimeout(qint64 ms)
{
    // Values of 0 or less are ignored, so the timeout stays positive.
    if (ms > 0)
        d_func()->presenceTimeout = ms;
}

QCanAdapterLink::BusCondition QCanAdapterLink::busCondition() const
{
    return d_func()->condition;
}

quint64 QCanAdapterLink::errorFrameCount() const
{
    return d_func()->errorFrames;
}

QString QCanAdapterLink::lastDeviceError() const
{
    return d_func()->lastDeviceError;
}

QString QCanAdapterLink::busConditionText(BusCondition condition)
{
    switch (condition) {
    case BusUnknown:
        // BusUnknown has no text, so callers can hide the field.
        return QString();
    case BusErrorActive:
        return tr("error-active");
    case BusWarning:
        return tr("error warning");
    case BusErrorPassive:
        return tr("error-passive");
    case BusOff:
        return tr("bus-off");
    }
    return QString();
}

void QCanAdapterLink::processFrames(const QVector<QCanBusFrame> &frames, qint64 now)
{
    Q_D(QCanAdapterLink);
    // Receivers may delete the link while a signal is being emitted; each emit is followed by a
    // check of this pointer before any member is touched again.
    QPointer<QCanAdapterLink> self(this);
    QList<int> added;
    QVector<QCANPacket> sdo;
    QVector<QBusTraceLine> lines;
    const qint64 timeUs = now * 1000;
    for (const QCanBusFrame &frame : frames) {
        if (frame.frameType() == QCanBusFrame::ErrorFrame) {
            // Error frames are handled as they come in the batch and may emit
            // busConditionChanged().
            d->errorFrame(frame);
            if (!self)
                return;
            continue;
        }
        // Frames of other types are neither counted nor traced.
        if (frame.frameType() != QCanBusFrame::DataFrame
            && frame.frameType() != QCanBusFrame::RemoteRequestFrame)
            continue;
        const QByteArray payload = frame.payload();
        const bool remote = frame.frameType() == QCanBusFrame::RemoteRequestFrame;
        // CAN FD frames and payloads over 8 bytes are counted as dropped and left out of traffic
        // and trace.
        if (payload.size() > 8 || frame.hasFlexibleDataRateFormat()) {
            ++d->dropped;
            continue;
        }
        // A remote frame carries no data bytes, so it is counted with a length of 0.
        d->traffic.count(now, QBusTrafficRing::frameBits(remote ? 0 : payload.size()));
        if (d->traced) {
            QBusTraceLine line;
            line.timeUs = timeUs;
            line.id = frame.frameId();
            line.extended = frame.hasExtendedFrameFormat();
            line.remote = remote;
            if (!remote)
                line.setPayload(payload);
            lines.append(line);
        }
        // Extended and remote frames are traced, but they are never heartbeats or SDO frames.
        if (frame.hasExtendedFrameFormat() || remote)
            continue;
        const int id = int(frame.frameId());
        const int node = id & 0x7F;
        // An id whose node part is 0, such as 0x700 itself, names no module.
        if (node == 0)
            continue;
        // The mask keeps the function code: 0x705 gives 0x700 (heartbeat of node 5) and 0x58A
        // gives 0x580 (SDO answer from node 10).
        switch (id & 0xF80) {
        case 0x700: {
            auto it = d->presence.find(node);
            if (it == d->presence.end()) {
                d->presence.insert(node, now);
                added.append(node);
            } else {
                it.value() = now;
            }
            break;
        }
        case 0x580:
        case 0x600:
            // SDO frames with fewer than 4 bytes are counted as dropped instead of being passed
            // on.
            if (payload.size() >= 4)
                sdo.append(QCANPacket(id, payload));
            else
                ++d->dropped;
            break;
        default:
            break;
        }
    }
    // Trace lines go out first, then each new module on its own, then the SDO frames. Each emit
    // starts only after the whole batch has been handled.
    if (!lines.isEmpty()) {
        emit traced(lines);
        if (!self)
            return;
    }
    for (int node : qAsConst(added)) {
        emit modulesArrived(QList<int> {node});
        if (!self)
            return;
    }
    if (!sdo.isEmpty())
        emit framesSeen(sdo);
}
