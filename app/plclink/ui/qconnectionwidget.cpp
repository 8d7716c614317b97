/*
 * A dialog that opens the session's TCP link to the bridge. The constructor queues connect(),
 * which takes the socket from the caller's slot, binds its connected, disconnected and error
 * signals to the dialog's slots, starts connecting to the session's host and port, and waits in a
 * local event loop. Progress goes to a busy label when one is set, otherwise to the text log.
 * Success accepts the dialog. An error shows its message and reveals the password panel, whose OK
 * stores the typed password in the session and queues connect() again, while Cancel rejects the
 * dialog.
 */
#include "plclink/ui/qconnectionwidget.h"

#include "deviceui/ui/qoutsidetextview.h"
#include "deviceui/ui/uilogging.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Upper bound of connect()'s local wait; when it passes, the socket may still be connecting and
// its outcome still arrives through the bound signals.
constexpr int ConnectTimeoutMs = 5000;
} // namespace

class QConnectionWidgetPrivate
{
    Q_DECLARE_PUBLIC(QConnectionWidget)

public:
    QConnectionWidgetPrivate(QConnectionWidget *q, QTcpSocket **socketSlot, QVariantMap &session,
        const QString &localAddress)
        : q_ptr(q)
        , socketSlot(socketSlot)
        , session(session)
        , localAddress(localAddress)
    { }
    virtual ~QConnectionWidgetPrivate() = default;

    void setupUi();
    void log(const QString &line);
    void bindSocket(QTcpSocket *socket);
    void unbindSocket();
    void dropBusyLabel();

    QConnectionWidget *q_ptr;
    // The caller's socket pointer, read anew on every connect() so a socket the caller replaced is
    // picked up; a null slot makes connect() warn and return.
    QTcpSocket **socketSlot;
    // The caller's map, which must outlive the dialog: host, port and username are read from it,
    // and the password is written into it.
    QVariantMap &session;
    QString localAddress;
    // When set, progress goes here instead of the log; it is hidden and released on connect,
    // disconnect or error, and deleted with the dialog.
    QPointer<QLabel> busyLabel;
    // Re-entry guard of connect(), which waits with the event loop running.
    bool connecting = false;

    // The socket whose signals are connected, and those connections.
    QPointer<QTcpSocket> boundSocket;
    // Kept so unbindSocket() cuts exactly these links and no other connection of the socket.
    QList<QMetaObject::Connection> socketConnections;

    QVBoxLayout *verticalLayout_2 = nullptr;
    QTextBrowser *logger = nullptr;
    QWidget *pwdWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QLabel *label = nullptr;
    QLineEdit *password = nullptr;
    QCheckBox *remember = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};

