/*
 * Connects a simulated CAN bus to a real or virtual adapter so that frames pass in both
 * directions. There are three exclusive paths, chosen by join(): serving the "virtualcan" TCP bus
 * on the loopback port, joining a bus another process serves as a client, or opening a Qt
 * SerialBus device for any other plugin. Outgoing frames go send() → write(), and the loss and
 * duplicate draws happen first. Incoming frames reach frameReceived either straight from the
 * device or as text lines through takeLines() → received() → parseVirtualLine(). leave() undoes
 * join() and may be called repeatedly.
 */
#include "adapterbus.h"

#include "simlog.h"

#include <QCanBus>
#include <QCanBusFrame>
#include <QHostAddress>

#include <utility>

namespace plcsim {

namespace {
// Dynamic property on a peer socket that holds the channel named in its last "connect:" line; an
// empty string means it joined no channel.
const char *const ChannelProperty = "plcsimChannel";
// Dynamic property on a socket that holds the bytes after its last newline, kept until the rest of
// that line arrives.
const char *const BufferProperty = "plcsimBuffer";

// Splits the stored partial line plus all newly read bytes into whole lines and keeps the
// unterminated tail, e.g. "12##ab\n34" yields ["12##ab"] and stores "34" for the next read.
QList<QByteArray> takeLines(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(BufferProperty).toByteArray() + socket->readAll();
    QList<QByteArray> lines;
    int start = 0;
    for (int nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n', start)) {
        lines << buffer.mid(start, nl - start).trimmed();
        start = nl + 1;
    }
    socket->setProperty(BufferProperty, buffer.mid(start));
    return lines;
}
} // namespace

// Splits at the first colon, so "a:b:c" gives plugin "a" and interface "b:c"; a missing colon, a
// leading colon or a trailing colon all fail and leave the outputs untouched.
bool AdapterBus::parseSpec(const QString &spec, QString *plugin, QString *interfaceName)
{
    const int colon = spec.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == spec.size() - 1)
        return false;
    *plugin = spec.left(colon);
    *interfaceName = spec.mid(colon + 1);
    return true;
}

AdapterBus::AdapterBus(
    const QString &plugin, const QString &interfaceName, int bus, quint32 seed, QObject *parent)
    : QObject(parent)
    , m_plugin(plugin)
    , m_interface(interfaceName)
    , m_bus(bus)
    , m_random(seed ^ 0xADA7u)
{ }

AdapterBus::~AdapterBus()
{
    leave();
}

bool AdapterBus::isVirtual() const
{
    return m_plugin == QLatin1String("virtualcan");
}

// Writes the id in decimal with an empty flags field, e.g. id 0x181 with bytes 01 FF gives
// "385##01ff".
QByteArray AdapterBus::virtualLine(const CanFrame &frame)
{
    return QByteArray::number(frame.id) + "##" + frame.data.toHex();
}

// Accepts exactly three '#'-separated fields: a decimal standard id, an empty flags field and at
// most 8 bytes of hex.
bool AdapterBus::parseVirtualLine(const QByteArray &line, CanFrame *frame)
{
    const QList<QByteArray> parts = line.split('#');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const uint id = parts.at(0).toUInt(&ok);
    // Extended, remote and flexible-rate frames are no business of the modules.
    if (!ok || id > 0x7FF || !parts.at(1).isEmpty())
        return false;
    const QByteArray data = QByteArray::fromHex(parts.at(2));
    // The length comparison rejects hex text that does not decode to exactly half its characters,
    // such as "abc" (3 characters, 2 bytes).
    if (data.size() > 8 || data.size() * 2 != parts.at(2).size())
        return false;
    frame->id = quint16(id);
    frame->data = data;
    return true;
}

