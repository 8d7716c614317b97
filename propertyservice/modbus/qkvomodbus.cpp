/*
 * Wraps one QModbusDevice. The private part builds the device from a type text or adopts a given
 * one, records its type text, and routes the device's state and error reports to the virtual slots
 * stateChange() and errorOccurre(). Those slots log each report and re-emit it as the wrapper's
 * own signal. The connection properties read and write the device's connection parameters, so they
 * hold nothing without a device. connectDevice() and disconnectDevice() pass through the virtual
 * hooks beforeConnect() and beforeDisconnect(), which subclasses override.
 */
#include "qkvomodbus_p.h"

#include <QModbusRtuSerialMaster>
#include <QModbusRtuSerialSlave>
#include <QModbusTcpClient>
#include <QModbusTcpServer>

// Also used by the device manager's log lines.
Q_LOGGING_CATEGORY(lcKvoModbus, "qt.modbus")

void QKvoModbusPrivate::createDevice(const QString &typeText)
{
    Q_Q(QKvoModbus);
    // Example: " TCP:Slave" lowers and splits to [" tcp", "slave"], giving kind "tcp" with slave
    // true. "uart" has one part, so slave is false.
    const QStringList parts = typeText.toLower().split(QLatin1Char(':'));
    const QString kind = parts.value(0).trimmed();
    // Only the last part counts, so "tcp:x:slave" is a server too.
    const bool slave = parts.size() > 1 && parts.last().trimmed() == QLatin1String("slave");
    QModbusDevice *created = nullptr;
    if (kind == QLatin1String("tcp")) {
        if (slave)
            created = new QModbusTcpServer(q);
        else
            created = new QModbusTcpClient(q);
    } else if (kind == QLatin1String("uart")) {
        if (slave)
            created = new QModbusRtuSerialSlave(q);
        else
            created = new QModbusRtuSerialMaster(q);
    }
    // A made device gets its canonical text, e.g. " TCP " becomes "tcp". An unknown text such as
    // "rtu" is kept in lower case and device stays null.
    type = created ? QKvoModbus::typeOf(created) : typeText.toLower();
    device = created;
    // The private wiring below, not QKvoModbus::connectDevice(): nothing is opened yet.
    connectDevice();
}

void QKvoModbusPrivate::adoptDevice(QModbusDevice *adopted)
{
    Q_Q(QKvoModbus);
    device = qobject_cast<QModbusDevice *>(adopted);
    // A null device leaves type unset and nothing wired.
    if (!device)
        return;
    if (!device->parent())
        device->setParent(q);
    type = QKvoModbus::typeOf(device);
    connectDevice();
}

void QKvoModbusPrivate::connectDevice()
{
    Q_Q(QKvoModbus);
    // Registered even without a device, so these enums can cross queued connections, here and
    // across threads.
    qRegisterMetaType<QModbusDevice::Error>();
    qRegisterMetaType<QModbusDevice::State>();
    if (!device)
        return;
    // Pointers to the virtual slots, so that derived classes receive the reports.
    QObject::connect(device, &QModbusDevice::stateChanged, q, &QKvoModbus::stateChange);
    // Queued, so errorOccurre() runs on a later pass of this object's event loop, not inside the
    // device's own call.
    QObject::connect(
        device, &QModbusDevice::errorOccurred, q, &QKvoModbus::errorOccurre, Qt::QueuedConnection);
}

QKvoModbus::QKvoModbus(const QString &type, QObject *parent)
    : QKvoModbus(*new QKvoModbusPrivate, type, parent)
{ }

QKvoModbus::QKvoModbus(QModbusDevice *device, QObject *parent)
    : QKvoModbus(*new QKvoModbusPrivate, device, parent)
{ }

QKvoModbus::QKvoModbus(QKvoModbusPrivate &dd, const QString &type, QObject *parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    Q_D(QKvoModbus);
    // Must come before createDevice(), which reaches this object through Q_Q.
    d->q_ptr = this;
    d->createDevice(type);
}

