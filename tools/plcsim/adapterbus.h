// The simulated bus on a CAN adapter road: its frames go out through a Qt
// SerialBus plugin's interface and the frames heard there come onto the
// simulated bus, so that a program with a CAN adapter talks to the modules
// directly, without the bridge.
//
// On "virtualcan" the simulator is the virtual bus itself: it serves the
// plugin's TCP port on 127.0.0.1 (or joins the bus another process serves),
// so that leaving the bus drops every device on it, as an adapter unplugged
// does. Any other plugin ("socketcan" with "vcan0", say) is used as a device.
#pragma once

#include "canframe.h"

#include <QCanBusDevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace plcsim {

class AdapterBus : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 VirtualCanPort = 35468;

    // plugin:interface as given to --canbus ("virtualcan:can0", "socketcan:vcan0").
    static bool parseSpec(const QString &spec, QString *plugin, QString *interfaceName);

    AdapterBus(const QString &plugin, const QString &interfaceName, int bus, quint32 seed,
        QObject *parent = nullptr);
    ~AdapterBus() override;

    QString plugin() const { return m_plugin; }
    QString interfaceName() const { return m_interface; }
    // The simulated bus (0 or 1) that is put on the road.
    int bus() const { return m_bus; }

    bool join(QString *error);
    void leave();
    bool isJoined() const { return m_joined; }
    QString statusText() const;

    // A frame completed on the simulated bus: out on the road (subject to loss and duplicates).
    void send(const CanFrame &frame);
    void setLoss(double percent) { m_lossPercent = qBound(0.0, percent, 100.0); }
    void setDuplicate(double percent) { m_duplicatePercent = qBound(0.0, percent, 100.0); }

    // The virtual bus's line form of a frame: "<decimal id>#<flags>#<hex data>".
    static QByteArray virtualLine(const CanFrame &frame);
    static bool parseVirtualLine(const QByteArray &line, CanFrame *frame);

signals:
    // A frame another device put on the road.
    void frameReceived(const plcsim::CanFrame &frame);

private:
    bool isVirtual() const;
    void write(const CanFrame &frame);
    void serverConnection();
    void serverRead(QTcpSocket *socket);
    void clientRead();
    void received(const QByteArray &line);

    QString m_plugin;
    QString m_interface;
    int m_bus;
    bool m_joined = false;
    QRandomGenerator m_random;
    double m_lossPercent = 0;
    double m_duplicatePercent = 0;
    // virtualcan, serving the bus: the devices and the channel each one joined.
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_peers;
    // virtualcan, joined to a bus another process serves.
    QTcpSocket *m_client = nullptr;
    // Any other plugin.
    QCanBusDevice *m_device = nullptr;
};

} // namespace plcsim
