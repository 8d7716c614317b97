/*
 * Tests a Modbus property layer (the QKvoModbus wrapper, the QKvoModbusBase polling engine and the
 * QDeviceManager worker) against a real Modbus TCP server on loopback. Before each test, init
 * starts a fresh RecordingServer on a free port; cleanup waits for every client socket to go
 * before destroying it. TestEngine supplies the one missing piece of an engine: it reads its
 * configured ranges in order, one per readNext call, and restarts from the first range each time
 * updateDevice starts a cycle. TestManager builds such engines on demand and counts its create and
 * init calls. recordMessage lets a test wait for log lines that come from the manager's worker
 * thread.
 */
#include "qdevicemanager.h"
#include "qkvomodbus.h"
#include "qkvomodbusbase.h"
#include "qpropertymapping.h"
#include "qpropertyservice.h"

#include <QModbusRtuSerialMaster>
#include <QModbusRtuSerialSlave>
#include <QModbusTcpClient>
#include <QModbusTcpServer>
#include <QTcpServer>
#include <QtTest>

#include <cstring>

namespace {

// A free TCP port on loopback.
int freePort()
{
    // Port 0 lets the system choose a port; the probe closes when it goes out of scope, leaving
    // the number for RecordingServer::listen.
    QTcpServer probe;
    // Returns 0 on failure, which init rejects through QVERIFY(m_port > 0).
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Modbus TCP server on 127.0.0.1 that records the holding-register reads it serves.
class RecordingServer : public QModbusTcpServer
{
public:
    // Start address and register count of each read-holding-registers request, in arrival order;
    // tests compare it with lists such as {0, 63}, {63, 37}, {100, 5}.
    QList<QPair<int, int>> reads;

    // Answers as unit 1, the address every engine here sets, and holds registers 0..199 only.
    // Reads past 199 get an exception reply, which failedReadIsLoggedAndCycleGoesOn relies on.
    // Returns the result of connectDevice.
    bool listen(int port)
    {
        setConnectionParameter(QModbusDevice::NetworkAddressParameter, QStringLiteral("127.0.0.1"));
        setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
        setServerAddress(1);
        QModbusDataUnitMap map;
        map.insert(QModbusDataUnit::HoldingRegisters,
            QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, 200));
        setMap(map);
        return connectDevice();
    }
    // Reads a register back from the server's own map; value starts at 0, so a failed lookup also
    // gives 0.
    quint16 reg(int address) const
    {
        quint16 value = 0;
        data(QModbusDataUnit::HoldingRegisters, quint16(address), &value);
        return value;
    }

protected:
    // Records the request and then hands it to the base class, so the reply is unchanged. Writes
    // are not recorded here; tests observe them through dataWritten.
    QModbusResponse processRequest(const QModbusPdu &request) override
    {
        if (request.functionCode() == QModbusPdu::ReadHoldingRegisters) {
            quint16 address = 0;
            quint16 count = 0;
            // Read-holding PDUs carry the start address followed by the quantity.
            request.decodeData(&address, &count);
            reads.append({address, count});
        }
        return QModbusTcpServer::processRequest(request);
    }
};

// Minimal subclass for building QKvoModbus straight from a type string or an adopted device; its
// lastUpdateTime is fixed at 0.
class Wrapper : public QKvoModbus
{
public:
    using QKvoModbus::QKvoModbus;
    qint64 lastUpdateTime() const override { return 0; }
};

// Smallest concrete engine: reads the given ranges one after another each cycle.
class TestEngine : public QKvoModbusBase
{
public:
    // Created as type "tcp". The object name "engine" is the prefix of the log lines tests expect,
    // such as "engine: reading data 0 to 99" and "Change state 'engine'".
    explicit TestEngine(QObject *parent = nullptr)
        : QKvoModbusBase(QStringLiteral("tcp"), parent)
    {
        setObjectName(QStringLiteral("engine"));
    }
    // Map keys are register addresses as strings. Root is the store prefix for every path. Each
    // range is (first, last) inclusive: {0, 99} logs "reading data 0 to 99" and reads 100
    // registers.
    void configure(
        const QVariantMap &map, const QString &root, const QList<QPair<int, int>> &ranges)
    {
        setModbusConfigure(map);
        setDefaultRoot(root);
        m_ranges = ranges;
    }
    // The base class gets the first chance to send, and the next range starts only when it sends
    // nothing. This is how queued writes go out ahead of a cycle's reads. Each call starts at most
    // one range, and false ends the cycle once every range has been read.
    bool readNext() override
    {
        if (QKvoModbusBase::readNext())
            return true;
        // If startRead fails the cursor stays put, so the same range is tried again on the next
        // call.
        if (m_cursor < m_ranges.size()
            && startRead(m_ranges.at(m_cursor).first, m_ranges.at(m_cursor).second)) {
            ++m_cursor;
            return true;
        }
        return false;
    }
    // Counts cycle starts; it goes up even on an unconnected engine, where no read follows.
    int updates = 0;

protected:
    // Runs synchronously inside startUpdate (updates is 1 right after the call). Resetting the
    // cursor makes every cycle walk the ranges from the first.
    void updateDevice() override
    {
        ++updates;
        m_cursor = 0;
    }

private:
    QList<QPair<int, int>> m_ranges;
    int m_cursor = 0;
};

// createDevice builds a TestEngine aimed at the test server that reads registers 0..3 into
// /modbus/manager/r/N. With withEngine false it returns null instead, which drives the manager
// into its failure path. creates and inits count the manager's calls into these overrides.
class TestManager : public QDeviceManager
{
public:
    int port = 0;
    bool withEngine = true;
    int creates = 0;
    int inits = 0;

protected:
    QKvoModbusBase *createDevice() override
    {
        ++creates;
        if (!withEngine)
            return nullptr;
        auto *engine = new TestEngine;
        engine->setHostAddress(QStringLiteral("127.0.0.1"));
        engine->setPort(port);
        engine->setServerAddress(1);
        // "count" 4 with ${INDEX} gives r/0 to r/3; with registers 0..3 set to 40..43, r/3 reads
        // 43.
        engine->configure(QVariantMap {{"0", QVariantMap {{"path", "r/${INDEX}"}, {"count", 4}}}},
            QStringLiteral("/modbus/manager"), {{0, 3}});
        return engine;
    }
    void initDevice() override { ++inits; }
};

// Collects the values QPropertyMapping delivers, in order; the path is ignored because each test
// maps only one path.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QVariantList values;
public Q_SLOTS:
    void onValue(const QString &path, const QVariant &value)
    {
        Q_UNUSED(path)
        values.append(value);
    }
};

