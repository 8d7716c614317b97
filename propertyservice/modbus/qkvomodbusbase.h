#ifndef QKVOMODBUSBASE_H
#define QKVOMODBUSBASE_H

#include "qkvomodbus.h"
#include "qkvomodbusconfigureparser.h"
#include "qkvomodbusreply.h"
#include "qkvowriter.h"

class QKvoModbusBasePrivate;

// Polling engine: reads mapped holding registers range by range into the property
// store and sends queued writes ahead of reads. A concrete engine supplies the map,
// the default root, updateDevice() and the ranges of a read cycle (readNext()).
class QTKVO_EXPORT QKvoModbusBase : public QKvoModbus
{
    Q_OBJECT
public:
    enum Phase { Idle = 0, Ready, Reading, Writing, WriteFinished };

    explicit QKvoModbusBase(const QString &type, QObject *parent = nullptr);
    ~QKvoModbusBase() override;

    bool connectDevice() override;
    void disconnectDevice() override;
    qint64 lastUpdateTime() const override;

    bool startWrite(QKvoWriter writer);
    bool testCache(QKvoWriter *writer) const;
    void clear();
    const QKvoModbusConfigureParser *modbusConfigure() const;
    QString defaultRoot() const;
    int phase() const;
    // Number of writes waiting behind the current one.
    int pendingWrites() const;

public Q_SLOTS:
    void startUpdate() override;
    void testStatus();
    virtual bool readNext();
    virtual void writeNext();
    void finishRead();
    void finishWrite();
    void errorOccurre(QModbusDevice::Error error) override;
    void errorReply(QModbusDevice::Error error);
    void stateChange(QModbusDevice::State state) override;

Q_SIGNALS:
    void statusUpdated(int type);
    void statusUpdated();

protected:
    QKvoModbusBase(QKvoModbusBasePrivate &dd, const QString &type, QObject *parent);

    // The concrete engine's own step at the start of every update cycle.
    virtual void updateDevice() = 0;

    void setModbusConfigure(const QMapSettings &settings);
    void setDefaultRoot(const QString &root);
    // Starts reading the registers begin..end as the current request; false while another
    // request runs, a write is due, or the device is not connected.
    bool startRead(int beginAddress, int endAddress);
    // Converts the words of a finished read and hands the values to their outlets.
    void applyValues(const QKvoModbusReply *reply);

private:
    Q_DECLARE_PRIVATE(QKvoModbusBase)
    Q_DISABLE_COPY(QKvoModbusBase)
};

#endif // QKVOMODBUSBASE_H
