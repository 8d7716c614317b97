/*
 * Runs a UDP service on a loopback address that answers a plain handshake with fresh key material
 * and an enciphered challenge, then deciphers later datagrams from the same peer as service
 * commands. onReadyRead sorts each datagram: the exact service text goes to answerHandshake,
 * anything else to handleCommand. answerHandshake stores a Session (Blowfish-CBC key and IV) per
 * peer IPv4 address in m_sessions, and handleCommand needs that session before it deciphers
 * anything. Recognized start and stop commands leave as the serviceCommand signal.
 */
#include "configservice.h"

#include "blowfishcbc.h"
#include "bridge.h"
#include "simlog.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace plcsim {

namespace {
// Commands and the challenge are handled in blocks of this many bytes, a multiple of the 8-byte
// cipher block.
constexpr int blockSize = 256;

// Trims surrounding whitespace, then cuts at the first zero byte, so padding after the terminator
// drops out: "start can2udp;\0\x01\x01..." gives "start can2udp;". Whitespace just before the zero
// stays, since trimming runs first.
QByteArray textView(const QByteArray &bytes)
{
    QByteArray t = bytes.trimmed();
    const int zero = t.indexOf('\0');
    if (zero >= 0)
        t.truncate(zero);
    return t;
}

} // namespace

ConfigService::ConfigService(const QHostAddress &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_port(port)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &ConfigService::onReadyRead);
}

QByteArray ConfigService::serviceText()
{
    return QByteArrayLiteral("ISaGRAF Workbench ACP");
}

// Appends the zero terminator, then pads with 0x01 bytes up to 256: a 21-byte text gives 22 bytes
// plus 234 padding bytes. A text of 256 bytes or more gets only the terminator, so its block is
// longer than 256.
QByteArray ConfigService::plainBlock(const QByteArray &text)
{
    QByteArray block = text;
    block += '\0';
    if (block.size() < blockSize)
        block += QByteArray(blockSize - block.size(), '\x01');
    return block;
}

// Fields 5 and 7 become "0x" plus eight lowercase hex digits and fields 6 and 8 signed decimals,
// all run together: f5=0x8000000a, f6=-5, f7=0x1f, f8=7 give "0x8000000a-50x0000001f7".
QByteArray ConfigService::sessionKey(qint32 f5, qint32 f6, qint32 f7, qint32 f8)
{
    return QString::asprintf("0x%8.8x%d0x%8.8x%d", quint32(f5), f6, quint32(f7), f8).toLocal8Bit();
}

// Puts the low 48 bits big-endian in bytes 0..5 and leaves bytes 6 and 7 zero: 0x112233445566
// gives 11 22 33 44 55 66 00 00; higher bits are ignored.
QByteArray ConfigService::vectorFrom(quint64 field13)
{
    QByteArray iv(8, '\0');
    for (int i = 0; i < 6; ++i)
        iv[i] = char((field13 >> (8 * (5 - i))) & 0xFF);
    return iv;
}

// The quint32 cast keeps the bit pattern, so -1 prints as "4294967295" unsigned and "-1" signed.
QByteArray ConfigService::keyFieldText(qint32 value, bool asUnsigned)
{
    return asUnsigned ? QByteArray::number(quint32(value)) : QByteArray::number(value);
}

// A non-loopback address is refused before any bind; on either failure *error is filled, so it
// must not be null, and false is returned.
bool ConfigService::start(QString *error)
{
    if (!isLoopback(m_address)) {
        *error = QStringLiteral("refusing to bind %1: not a loopback address")
                     .arg(m_address.toString());
        return false;
    }
    // The tool binds the same port on any address with the reuse hint.
    if (!m_socket.bind(
            m_address, m_port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *error = QStringLiteral("cannot bind UDP %1:%2: %3")
                     .arg(m_address.toString())
                     .arg(m_port)
                     .arg(m_socket.errorString());
        return false;
    }
    logEvent(
        QStringLiteral("config: listening on UDP %1:%2").arg(m_address.toString()).arg(m_port));
    return true;
}

void ConfigService::onReadyRead()
{
    // Drains every pending datagram in one call.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QHostAddress peer(datagram.senderAddress().toIPv4Address());
        if (!isLoopback(peer))
            continue;
        // Replies go to m_port on the peer, so a reply to a peer on the service's own address
        // lands on this shared socket and must not be taken for a command.
        if (peer == m_address && datagram.senderPort() == m_port)
            continue; // our own reply
        const QByteArray data = datagram.data();
        // Only an exact match after textView counts as a handshake; the service text with any
        // extra content is handled as a command.
        if (textView(data) == serviceText())
            answerHandshake(peer);
        else
            handleCommand(peer, data);
    }
}

