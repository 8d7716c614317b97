#ifndef QCANDUMPSTREAMWORKER_H
#define QCANDUMPSTREAMWORKER_H

#include "plclink/qcandumpworker.h"

#include <QHostAddress>
#include <QMap>

class QCandumpStreamWorkerPrivate;
class QUdpSocket;

// Turns the bridge's candump datagrams into request/answer pairs and into module arrival and
// departure reports (heartbeats; silence beyond the presence timeout means gone). Datagrams are
// accepted only from the PLC: the peer of the TCP link, unless a source address is set.
class QCandumpStreamWorker : public QCandumpWorker
{
    Q_OBJECT
public:
    static constexpr quint16 BusPort = 8123;
    static constexpr qint64 DefaultPresenceTimeoutMs = 10000;

    // writeDevice: the TCP link to the bridge; readDevice: the UDP socket bound to the bus port.
    // A bound QUdpSocket is taken over: from then on its descriptor is read on a thread of the
    // worker's own, many datagrams per system call, and the QUdpSocket itself is closed; only
    // datagrams that someone waits for reach this object's thread.
    QCandumpStreamWorker(QIODevice *writeDevice, QIODevice *readDevice, QObject *parent = nullptr);
    ~QCandumpStreamWorker() override;

    // "can0" or "can1": the bus selection line for bus number 0 or 1.
    static QByteArray busSelection(int bus);
    // Binds socket to the bus port on every interface, shared with other sockets.
    static bool bindBusSocket(QUdpSocket *socket, quint16 port = BusPort);

    // Writes the stored command bytes (the bus selection line) to the TCP link, then announces
    // the (re)start with started().
    Q_INVOKABLE void start();

    // The only sender whose datagrams are taken; when null, the TCP link's peer address.
    void setSourceAddress(const QHostAddress &address);
    QHostAddress sourceAddress() const;
    // Further senders accepted besides the source address (another address of the PLC).
    void setExtraSources(const QList<QHostAddress> &addresses);
    QList<QHostAddress> extraSources() const;
    // Whether datagrams have arrived that this object has not handled yet (still in the bus
    // socket, or read and waiting for this object's thread).
    bool hasPendingDatagrams() const;

    // Datagrams dropped because they came from another sender.
    quint64 foreignDatagramCount() const;

    // Lines given up: not a bus frame, from another sender, or requests and answers that found
    // no partner in time.
    quint64 droppedLineCount() const;

    // Nominal bits of a standard data frame with dlc data bytes (without stuffing bits).
    static int frameBits(int dlc);
    // Frames heard in the second before now (ms since the epoch; -1 for the current time), and
    // their share of a bus at bitRate bit/s (0..1, more when the bridge reports more).
    int framesPerSecond(qint64 now = -1) const;
    double busLoad(int bitRate = 250000, qint64 now = -1) const;

    // Arrival of the last datagram taken from the PLC since start() (ms since the epoch; 0 when
    // none yet).
    qint64 lastDatagramTime() const;

    void setPresenceTimeout(qint64 ms);
    qint64 presenceTimeout() const;
    // Node id -> time of its last heartbeat (ms since the epoch).
    QMap<int, qint64> presence() const;

    // Handles one datagram's text as if it had arrived from the PLC at time now (ms since the
    // epoch; -1 for the current time).
    void processDatagram(const QByteArray &datagram, qint64 now = -1);

    // While set, the text of every datagram taken from the PLC (up to its first zero byte) is
    // also handed out by datagramTraced(), just before its lines are dispatched. Off by default.
    void setTraced(bool traced);
    bool isTraced() const;

Q_SIGNALS:
    void datagramTraced(const QByteArray &text);
    // The SDO requests (0x600 + n) and answers (0x580 + n) of one datagram, in bus order.
    void framesSeen(const QVector<QCANPacket> &frames);

public slots:
    // Reads and handles the pending datagrams of a read device that was not taken over (up to a
    // bound per call).
    void ready() override;
    void readyError() override;
    void finish() override;

protected:
    QCandumpStreamWorker(QCandumpStreamWorkerPrivate &dd, QIODevice *writeDevice,
        QIODevice *readDevice, QObject *parent);

private:
    Q_DECLARE_PRIVATE(QCandumpStreamWorker)
};

#endif // QCANDUMPSTREAMWORKER_H
