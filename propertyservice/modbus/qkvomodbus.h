#ifndef QKVOMODBUS_H
#define QKVOMODBUS_H

#include "qtkvo_export.h"

#include <QModbusDevice>
#include <QObject>
#include <QSerialPort>
#include <QVariant>

#include <memory>

class QKvoModbusPrivate;

/*! One Modbus device (TCP or RTU, client or server) behind connection properties,
    connect/disconnect and logged state and error reports.

    Threads: use it from the thread it lives in, like the QModbusDevice it
    owns; reports arrive through that thread's event loop.

    Ownership: the wrapper owns a device it created, and a device it was given
    without a parent. Errors: connectDevice() returns false when the connect
    cannot start; later failures arrive as errorOccurred(), with error() and
    errorString() telling them, and are logged. */
class QTKVO_EXPORT QKvoModbus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString portName READ portName WRITE setPortName)
    Q_PROPERTY(QSerialPort::Parity parity READ parity WRITE setParity)
    Q_PROPERTY(int baudRate READ baudRate WRITE setBaudRate)
    Q_PROPERTY(QSerialPort::DataBits dataBits READ dataBits WRITE setDataBits)
    Q_PROPERTY(QSerialPort::StopBits stopBits READ stopBits WRITE setStopBits)
    Q_PROPERTY(int port READ port WRITE setPort)
    Q_PROPERTY(QString hostAddress READ hostAddress WRITE setHostAddress)
    Q_PROPERTY(QString host READ hostAddress WRITE setHostAddress)
    Q_PROPERTY(bool rs232 READ rs232 WRITE setRs232)
    Q_PROPERTY(bool rs485 READ rs485 WRITE setRs485)
    Q_PROPERTY(int serverAddress READ serverAddress WRITE setServerAddress)
    Q_PROPERTY(QString type READ type)

public:
    //! User connection parameter holding the RS-232 (true) / RS-485 (false) choice.
    enum { Rs232Parameter = QModbusDevice::UserParameter };

    /*! Creates the device for a type text: "tcp", "tcp:slave", "uart",
        "uart:slave" (case ignored); any other type leaves device() null. */
    explicit QKvoModbus(const QString &type, QObject *parent = nullptr);
    //! Wraps an existing device, taking ownership when it has no parent.
    explicit QKvoModbus(QModbusDevice *device, QObject *parent = nullptr);
    //! Disconnects the device if needed and deletes it later.
    ~QKvoModbus() override;

    /*! The serial port name (RTU). The connection parameters below are passed
        to and read from the device; without a device the setters do nothing
        and the getters return empty values. */
    QString portName() const;
    //! Sets the serial port name (RTU).
    void setPortName(const QString &name);
    //! The serial parity (RTU).
    QSerialPort::Parity parity() const;
    //! Sets the serial parity (RTU).
    void setParity(QSerialPort::Parity parity);
    //! The serial baud rate (RTU).
    int baudRate() const;
    //! Sets the serial baud rate (RTU).
    void setBaudRate(int rate);
    //! The serial data bits (RTU).
    QSerialPort::DataBits dataBits() const;
    //! Sets the serial data bits (RTU).
    void setDataBits(QSerialPort::DataBits bits);
    //! The serial stop bits (RTU).
    QSerialPort::StopBits stopBits() const;
    //! Sets the serial stop bits (RTU).
    void setStopBits(QSerialPort::StopBits bits);
    //! The TCP port.
    int port() const;
    //! Sets the TCP port.
    void setPort(int port);
    //! The TCP host address.
    QString hostAddress() const;
    //! Sets the TCP host address.
    void setHostAddress(const QString &address);
    //! RS-232 (true) or RS-485 (false), kept in Rs232Parameter.
    bool rs232() const;
    //! Chooses RS-232 (true) or RS-485 (false).
    void setRs232(bool on);
    //! RS-485 chosen: !rs232().
    bool rs485() const;
    //! Chooses RS-485 (true) or RS-232 (false): setRs232(!on).
    void setRs485(bool on);

    //! The wrapped device, or null.
    QModbusDevice *device() const;
    /*! The device type text ("tcp", "uart:slave", ...; the given text in lower
        case when no device could be made). */
    QString type() const;

    //! Sets the Modbus server (unit) address used for requests.
    virtual void setServerAddress(int address);
    //! The Modbus server (unit) address used for requests.
    virtual int serverAddress() const;
    /*! Starts connecting after beforeConnect(); false without a device, when
        beforeConnect() refuses, or when the device cannot start. The outcome
        arrives as stateChanged() / errorOccurred(). */
    virtual bool connectDevice();
    //! Starts disconnecting after beforeDisconnect(); no effect when unconnected.
    virtual void disconnectDevice();
    //! The device's state; UnconnectedState without a device.
    virtual QModbusDevice::State state() const;
    //! The device's last error; NoError without a device.
    virtual QModbusDevice::Error error() const;
    //! The device's error text; a "not supported" text without a device.
    virtual QString errorString() const;
    //! Milliseconds since the epoch of the last update cycle's start; 0 for none.
    virtual qint64 lastUpdateTime() const = 0;

    //! Device type string for a device ("tcp", "tcp:slave", "uart", "uart:slave"; empty otherwise).
    static QString typeOf(const QModbusDevice *device);

public Q_SLOTS:
    //! One update cycle; no effect here, see QKvoModbusBase.
    virtual void startUpdate();

protected:
    //! Called by connectDevice() before the device connects; false cancels the connect.
    virtual bool beforeConnect(QModbusDevice *device);
    //! Called by disconnectDevice() before the device disconnects; false keeps it connected.
    virtual bool beforeDisconnect(QModbusDevice *device);

public Q_SLOTS:
    /*! Receives the device's error reports (queued): logs the error with the
        object name (and the host for TCP), then emits errorOccurred(). */
    virtual void errorOccurre(QModbusDevice::Error error);
    //! Receives the device's state changes: logs them, then emits stateChanged().
    virtual void stateChange(QModbusDevice::State state);

public:
    //! Any QModbusDevice connection parameter of the device; invalid without one.
    virtual QVariant connectionParameter(int parameter) const;
    //! Sets a connection parameter of the device; no effect without one.
    virtual void setConnectionParameter(int parameter, const QVariant &value);

Q_SIGNALS:
    //! The device reported an error (after the log line).
    void errorOccurred(QModbusDevice::Error error);
    //! The device changed its state (after the log line).
    void stateChanged(QModbusDevice::State state);

protected:
    //! For subclasses that extend the private data: as QKvoModbus(type, parent).
    QKvoModbus(QKvoModbusPrivate &dd, const QString &type, QObject *parent);
    //! For subclasses that extend the private data: as QKvoModbus(device, parent).
    QKvoModbus(QKvoModbusPrivate &dd, QModbusDevice *device, QObject *parent);
    //! The private data, owned by the object.
    std::unique_ptr<QKvoModbusPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QKvoModbus)
    Q_DISABLE_COPY(QKvoModbus)
};

#endif // QKVOMODBUS_H
