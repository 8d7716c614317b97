#include "plclink/qcandumpstreamworker.h"
#include "plclink/linklogging.h"
#include "plclink/qcandumpstreamworker_p.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
constexpr int MaxDatagramsPerWakeUp = 256;
// A turn of deliver() ends after this long even with datagrams left (large ones take a few ms
// each to handle).
constexpr qint64 MaxTurnMs = 20;
constexpr int PresencePassMs = 500;
} // namespace

QCandumpStreamWorkerPrivate::~QCandumpStreamWorkerPrivate() = default;

QList<int> QCandumpStreamWorkerPrivate::parseDatagram(
    const char *text, int size, qint64 now, bool count)
{
    QList<int> added;
    const int bad = forEachBusLine(text, size, [&](int id, const char *payload, const char *end) {
        if (count)
            traffic.count(now, QBusTrafficRing::frameBits(payload, end));
        const int node = id & 0x7F;
        if (node == 0)
            return;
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
            if (QCANPacket::parsePayload(payload, end, &entry.packet)) {
                sdoFrames.append(entry.packet);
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
    });
    if (count)
        badLines += quint64(bad);
    return added;
}

std::pair<int, qint64> QCandumpStreamWorkerPrivate::trafficBefore(qint64 now) const
{
    auto sum = traffic.before(now);
    if (reader) {
        const auto read = reader->trafficBefore(now);
        sum.first += read.first;
        sum.second += read.second;
    }
    return sum;
}

qint64 QCandumpStreamWorkerPrivate::lastHeard(int node) const
{
    return reader ? reader->lastHeartbeat(node) : 0;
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
    if (count <= 8 || (count & (count - 1)) == 0)
        logForeign(sender.toString(), count);
}

void QCandumpStreamWorkerPrivate::logForeign(const QString &sender, quint64 count)
{
    Q_Q(QCandumpStreamWorker);
    const QString message = QStringLiteral("dropped bus datagram from %1 (not the PLC %2); "
                                           "%3 dropped so far")
                                .arg(sender, expectedSource().toString())
                                .arg(count);
    qCWarning(lcLink).noquote() << "QCandumpStreamWorker:" << message;
    emit q->logger(message);
}

bool QCandumpStreamWorkerPrivate::takeOver(QUdpSocket *udp)
{
    Q_Q(QCandumpStreamWorker);
    if (udp->state() != QAbstractSocket::BoundState || udp->socketDescriptor() < 0)
        return false;
    const int fd = ::fcntl(int(udp->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (wakeFd < 0) {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            ::close(fd);
            return false;
        }
        wakeNotifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, q);
        QObject::connect(wakeNotifier, &QSocketNotifier::activated, q, [this] {
            quint64 count;
            const ssize_t got = ::read(wakeFd, &count, sizeof count);
            Q_UNUSED(got)
            deliver();
        });
    }
    // Runs on the reader thread, which ends before the worker (and the eventfd) does.
    auto created = std::make_unique<QBusDatagramReader>(fd, [this] { wake(); });
    reader = std::move(created);
    updateReader();
    if (!reader->start()) {
        reader.reset();
        return false;
    }
    // From now on the descriptor's copy is read; the socket's own notifier would only compete.
    udp->close();
    return true;
}

void QCandumpStreamWorkerPrivate::updateReader()
{
    if (!reader)
        return;
    QList<QHostAddress> senders {expectedSource()};
    senders += extraSources;
    reader->setSenders(senders);
    reader->setForwardAll(traced);
    // The presence pass asks the reader for each module's latest heartbeat: a heartbeat is
    // needed here only from a module that may have been taken for gone.
    reader->setHeartbeatInterval(presenceTimeout / 2);
}

void QCandumpStreamWorkerPrivate::wake()
{
    const quint64 one = 1;
    const ssize_t written = ::write(wakeFd, &one, sizeof one);
    Q_UNUSED(written)
}

void QCandumpStreamWorkerPrivate::deliver()
{
    Q_Q(QCandumpStreamWorker);
    QPointer<QCandumpStreamWorker> self(q);
    QBusDatagramReader::Datagram d;
    // One at a time from the queue's head: a receiver that spins the event loop re-enters
    // here and goes on with the next one, so the order stays that of arrival.
    int budget = MaxDatagramsPerWakeUp;
    QElapsedTimer turn;
    turn.start();
    while (self && reader && reader->take(&d)) {
        if (d.foreign)
            logForeign(QString::fromUtf8(d.text), d.foreignCount);
        else
            handleDatagram(d.text.constData(), d.text.size(), d.time, true);
        if (self && (--budget == 0 || turn.hasExpired(MaxTurnMs))) {
            // The rest in the next turn, after the event loop has polled everything else, so
            // that a flood cannot starve the rest of the program.
            if (reader && reader->hasUnhandled())
                wake();
            return;
        }
    }
}

void QCandumpStreamWorkerPrivate::handleDatagram(
    const char *text, int size, qint64 now, bool counted)
{
    Q_Q(QCandumpStreamWorker);
    lastDatagram = now;
    if (const void *zero = std::memchr(text, '\0', size_t(size)))
        size = int(static_cast<const char *>(zero) - text);
    if (traced)
        emit q->datagramTraced(QByteArray(text, size));

    // Every list and the presence map are brought up to date before any signal goes out: the
    // receivers may spin the event loop and so re-enter this function with the next datagram.
    sdoFrames.clear();
    const QList<int> added = parseDatagram(text, size, now, !counted);
    const QVector<QCANPacket> frames = std::exchange(sdoFrames, {});
    QPointer<QCandumpStreamWorker> self(q);
    for (int node : added) {
        emit q->addDeviced(QList<int> {node});
        if (!self)
            return;
    }
    if (!frames.isEmpty()) {
        emit q->framesSeen(frames);
        if (!self)
            return;
    }

    const auto pairs = pairPending();
    if (const int dropped = prunePending(now))
        qCDebug(lcLinkLowLevel) << "QCandumpStreamWorker: dropped" << dropped
                                << "unpaired bus frames";
    for (const auto &pair : pairs) {
        emit q->questionAnswered(pair.first, pair.second);
        if (!self)
            return;
    }

    presencePass(now);
}

void QCandumpStreamWorkerPrivate::presencePass(qint64 now)
{
    Q_Q(QCandumpStreamWorker);
    // Nothing can have timed out before the oldest heartbeat has.
    if (now - oldestHeartbeat <= presenceTimeout)
        return;
    QList<int> gone;
    oldestHeartbeat = std::numeric_limits<qint64>::max();
    for (auto it = presence.begin(); it != presence.end();) {
        // The reader hands on only some heartbeats: it knows the latest.
        it.value() = qMax(it.value(), lastHeard(it.key()));
        if (now - it.value() > presenceTimeout) {
            gone.append(it.key());
            it = presence.erase(it);
        } else {
            oldestHeartbeat = qMin(oldestHeartbeat, it.value());
            ++it;
        }
    }
    if (!gone.isEmpty())
        emit q->removeDeviced(gone);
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
    if (auto *socket = qobject_cast<QAbstractSocket *>(writeDevice))
        dd.lastPeerAddress = socket->peerAddress();
    auto *udp = qobject_cast<QUdpSocket *>(readDevice);
    if (readDevice && !(udp && dd.takeOver(udp)))
        connect(readDevice, &QIODevice::readyRead, this, &QCandumpStreamWorker::ready);
    // Modules fall silent when the whole bus does: the presence pass runs without datagrams too.
    dd.presenceTimer = new QTimer(this);
    dd.presenceTimer->setTimerType(Qt::CoarseTimer);
    dd.presenceTimer->setInterval(PresencePassMs);
    connect(dd.presenceTimer, &QTimer::timeout, this, [this] {
        Q_D(QCandumpStreamWorker);
        d->presencePass(QDateTime::currentMSecsSinceEpoch());
    });
    dd.presenceTimer->start();
}

QCandumpStreamWorker::~QCandumpStreamWorker()
{
    Q_D(QCandumpStreamWorker);
    // The reader thread wakes this object: it ends before the object (and its eventfd) does.
    d->reader.reset();
    if (d->wakeFd >= 0) {
        delete d->wakeNotifier;
        ::close(d->wakeFd);
    }
}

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
    d->startedAt = QDateTime::currentMSecsSinceEpoch();
    d->updateReader();
    if (!d->command.isEmpty())
        writeLine(d->command);
    emit started();
}