// The writer's value is the first word, or an invalid QVariant when data is empty (the case
// emptyWriteIsDropped sends). bit -1 targets the whole register.
QKvoWriter writer(int address, const QVector<quint16> &data,
    const QString &property = QStringLiteral("/w"), int bit = -1)
{
    QKvoWriter w;
    w.setArguments(
        property, address, bit, data, data.isEmpty() ? QVariant() : QVariant(data.first()));
    return w;
}

// Function-local statics shared between recordMessage and managerWithoutEngine.
QStringList &seenMessages()
{
    static QStringList messages;
    return messages;
}

// Keeps the handler that qInstallMessageHandler replaced, so recordMessage can chain to it and the
// test can put it back.
QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Records messages from any thread, then hands them on to the test's own handler.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Messages arrive both from the test thread and from the manager's worker thread, so appends
    // are serialized. The forward happens outside the lock.
    static QMutex mutex;
    {
        QMutexLocker lock(&mutex);
        seenMessages().append(message);
    }
    // Forwarding lets QTest's own handler see each message, so ignoreMessage still matches it.
    if (previousHandler())
        previousHandler()(type, context, message);
}

} // namespace

// Test functions run in order with a fresh server each; m_server is null after a test that
// destroys it, which cleanup allows for.
class tst_QKvoModbus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void deviceByType_data();
    void deviceByType();
    void adoptedDeviceGivesType();
    void connectionProperties();
    void withoutDevice();
    void stateAndErrorReports();

    void readsInChunksIntoStore();
    void failedReadIsLoggedAndCycleGoesOn();
    void writesGoOutBeforeReads();
    void sameWriteQueuedTwiceKeepsLast();
    void queuedWritesOfOneTarget_data();
    void queuedWritesOfOneTarget();
    void emptyWriteIsDropped();
    void writeIgnoredWhenUnconnected();

    void managerStartTwiceOneThread();
    void managerStopNeverStarted();
    void managerDeviceDisconnectEndsWorker();
    void managerWithoutEngine();

