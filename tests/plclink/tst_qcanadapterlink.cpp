/*
 * Feeds frames to QCanAdapterLink directly through processFrames, so no device is needed. Error
 * frames set the bus condition and its text. Module heartbeats, classic SDO frames and everything
 * else go their separate ways: to modulesArrived, to framesSeen, and to the trace. A listen-only
 * link refuses to send. The constructor arguments are the plugin, the interface, the bitrate and
 * the listen-only flag.
 */
#include "plclink/qcanadapterlink.h"

#include <QCanBusFrame>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(QCanBusFrame)

namespace {

// Byte 1 of the payload carries the controller status bits, as in SocketCAN error frames; the rest
// of the payload stays zero.
QCanBusFrame errorFrame(QCanBusFrame::FrameErrors errors, quint8 controller = 0)
{
    QCanBusFrame frame(QCanBusFrame::ErrorFrame);
    frame.setError(errors);
    QByteArray data(8, '\0');
    data[1] = char(controller);
    frame.setPayload(data);
    return frame;
}

} // namespace

// What the adapter link makes of the frames its device hears, without a device.
class tst_QCanAdapterLink : public QObject
{
    Q_OBJECT

private slots:
    void busCondition_data();
    void busCondition();
    void framesToTheEngine();
    void listenOnlySendsNothing();
};

void tst_QCanAdapterLink::busCondition_data()
{
    QTest::addColumn<QVector<QCanBusFrame>>("frames");
    QTest::addColumn<int>("condition");
    QTest::addColumn<QString>("text");

    const auto controller
        = [](quint8 bits) { return errorFrame(QCanBusFrame::ControllerError, bits); };
    QTest::newRow("bus-off") << QVector<QCanBusFrame> {errorFrame(QCanBusFrame::BusOffError)}
                             << int(QCanAdapterLink::BusOff) << "bus-off";
    // The table expects controller bits 0x10 and 0x20 to read as error-passive and 0x08 as a
    // warning.
    QTest::newRow("rx error-passive") << QVector<QCanBusFrame> {controller(0x10)}
                                      << int(QCanAdapterLink::BusErrorPassive) << "error-passive";
    QTest::newRow("tx error-passive") << QVector<QCanBusFrame> {controller(0x20)}
                                      << int(QCanAdapterLink::BusErrorPassive) << "error-passive";
    QTest::newRow("warning") << QVector<QCanBusFrame> {controller(0x08)}
                             << int(QCanAdapterLink::BusWarning) << "error warning";
    // The restart frame comes after bus-off and sets the condition back to error-active, so the
    // last frame decides the condition.
    QTest::newRow("bus-off, then restarted")
        << QVector<QCanBusFrame> {errorFrame(QCanBusFrame::BusOffError),
               errorFrame(QCanBusFrame::ControllerRestartError)}
        << int(QCanAdapterLink::BusErrorActive) << "error-active";
    // An error that says nothing of the controller's state leaves it as it was.
    QTest::newRow("stuff error only")
        << QVector<QCanBusFrame> {errorFrame(QCanBusFrame::ProtocolViolationError)}
        << int(QCanAdapterLink::BusUnknown) << "";
}

void tst_QCanAdapterLink::busCondition()
{
    QFETCH(QVector<QCanBusFrame>, frames);
    QFETCH(int, condition);
    QFETCH(QString, text);
    QCanAdapterLink link(QStringLiteral("virtualcan"), QStringLiteral("can0"), 250000, false);
    QSignalSpy changed(&link, &QCanAdapterLink::busConditionChanged);
    link.processFrames(frames, 1000);
    QCOMPARE(int(link.busCondition()), condition);
    QCOMPARE(QCanAdapterLink::busConditionText(link.busCondition()), text);
    // Every error frame is counted, whether it changed the condition or not.
    QCOMPARE(link.errorFrameCount(), quint64(frames.size()));
    // The signal is required for every row, including the stuff-error row, where the condition
    // stays unknown and the text empty.
    QVERIFY(changed.count() >= 1);
}

// Heartbeats announce modules once; SDO frames go on in bus order; what is no classic SDO frame
// of a module stays out; the trace gets every frame.
void tst_QCanAdapterLink::framesToTheEngine()
{
    QCanAdapterLink link(QStringLiteral("virtualcan"), QStringLiteral("can0"), 250000, false);
    link.setTraced(true);
    QSignalSpy arrived(&link, &QBusLink::modulesArrived);
    QSignalSpy seen(&link, &QBusLink::framesSeen);
    QSignalSpy traced(&link, &QBusLink::traced);
    QCanBusFrame extended(0x18000585, QByteArray::fromHex("4318100200000000"));
    extended.setExtendedFrameFormat(true);
    QCanBusFrame remote(0x703, QByteArray());
    remote.setFrameType(QCanBusFrame::RemoteRequestFrame);
    // Eight frames go in. The two heartbeats of node 5 must announce it only once. Only the full
    // 0x585 answer and the 0x605 request go on as SDO frames. The extended-format frame, the
    // remote request and the 0x180 PDO stay out, and the one-byte 0x585 frame is dropped.
    link.processFrames({QCanBusFrame(0x705, QByteArray::fromHex("05")),
                           QCanBusFrame(0x585, QByteArray::fromHex("4318100201020304")),
                           QCanBusFrame(0x705, QByteArray::fromHex("05")), extended, remote,
                           QCanBusFrame(0x585, QByteArray::fromHex("60")),
                           QCanBusFrame(0x605, QByteArray::fromHex("4000200100000000")),
                           QCanBusFrame(0x180, QByteArray::fromHex("0102"))},
        5000);
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(arrived.first().first().value<QList<int>>(), QList<int> {5});
    QCOMPARE(seen.count(), 1);
    const auto frames = seen.first().first().value<QVector<QCANPacket>>();
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).id, 0x585);
    QCOMPARE(frames.at(0).index, 0x1018);
    QCOMPARE(frames.at(1).id, 0x605);
    // The short answer is given up and counted.
    QCOMPARE(link.droppedCount(), quint64(1));
    QCOMPARE(traced.count(), 1);
    const auto lines = traced.first().first().value<QVector<QBusTraceLine>>();
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines.at(3).extended);
    QVERIFY(lines.at(4).remote);
    // The time given in milliseconds (5000) is stored in microseconds, so it becomes 5,000,000.
    QCOMPARE(lines.at(0).timeUs, qint64(5000) * 1000);
    QVERIFY(link.framesPerSecond() >= 0);
}

void tst_QCanAdapterLink::listenOnlySendsNothing()
{
    // With bitrate 0 and listen-only set, sendRequest must return false rather than put a frame on
    // the bus.
    QCanAdapterLink link(QStringLiteral("virtualcan"), QStringLiteral("can0"), 0, true);
    QVERIFY(link.isListenOnly());
    QVERIFY(!link.sendRequest(5, QByteArray::fromHex("4000100000000000")));
}

QTEST_MAIN(tst_QCanAdapterLink)
#include "tst_qcanadapterlink.moc"