void QConnectionWidgetPrivate::setupUi()
{
    Q_Q(QConnectionWidget);
    q->setObjectName(QStringLiteral("QConnectionWidget"));
    q->resize(619, 528);

    verticalLayout_2 = new QVBoxLayout(q);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    logger = new QTextBrowser(q);
    logger->setObjectName(QStringLiteral("logger"));
    verticalLayout_2->addWidget(logger);

    pwdWidget = new QWidget(q);
    pwdWidget->setObjectName(QStringLiteral("pwdWidget"));
    verticalLayout = new QVBoxLayout(pwdWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = new QLabel(pwdWidget);
    label->setObjectName(QStringLiteral("label"));
    verticalLayout->addWidget(label);
    password = new QLineEdit(pwdWidget);
    password->setObjectName(QStringLiteral("password"));
    // Typed passwords are never shown in clear.
    password->setEchoMode(QLineEdit::Password);
    verticalLayout->addWidget(password);
    remember = new QCheckBox(pwdWidget);
    remember->setObjectName(QStringLiteral("remember"));
    verticalLayout->addWidget(remember);
    buttonBox = new QDialogButtonBox(pwdWidget);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    verticalLayout->addWidget(buttonBox);
    verticalLayout_2->addWidget(pwdWidget);

    q->setWindowTitle(QCoreApplication::translate("QConnectionWidget", "Form"));
    label->setText(QCoreApplication::translate("QConnectionWidget", "Password:"));
}

// Appends one line as plain text: user and network texts are never taken as markup.
void QConnectionWidgetPrivate::log(const QString &line)
{
    QTextCursor cursor(logger->document());
    cursor.movePosition(QTextCursor::End);
    if (!logger->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    logger->ensureCursorVisible();
}

void QConnectionWidgetPrivate::bindSocket(QTcpSocket *socket)
{
    Q_Q(QConnectionWidget);
    // Rebinding the same socket would add a second set of connections and run each slot twice per
    // signal.
    if (boundSocket == socket && !socketConnections.isEmpty())
        return;
    // A previously bound socket must stop reaching the slots before the new one is bound.
    unbindSocket();
    boundSocket = socket;
    socketConnections << QObject::connect(
        socket, &QTcpSocket::connected, q, &QConnectionWidget::_q_connect)
                      << QObject::connect(socket, &QTcpSocket::disconnected, q,
                             &QConnectionWidget::_q_disconnect)
                      << QObject::connect(socket, &QTcpSocket::errorOccurred, q,
                             &QConnectionWidget::_q_error_tcp);
}

void QConnectionWidgetPrivate::unbindSocket()
{
    for (const QMetaObject::Connection &connection : qAsConst(socketConnections))
        QObject::disconnect(connection);
    socketConnections.clear();
    boundSocket = nullptr;
}

void QConnectionWidgetPrivate::dropBusyLabel()
{
    // Hidden at once because deleteLater() only takes effect once control is back in the event
    // loop.
    if (busyLabel) {
        busyLabel->hide();
        busyLabel->deleteLater();
    }
    busyLabel = nullptr;
}

QConnectionWidget::QConnectionWidget(
    QTcpSocket **socketSlot, QVariantMap &session, const QString &localAddress, QWidget *parent)
    : QDialog(parent)
    , d_ptr(new QConnectionWidgetPrivate(this, socketSlot, session, localAddress))
{
    Q_D(QConnectionWidget);
    d->setupUi();
    QObject::connect(
        d->buttonBox, &QDialogButtonBox::accepted, this, &QConnectionWidget::acceptPassword);
    QObject::connect(
        d->buttonBox, &QDialogButtonBox::rejected, this, &QConnectionWidget::rejectPassword);
    QMetaObject::connectSlotsByName(this);

    // The checkbox wording depends on whether the session already holds a password.
    d->remember->setText(session.value(QStringLiteral("password")).toString().isEmpty()
            ? tr("Remember password for this session")
            : tr("Change stored password to this one"));
    d->pwdWidget->hide();
    // Queued so connect() runs after the constructor returns, and a busy label set right after
    // construction is already in use.
    QMetaObject::invokeMethod(this, "connect", Qt::QueuedConnection);
}

QConnectionWidget::~QConnectionWidget()
{
    Q_D(QConnectionWidget);
    d->unbindSocket();
    // A label already deleted elsewhere reads as null through the QPointer, and deleting null does
    // nothing.
    delete d->busyLabel.data();
}

void QConnectionWidget::setBusyLabel(QLabel *label)
{
    Q_D(QConnectionWidget);
    d->busyLabel = label;
}

QLabel *QConnectionWidget::busyLabel() const
{
    Q_D(const QConnectionWidget);
    return d->busyLabel.data();
}

void QConnectionWidget::connect()
{
    Q_D(QConnectionWidget);
    if (d->connecting)
        return;
    // Restores false on every return path, including the early ones below.
    const QScopedValueRollback<bool> guard(d->connecting, true);
    if (d->busyLabel) {
        d->busyLabel->setText(tr("Connecting"));
        d->busyLabel->show();
    } else {
        d->log(tr("Connecting to host..."));
        d->log(tr("Authenticating..."));
        d->log(tr("Using username \"%1\"")
                   .arg(d->session.value(QStringLiteral("username")).toString()));
    }

    // Held as a QPointer so a socket deleted during the wait reads as null afterwards.
    QPointer<QTcpSocket> socket = d->socketSlot ? *d->socketSlot : nullptr;
    // No binding survives from an earlier call; each path below binds again where it needs to.
    d->unbindSocket();
    if (!socket) {
        qCWarning(lcUi) << "QConnectionWidget: no socket to connect";
        return;
    }
    // Already connected: accept straight away without reconnecting.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        d->bindSocket(socket);
        _q_connect();
        return;
    }
    // A socket left half-way by an earlier attempt cannot be bound again.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();

    // Bound before the error slot is attached: a socket still bound there
    // from a failed lookup needs no new binding and is no error to show.
    const QHostAddress local(d->localAddress);
    // Binding is tried only when the local address parses and differs from the socket's; a failure
    // is only logged and the connection goes ahead without it.
    if (!local.isNull() && socket->localAddress() != local && !socket->bind(local, 0))
        qCDebug(lcUi) << "QConnectionWidget: cannot bind to" << d->localAddress << ":"
                      << socket->errorString();
    d->bindSocket(socket);

    const QString host = d->session.value(QStringLiteral("host")).toString();
    const quint16 port = quint16(d->session.value(QStringLiteral("port")).toUInt());
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);

    // Wait with the event loop running: the GUI stays live and the outcome
    // arrives through the socket's signals in any case.
    if (socket->state() != QAbstractSocket::UnconnectedState
        && socket->state() != QAbstractSocket::ConnectedState) {
        // Skipped when connectToHost() left the socket unconnected or already connected; otherwise
        // this waits for the first of connected, error, either object's destruction, or the
        // time-out.
        QEventLoop loop;
        QTimer::singleShot(ConnectTimeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        // Ends the wait if the socket or the dialog is destroyed, so the loop never outlives them.
        QObject::connect(socket, &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Only a debug note: the bound slots already told the user and ended the dialog where needed.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        qCDebug(lcUi, "Not connected");
}

void QConnectionWidget::acceptPassword()
{
    Q_D(QConnectionWidget);
    // The typed password replaces the session's, and connect() is queued to retry with it.
    d->session.insert(QStringLiteral("password"), d->password->text());
    d->pwdWidget->hide();
    QMetaObject::invokeMethod(this, "connect", Qt::QueuedConnection);
}

void QConnectionWidget::rejectPassword()
{
    done(QDialog::Rejected);
}

void QConnectionWidget::_q_connect()
{
    Q_D(QConnectionWidget);
    if (d->busyLabel)
        d->dropBusyLabel();
    else
        d->log(tr("Connect to host..."));
    // Emitted before done() so receivers still see the dialog open.
    emit connected();
    done(QDialog::Accepted);
}

void QConnectionWidget::_q_disconnect()
{
    Q_D(QConnectionWidget);
    // Closes the socket side as well, then closes the dialog before reporting.
    if (d->boundSocket)
        d->boundSocket->disconnectFromHost();
    if (d->busyLabel)
        d->dropBusyLabel();
    else
        d->log(tr("Disconnect from host..."));
    close();
    emit disconnected();
}

void QConnectionWidget::_q_error_tcp(QAbstractSocket::SocketError error)
{
    Q_D(QConnectionWidget);
    // Dropped even when progress was logged, since an error ends this attempt either way.
    d->dropBusyLabel();

    QString message;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        message = tr("The connection was refused.");
        break;
    case QAbstractSocket::RemoteHostClosedError:
        message = tr("The remote host is closed.");
        break;
    case QAbstractSocket::HostNotFoundError:
        message = tr("The host was not found.");
        break;
    default:
        // Other errors fall back to the socket's own text, or a generic one when no socket is
        // bound.
        message = d->boundSocket ? d->boundSocket->errorString() : tr("Unknown error");
        break;
    }

    d->log(message);
    // The panel lets the user type a password and retry, or cancel.
    d->pwdWidget->show();
    // The message box runs its own event loop, during which the dialog may be deleted; the guard
    // keeps the emit off a dead object.
    QPointer<QConnectionWidget> self(this);
    QOutsideTextView::message(this, QMessageBox::Critical, tr("Error: "), message);
    if (self)
        emit errorConnection(message);
}

void QConnectionWidget::keyPressEvent(QKeyEvent *event)
{
    Q_D(QConnectionWidget);
    // QDialog would accept on Return and reject on Escape: neither may end
    // this dialog, only the socket or the password panel's buttons do.
    if (!d->pwdWidget->isHidden()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            qCDebug(lcUi, "%s : Return or Enter", Q_FUNC_INFO);
            event->accept();
            return;
        case Qt::Key_Escape:
            qCDebug(lcUi, "%s : Escape", Q_FUNC_INFO);
            event->accept();
            return;
        default:
            break;
        }
    }
    // QWidget's handler is called instead of QDialog's, so even with the panel hidden Return and
    // Escape never end the dialog.
    QWidget::keyPressEvent(event);
}