private:
    void connectEngine(TestEngine &engine);
    std::unique_ptr<RecordingServer> m_server;
    int m_port = 0;
};

void tst_QKvoModbus::initTestCase()
{
    QPropertyService::instance();
    // Debug lines of "qt." categories are off by default.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.modbus.debug=true"));
    // QSignalSpy can store these enum arguments only once their metatypes are registered; the
    // manager's reports also cross threads queued.
    qRegisterMetaType<QModbusDevice::State>();
    qRegisterMetaType<QModbusDevice::Error>();
}

void tst_QKvoModbus::init()
{
    // A new port for every test, so a lingering connection from the previous test cannot reach
    // this server.
    m_port = freePort();
    QVERIFY(m_port > 0);
    m_server = std::make_unique<RecordingServer>();
    QVERIFY2(m_server->listen(m_port), qPrintable(m_server->errorString()));
}

void tst_QKvoModbus::cleanup()
{
    // The server frees a connection's state only when it sees the client leave.
    if (m_server)
        QTRY_VERIFY(m_server->findChildren<QTcpSocket *>().isEmpty());
    // Destroyed only after its client sockets are gone, as the comment above requires.
    m_server.reset();
}

// Blocks until the engine reports ConnectedState, so callers can start cycles or writes right
// away.
void tst_QKvoModbus::connectEngine(TestEngine &engine)
{
    engine.setHostAddress(QStringLiteral("127.0.0.1"));
    engine.setPort(m_port);
    engine.setServerAddress(1);
    QVERIFY(engine.connectDevice());
    QTRY_COMPARE(engine.state(), QModbusDevice::ConnectedState);
}

// Type strings match regardless of case and come back lowercased ("TCP:Slave" gives "tcp:slave").
// "can" yields no device at all, so its expected class name is empty.
void tst_QKvoModbus::deviceByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("typeString");
    QTest::newRow("tcp") << "tcp"
                         << "QModbusTcpClient"
                         << "tcp";
    QTest::newRow("TCP:Slave") << "TCP:Slave"
                               << "QModbusTcpServer"
                               << "tcp:slave";
    QTest::newRow("uart") << "uart"
                          << "QModbusRtuSerialMaster"
                          << "uart";
    QTest::newRow("Uart:slave") << "Uart:slave"
                                << "QModbusRtuSerialSlave"
                                << "uart:slave";
    QTest::newRow("can") << "can"
                         << ""
                         << "can";
}

void tst_QKvoModbus::deviceByType()
{
    QFETCH(QString, type);
    QFETCH(QString, className);
    QFETCH(QString, typeString);
    Wrapper wrapper(type);
    // An empty string stands for "no device", which is the can row.
    QCOMPARE(wrapper.device() ? QString::fromLatin1(wrapper.device()->metaObject()->className())
                              : QString(),
        className);
    QCOMPARE(wrapper.type(), typeString);
    // The type is also readable as the Qt property "type".
    QCOMPARE(wrapper.property("type").toString(), typeString);
}

void tst_QKvoModbus::adoptedDeviceGivesType()
{
    // Adopting an existing device makes the wrapper its QObject parent (checked below), so the
    // slave is deleted with the wrapper. The type comes from the adopted device's class.
    auto *slave = new QModbusRtuSerialSlave;
    Wrapper wrapper(slave);
    QCOMPARE(wrapper.device(), slave);
    QCOMPARE(slave->parent(), &wrapper);
    QCOMPARE(wrapper.type(), QStringLiteral("uart:slave"));
}

