/*
 * Drives the connection dialog against a local server, an optional simulator process and a port
 * nothing listens on, and checks its form, its log lines, its signals and how it ends. Each test
 * hands the dialog a pointer to a socket pointer, a session map built by site() and a local
 * address to connect from. The dialog writes a typed password back into the caller's map, as
 * errors() checks. Tests that expect failures install a BoxCloser first, because each failure
 * raises a message box that would otherwise block the event loop. Every wait is bounded by WaitMs.
 */
#include "plclink/ui/qconnectionwidget.h"

#include "../plcsim/plcsimprocess.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Bound of every wait for the socket or the dialog: generous, a wait that succeeds ends early.
constexpr int WaitMs = 20000;

// Closes every message box that comes up and keeps its title and text.
class BoxCloser : public QObject
{
public:
    // Polls every 20 ms from construction on, so boxes opened inside a nested modal loop are
    // caught too. Only a QMessageBox that is the active modal widget is recorded and ended with
    // Ok, which lets the code that opened it go on.
    BoxCloser()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + QLatin1Char('|') + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
    // Title and text of each closed box in the order they appeared, joined by '|'; errors()
    // compares this with "Error: |" followed by the message.
    QStringList seen;
    QTimer timer;
};

// Session map the dialog reads: host, port, the username "engineer", which connects() expects to
// find in the log, and a password that stays empty unless one is given.
QVariantMap site(const QString &host, int port, const QString &password = QString())
{
    return QVariantMap {{QStringLiteral("host"), host}, {QStringLiteral("port"), port},
        {QStringLiteral("username"), QStringLiteral("engineer")},
        {QStringLiteral("password"), password}};
}

// Splits the dialog's log view into lines, so that tests can compare the whole log or only its
// last line.
QStringList logLines(const QConnectionWidget &dialog)
{
    return dialog.findChild<QTextBrowser *>(QStringLiteral("logger"))
        ->toPlainText()
        .split(QLatin1Char('\n'));
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // The server closes when probe is destroyed on return, so the returned port has no listener
    // and connections to it are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class tst_QConnectionWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form_data();
    void form();
    void connects_data();
    void connects();
    void connectsToSimulatorBridge();
    void errors_data();
    void errors();
    void remoteClose();
    void keysNeverEndDialog();
};

void tst_QConnectionWidget::form_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("checkText");
    // A session that already stores a password offers to replace it, while an empty one offers to
    // remember the typed password for the session.
    QTest::newRow("stored password") << "secret"
                                     << "Change stored password to this one";
    QTest::newRow("no password") << ""
                                 << "Remember password for this session";
}

