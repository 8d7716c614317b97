#ifndef QBUSLINK_H
#define QBUSLINK_H

#include "plclink/qcanpacket.h"
#include "trace/qbustraceline.h"

#include <QList>
#include <QObject>
#include <QVector>

/*!
    The session's way to the CAN bus: where SDO requests go and where the bus comes from.

    Two ways exist: the PLC's CAN-to-UDP bridge (QBridgeBusLink: request lines over TCP, bus lines
    in UDP datagrams) and a CAN adapter on this computer (QCanAdapterLink, through Qt SerialBus).
    Everything above (the SDO client, the scan, pages, writes, the trace) sees only this
    interface, so it works the same on both.

    A link reports modules arriving (first heartbeat) and falling silent, the SDO frames it
    heard in bus order, and, while tracing, every frame heard. Lives in the GUI thread.
*/
class QBusLink : public QObject
{
    Q_OBJECT
public:
    enum Kind {
        PlcBridge,
        CanAdapter,
    };
    Q_ENUM(Kind)

    explicit QBusLink(QObject *parent = nullptr);
    ~QBusLink() override;

    virtual Kind kind() const = 0;
    // Requests can be sent now.
    virtual bool isOpen() const = 0;
    // Sends one SDO request frame (8 bytes) to node (1..127); false when it could not go out.
    virtual bool sendRequest(int node, const QByteArray &frame) = 0;
    // Whether bus input has arrived that was not handled yet (the SDO client waits for it before
    // it calls a transfer timed out).
    virtual bool hasPendingInput() const { return false; }
    // While set, frames heard are also handed out by traced().
    virtual void setTraced(bool traced) = 0;

    // Frames of the last second and their share of a bus at bitRate bit/s.
    virtual int framesPerSecond() const = 0;
    virtual double busLoad(int bitRate) const = 0;
    // Frames or lines given up (not a bus frame, unpaired, lost on the way).
    virtual quint64 droppedCount() const = 0;
    // A module silent this long (ms) is reported by modulesSilent().
    virtual qint64 presenceTimeout() const = 0;

Q_SIGNALS:
    void modulesArrived(const QList<int> &nodes);
    void modulesSilent(const QList<int> &nodes);
    // The SDO requests (0x600 + n) and answers (0x580 + n) heard, in bus order.
    void framesSeen(const QVector<QCANPacket> &frames);
    void traced(const QVector<QBusTraceLine> &lines);

private:
    Q_DISABLE_COPY(QBusLink)
};

#endif // QBUSLINK_H