void tst_QKvoModbus::connectionProperties()
{
    Wrapper wrapper(QStringLiteral("uart"));
    QModbusDevice *device = wrapper.device();
    // Kept to show that setting the server address leaves the network port alone.
    const QVariant portBefore = device->connectionParameter(QModbusDevice::NetworkPortParameter);

    // rs485 and rs232 exclude each other: setting one clears the other. Setting rs485 stores false
    // in UserParameter.
    wrapper.setRs485(true);
    QVERIFY(wrapper.rs485());
    QVERIFY(!wrapper.rs232());
    QCOMPARE(device->connectionParameter(QModbusDevice::UserParameter), QVariant(false));
    wrapper.setRs232(true);
    QVERIFY(!wrapper.rs485());

    wrapper.setServerAddress(5);
    QCOMPARE(wrapper.serverAddress(), 5);
    QCOMPARE(device->connectionParameter(QModbusDevice::NetworkPortParameter), portBefore);

    // setProperty returns true only for a declared Q_PROPERTY, so this checks that "host" is
    // declared and reaches both hostAddress and the device's address parameter.
    QVERIFY(wrapper.setProperty("host", QStringLiteral("127.0.0.1")));
    QCOMPARE(wrapper.hostAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(device->connectionParameter(QModbusDevice::NetworkAddressParameter).toString(),
        QStringLiteral("127.0.0.1"));
    wrapper.setPort(1502);
    wrapper.setBaudRate(19200);
    wrapper.setParity(QSerialPort::EvenParity);
    wrapper.setDataBits(QSerialPort::Data7);
    wrapper.setStopBits(QSerialPort::TwoStop);
    wrapper.setPortName(QStringLiteral("ttyS9"));
    QCOMPARE(wrapper.property("port").toInt(), 1502);
    QCOMPARE(device->connectionParameter(QModbusDevice::SerialBaudRateParameter).toInt(), 19200);
    QCOMPARE(wrapper.parity(), QSerialPort::EvenParity);
    QCOMPARE(wrapper.dataBits(), QSerialPort::Data7);
    QCOMPARE(wrapper.stopBits(), QSerialPort::TwoStop);
    QCOMPARE(wrapper.portName(), QStringLiteral("ttyS9"));
}

// Every call on a device-less wrapper is harmless: connect fails, the port stays 0, and the state
// stays Unconnected. errorString reports an unsupported operation while error() stays NoError.
void tst_QKvoModbus::withoutDevice()
{
    Wrapper wrapper(QStringLiteral("can"));
    QVERIFY(!wrapper.device());
    QVERIFY(!wrapper.connectDevice());
    wrapper.disconnectDevice();
    wrapper.setPort(10);
    QCOMPARE(wrapper.port(), 0);
    QCOMPARE(wrapper.hostAddress(), QString());
    QCOMPARE(wrapper.state(), QModbusDevice::UnconnectedState);
    QCOMPARE(wrapper.error(), QModbusDevice::NoError);
    QCOMPARE(wrapper.errorString(), QStringLiteral("Device operation is not supported error."));
}

void tst_QKvoModbus::stateAndErrorReports()
{
    Wrapper wrapper(QStringLiteral("tcp"));
    wrapper.setObjectName(QStringLiteral("dev"));
    wrapper.setHostAddress(QStringLiteral("127.0.0.1"));
    wrapper.setPort(m_port);
    QSignalSpy states(&wrapper, &QKvoModbus::stateChanged);

    // Each ignoreMessage also fails the test if that exact line never appears; the lines carry a
    // leading space and the numeric state.
    QTest::ignoreMessage(QtDebugMsg, " Change state 'dev': entered connecting state (1)");
    QTest::ignoreMessage(QtDebugMsg, " Change state 'dev': entered connected state (2)");
    QVERIFY(wrapper.connectDevice());
    QTRY_COMPARE(wrapper.state(), QModbusDevice::ConnectedState);
    // Exactly two transitions: connecting, then connected.
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(1).at(0).value<QModbusDevice::State>(), QModbusDevice::ConnectedState);

    QTest::ignoreMessage(QtDebugMsg, " Change state 'dev': entered closing state (3)");
    QTest::ignoreMessage(QtDebugMsg, " Change state 'dev': entered unconnected state (0)");
    wrapper.disconnectDevice();
    QTRY_COMPARE(wrapper.state(), QModbusDevice::UnconnectedState);

    // Nothing listens on the port any more: the connect fails and is reported with the address.
    QTRY_VERIFY(m_server->findChildren<QTcpSocket *>().isEmpty());
    // With the server gone, the next connect is refused.
    m_server.reset();
    QSignalSpy errors(&wrapper, &QKvoModbus::errorOccurred);
    // Two state lines (into connecting and back out) are matched by prefix only.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ Change state 'dev': "));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ Change state 'dev': "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Error dev \\(127\\.0\\.0\\.1\\): "));
    QVERIFY(wrapper.connectDevice());
    // Waits up to 5 s for the failed connect to be reported.
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).value<QModbusDevice::Error>(), QModbusDevice::ConnectionError);
}