QKvoModbus::QKvoModbus(QKvoModbusPrivate &dd, QModbusDevice *device, QObject *parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    Q_D(QKvoModbus);
    // Must come before adoptDevice(), for the same reason.
    d->q_ptr = this;
    d->adoptDevice(device);
}

QKvoModbus::~QKvoModbus()
{
    Q_D(QKvoModbus);
    if (d->device) {
        // The device may still report while it closes; this object is half gone by then.
        QObject::disconnect(d->device, nullptr, this, nullptr);
        if (d->device->state() != QModbusDevice::UnconnectedState)
            d->device->disconnectDevice();
        // Deferred to the event loop of the device's thread.
        d->device->deleteLater();
    }
}

// A null device matches no cast and gives an empty string.
QString QKvoModbus::typeOf(const QModbusDevice *device)
{
    if (qobject_cast<const QModbusTcpClient *>(device))
        return QStringLiteral("tcp");
    if (qobject_cast<const QModbusTcpServer *>(device))
        return QStringLiteral("tcp:slave");
    if (qobject_cast<const QModbusRtuSerialMaster *>(device))
        return QStringLiteral("uart");
    if (qobject_cast<const QModbusRtuSerialSlave *>(device))
        return QStringLiteral("uart:slave");
    return QString();
}

QModbusDevice *QKvoModbus::device() const
{
    Q_D(const QKvoModbus);
    return d->device;
}

QString QKvoModbus::type() const
{
    Q_D(const QKvoModbus);
    return d->type;
}

QVariant QKvoModbus::connectionParameter(int parameter) const
{
    Q_D(const QKvoModbus);
    // Without a device the invalid QVariant converts to 0, an empty string or false in the getters
    // below.
    return d->device ? d->device->connectionParameter(parameter) : QVariant();
}

void QKvoModbus::setConnectionParameter(int parameter, const QVariant &value)
{
    Q_D(QKvoModbus);
    if (d->device)
        d->device->setConnectionParameter(parameter, value);
}

QString QKvoModbus::portName() const
{
    return connectionParameter(QModbusDevice::SerialPortNameParameter).toString();
}

void QKvoModbus::setPortName(const QString &name)
{
    setConnectionParameter(QModbusDevice::SerialPortNameParameter, name);
}

QSerialPort::Parity QKvoModbus::parity() const
{
    // Without a device this casts 0 to the enum.
    return static_cast<QSerialPort::Parity>(
        connectionParameter(QModbusDevice::SerialParityParameter).toInt());
}

void QKvoModbus::setParity(QSerialPort::Parity parity)
{
    setConnectionParameter(QModbusDevice::SerialParityParameter, int(parity));
}

int QKvoModbus::baudRate() const
{
    return connectionParameter(QModbusDevice::SerialBaudRateParameter).toInt();
}

void QKvoModbus::setBaudRate(int rate)
{
    setConnectionParameter(QModbusDevice::SerialBaudRateParameter, rate);
}

QSerialPort::DataBits QKvoModbus::dataBits() const
{
    return static_cast<QSerialPort::DataBits>(
        connectionParameter(QModbusDevice::SerialDataBitsParameter).toInt());
}

void QKvoModbus::setDataBits(QSerialPort::DataBits bits)
{
    setConnectionParameter(QModbusDevice::SerialDataBitsParameter, int(bits));
}

QSerialPort::StopBits QKvoModbus::stopBits() const
{
    return static_cast<QSerialPort::StopBits>(
        connectionParameter(QModbusDevice::SerialStopBitsParameter).toInt());
}

void QKvoModbus::setStopBits(QSerialPort::StopBits bits)
{
    setConnectionParameter(QModbusDevice::SerialStopBitsParameter, int(bits));
}

int QKvoModbus::port() const
{
    return connectionParameter(QModbusDevice::NetworkPortParameter).toInt();
}