// Returns true at once if already joined; on the virtual bus it reports success even before the
// client socket has connected.
bool AdapterBus::join(QString *error)
{
    if (m_joined)
        return true;
    if (isVirtual()) {
        m_server = new QTcpServer(this);
        // Whichever simulator binds the fixed port first becomes the server, and the ones that
        // follow fall back to being clients.
        if (m_server->listen(QHostAddress::LocalHost, VirtualCanPort)) {
            connect(m_server, &QTcpServer::newConnection, this, &AdapterBus::serverConnection);
            logEvent(QStringLiteral("adapter: serving the virtual CAN bus %1 on 127.0.0.1:%2")
                         .arg(m_interface)
                         .arg(VirtualCanPort));
        } else {
            // Another process serves the bus: join it as one more device.
            delete m_server;
            m_server = nullptr;
            m_client = new QTcpSocket(this);
            connect(m_client, &QTcpSocket::connected, this, [this] {
                // Announces the channel to the server, which forwards a frame only to peers whose
                // announced channel matches its own.
                m_client->write("connect:" + m_interface.toLatin1() + '\n');
                logEvent(QStringLiteral("adapter: joined the virtual CAN bus %1 served by "
                                        "another process")
                             .arg(m_interface));
            });
            connect(m_client, &QTcpSocket::readyRead, this, &AdapterBus::clientRead);
            connect(m_client, &QTcpSocket::disconnected, this, [this] {
                logEvent(
                    QStringLiteral("adapter: the virtual CAN bus %1 went away").arg(m_interface));
            });
            m_client->connectToHost(QHostAddress::LocalHost, VirtualCanPort);
        }
        m_joined = true;
        return true;
    }
    QString why;
    // On failure the plugin's reason comes back in `why` and is passed up through `error`.
    m_device = QCanBus::instance()->createDevice(m_plugin, m_interface, &why);
    if (!m_device) {
        *error = QStringLiteral("CAN plugin %1, interface %2: %3").arg(m_plugin, m_interface, why);
        return false;
    }
    m_device->setParent(this);
    // Drains every queued frame and drops remote, extended and oversized frames, the same cases
    // parseVirtualLine refuses on the virtual bus.
    connect(m_device, &QCanBusDevice::framesReceived, this, [this] {
        while (m_device && m_device->framesAvailable()) {
            const QCanBusFrame f = m_device->readFrame();
            if (f.frameType() != QCanBusFrame::DataFrame || f.hasExtendedFrameFormat()
                || f.payload().size() > 8)
                continue;
            CanFrame frame;
            frame.id = quint16(f.frameId());
            frame.data = f.payload();
            emit frameReceived(frame);
        }
    });
    connect(m_device, &QCanBusDevice::errorOccurred, this, [this] {
        logEvent(QStringLiteral("adapter: %1 %2: %3")
                     .arg(m_plugin, m_interface, m_device->errorString()));
    });
    // A device that was created but could not connect is deleted here, so a later join() starts
    // from nothing.
    if (!m_device->connectDevice()) {
        *error = QStringLiteral("CAN plugin %1, interface %2: %3")
                     .arg(m_plugin, m_interface, m_device->errorString());
        delete m_device;
        m_device = nullptr;
        return false;
    }
    m_joined = true;
    logEvent(QStringLiteral("adapter: on the bus %1 (%2)").arg(m_interface, m_plugin));
    return true;
}