void tst_QKvoModbus::readsInChunksIntoStore()
{
    // Register i holds i * 3, so reg/62 reads 186 and reg/99 reads 297.
    for (int i = 0; i < 100; ++i)
        m_server->setData(QModbusDataUnit::HoldingRegisters, quint16(i), quint16(i * 3));
    // The float's low 16 bits go to register 100 and its high bits to 101; reading back 1.5f shows
    // the engine takes the low word first.
    const float f = 1.5f;
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    m_server->setData(QModbusDataUnit::HoldingRegisters, 100, quint16(bits));
    m_server->setData(QModbusDataUnit::HoldingRegisters, 101, quint16(bits >> 16));
    // 0x9 has bits 0 and 3 set: flags/run (bit 0) and flags/alarm (bit 3) read true, and
    // flags/stop (bit 1) reads false.
    m_server->setData(QModbusDataUnit::HoldingRegisters, 102, 0x9);
    // 7 with scale "0,5" reads back as 3.5.
    m_server->setData(QModbusDataUnit::HoldingRegisters, 103, 7);
    m_server->setData(QModbusDataUnit::HoldingRegisters, 104, 5);

    // Paths land under the root whether or not they start with a slash: "reg/..." and "/float"
    // both end up under /modbus/t/.
    const QVariantMap map {{"0", QVariantMap {{"path", "reg/${INDEX}"}, {"count", 100}}},
        {"100", QVariantMap {{"path", "/float"}, {"format", "float"}}},
        {"102", QVariantMap {{"0", "flags/run"}, {"1", "flags/stop"}, {"3", "flags/alarm"}}},
        {"103", QVariantMap {{"path", "scaled"}, {"scale", "0,5"}}},
        // "port" must never reach the engine's own connection port.
        {"104", QVariantMap {{"path", "port"}}}};
    TestEngine engine;
    // Inclusive ranges: {100, 104} becomes the single read {100, 5}.
    engine.configure(map, QStringLiteral("/modbus/t/"), {{0, 99}, {100, 104}});
    connectEngine(engine);

    Receiver receiver;
    // The receiver is told of reg/5 changes; register 5 holds 15, delivered as a short.
    QPropertyMapping::instance()->addMapping(
        QStringLiteral("/modbus/t/reg/5"), &receiver, "onValue");
    QAbstractPropertyService *store = QPropertyService::instance();

    QTest::ignoreMessage(QtDebugMsg, "engine: reading data 0 to 99");
    QTest::ignoreMessage(QtDebugMsg, "engine: reading data 100 to 104");
    engine.startUpdate();
    QCOMPARE(engine.updates, 1);
    QVERIFY(engine.lastUpdateTime() > 0);
    // Register 104 comes in the last read of the cycle, so its arrival marks the cycle as done. It
    // is only stored; engine.port() still equals m_port below.
    QTRY_COMPARE(store->readProperty(QStringLiteral("/modbus/t/port")).toInt(), 5);
    QCOMPARE(engine.phase(), int(QKvoModbusBase::Ready));

    // 100 registers take two requests: 63 + 37.
    const QList<QPair<int, int>> expected {{0, 63}, {63, 37}, {100, 5}};
    // No request asks for more than 63 registers, hence the split of 0..99.
    QCOMPARE(m_server->reads, expected);
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/reg/0")).toInt(), 0);
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/reg/62")).toInt(), 186);
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/reg/99")).toInt(), 297);
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/float")), QVariant(1.5f));
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/flags/run")), QVariant(true));
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/flags/stop")), QVariant(false));
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/flags/alarm")), QVariant(true));
    QCOMPARE(store->readProperty(QStringLiteral("/modbus/t/scaled")), QVariant(3.5));
    // Read values are also readable as engine properties under their relative path.
    QCOMPARE(engine.property("reg/5").toInt(), 15);
    QCOMPARE(engine.port(), m_port);
    QTRY_COMPARE(receiver.values, QVariantList {QVariant::fromValue<short>(15)});

    // testCache is true when a writer's value equals the cached one: 15 matches the stored
    // register, 16 does not.
    QKvoWriter same;
    same.setArguments(QStringLiteral("reg/5"), 5, -1, {15}, QVariant::fromValue<short>(15));
    QVERIFY(engine.testCache(&same));
    QKvoWriter other;
    other.setArguments(QStringLiteral("reg/5"), 5, -1, {16}, QVariant::fromValue<short>(16));
    QVERIFY(!engine.testCache(&other));

    // A second cycle with unchanged values announces nothing again. A third
    // one with the register changed is the marker: its announcement comes
    // after any the second cycle could have made.
    QTest::ignoreMessage(QtDebugMsg, "engine: reading data 0 to 99");
    QTest::ignoreMessage(QtDebugMsg, "engine: reading data 100 to 104");
    engine.startUpdate();
    // Three reads per cycle, so six after the second.
    QTRY_COMPARE(m_server->reads.size(), 6);
    QTRY_COMPARE(engine.phase(), int(QKvoModbusBase::Ready));
    m_server->setData(QModbusDataUnit::HoldingRegisters, 5, 16);
    QTest::ignoreMessage(QtDebugMsg, "engine: reading data 0 to 99");
    QTest::ignoreMessage(QtDebugMsg, "engine: reading data 100 to 104");
    engine.startUpdate();
    QTRY_VERIFY(receiver.values.contains(QVariant::fromValue<short>(16)));
    // Exactly 15 then 16: the unchanged second cycle announced nothing.
    QCOMPARE(receiver.values,
        (QVariantList {QVariant::fromValue<short>(15), QVariant::fromValue<short>(16)}));
    QTRY_COMPARE(engine.phase(), int(QKvoModbusBase::Ready));
    QPropertyMapping::instance()->removeMappings(&receiver);

    // Disconnecting logs two state lines: closing, then unconnected.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ Change state 'engine'"));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ Change state 'engine'"));
    engine.disconnectDevice();
}