void QKvoModbus::setPort(int port)
{
    setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
}

QString QKvoModbus::hostAddress() const
{
    return connectionParameter(QModbusDevice::NetworkAddressParameter).toString();
}

void QKvoModbus::setHostAddress(const QString &address)
{
    setConnectionParameter(QModbusDevice::NetworkAddressParameter, address);
}

bool QKvoModbus::rs232() const
{
    // With the parameter never set, this is false, so rs485() reads true.
    return connectionParameter(Rs232Parameter).toBool();
}

void QKvoModbus::setRs232(bool on)
{
    setConnectionParameter(Rs232Parameter, on);
}

bool QKvoModbus::rs485() const
{
    return !rs232();
}

void QKvoModbus::setRs485(bool on)
{
    setRs232(!on);
}

void QKvoModbus::setServerAddress(int address)
{
    Q_D(QKvoModbus);
    // Kept only in the private data; nothing here passes it to the device.
    d->serverAddress = address;
}

int QKvoModbus::serverAddress() const
{
    Q_D(const QKvoModbus);
    return d->serverAddress;
}

bool QKvoModbus::connectDevice()
{
    Q_D(QKvoModbus);
    // beforeConnect() runs first, so a subclass can adjust the device or refuse the connect.
    if (!d->device || !beforeConnect(d->device))
        return false;
    return d->device->connectDevice();
}

void QKvoModbus::disconnectDevice()
{
    Q_D(QKvoModbus);
    // An unconnected device skips beforeDisconnect() entirely.
    if (!d->device || d->device->state() == QModbusDevice::UnconnectedState)
        return;
    if (beforeDisconnect(d->device))
        d->device->disconnectDevice();
}

QModbusDevice::State QKvoModbus::state() const
{
    Q_D(const QKvoModbus);
    return d->device ? d->device->state() : QModbusDevice::UnconnectedState;
}

QModbusDevice::Error QKvoModbus::error() const
{
    Q_D(const QKvoModbus);
    return d->device ? d->device->error() : QModbusDevice::NoError;
}

QString QKvoModbus::errorString() const
{
    Q_D(const QKvoModbus);
    return d->device ? d->device->errorString() : tr("Device operation is not supported error.");
}

// Empty here; the device manager's timer calls it on engines.
void QKvoModbus::startUpdate() { }

bool QKvoModbus::beforeConnect(QModbusDevice *device)
{
    Q_UNUSED(device)
    return true;
}

bool QKvoModbus::beforeDisconnect(QModbusDevice *device)
{
    Q_UNUSED(device)
    return true;
}

void QKvoModbus::errorOccurre(QModbusDevice::Error error)
{
    Q_D(QKvoModbus);
    QString where;
    // Example: objectName "meter" with host "plc1" logs "Error meter (plc1): " followed by
    // errorString(). Servers and serial devices get no host part.
    if (qobject_cast<QModbusTcpClient *>(d->device))
        where = QStringLiteral(" (%1)").arg(
            connectionParameter(QModbusDevice::NetworkAddressParameter).toString());
    qCWarning(lcKvoModbus).noquote()
        << tr("Error %1%2: %3").arg(objectName(), where, errorString());
    emit errorOccurred(error);
}

void QKvoModbus::stateChange(QModbusDevice::State state)
{
    QString text;
    switch (state) {
    case QModbusDevice::UnconnectedState:
        text = QStringLiteral("entered unconnected state");
        break;
    case QModbusDevice::ConnectingState:
        text = QStringLiteral("entered connecting state");
        break;
    case QModbusDevice::ConnectedState:
        text = QStringLiteral("entered connected state");
        break;
    case QModbusDevice::ClosingState:
        text = QStringLiteral("entered closing state");
        break;
    }
    qCDebug(lcKvoModbus).noquote()
        << QStringLiteral(" Change state '%1': %2 (%3)").arg(objectName(), text).arg(int(state));
    emit stateChanged(state);
}
