#ifndef QBRIDGEBUSLINK_H
#define QBRIDGEBUSLINK_H

#include "plclink/qbuslink.h"

#include <QPointer>

class QCandumpStreamWorker;
class QIODevice;

/*!
    The bus through the PLC's CAN-to-UDP bridge: requests are written as "cansend" lines to the
    bridge's TCP link, the bus comes from the stream worker's candump datagrams. Neither the link
    nor the worker is owned; the hand-over and the link's reopening stay with the engine.
*/
class QBridgeBusLink : public QBusLink
{
    Q_OBJECT
public:
    // writeDevice: the TCP link to the bridge; bus: the N of "canN" the requests name.
    QBridgeBusLink(
        QIODevice *writeDevice, QCandumpStreamWorker *worker, int bus, QObject *parent = nullptr);
    ~QBridgeBusLink() override;

    Kind kind() const override { return PlcBridge; }
    bool isOpen() const override;
    bool sendRequest(int node, const QByteArray &frame) override;
    bool hasPendingInput() const override;
    void setTraced(bool traced) override;
    int framesPerSecond() const override;
    double busLoad(int bitRate) const override;
    quint64 droppedCount() const override;
    qint64 presenceTimeout() const override;

    QCandumpStreamWorker *worker() const;

private:
    QPointer<QIODevice> m_writeDevice;
    QPointer<QCandumpStreamWorker> m_worker;
    int m_bus;
};

#endif // QBRIDGEBUSLINK_H