void tst_QKvoModbus::failedReadIsLoggedAndCycleGoesOn()
{
    m_server->setData(QModbusDataUnit::HoldingRegisters, 0, 11);
    TestEngine engine;
    // The server holds registers 0..199 only: the first range ends in an exception.
    engine.configure(
        QVariantMap {{"0", QVariantMap {{"path", "ok"}}}, {"190", QVariantMap {{"path", "bad"}}}},
        QStringLiteral("/modbus/e"), {{190, 210}, {0, 0}});
    connectEngine(engine);
    // The warning carries the exception code, the request's error code, and the failed range as
    // given to configure.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            "^Reply end error : read/write response error: .*\\(Mobus exception: 0x2\\) "
            "\\( code: 6 \\) address\\( 190 ,  210 \\)$"));
    engine.startUpdate();
    QTRY_COMPARE(
        QPropertyService::instance()->readProperty(QStringLiteral("/modbus/e/ok")).toInt(), 11);
    // Nothing is stored for a range whose read failed.
    QVERIFY(!QPropertyService::instance()->contains(QStringLiteral("/modbus/e/bad")));
}

void tst_QKvoModbus::writesGoOutBeforeReads()
{
    TestEngine engine;
    engine.configure(
        QVariantMap {{"0", QVariantMap {{"path", "r"}}}}, QStringLiteral("/modbus/w"), {{0, 0}});
    connectEngine(engine);
    // The writer's parent receives the written value as a dynamic property named after the
    // writer's property.
    QObject mirror;
    QSignalSpy written(m_server.get(), &QModbusServer::dataWritten);

    QKvoWriter w(&mirror);
    // Two words go to 150 and 151 in one request, so dataWritten fires once.
    w.setArguments(QStringLiteral("target"), 150, -1, {7, 8}, 7);
    QVERIFY(engine.startWrite(w));
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(m_server->reg(150), quint16(7));
    QCOMPARE(m_server->reg(151), quint16(8));
    QTRY_COMPARE(mirror.property("target"), QVariant(7));

    // A write queued behind a cycle start goes out before the cycle reads.
    QVERIFY(engine.startWrite(writer(160, {3})));
    engine.startUpdate();
    QTRY_COMPARE(m_server->reg(160), quint16(3));
    QTRY_COMPARE(m_server->reads.size(), 1);
}

