#include "plclink/qcandumpstreamworker.h"
#include "plclink/linklogging.h"
#include "plclink/qcandumpstreamworker_p.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QUdpSocket>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {
constexpr qint64 TrafficWindowMs = 1000;
constexpr int MaxDatagramsPerWakeUp = 256;
} // namespace

QCandumpStreamWorkerPrivate::~QCandumpStreamWorkerPrivate() = default;

QList<int> QCandumpStreamWorkerPrivate::parseDatagram(const char *text, int size, qint64 now)
{
    QList<int> added;
    const char *p = text;
    const char *const end = text + size;
    while (p < end) {
        const auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        const char *payload = nullptr;
        const int id = QCANPacket::parseLineHeader(p, lineEnd, &payload);
        const int node = id & 0x7F;
        if (id >= 0) {
            int nibbles = 0;
            for (const char *c = payload; c < lineEnd; ++c)
                nibbles += std::isxdigit(uchar(*c)) ? 1 : 0;
            countFrame(now, QCandumpStreamWorker::frameBits(qMin(8, nibbles / 2)));
        } else if (lineEnd > p && !(lineEnd - p == 1 && *p == '\r')) {
            ++badLines;
        }
        if (id >= 0 && node != 0) {
            switch (id & 0xF80) {
            case 0x700: {
                auto it = presence.find(node);
                if (it == presence.end()) {
                    presence.insert(node, now);
                    oldestHeartbeat = qMin(oldestHeartbeat, now);
                    added.append(node);
                } else {
                    it.value() = now;
                }
                break;
            }
            case 0x580:
            case 0x600: {
                QCandumpPending entry;
                entry.packet.id = id;
                entry.time = now;
                if (QCANPacket::parsePayload(payload, lineEnd, &entry.packet)) {
                    if ((id & 0xF80) == 0x600)
                        pendingRequests.append(std::move(entry));
                    else
                        pendingAnswers.append(std::move(entry));
                }
                break;
            }
            default:
                break;
            }
        }
        p = nl ? nl + 1 : end;
    }
    return added;
}

void QCandumpStreamWorkerPrivate::countFrame(qint64 now, int bits)
{
    if (traffic.isEmpty())
        traffic.resize(int(TrafficWindowMs));
    TrafficBucket &b = traffic[int(((now % TrafficWindowMs) + TrafficWindowMs) % TrafficWindowMs)];
    if (b.ms != now) {
        b.ms = now;
        b.frames = 0;
        b.bits = 0;
    }
    ++b.frames;
    b.bits += bits;
}

std::pair<int, qint64> QCandumpStreamWorkerPrivate::trafficBefore(qint64 now) const
{
    int frames = 0;
    qint64 bits = 0;
    for (const TrafficBucket &b : traffic) {
        if (b.ms >= 0 && b.ms <= now && now - b.ms < TrafficWindowMs) {
            frames += b.frames;
            bits += b.bits;
        }
    }
    return {frames, bits};
}

void QCandumpStreamWorkerPrivate::readDatagram(QUdpSocket *udp)
{
    Q_Q(QCandumpStreamWorker);
    // Called with a datagram pending (asking again would cost a system call per datagram).
    // One buffer that holds the largest datagram saves asking for each one's size first (a
    // system call per datagram).
    const int size = 65536;
    if (datagramBuffer.size() < size)
        datagramBuffer.resize(size);
    QHostAddress sender;
    const qint64 n = udp->readDatagram(datagramBuffer.data(), size, &sender);
    if (n < 0)
        return;
    const QByteArray datagram = QByteArray::fromRawData(datagramBuffer.constData(), int(n));

    const QHostAddress expected = expectedSource();
    const auto accepted = [&sender](const QHostAddress &address) {
        return !address.isNull() && sender.isEqual(address, QHostAddress::TolerantConversion);
    };
    if (accepted(expected) || std::any_of(extraSources.cbegin(), extraSources.cend(), accepted)) {
        q->processDatagram(datagram);
        return;
    }
    const quint64 count = ++foreignDatagrams;
    // Log the first few and then every power of two, so a flood cannot flood the log too.
    if (count <= 8 || (count & (count - 1)) == 0) {
        const QString message = QStringLiteral("dropped bus datagram from %1 (not the PLC %2); "
                                               "%3 dropped so far")
                                    .arg(sender.toString(), expected.toString())
                                    .arg(count);
        qCWarning(lcLink).noquote() << "QCandumpStreamWorker:" << message;
        emit q->logger(message);
    }
}

