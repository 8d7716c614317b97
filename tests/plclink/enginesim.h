#ifndef ENGINESIM_H
#define ENGINESIM_H

#include "tavrixconf.h"

#include "../plcsim/plcsimprocess.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <QVariantMap>

// The simulator with the engine tests' bus, on an address and ports of its own, for a session
// engine (which is told the bus port).
inline QString engineFixture(const char *name)
{
    return QStringLiteral(ORTELIA_SOURCE_DIR "/tests/plclink/fixtures/") + QLatin1String(name);
}

// The simulator on an address and ports of its own (the engine is told the bus port), and the
// configuration link's handshake with it.
inline bool startSim(PlcSimProcess &sim, TavrixConf &link, quint16 *busPort,
    const QString &busFile = engineFixture("engine.json"))
{
    const QHostAddress address(QStringLiteral("127.0.0.61"));
    QTcpServer tcp;
    QUdpSocket udp;
    if (!tcp.listen(address, 0) || !udp.bind(QHostAddress(QHostAddress::Any), quint16(0)))
        return false;
    const quint16 tcpPort = tcp.serverPort();
    *busPort = udp.localPort();
    tcp.close();
    udp.close();
    if (!sim.start({QStringLiteral("--bus"), busFile, QStringLiteral("--address"),
            address.toString(), QStringLiteral("--tcp-port"), QString::number(tcpPort),
            QStringLiteral("--dump-port"), QString::number(*busPort)}))
        return false;
    QSignalSpy handshake(&link, &TavrixConf::udpConnected);
    link.connectToPLC(sim.address());
    return handshake.wait(10000);
}

inline QVariantMap site(const QString &host, int port)
{
    return {{QStringLiteral("host"), host}, {QStringLiteral("port"), port},
        {QStringLiteral("username"), QStringLiteral("user")},
        {QStringLiteral("password"), QString()}};
}

#endif // ENGINESIM_H