void AdapterBus::leave()
{
    if (!m_joined)
        return;
    m_joined = false;
    if (m_server) {
        // Every device on the virtual bus loses it, as if its adapter were unplugged.
        // Taken out first: an aborted socket's disconnected() edits the list.
        const QList<QPointer<QTcpSocket>> peers = std::exchange(m_peers, {});
        for (const QPointer<QTcpSocket> &peer : peers) {
            if (peer) {
                // Detaching this object's slots before abort() keeps the disconnected handlers
                // from running; deleteLater() is used because this may run inside one of the
                // socket's own signals.
                peer->disconnect(this);
                peer->abort();
                peer->deleteLater();
            }
        }
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
    // The device is also removed with deleteLater() and never deleted in place, for the same
    // reason.
    if (m_device) {
        m_device->disconnect(this);
        m_device->disconnectDevice();
        m_device->deleteLater();
        m_device = nullptr;
    }
    logEvent(QStringLiteral("adapter: left the bus %1 (%2)").arg(m_interface, m_plugin));
}

QString AdapterBus::statusText() const
{
    if (!m_joined)
        return QStringLiteral("adapter %1:%2 off the bus").arg(m_plugin, m_interface);
    if (m_server)
        return QStringLiteral("adapter %1:%2 serving, %3 device(s)")
            .arg(m_plugin, m_interface)
            .arg(m_peers.size());
    return QStringLiteral("adapter %1:%2 on the bus").arg(m_plugin, m_interface);
}

// Each call draws independently: with loss at 25, a draw of 0.20 gives 20 < 25 and the frame is
// dropped; otherwise it is written, and a second draw below the duplicate percent writes it again.
void AdapterBus::send(const CanFrame &frame)
{
    if (!m_joined)
        return;
    if (m_lossPercent > 0 && m_random.generateDouble() * 100 < m_lossPercent)
        return;
    write(frame);
    if (m_duplicatePercent > 0 && m_random.generateDouble() * 100 < m_duplicatePercent)
        write(frame);
}

void AdapterBus::write(const CanFrame &frame)
{
    // As server, the frame goes only to peers on this adapter's own channel; as a client, it goes
    // out with a "<channel>:" prefix and is dropped while the socket is not yet connected.
    if (m_server) {
        const QByteArray line = virtualLine(frame) + '\n';
        for (const QPointer<QTcpSocket> &peer : qAsConst(m_peers)) {
            if (peer && peer->property(ChannelProperty).toString() == m_interface)
                peer->write(line);
        }
    } else if (m_client) {
        if (m_client->state() == QAbstractSocket::ConnectedState)
            m_client->write(m_interface.toLatin1() + ':' + virtualLine(frame) + '\n');
    } else if (m_device) {
        m_device->writeFrame(QCanBusFrame(frame.id, frame.data));
    }
}

void AdapterBus::serverConnection()
{
    // Takes every pending connection in one call; the null check covers a signal delivered after
    // leave() cleared the server.
    while (QTcpSocket *socket = m_server ? m_server->nextPendingConnection() : nullptr) {
        socket->setParent(this);
        m_peers << socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serverRead(socket); });
        // The QPointer entries in m_peers become null once a socket is deleted, so loops over the
        // list test each entry.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_peers.removeAll(socket);
            socket->deleteLater();
        });
    }
}

void AdapterBus::serverRead(QTcpSocket *socket)
{
    const QList<QByteArray> lines = takeLines(socket);
    for (const QByteArray &line : lines) {
        // The channel starts after the 8-character "connect:" prefix.
        if (line.startsWith("connect:")) {
            socket->setProperty(ChannelProperty, QString::fromLatin1(line.mid(8)));
            logEvent(QStringLiteral("adapter: a device joined the virtual CAN bus %1")
                         .arg(QString::fromLatin1(line.mid(8))));
            continue;
        }
        if (line.startsWith("disconnect:")) {
            socket->setProperty(ChannelProperty, QString());
            continue;
        }
        // "<channel>:<frame>": to every other device on the channel, and onto the simulated
        // bus when it is ours.
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QString channel = QString::fromLatin1(line.left(colon));
        const QByteArray frameText = line.mid(colon + 1);
        // The sender itself is skipped, so a device never hears its own frames echoed back.
        for (const QPointer<QTcpSocket> &peer : qAsConst(m_peers)) {
            if (peer && peer != socket && peer->property(ChannelProperty).toString() == channel)
                peer->write(frameText + '\n');
        }
        if (channel == m_interface)
            received(frameText);
    }
}

void AdapterBus::clientRead()
{
    const QList<QByteArray> lines = takeLines(m_client);
    for (const QByteArray &line : lines)
        received(line);
}

// Lines that fail to parse are logged at detail level and otherwise ignored.
void AdapterBus::received(const QByteArray &line)
{
    CanFrame frame;
    if (!parseVirtualLine(line, &frame)) {
        logDetail(QStringLiteral("adapter: frame not taken: %1").arg(QString::fromLatin1(line)));
        return;
    }
    emit frameReceived(frame);
}

} // namespace plcsim