QHostAddress QCandumpStreamWorkerPrivate::expectedSource() const
{
    if (!sourceAddress.isNull())
        return sourceAddress;
    if (auto *socket = qobject_cast<QAbstractSocket *>(writeDevice.data())) {
        const QHostAddress peer = socket->peerAddress();
        if (!peer.isNull())
            return peer;
    }
    return lastPeerAddress;
}

QCandumpStreamWorker::QCandumpStreamWorker(
    QIODevice *writeDevice, QIODevice *readDevice, QObject *parent)
    : QCandumpStreamWorker(*new QCandumpStreamWorkerPrivate, writeDevice, readDevice, parent)
{ }

QCandumpStreamWorker::QCandumpStreamWorker(
    QCandumpStreamWorkerPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent)
    : QCandumpWorker(dd, writeDevice, readDevice, parent)
{
    if (readDevice)
        connect(readDevice, &QIODevice::readyRead, this, &QCandumpStreamWorker::ready);
    if (auto *socket = qobject_cast<QAbstractSocket *>(writeDevice))
        dd.lastPeerAddress = socket->peerAddress();
}

QCandumpStreamWorker::~QCandumpStreamWorker() = default;

QByteArray QCandumpStreamWorker::busSelection(int bus)
{
    return QByteArrayLiteral("can") + QByteArray::number(bus);
}

