/*
 * Runs a loopback-only TCP server for a single client that sends bus requests, and passes matching
 * bus frames back to that client as candump-style lines in UDP datagrams. Requests go
 * onReadyRead() → RequestParser → request(); frames go busFrame() → queueLine() → flush(), with
 * loss, duplicate and line-count or timer batching along the way. resetClientState() clears the
 * parser, the selected bus and the pending batch whenever the client goes. hang() keeps the TCP
 * link but silences both directions until a new client connects.
 */
#include "bridge.h"

#include "simlog.h"

#include <QTcpSocket>

namespace plcsim {

// Only 127.x.x.x passes; an IPv6 address with no IPv4 form, such as ::1, gives ok false and is
// refused.
bool isLoopback(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok && (v4 >> 24) == 127;
}

Bridge::Bridge(const Options &options, quint32 seed, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_random(seed ^ 0xB1D6E5u)
{
    // Single-shot, so each batch arms its own deadline in queueLine().
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_flushTimer, &QTimer::timeout, this, &Bridge::flush);
    connect(&m_server, &QTcpServer::newConnection, this, &Bridge::onNewConnection);
    setBatch(options.batchLines, options.batchMs);
}

bool Bridge::start(QString *error)
{
    if (m_server.isListening())
        return true;
    if (!isLoopback(m_options.address)) {
        *error = QStringLiteral("refusing to listen on %1: not a loopback address")
                     .arg(m_options.address.toString());
        return false;
    }
    // Binds to an ephemeral port on the same loopback address; a socket left bound by an earlier
    // attempt whose listen() failed is reused and not bound again.
    if (m_udp.state() != QAbstractSocket::BoundState && !m_udp.bind(m_options.address, 0)) {
        *error = QStringLiteral("cannot bind the UDP sender to %1: %2")
                     .arg(m_options.address.toString(), m_udp.errorString());
        return false;
    }
    if (!m_server.listen(m_options.address, m_options.tcpPort)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.address.toString())
                     .arg(m_options.tcpPort)
                     .arg(m_server.errorString());
        return false;
    }
    logEvent(QStringLiteral("bridge: listening on %1:%2")
                 .arg(m_options.address.toString())
                 .arg(m_options.tcpPort));
    return true;
}

void Bridge::stop(const QString &why)
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
        resetClientState();
    }
    // The log line appears only when the server was actually listening.
    if (m_server.isListening()) {
        m_server.close();
        logEvent(QStringLiteral("bridge: stopped (%1)").arg(why));
    }
}

