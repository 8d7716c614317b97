// The CAN-to-UDP bridge: one TCP client selects a bus and sends request
// lines; every frame of the selected bus goes back as `candump` lines in
// UDP datagrams to port 8123 of that client's address, batched.
#pragma once

#include "canframe.h"
#include "requestparser.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

namespace plcsim {

bool isLoopback(const QHostAddress &address);

class Bridge : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address {QStringLiteral("127.0.0.2")};
        quint16 tcpPort = 6680;
        quint16 dumpPort = 8123;
        int batchLines = 16;
        int batchMs = 2;
        bool sdoOnly = false; // forward only 0x580/0x600/0x700 identifiers
    };

    Bridge(const Options &options, quint32 seed, QObject *parent = nullptr);

    bool start(QString *error);
    void stop(const QString &why);
    bool isRunning() const { return m_server.isListening(); }
    const Options &options() const { return m_options; }

    bool hasClient() const;
    QString clientText() const;
    void dropClient();
    // Keeps the client's TCP link open but forwards nothing either way until a client
    // connects again (a hung bridge process).
    void hang();
    bool isHung() const { return m_hung; }
    int selectedBus() const { return m_bus; }

    void setLoss(double percent) { m_lossPercent = qBound(0.0, percent, 100.0); }
    void setDuplicate(double percent) { m_duplicatePercent = qBound(0.0, percent, 100.0); }
    double loss() const { return m_lossPercent; }
    double duplicate() const { return m_duplicatePercent; }
    void setBatch(int lines, int ms);
    void setSdoOnly(bool on) { m_options.sdoOnly = on; }
    bool setForeignMirror(const QHostAddress &address, QString *error);

    // Every frame completed on any bus; forwarded when it is on the selected bus.
    void busFrame(const CanFrame &frame);
    // A raw line that goes out with the next datagram (fault injection).
    bool injectLine(const QByteArray &line, QString *error);
    // One datagram with `line`, sent from another loopback address.
    bool sendForeign(const QByteArray &line, const QHostAddress &from, QString *error);

    quint64 datagramsSent() const { return m_datagrams; }

signals:
    void request(const plcsim::CanFrame &frame);
    // A datagram of bus lines went to the client.
    void datagramSent();

private:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();
    void queueLine(const QByteArray &line);
    void flush();
    void resetClientState();

    Options m_options;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QHostAddress m_clientAddress;
    RequestParser m_parser;
    int m_bus = -1;
    QUdpSocket m_udp;
    QUdpSocket *m_mirror = nullptr;
    QList<QByteArray> m_batch;
    QTimer m_flushTimer;
    QRandomGenerator m_random;
    double m_lossPercent = 0;
    double m_duplicatePercent = 0;
    quint64 m_datagrams = 0;
    bool m_hung = false;
};

} // namespace plcsim
