#include "deviceui/qconnectmain.h"
#include "deviceui/qdevicewidget.h"
#include "deviceui/qdevicewindowdelegate.h"
#include "plclink/qconnectionobject.h"
#include "plclink/ui/qproccesslabel.h"
#include "qpropertyservice.h"
#include "shell/core/qconfigloader.h"

#include "../plclink/enginesim.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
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

    const int mark = sim.logSize();
    window->close();
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), 10000, mark));
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), 10000, mark));
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
    QVERIFY(login.isEnabled());
    QVERIFY(!busy);
    // The session is over: the engine goes too.
    QTRY_VERIFY_WITH_TIMEOUT(engine.isNull(), 20000);
    QVERIFY(closer.texts.isEmpty());
}

QTEST_MAIN(tst_QDeviceWindowDelegate)
#include "tst_qdevicewindowdelegate.moc"
