#include "plcsimprocess.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCanBusFrame>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 10000;

// Frames the device heard, kept in order.
struct Listener
{
    explicit Listener(QCanBusDevice *device)
    {
        QObject::connect(device, &QCanBusDevice::framesReceived, [this, device] {
            while (device->framesAvailable())
                frames << device->readFrame();
        });
    }
    int count(quint32 id, const QByteArray &payloadStart = QByteArray()) const
    {
        int n = 0;
        for (const QCanBusFrame &f : frames)
            n += f.frameId() == id && f.payload().startsWith(payloadStart);
        return n;
    }
    QVector<QCanBusFrame> frames;
};

} // namespace

// The simulator on a CAN adapter road (Qt's virtual CAN bus): its modules heard and answering
// there, the bridge's faults there too, and leaving and joining the bus.
class tst_PlcSimCanBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void virtualBus();
};

void tst_PlcSimCanBus::initTestCase()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    if (!QCanBus::instance()->plugins().contains(QStringLiteral("virtualcan")))
        QSKIP("Qt's virtualcan plugin is not installed");
}

void tst_PlcSimCanBus::virtualBus()
{
    PlcSimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("127.0.0.63"),
                 QStringLiteral("--canbus"), QStringLiteral("virtualcan:can0")}),
        qPrintable(sim.logText()));
    QVERIFY(sim.waitForLog(QStringLiteral("adapter: serving the virtual CAN bus can0")));
    QString error;
    std::unique_ptr<QCanBusDevice> device(QCanBus::instance()->createDevice(
        QStringLiteral("virtualcan"), QStringLiteral("can0"), &error));
    QVERIFY2(device, qPrintable(error));
    Listener heard(device.get());
    QVERIFY(device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), QCanBusDevice::ConnectedState, WaitMs);
    QVERIFY(sim.waitForLog(QStringLiteral("a device joined the virtual CAN bus can0")));

    // Heartbeats come, and a request gets its answer.
    QTRY_VERIFY_WITH_TIMEOUT(heard.count(0x703) > 0, WaitMs);
    const QByteArray upload = QByteArray::fromHex("4018100200000000");
    QVERIFY(device->writeFrame(QCanBusFrame(0x603, upload)));
    QTRY_COMPARE_WITH_TIMEOUT(heard.count(0x583, QByteArray::fromHex("43181002")), 1, WaitMs);
    // Requests are not sent back to the device that sent them.
    QCOMPARE(heard.count(0x603), 0);

    // "dup" repeats the frames on the road as on the bridge.
    sim.command(QStringLiteral("dup 100"));
    QVERIFY(sim.waitForLog(QStringLiteral("duplicating 100")));
    QVERIFY(device->writeFrame(QCanBusFrame(0x603, upload)));
    QTRY_COMPARE_WITH_TIMEOUT(heard.count(0x583, QByteArray::fromHex("43181002")), 3, WaitMs);
    sim.command(QStringLiteral("dup 0"));

    // Leaving the bus drops every device on it, as an unplugged adapter.
    sim.command(QStringLiteral("leave-bus"));
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), QCanBusDevice::UnconnectedState, WaitMs);
    // Back: the device serves the bus itself now, and the simulator joins it.
    QVERIFY(device->connectDevice());
    QTRY_COMPARE_WITH_TIMEOUT(device->state(), QCanBusDevice::ConnectedState, WaitMs);
    heard.frames.clear();
    sim.command(QStringLiteral("join-bus"));
    QVERIFY(sim.waitForLog(QStringLiteral("joined the virtual CAN bus can0 served by another")));
    QTRY_VERIFY_WITH_TIMEOUT(heard.count(0x703) > 0, WaitMs);
    QVERIFY(device->writeFrame(QCanBusFrame(0x603, upload)));
    QTRY_COMPARE_WITH_TIMEOUT(heard.count(0x583, QByteArray::fromHex("43181002")), 1, WaitMs);
    device->disconnectDevice();
}

QTEST_MAIN(tst_PlcSimCanBus)
#include "tst_plcsim_canbus.moc"