// Checks the form built by the dialog without it connecting anywhere: port 1 on loopback, a null
// socket slot and no local address. The password panel starts hidden, and its checkbox text
// depends on whether the session carries a password.
void tst_QConnectionWidget::form()
{
    QFETCH(QString, password);
    QFETCH(QString, checkText);
    QTcpSocket *socket = nullptr;
    QVariantMap session = site(QStringLiteral("127.0.0.1"), 1, password);
    QConnectionWidget dialog(&socket, session, QString());

    QCOMPARE(dialog.objectName(), QStringLiteral("QConnectionWidget"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(dialog.size(), QSize(619, 528));
    auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout_2"));
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->itemAt(0)->widget()->objectName(), QStringLiteral("logger"));
    QWidget *panel = layout->itemAt(1)->widget();
    QCOMPARE(panel->objectName(), QStringLiteral("pwdWidget"));
    QVERIFY(panel->isHidden());
    QCOMPARE(panel->layout()->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(
        panel->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("Password:"));
    QCOMPARE(
        panel->findChild<QLineEdit *>(QStringLiteral("password"))->echoMode(), QLineEdit::Password);
    QCOMPARE(panel->findChild<QCheckBox *>(QStringLiteral("remember"))->text(), checkText);
    QCOMPARE(panel->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->standardButtons(),
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

void tst_QConnectionWidget::connects_data()
{
    QTest::addColumn<bool>("connectFirst");
    // With connectFirst the dialog gets a socket that is already connected to the server, and it
    // keeps that socket instead of reconnecting from 127.0.0.3.
    QTest::newRow("fresh socket") << false;
    QTest::newRow("already connected") << true;
}

// The dialog runs modally, connects from the local address and ends accepted;
// the socket stays the caller's.
void tst_QConnectionWidget::connects()
{
    QFETCH(bool, connectFirst);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket owned;
    QTcpSocket *socket = &owned;
    if (connectFirst) {
        owned.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(owned.waitForConnected(WaitMs));
    }
    QVariantMap session = site(QStringLiteral("127.0.0.1"), server.serverPort());
    {
        QConnectionWidget dialog(&socket, session, QStringLiteral("127.0.0.3"));
        QSignalSpy connected(&dialog, &QConnectionWidget::connected);
        // Rejects after WaitMs, so that a hang ends exec() with Rejected and the comparison fails
        // instead of blocking the test.
        QTimer::singleShot(WaitMs, &dialog, &QDialog::reject);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(connected.size(), 1);
        QCOMPARE(logLines(dialog),
            QStringList({"Connecting to host...", "Authenticating...",
                "Using username \"engineer\"", "Connect to host..."}));
    }
    // After the dialog is destroyed, the slot still points at the caller's socket and the socket
    // is still connected: the dialog neither replaced it nor closed it.
    QCOMPARE(socket, &owned);
    QCOMPARE(owned.state(), QAbstractSocket::ConnectedState);
    // A socket connected beforehand is taken as it is.
    QCOMPARE(owned.localAddress(), QHostAddress(connectFirst ? "127.0.0.1" : "127.0.0.3"));
    // The connection may already be queued, which is why it is checked for before waiting.
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(WaitMs));
}

void tst_QConnectionWidget::connectsToSimulatorBridge()
{
    // An empty program path means no simulator executable is available, so the test is skipped
    // rather than failed.
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    // If the start fails, the simulator's log becomes the failure message.
    QVERIFY2(sim.start(), qPrintable(sim.logText()));

    QTcpSocket owned;
    QTcpSocket *socket = &owned;
    QVariantMap session = site(sim.address().toString(), sim.tcpPort());
    QConnectionWidget dialog(&socket, session, QStringLiteral("127.0.0.1"));
    QTimer::singleShot(WaitMs, &dialog, &QDialog::reject);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(owned.state(), QAbstractSocket::ConnectedState);
    // The peer must be the simulator's own address, so the session's host is used exactly as
    // given.
    QCOMPARE(owned.peerAddress(), sim.address());
}

void tst_QConnectionWidget::errors_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << "127.0.0.1" << int(closedPort()) << "The connection was refused.";
    // Not a valid host name: it fails before any resolver is asked.
    QTest::newRow("host not found") << "no such host.invalid" << 6 << "The host was not found.";
}

// An error is logged and boxed, the dialog stays open with the password
// panel; OK stores the password and retries, Cancel rejects.
void tst_QConnectionWidget::errors()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, message);

    // Created before the dialog is shown, so each error box is closed within about 20 ms and
    // exactly one box is seen for the first failure.
    BoxCloser closer;
    QTcpSocket owned;
    QTcpSocket *socket = &owned;
    QVariantMap session = site(host, port);
    QConnectionWidget dialog(&socket, session, QStringLiteral("127.0.0.1"));
    dialog.show();
    QSignalSpy errors(&dialog, &QConnectionWidget::errorConnection);
    QSignalSpy finished(&dialog, &QDialog::finished);

    // errorConnection carries the message as its first argument, and the same text is the box's
    // text and the log's last line.
    QVERIFY(errors.wait(WaitMs));
    QCOMPARE(errors.first().first().toString(), message);
    QCOMPARE(closer.seen, QStringList(QStringLiteral("Error: |") + message));
    QCOMPARE(logLines(dialog).last(), message);
    auto *panel = dialog.findChild<QWidget *>(QStringLiteral("pwdWidget"));
    QVERIFY(!panel->isHidden());
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.size(), 0);

    // Typing a password and pressing OK hides the panel, writes the password into the caller's
    // session map and starts a new attempt. That attempt fails the same way and shows the panel
    // again.
    dialog.findChild<QLineEdit *>(QStringLiteral("password"))->setText(QStringLiteral("typed"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(session.value(QStringLiteral("password")).toString(), QStringLiteral("typed"));
    QVERIFY(panel->isHidden());
    QVERIFY(errors.wait(WaitMs));
    QCOMPARE(errors.size(), 2);
    QVERIFY(!panel->isHidden());

    // Cancel on the panel rejects the dialog and finishes it exactly once, leaving the caller's
    // socket pointer as it was.
    buttons->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(socket, &owned);
}

// The link going down while the dialog exists is reported; an accepted
// dialog stays accepted.
void tst_QConnectionWidget::remoteClose()
{
    BoxCloser closer;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket owned;
    QTcpSocket *socket = &owned;
    QVariantMap session = site(QStringLiteral("127.0.0.1"), server.serverPort());
    QConnectionWidget dialog(&socket, session, QString());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy errors(&dialog, &QConnectionWidget::errorConnection);
    QSignalSpy disconnected(&dialog, &QConnectionWidget::disconnected);
    dialog.show();
    // accepted fires once the socket is connected; the dialog stays alive afterwards and keeps
    // watching the link.
    QVERIFY(accepted.wait(WaitMs));
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(WaitMs));
    // Closing the server's side makes the client socket disconnect. The dialog then reports
    // disconnected, emits errorConnection with the remote-close message and logs the disconnect,
    // while result() stays Accepted.
    server.nextPendingConnection()->close();

    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, WaitMs);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("The remote host is closed."));
    QVERIFY(logLines(dialog).contains(QStringLiteral("Disconnect from host...")));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(socket, &owned);
}