bool Bridge::hasClient() const
{
    // m_client can be non-null while it is still connecting or closing; this method counts only
    // the connected state.
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

QString Bridge::clientText() const
{
    if (!m_client)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2").arg(m_clientAddress.toString()).arg(m_client->peerPort());
}

void Bridge::dropClient()
{
    if (!m_client) {
        logEvent(QStringLiteral("bridge: no client to drop"));
        return;
    }
    logEvent(QStringLiteral("bridge: dropping the TCP link to %1").arg(clientText()));
    m_client->disconnect(this);
    m_client->abort();
    m_client->deleteLater();
    m_client = nullptr;
    resetClientState();
}

// m_hung stays set until onNewConnection() takes a new client; the batch is cleared so nothing
// already queued is sent.
void Bridge::hang()
{
    m_hung = true;
    m_batch.clear();
    m_flushTimer.stop();
    logEvent(QStringLiteral("bridge: hung (TCP link kept, nothing forwarded)"));
}

// Clamps both values, e.g. (100, -5) becomes 64 lines and 0 ms.
void Bridge::setBatch(int lines, int ms)
{
    m_options.batchLines = qBound(1, lines, 64);
    m_options.batchMs = qBound(0, ms, 10000);
}

// A null address removes the mirror and succeeds; any failure also leaves no mirror behind.
bool Bridge::setForeignMirror(const QHostAddress &address, QString *error)
{
    delete m_mirror;
    m_mirror = nullptr;
    if (address.isNull())
        return true;
    if (!isLoopback(address)) {
        *error = QStringLiteral("%1 is not a loopback address").arg(address.toString());
        return false;
    }
    m_mirror = new QUdpSocket(this);
    if (!m_mirror->bind(address, 0)) {
        *error
            = QStringLiteral("cannot bind %1: %2").arg(address.toString(), m_mirror->errorString());
        delete m_mirror;
        m_mirror = nullptr;
        return false;
    }
    return true;
}

void Bridge::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (!isLoopback(socket->peerAddress())) {
            logEvent(QStringLiteral("bridge: refused client %1 (not loopback)")
                         .arg(socket->peerAddress().toString()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_client) {
            logEvent(QStringLiteral("bridge: new client replaces %1").arg(clientText()));
            m_client->disconnect(this);
            m_client->abort();
            m_client->deleteLater();
            resetClientState();
        }
        m_client = socket;
        m_hung = false;
        m_clientAddress = QHostAddress(socket->peerAddress().toIPv4Address());
        connect(socket, &QTcpSocket::readyRead, this, &Bridge::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &Bridge::onDisconnected);
        logEvent(QStringLiteral("bridge: client %1 connected; bus lines go to %2:%3")
                     .arg(clientText(), m_clientAddress.toString())
                     .arg(m_options.dumpPort));
    }
}

void Bridge::onDisconnected()
{
    // Ignores any socket other than the current client.
    if (sender() != m_client)
        return;
    logEvent(QStringLiteral("bridge: client %1 disconnected").arg(clientText()));
    m_client->deleteLater();
    m_client = nullptr;
    resetClientState();
}

void Bridge::resetClientState()
{
    m_parser.reset();
    // -1 matches no bus, so busFrame() forwards nothing until the new client selects one.
    m_bus = -1;
    m_batch.clear();
    m_flushTimer.stop();
}

void Bridge::onReadyRead()
{
    if (!m_client)
        return;
    // Reads even when hung, so the bytes are drained and discarded and never parsed later.
    const QByteArray bytes = m_client->readAll();
    if (m_hung)
        return;
    const QList<RequestParser::Item> items = m_parser.feed(bytes);
    for (const RequestParser::Item &item : items) {
        switch (item.kind) {
        case RequestParser::Item::SelectBus:
            if (m_bus != item.bus)
                logEvent(QStringLiteral("bridge: bus can%1 selected").arg(item.bus));
            m_bus = item.bus;
            break;
        case RequestParser::Item::Request:
            logDetail(QStringLiteral("bridge: request %1").arg(QString::fromLatin1(item.text)));
            emit request(item.frame);
            break;
        case RequestParser::Item::Garbage:
            logEvent(QStringLiteral("bridge: rejected \"%1\"").arg(printableText(item.text)));
            break;
        }
    }
}

void Bridge::busFrame(const CanFrame &frame)
{
    if (!m_client || m_hung || frame.bus != m_bus)
        return;
    // Keeps the id's top bits, e.g. 0x581 & 0xF80 = 0x580; with sdoOnly, ids outside the 0x580,
    // 0x600 and 0x700 groups are skipped.
    const int fn = frame.id & 0xF80;
    if (m_options.sdoOnly && fn != 0x580 && fn != 0x600 && fn != 0x700)
        return;
    const QByteArray line = candumpLine(frame);
    if (m_lossPercent > 0 && m_random.generateDouble() * 100 < m_lossPercent) {
        logDetail(QStringLiteral("bridge: lost%1").arg(QString::fromLatin1(line)));
        return;
    }
    queueLine(line);
    if (m_duplicatePercent > 0 && m_random.generateDouble() * 100 < m_duplicatePercent) {
        logDetail(QStringLiteral("bridge: duplicated%1").arg(QString::fromLatin1(line)));
        queueLine(line);
    }
}

// The line skips the bus, sdoOnly, loss and duplicate checks and goes straight into the batch.
bool Bridge::injectLine(const QByteArray &line, QString *error)
{
    if (!m_client) {
        *error = QStringLiteral("no client connected");
        return false;
    }
    queueLine(line);
    return true;
}

bool Bridge::sendForeign(const QByteArray &line, const QHostAddress &from, QString *error)
{
    if (!m_client) {
        *error = QStringLiteral("no client connected");
        return false;
    }
    if (!isLoopback(from)) {
        *error = QStringLiteral("%1 is not a loopback address").arg(from.toString());
        return false;
    }
    // A temporary socket bound to `from`, so the datagram's source address differs from the
    // bridge's own sender; it goes out at once and is not batched.
    QUdpSocket socket;
    if (!socket.bind(from, 0)) {
        *error = QStringLiteral("cannot bind %1: %2").arg(from.toString(), socket.errorString());
        return false;
    }
    if (socket.writeDatagram(line, m_clientAddress, m_options.dumpPort) != line.size()) {
        *error = socket.errorString();
        return false;
    }
    logEvent(QStringLiteral("bridge: sent \"%1\" from foreign address %2")
                 .arg(printableText(line), from.toString()));
    return true;
}

// The timer starts only for the first line of a batch, so the deadline counts from that line: with
// 4 lines and 20 ms, three lines wait up to 20 ms and a fourth sends them all at once.
void Bridge::queueLine(const QByteArray &line)
{
    m_batch.append(line);
    if (m_batch.size() >= m_options.batchLines)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start(m_options.batchMs);
}

void Bridge::flush()
{
    m_flushTimer.stop();
    if (m_batch.isEmpty() || !m_client)
        return;
    // Lines are joined by '\n' with no trailing newline, and the batch is emptied before the send,
    // so a failed send is not retried.
    const QByteArray datagram = m_batch.join('\n');
    m_batch.clear();
    if (!isLoopback(m_clientAddress))
        return;
    if (m_udp.writeDatagram(datagram, m_clientAddress, m_options.dumpPort) < 0)
        logEvent(QStringLiteral("bridge: UDP send failed: %1").arg(m_udp.errorString()));
    else
        ++m_datagrams;
    // Emitted on failure as well; only successful sends increase m_datagrams.
    emit datagramSent();
    // The mirror sends the same datagram from its own bound address.
    if (m_mirror)
        m_mirror->writeDatagram(datagram, m_clientAddress, m_options.dumpPort);
}

} // namespace plcsim