void QCandumpStreamWorker::setSourceAddress(const QHostAddress &address)
{
    Q_D(QCandumpStreamWorker);
    d->sourceAddress = address;
    d->updateReader();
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
    d->updateReader();
}

QList<QHostAddress> QCandumpStreamWorker::extraSources() const
{
    Q_D(const QCandumpStreamWorker);
    return d->extraSources;
}

bool QCandumpStreamWorker::hasPendingDatagrams() const
{
    Q_D(const QCandumpStreamWorker);
    if (d->reader)
        return d->reader->hasUnhandled();
    return boundUdpSocketHasDatagrams(d->readDevice.data());
}

quint64 QCandumpStreamWorker::foreignDatagramCount() const
{
    Q_D(const QCandumpStreamWorker);
    return d->foreignDatagrams + (d->reader ? d->reader->foreignDatagrams() : 0);
}

quint64 QCandumpStreamWorker::droppedLineCount() const
{
    Q_D(const QCandumpStreamWorker);
    quint64 read = 0;
    if (d->reader)
        read = d->reader->badLines() + d->reader->foreignDatagrams() + d->reader->overflowLines();
    return d->badLines + d->foreignDatagrams + d->droppedPending + read;
}

int QCandumpStreamWorker::frameBits(int dlc)
{
    return QBusTrafficRing::frameBits(dlc);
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
    return bitRate > 0 ? double(bits) * 1000.0 / double(QBusTrafficRing::WindowMs) / bitRate : 0.0;
}

void QCandumpStreamWorker::setPresenceTimeout(qint64 ms)
{
    Q_D(QCandumpStreamWorker);
    if (ms > 0)
        d->presenceTimeout = ms;
    d->updateReader();
}

qint64 QCandumpStreamWorker::presenceTimeout() const
{
    Q_D(const QCandumpStreamWorker);
    return d->presenceTimeout;
}

qint64 QCandumpStreamWorker::lastDatagramTime() const
{
    Q_D(const QCandumpStreamWorker);
    // The reader hands on only some datagrams: it knows when the last one came.
    const qint64 read = d->reader ? d->reader->lastRead() : 0;
    return read >= d->startedAt ? qMax(d->lastDatagram, read) : d->lastDatagram;
}

QMap<int, qint64> QCandumpStreamWorker::presence() const
{
    Q_D(const QCandumpStreamWorker);
    QMap<int, qint64> heard = d->presence;
    for (auto it = heard.begin(); it != heard.end(); ++it)
        it.value() = qMax(it.value(), d->lastHeard(it.key()));
    return heard;
}

void QCandumpStreamWorker::processDatagram(const QByteArray &datagram, qint64 now)
{
    Q_D(QCandumpStreamWorker);
    if (now < 0)
        now = QDateTime::currentMSecsSinceEpoch();
    d->handleDatagram(datagram.constData(), datagram.size(), now, false);
}

void QCandumpStreamWorker::setTraced(bool traced)
{
    Q_D(QCandumpStreamWorker);
    d->traced = traced;
    d->updateReader();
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