void tst_QKvoModbus::sameWriteQueuedTwiceKeepsLast()
{
    TestEngine engine;
    engine.configure(QVariantMap {}, QStringLiteral("/modbus/q"), {{0, 99}});
    connectEngine(engine);
    QSignalSpy written(m_server.get(), &QModbusServer::dataWritten);

    // A running read keeps the engine in Reading, so the writes below are queued instead of sent.
    engine.startUpdate();
    QCOMPARE(engine.phase(), int(QKvoModbusBase::Reading));
    QVERIFY(engine.startWrite(writer(150, {1})));
    QVERIFY(engine.startWrite(writer(150, {2})));
    QVERIFY(engine.startWrite(writer(150, {5, 6}))); // same address, other size: its own write
    // The first two writes share address and size, so the second replaces the first; the two-word
    // write stays separate.
    QCOMPARE(engine.pendingWrites(), 2);

    // Ready with nothing queued: every write that was kept has gone out (the
    // reads are no marker: both chunks of the running read may come first).
    QTRY_VERIFY(written.size() == 2 && engine.pendingWrites() == 0
        && engine.phase() == int(QKvoModbusBase::Ready));
    // The running cycle still completes its two chunks, {0, 63} and {63, 37}.
    QCOMPARE(m_server->reads.size(), 2);
    // dataWritten carries (table, address, size): the one-word write goes out first, then the
    // two-word write, which leaves 5 and 6 in the registers.
    QCOMPARE(written.at(0).at(1).toInt(), 150);
    QCOMPARE(written.at(0).at(2).toInt(), 1);
    QCOMPARE(written.at(1).at(2).toInt(), 2);
    QCOMPARE(m_server->reg(150), quint16(5));
    QCOMPARE(m_server->reg(151), quint16(6));
}

void tst_QKvoModbus::queuedWritesOfOneTarget_data()
{
    QTest::addColumn<int>("firstBit");
    QTest::addColumn<int>("secondBit");
    QTest::addColumn<int>("secondSize");
    QTest::addColumn<int>("pending");

    // pending is how many writes stay queued: a second write replaces the first only when the
    // address, word count and bit all match.
    QTest::newRow("whole register twice") << -1 << -1 << 1 << 1;
    QTest::newRow("same bit twice") << 3 << 3 << 1 << 1;
    QTest::newRow("two bits of one register") << 0 << 1 << 1 << 2;
    QTest::newRow("a bit and the whole register") << 2 << -1 << 1 << 2;
    QTest::newRow("other word count") << -1 << -1 << 2 << 2;
}

// Writes queued while a request runs replace one another only when they
// target the same words and the same bit.
void tst_QKvoModbus::queuedWritesOfOneTarget()
{
    QFETCH(int, firstBit);
    QFETCH(int, secondBit);
    QFETCH(int, secondSize);
    QFETCH(int, pending);

    TestEngine engine;
    engine.configure(QVariantMap {}, QStringLiteral("/modbus/b"), {{0, 9}});
    connectEngine(engine);
    QSignalSpy written(m_server.get(), &QModbusServer::dataWritten);
    engine.startUpdate();
    QCOMPARE(engine.phase(), int(QKvoModbusBase::Reading));

    QVERIFY(engine.startWrite(writer(120, {1}, QStringLiteral("/a"), firstBit)));
    QVERIFY(engine.startWrite(
        writer(120, QVector<quint16>(secondSize, 2), QStringLiteral("/b"), secondBit)));
    QCOMPARE(engine.pendingWrites(), pending);

    // Ready with nothing queued: every write that was kept has gone out.
    QTRY_VERIFY(written.size() == pending && engine.pendingWrites() == 0
        && engine.phase() == int(QKvoModbusBase::Ready));
    QCOMPARE(written.size(), pending);
    // In every row register 120 ends holding 2, the second write's word.
    QCOMPARE(m_server->reg(120), quint16(2));
}

void tst_QKvoModbus::emptyWriteIsDropped()
{
    TestEngine engine;
    connectEngine(engine);
    QSignalSpy written(m_server.get(), &QModbusServer::dataWritten);

    // The empty write is still accepted, but it sends nothing and only logs this warning; the next
    // write (to 11) is the only one the server sees.
    QTest::ignoreMessage(QtWarningMsg, "######## Empty data for settings !!! Property - /empty");
    QVERIFY(engine.startWrite(writer(10, {}, QStringLiteral("/empty"))));
    QVERIFY(engine.startWrite(writer(11, {9})));
    QTRY_COMPARE(written.size(), 1);
    QCOMPARE(written.at(0).at(1).toInt(), 11);
    QCOMPARE(m_server->reg(10), quint16(0));
}

void tst_QKvoModbus::writeIgnoredWhenUnconnected()
{
    TestEngine engine;
    // An unconnected engine refuses writes and queues nothing.
    QVERIFY(!engine.startWrite(writer(1, {1})));
    QCOMPARE(engine.pendingWrites(), 0);
    // updateDevice still runs, but no read starts, the phase stays Idle, and no update time is
    // recorded.
    engine.startUpdate();
    QCOMPARE(engine.updates, 1);
    QCOMPARE(engine.phase(), int(QKvoModbusBase::Idle));
    QCOMPARE(engine.lastUpdateTime(), 0);
}

