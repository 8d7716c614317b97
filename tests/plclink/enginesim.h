#ifndef ENGINESIM_H
#define ENGINESIM_H

#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "tavrixconf.h"

#include "../plcsim/plcsimprocess.h"

#include <QDir>
#include <QRegularExpression>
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

// The program's module descriptions (config/devices) into "/config/devices", and the
// calibration unlock value the simulated modules expect. False when none loaded.
inline bool loadDeviceDescriptions()
{
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        if (!loader.loadFile(file, QStringLiteral("/config/devices/") + base, base))
            return false;
    }
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/service/unlock"), QStringLiteral("0x5C3A91E7"));
    return !files.isEmpty();
}

// "overlapping requests N" of the simulator's bus time since the last reset (which it resets);
// -1 when the simulator did not report. line: the whole report.
inline int busOverlaps(PlcSimProcess &sim, QString *line = nullptr)
{
    const int from = sim.logSize();
    sim.command(QStringLiteral("bustime reset"));
    const int at = sim.waitForLogLine(QStringLiteral("bustime:"), from);
    if (at < 0)
        return -1;
    if (line)
        *line = sim.log().at(at);
    return QRegularExpression(QStringLiteral("overlapping requests (\\d+)"))
        .match(sim.log().at(at))
        .captured(1)
        .toInt();
}

#endif // ENGINESIM_H
