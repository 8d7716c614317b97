// The runtime's configuration service on UDP: answers the plain handshake
// with fresh key material and a challenge, then deciphers the 256-byte
// service commands of that peer ("stop plc_serialmonitor;", "start can2udp;" ...).
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

namespace plcsim {

class ConfigService : public QObject
{
    Q_OBJECT
public:
    ConfigService(const QHostAddress &address, quint16 port, QObject *parent = nullptr);

    bool start(QString *error);
    quint16 port() const { return m_port; }
    // Key fields 5-8 of the handshake reply as unsigned 32-bit decimals
    // instead of signed ones (the same 32-bit values either way).
    void setUnsignedKeyFields(bool on) { m_unsignedKeyFields = on; }

    static QByteArray serviceText(); // "ISaGRAF Workbench ACP"
    static QByteArray plainBlock(const QByteArray &text); // text, zero byte, 0x01 padding to 256
    static QByteArray sessionKey(qint32 f5, qint32 f6, qint32 f7, qint32 f8);
    static QByteArray vectorFrom(quint64 field13);
    // One key field in the signed or the unsigned decimal form.
    static QByteArray keyFieldText(qint32 value, bool asUnsigned);

signals:
    // A service started or stopped by a command ("can2udp", "plc_serialmonitor").
    void serviceCommand(const QString &service, bool start);

private:
    struct Session
    {
        QByteArray key;
        QByteArray iv;
    };
    void onReadyRead();
    void answerHandshake(const QHostAddress &peer);
    void handleCommand(const QHostAddress &peer, const QByteArray &datagram);

    QHostAddress m_address;
    quint16 m_port;
    bool m_unsignedKeyFields = false;
    QUdpSocket m_socket;
    QHash<quint32, Session> m_sessions; // by the peer's IPv4 address
};

} // namespace plcsim