void tst_QConnectionWidget::keysNeverEndDialog()
{
    BoxCloser closer;
    QTcpSocket owned;
    // Starting with a null slot, the attempt made on show emits no errorConnection and leaves the
    // panel hidden.
    QTcpSocket *socket = nullptr;
    QVariantMap session = site(QStringLiteral("127.0.0.1"), closedPort());
    QConnectionWidget dialog(&socket, session, QString());
    QSignalSpy finished(&dialog, &QDialog::finished);
    QSignalSpy errors(&dialog, &QConnectionWidget::errorConnection);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, WaitMs));
    // The attempt the dialog starts by itself has found no socket.
    QTRY_COMPARE_WITH_TIMEOUT(
        logLines(dialog).count(QStringLiteral("Connecting to host...")), 1, WaitMs);

    // Escape, Return and Enter normally end a QDialog. Here none of them may finish it, whether
    // the panel is hidden or focus is in the password field.
    const QList<Qt::Key> keys {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter};
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("password"));
    auto *panel = dialog.findChild<QWidget *>(QStringLiteral("pwdWidget"));
    QVERIFY(panel->isHidden());
    for (Qt::Key key : keys)
        QTest::keyClick(&dialog, key);

    // The socket slot is read at each attempt: a failing one shows the panel.
    socket = &owned;
    // connect() starts a fresh attempt with whatever socket the slot now holds. Here owned is
    // refused at closedPort(), so one error follows.
    dialog.connect();
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, WaitMs);
    QVERIFY(!panel->isHidden());
    password->setFocus();
    for (Qt::Key key : keys) {
        QTest::keyClick(password, key);
        QTest::keyClick(&dialog, key);
    }
    QCOMPARE(finished.size(), 0);
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(tst_QConnectionWidget)
#include "tst_qconnectionwidget.moc"
