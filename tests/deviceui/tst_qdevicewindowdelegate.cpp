#include "deviceui/model/qsdoabort.h"
#include "deviceui/qconnectmain.h"
#include "deviceui/qdevicewidget.h"
#include "deviceui/qdevicewindowdelegate.h"
#include "plclink/qconnectionobject.h"
#include "plclink/ui/qproccesslabel.h"
#include "qpropertyservice.h"
#include "shell/core/qconfigloader.h"

#include "../plclink/enginesim.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

namespace {

QList<int> pageIds(QConnectMain *window)
{
    QList<int> ids;
    for (int i = 0; window && i < window->pageCount(); ++i)
        ids << (window->page(i) ? window->page(i)->property("id").toInt() : -1);
    return ids;
}

QProccessLabel *busyNote(QWidget *window)
{
    return window->findChild<QProccessLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

// Answers message boxes so that none blocks a test, counting them.
class BoxCloser : public QObject
{
public:
    BoxCloser() { startTimer(50); }
    QStringList texts;

protected:
    void timerEvent(QTimerEvent *) override
    {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *w : windows) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                texts << box->windowTitle() + QLatin1Char(':') + box->text();
                box->done(QMessageBox::Ok);
            }
        }
    }
};

} // namespace

class tst_QDeviceWindowDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void busyNoteIsCounted();
    void refusedWriteIsShown();
    void session();
};

void tst_QDeviceWindowDelegate::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QPropertyService::instance();
    QConfigLoader loader;
    const QDir devices(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"));
    const QFileInfoList files = devices.entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(loader.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/service/unlock"), QStringLiteral("0x5C3A91E7"));
}

// The note over the device window disables it while anybody wants it, and goes with the last.
void tst_QDeviceWindowDelegate::busyNoteIsCounted()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(QStringLiteral("t"), QPoint(), QString(), QString());
    QConnectMain *window = screen->window();
    QVERIFY(window && window->isVisible());

    engine.updateDeviceData(5);
    QVERIFY(busyNote(window));
    QCOMPARE(busyNote(window)->property("countShow").toInt(), 1);
    QVERIFY(!window->isEnabled());
    QVERIFY(engine.showProgress());
    QVERIFY(!engine.hideProgress());
    // The full update of a node without page takes the note down whatever the count.
    QVERIFY(engine.showProgress());
    QTRY_VERIFY_WITH_TIMEOUT(!busyNote(window), 20000);
    QVERIFY(window->isEnabled());
    QVERIFY(engine.hideProgress());
}