void ConfigService::answerHandshake(const QHostAddress &peer)
{
    QRandomGenerator *random = QRandomGenerator::system();
    // Fields 5 and 6 from the upper half of the 32-bit range, 7 and 8 from the
    // lower half: every reply has values whose signed and unsigned forms differ
    // (one hexadecimal and one decimal field of the key) and values whose forms agree.
    qint32 fields[4];
    for (int i = 0; i < 4; ++i) {
        // bounded() gives 0..0x7FFFFFFF; OR-ing 0x80000000 into the first two yields
        // 0x80000000..0xFFFFFFFF, negative as qint32.
        const quint32 low = random->bounded(0x80000000u);
        fields[i] = qint32(i < 2 ? low | 0x80000000u : low);
    }
    // Keeps the 48 bits vectorFrom uses; the same number goes into the reply in decimal as field
    // 13.
    const quint64 vector = random->generate64() & 0xFFFFFFFFFFFFull;
    Session session;
    session.key = sessionKey(fields[0], fields[1], fields[2], fields[3]);
    session.iv = vectorFrom(vector);

    // The challenge is the padded service text enciphered under the new key and IV; if that fails,
    // no session is stored and no reply is sent.
    QByteArray challenge = plainBlock(serviceText());
    QString error;
    if (!blowfishCbc(session.key, session.iv, &challenge, true, &error)) {
        logEvent(QStringLiteral("config: cannot encipher the challenge: %1").arg(error));
        return;
    }
    // Fields counted from 0: 0 the service text, 1..4 fixed values, 5..8 the key fields, 9..12
    // zeros, 13 the vector, 14 the challenge in base64, joined by ';'.
    QList<QByteArray> parts;
    parts << serviceText() << "1"
          << "plcsim"
          << "0"
          << "0";
    for (qint32 f : fields)
        parts << keyFieldText(f, m_unsignedKeyFields);
    parts << "0"
          << "0"
          << "0"
          << "0" << QByteArray::number(vector) << challenge.toBase64();
    const QByteArray reply = parts.join(';');
    // A new handshake replaces the peer's earlier session, so commands enciphered under the old
    // key no longer decipher.
    m_sessions.insert(peer.toIPv4Address(), session);
    // The reply goes to the service's port number on the peer, not to the sender's source port.
    m_socket.writeDatagram(reply, peer, m_port);
    logEvent(QStringLiteral("config: handshake from %1, reply sent to port %2 (key fields %3)")
                 .arg(peer.toString())
                 .arg(m_port)
                 .arg(m_unsignedKeyFields ? QStringLiteral("unsigned") : QStringLiteral("signed")));
}

void ConfigService::handleCommand(const QHostAddress &peer, const QByteArray &datagram)
{
    // Sessions are looked up by IPv4 address only, so every source port of one address shares a
    // session.
    const auto it = m_sessions.constFind(peer.toIPv4Address());
    if (it == m_sessions.constEnd()) {
        logEvent(QStringLiteral("config: ignored datagram from %1 before any handshake (\"%2\")")
                     .arg(peer.toString(), printableText(textView(datagram))));
        return;
    }
    // Only the first 256 bytes are deciphered; a shorter datagram is zero-padded to a full block,
    // and each datagram restarts CBC from the session IV.
    QByteArray block = datagram.left(blockSize);
    if (block.size() < blockSize)
        block += QByteArray(blockSize - block.size(), '\0');
    QString error;
    if (!blowfishCbc(it->key, it->iv, &block, false, &error)) {
        logEvent(QStringLiteral("config: cannot decipher: %1").arg(error));
        return;
    }
    const QByteArray text = textView(block);
    static const QRegularExpression commandPattern(
        QStringLiteral("^(start|stop)\\s+([A-Za-z0-9_]+)$"));
    // One datagram may carry several commands: "stop plc_serialmonitor; start can2udp;" emits two
    // signals, and the empty piece after the last ';' is skipped.
    const QList<QByteArray> commands = text.split(';');
    bool any = false;
    for (const QByteArray &raw : commands) {
        const QString command = QString::fromLatin1(raw.trimmed());
        if (command.isEmpty())
            continue;
        any = true;
        const QRegularExpressionMatch m = commandPattern.match(command);
        // A command that does not match gives an empty service, which fails the name check below
        // and is logged as unknown.
        const QString service = m.hasMatch() ? m.captured(2) : QString();
        if (service != QLatin1String("can2udp") && service != QLatin1String("plc_serialmonitor")) {
            logEvent(QStringLiteral("config: unknown command \"%1\" from %2")
                         .arg(printableText(raw.trimmed()), peer.toString()));
            continue;
        }
        const bool start = m.captured(1) == QLatin1String("start");
        logEvent(QStringLiteral("config: \"%1;\" from %2").arg(command, peer.toString()));
        emit serviceCommand(service, start);
    }
    // any stays false only when every piece was empty, as for a deciphered block whose first byte
    // is zero.
    if (!any)
        logEvent(QStringLiteral("config: empty or undecipherable datagram from %1")
                     .arg(peer.toString()));
}

} // namespace plcsim