bool QCandumpStreamWorker::bindBusSocket(QUdpSocket *socket, quint16 port)
{
    return socket->bind(
        QHostAddress::Any, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
}

void QCandumpStreamWorker::start()
{
    Q_D(QCandumpStreamWorker);
    if (auto *socket = qobject_cast<QAbstractSocket *>(d->writeDevice.data())) {
        const QHostAddress peer = socket->peerAddress();
        if (!peer.isNull())
            d->lastPeerAddress = peer;
    }
    d->lastDatagram = 0;
    if (!d->command.isEmpty())
        writeLine(d->command);
    emit started();
}

void QCandumpStreamWorker::setSourceAddress(const QHostAddress &address)
{
    Q_D(QCandumpStreamWorker);
    d->sourceAddress = address;
}

QHostAddress QCandumpStreamWorker::sourceAddress() const
{
    Q_D(const QCandumpStreamWorker);
    return d->expectedSource();
}

void QCandumpStreamWorker::setExtraSources(const QList<QHostAddress> &addresses)
{
    Q_D(QCandumpStreamWorker);
    d->extraSources = addresses;
}

QList<QHostAddress> QCandumpStreamWorker::extraSources() const
{
    Q_D(const QCandumpStreamWorker);
    return d->extraSources;
}

quint64 QCandumpStreamWorker::foreignDatagramCount() const
{
    Q_D(const QCandumpStreamWorker);
    return d->foreignDatagrams;
}

quint64 QCandumpStreamWorker::droppedLineCount() const
{
    Q_D(const QCandumpStreamWorker);
    return d->badLines + d->foreignDatagrams + d->droppedPending;
}

int QCandumpStreamWorker::frameBits(int dlc)
{
    // Start of frame, 11-bit identifier, RTR, IDE, r0, 4-bit DLC, data, 15-bit CRC, CRC
    // delimiter, ACK slot and delimiter, 7-bit end of frame, 3-bit intermission.
    return 47 + 8 * qBound(0, dlc, 8);
}

int QCandumpStreamWorker::framesPerSecond(qint64 now) const
{
    Q_D(const QCandumpStreamWorker);
    if (now < 0)
        now = QDateTime::currentMSecsSinceEpoch();
    return d->trafficBefore(now).first;
}

double QCandumpStreamWorker::busLoad(int bitRate, qint64 now) const
{
    Q_D(const QCandumpStreamWorker);
    if (now < 0)
        now = QDateTime::currentMSecsSinceEpoch();
    const qint64 bits = d->trafficBefore(now).second;
    return bitRate > 0 ? double(bits) * 1000.0 / double(TrafficWindowMs) / bitRate : 0.0;
}

void QCandumpStreamWorker::setPresenceTimeout(qint64 ms)
{
    Q_D(QCandumpStreamWorker);
    if (ms > 0)
        d->presenceTimeout = ms;
}

qint64 QCandumpStreamWorker::presenceTimeout() const
{
    Q_D(const QCandumpStreamWorker);
    return d->presenceTimeout;
}

qint64 QCandumpStreamWorker::lastDatagramTime() const
{
    Q_D(const QCandumpStreamWorker);
    return d->lastDatagram;
}

QMap<int, qint64> QCandumpStreamWorker::presence() const
{
    Q_D(const QCandumpStreamWorker);
    return d->presence;
}

void QCandumpStreamWorker::processDatagram(const QByteArray &datagram, qint64 now)
{
    Q_D(QCandumpStreamWorker);
    if (now < 0)
        now = QDateTime::currentMSecsSinceEpoch();
    d->lastDatagram = now;
    const char *text = datagram.constData();
    int size = datagram.size();
    if (const void *zero = std::memchr(text, '\0', size_t(size)))
        size = int(static_cast<const char *>(zero) - text);
    if (d->traced)
        emit datagramTraced(datagram.left(size));

    // Every list and the presence map are brought up to date before any signal goes out: the
    // receivers may spin the event loop and so re-enter this function with the next datagram.
    const QList<int> added = d->parseDatagram(text, size, now);
    QPointer<QCandumpStreamWorker> self(this);
    for (int node : added) {
        emit addDeviced(QList<int> {node});
        if (!self)
            return;
    }

    const auto pairs = d->pairPending();
    if (const int dropped = d->prunePending(now))
        qCDebug(lcLink) << "QCandumpStreamWorker: dropped" << dropped << "unpaired bus frames";
    for (const auto &pair : pairs) {
        emit questionAnswered(pair.first, pair.second);
        if (!self)
            return;
    }

    // Nothing can have timed out before the oldest heartbeat has.
    if (now - d->oldestHeartbeat <= d->presenceTimeout)
        return;
    QList<int> gone;
    d->oldestHeartbeat = std::numeric_limits<qint64>::max();
    for (auto it = d->presence.begin(); it != d->presence.end();) {
        if (now - it.value() > d->presenceTimeout) {
            gone.append(it.key());
            it = d->presence.erase(it);
        } else {
            d->oldestHeartbeat = qMin(d->oldestHeartbeat, it.value());
            ++it;
        }
    }
    if (!gone.isEmpty())
        emit removeDeviced(gone);
}

void QCandumpStreamWorker::setTraced(bool traced)
{
    Q_D(QCandumpStreamWorker);
    d->traced = traced;
}

bool QCandumpStreamWorker::isTraced() const
{
    Q_D(const QCandumpStreamWorker);
    return d->traced;
}

void QCandumpStreamWorker::ready()
{
    Q_D(QCandumpStreamWorker);
    QIODevice *dev = d->readDevice;
    if (!dev)
        return;
    auto *udp = qobject_cast<QUdpSocket *>(dev);
    if (!udp) {
        processDatagram(dev->readAll());
        return;
    }
    // Every datagram pending now, in one wake-up (bounded, so that a flood cannot starve the
    // rest of the program; the socket notifies again for what is left). This also covers a
    // receiver of this worker's signals that spins the event loop: the socket does not notify
    // recursively, and what arrived meanwhile is read here once the receiver returns.
    QPointer<QCandumpStreamWorker> self(this);
    QPointer<QUdpSocket> socket(udp);
    for (int budget = MaxDatagramsPerWakeUp;
         budget > 0 && self && socket && socket->hasPendingDatagrams(); --budget)
        d->readDatagram(socket);
}

void QCandumpStreamWorker::readyError() { }

void QCandumpStreamWorker::finish() { }