// A write from a page while the link is down tells the user in an "Error" box.
void tst_QDeviceWindowDelegate::refusedWriteIsShown()
{
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(QStringLiteral("t"), QPoint(), QString(), QString());
    QSessionUiDelegate::PageSetup setup;
    setup.node = 5;
    setup.type = QStringLiteral("ai");
    setup.descriptionPath = QStringLiteral("/config/devices/ai8-100516008");
    setup.description = QPropertyService::instance()->readProperty(setup.descriptionPath).toMap();
    QVERIFY(screen->createPage(setup));
    screen->armPage(5);
    QDeviceWidget *page = screen->pages(5).value(0);
    QVERIFY(page);
    QCOMPARE(screen->pageNode(page), 5);
    QCOMPARE(screen->pageNode(&engine), 0);

    BoxCloser closer;
    QVERIFY(!emit page->writed(0x2100, 2, QByteArray(2, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(
        closer.texts, QStringList {QStringLiteral("Error:Device is not available")}, 20000);
    QCOMPARE(engine.error(), QConnectionObject::LinkError);
}

// A session drawn for real: tabs in node order, each scrolling, the busy note gone after the
// scan, and closing the window hands the bus back.
void tst_QDeviceWindowDelegate::session()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    TavrixConf link;
    quint16 busPort = 0;
    QVERIFY2(startSim(sim, link, &busPort), qPrintable(sim.logText()));
    QPushButton login;
    login.setEnabled(false);
    bool busy = true;
    const QString local = QStringLiteral("127.0.0.1");
    QObject owner;
    QPointer<QConnectionObject> engine = new QConnectionObject(&owner, 0, 0, &link, &login, &busy);
    engine->setStackWait(300);
    engine->setScanDelay(300);
    engine->setBusPort(busPort);
    engine->setSession(
        QStringLiteral("Lab/Sim"), site(sim.address().toString(), sim.tcpPort()), 0, &local);
    auto *screen = new QDeviceWindowDelegate(engine);
    QSignalSpy moved(screen, &QDeviceWindowDelegate::deviceWindowMoved);
    BoxCloser closer;

    engine->connect();
    QPointer<QConnectMain> window = screen->window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Lab/Sim: CAN1"));
    QTRY_COMPARE_WITH_TIMEOUT(pageIds(window), (QList<int> {3, 7, 12}), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!busyNote(window), 30000);
    QVERIFY(window->isEnabled());
    for (int i = 0; i < window->pageCount(); ++i)
        QVERIFY(qobject_cast<QScrollArea *>(window->page(i)->parentWidget()->parentWidget()));
    QCOMPARE(window->page(1)->property("paramsPath").toString(),
        QStringLiteral("/config/devices/ao8-100514108"));

    window->move(window->pos() + QPoint(40, 30));
    QTRY_VERIFY_WITH_TIMEOUT(!moved.isEmpty(), 20000);

    sim.command(QStringLiteral("verbose on"));
    QVERIFY(sim.waitForLog(QStringLiteral("verbose on")));
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *writeAction = window->findChild<QAction *>(QStringLiteral("actionWrite"));
    QVERIFY(tabs && writeAction);
    QVERIFY(!writeAction->isEnabled());

    // An edit is pending until the module acknowledges it; then it is read back once.
    QDeviceWidget *ai = window->page(0);
    QWidget *point = ai->editor(QStringLiteral("ch1_point2"));
    QVERIFY(point);
    const QDeviceWidget::Address pointAt = ai->address(QStringLiteral("ch1_point2"));
    point->setProperty("value", 51234);
    QVERIFY(point->property("pending").toBool());
    QVERIFY(tabs->tabText(0).startsWith(QStringLiteral("\u2022 ")));
    QVERIFY(writeAction->isEnabled());
    int mark = sim.logSize();
    writeAction->trigger();
    const QString written = QStringLiteral("node 3: write 0x2100/%1 = 22 C8").arg(pointAt.subindex);
    QVERIFY2(sim.waitForLog(written, 10000, mark), qPrintable(sim.logText()));
    QVERIFY(sim.waitForLog(QStringLiteral("node 3: upload 0x2100/%1").arg(pointAt.subindex), 10000,
        sim.findLog(written, mark)));
    QTRY_VERIFY_WITH_TIMEOUT(!point->property("pending").toBool(), 20000);
    QVERIFY(!ai->hasPendingChanges());
    QCOMPARE(point->property("writeState").toString().isEmpty()
            || point->property("writeState").toString() == QLatin1String("acknowledged"),
        true);
    QCOMPARE(point->property("oldValue"), QVariant(51234));
    QVERIFY(!tabs->tabText(0).startsWith(QStringLiteral("\u2022")));
    QVERIFY(!writeAction->isEnabled());

    // A refused write (the module rebooted and locked its calibration object again): the field
    // is marked, its tooltip and the status bar give the module's abort code and its text, and
    // the change stays pending.
    mark = sim.logSize();
    sim.command(QStringLiteral("reboot 3"));
    QVERIFY(sim.waitForLog(QStringLiteral("node 3:"), 10000, mark));
    QWidget *refused = ai->editor(QStringLiteral("ch1_point3"));
    QVERIFY(refused);
    refused->setProperty("value", 50001);
    QVERIFY(writeAction->isEnabled());
    mark = sim.logSize();
    writeAction->trigger();
    const QString abortLine = QStringLiteral("node 3: abort 0x2100/%1")
                                  .arg(ai->address(QStringLiteral("ch1_point3")).subindex);
    QVERIFY2(sim.waitForLog(abortLine, 10000, mark), qPrintable(sim.logText()));
    QTRY_COMPARE_WITH_TIMEOUT(
        refused->property("writeState").toString(), QStringLiteral("failed"), 20000);
    const QRegularExpressionMatch code
        = QRegularExpression(QStringLiteral("abort 0x2100/\\d+ code 0x([0-9a-f]{8})"))
              .match(sim.log().at(sim.findLog(abortLine, mark)));
    QVERIFY(code.hasMatch());
    const QString described = SdoAbort::describe(code.captured(1).toUInt(nullptr, 16));
    QVERIFY2(refused->toolTip().contains(described), qPrintable(refused->toolTip()));
    QVERIFY2(window->sessionLog().last().contains(described),
        qPrintable(window->sessionLog().join(QLatin1Char('\n'))));
    QVERIFY(refused->property("pending").toBool());
    QVERIFY(writeAction->isEnabled());

    // Closing with that change pending asks first; discarding it lets the window go.
    QConnectMain::setCloseAnswerForTest(QConnectMain::CancelClose);
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QConnectMain::setCloseAnswerForTest(QConnectMain::DiscardPending);

    mark = sim.logSize();
    window->close();
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), 10000, mark));
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), 10000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    QVERIFY(login.isEnabled());
    QVERIFY(!busy);
    // The session is over: the engine goes too.
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
    QVERIFY(closer.texts.isEmpty());
    QConnectMain::setCloseAnswerForTest(std::nullopt);
}

QTEST_MAIN(tst_QDeviceWindowDelegate)
#include "tst_qdevicewindowdelegate.moc"