void tst_QKvoModbus::managerStartTwiceOneThread()
{
    // Registers 0..3 hold 40..43.
    for (int i = 0; i < 4; ++i)
        m_server->setData(QModbusDataUnit::HoldingRegisters, quint16(i), quint16(40 + i));
    TestManager manager;
    manager.port = m_port;
    QSignalSpy states(&manager, &QDeviceManager::stateChanged);
    // start creates the engine and moves it to a worker thread named QDeviceManagerThread.
    manager.start();
    QVERIFY(manager.device());
    // A QPointer turns null if the thread object is deleted, so the test can check that stop keeps
    // it alive.
    QPointer<QThread> thread = manager.device()->thread();
    QVERIFY(thread != QThread::currentThread());
    QCOMPARE(thread->objectName(), QStringLiteral("QDeviceManagerThread"));

    // A second start reuses the engine and the thread but calls initDevice again.
    manager.start();
    QCOMPARE(manager.device()->thread(), thread.data());
    QCOMPARE(manager.creates, 1);
    QCOMPARE(manager.inits, 2);

    QAbstractPropertyService *store = QPropertyService::instance();
    QTRY_COMPARE(store->readProperty(QStringLiteral("/modbus/manager/r/3")).toInt(), 43);
    // State reports cross from the worker thread queued.
    QTRY_VERIFY(!states.isEmpty());

    manager.stop();
    QVERIFY(!manager.isRunning());
    // The thread object survives stop and is used again by the next start.
    QVERIFY(thread);

    // A stopped manager polls again on the next start, in the same thread.
    m_server->setData(QModbusDataUnit::HoldingRegisters, 3, 99);
    manager.start();
    QCOMPARE(manager.creates, 1);
    QTRY_COMPARE(store->readProperty(QStringLiteral("/modbus/manager/r/3")).toInt(), 99);
    QCOMPARE(manager.device()->thread(), thread.data());
    manager.stop();
}

void tst_QKvoModbus::managerStopNeverStarted()
{
    TestManager manager;
    manager.stop();
    QVERIFY(!manager.device());
    QVERIFY(!manager.isRunning());
    QCOMPARE(manager.creates, 0);
}

void tst_QKvoModbus::managerDeviceDisconnectEndsWorker()
{
    // Held in a unique_ptr so the final reset destroys the manager while the test is still
    // running.
    auto manager = std::make_unique<TestManager>();
    manager->port = m_port;
    QSignalSpy states(manager.get(), &QDeviceManager::stateChanged);
    manager->start();
    QTRY_VERIFY(states.contains(QVariantList {QVariant::fromValue(QModbusDevice::ConnectedState)}));
    QVERIFY(manager->isRunning());

    m_server->disconnectDevice(); // drops the client's connection
    QTRY_VERIFY(!manager->isRunning());
    // Queued from the worker thread, which may end before the report is delivered.
    QTRY_VERIFY(
        states.contains(QVariantList {QVariant::fromValue(QModbusDevice::UnconnectedState)}));
    manager.reset(); // destroying a stopped manager frees its worker and engine
}

void tst_QKvoModbus::managerWithoutEngine()
{
    TestManager manager;
    manager.withEngine = false;
    // Still needed, because recordMessage forwards each message to QTest's handler.
    QTest::ignoreMessage(QtWarningMsg, "Device manager: initialize device error!");
    seenMessages().clear();
    // The warning can come later from the worker thread; recording it lets the test wait until it
    // has arrived.
    previousHandler() = qInstallMessageHandler(recordMessage);
    manager.start();
    QTRY_VERIFY(
        seenMessages().contains(QStringLiteral("Device manager: initialize device error!")));
    // The previous handler is restored before the remaining checks.
    qInstallMessageHandler(previousHandler());
    // The manager counts as running even without an engine, and it called initDevice once.
    QVERIFY(manager.isRunning());
    QCOMPARE(manager.inits, 1);
    manager.stop();
    QVERIFY(!manager.isRunning());
}

QTEST_GUILESS_MAIN(tst_QKvoModbus)
#include "tst_qkvomodbus.moc"
