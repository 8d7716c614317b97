#ifndef QCONNECTIONWIDGET_H
#define QCONNECTIONWIDGET_H

#include <QAbstractSocket>
#include <QDialog>
#include <QVariantMap>

#include <memory>

class QLabel;
class QTcpSocket;
class QConnectionWidgetPrivate;

// Modal dialog that opens the session engine's TCP link to the PLC bridge,
// logging progress and errors, with a password panel for another try.
class QConnectionWidget : public QDialog
{
    Q_OBJECT

public:
    // socketSlot points at the engine's socket pointer; the socket stays the
    // engine's and is read anew at each use. session is the engine's site
    // record ("host", "port", "username", "password").
    QConnectionWidget(QTcpSocket **socketSlot, QVariantMap &session, const QString &localAddress,
        QWidget *parent = nullptr);
    ~QConnectionWidget() override;

    // Optional label shown instead of the log lines while connecting; the
    // dialog takes it over and deletes it when it is no longer needed.
    void setBusyLabel(QLabel *label);
    QLabel *busyLabel() const;

Q_SIGNALS:
    void errorConnection(QString message);
    void connected();
    void disconnected();

public Q_SLOTS:
    // Connects the socket to the session's host and port. Spins the event loop until the link
    // is up, fails or times out; a call made meanwhile (from a signal it waits for) returns at
    // once.
    void connect();
    void acceptPassword();
    void rejectPassword();

protected:
    void keyPressEvent(QKeyEvent *event) override;

    std::unique_ptr<QConnectionWidgetPrivate> const d_ptr;

private Q_SLOTS:
    void _q_connect();
    void _q_disconnect();
    void _q_error_tcp(QAbstractSocket::SocketError error);

private:
    Q_DECLARE_PRIVATE(QConnectionWidget)
    Q_DISABLE_COPY(QConnectionWidget)
};

#endif // QCONNECTIONWIDGET_H
