#ifndef QKVOMODBUS_H
#define QKVOMODBUS_H

#include "qtkvo_export.h"

#include <QModbusDevice>
#include <QObject>
#include <QSerialPort>
#include <QVariant>

#include <memory>

class QKvoModbusPrivate;

// One Modbus device (TCP or RTU, client or server) behind connection properties,
// connect/disconnect and logged state and error reports.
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
    // User connection parameter holding the RS-232 (true) / RS-485 (false) choice.
    enum { Rs232Parameter = QModbusDevice::UserParameter };

    explicit QKvoModbus(const QString &type, QObject *parent = nullptr);
    explicit QKvoModbus(QModbusDevice *device, QObject *parent = nullptr);
    ~QKvoModbus() override;

    QString portName() const;
    void setPortName(const QString &name);
    QSerialPort::Parity parity() const;
    void setParity(QSerialPort::Parity parity);
    int baudRate() const;
    void setBaudRate(int rate);
    QSerialPort::DataBits dataBits() const;
    void setDataBits(QSerialPort::DataBits bits);
    QSerialPort::StopBits stopBits() const;
    void setStopBits(QSerialPort::StopBits bits);
    int port() const;
    void setPort(int port);
    QString hostAddress() const;
    void setHostAddress(const QString &address);
    bool rs232() const;
    void setRs232(bool on);
    bool rs485() const;
    void setRs485(bool on);

    QModbusDevice *device() const;
    QString type() const;

    virtual void setServerAddress(int address);
    virtual int serverAddress() const;
    virtual bool connectDevice();
    virtual void disconnectDevice();
    virtual QModbusDevice::State state() const;
    virtual QModbusDevice::Error error() const;
    virtual QString errorString() const;
    virtual qint64 lastUpdateTime() const = 0;

    // Device type string for a device ("tcp", "tcp:slave", "uart", "uart:slave"; empty otherwise).
    static QString typeOf(const QModbusDevice *device);

public Q_SLOTS:
    virtual void startUpdate();

protected:
    // Called by connectDevice() before the device connects; false cancels the connect.
    virtual bool beforeConnect(QModbusDevice *device);
    // Called by disconnectDevice() before the device disconnects; false keeps it connected.
    virtual bool beforeDisconnect(QModbusDevice *device);

public Q_SLOTS:
    virtual void errorOccurre(QModbusDevice::Error error);
    virtual void stateChange(QModbusDevice::State state);

public:
    virtual QVariant connectionParameter(int parameter) const;
    virtual void setConnectionParameter(int parameter, const QVariant &value);

Q_SIGNALS:
    void errorOccurred(QModbusDevice::Error error);
    void stateChanged(QModbusDevice::State state);

protected:
    QKvoModbus(QKvoModbusPrivate &dd, const QString &type, QObject *parent);
    QKvoModbus(QKvoModbusPrivate &dd, QModbusDevice *device, QObject *parent);
    std::unique_ptr<QKvoModbusPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QKvoModbus)
    Q_DISABLE_COPY(QKvoModbus)
};

#endif // QKVOMODBUS_H
