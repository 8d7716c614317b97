#ifndef QKVOMODBUSREPLY_H
#define QKVOMODBUSREPLY_H

#include "qtkvo_export.h"

#include <QModbusDataUnit>
#include <QModbusDevice>
#include <QObject>
#include <QPointer>
#include <QVector>

class QKvoModbus;
class QModbusClient;
class QModbusReply;

// One request over one register range: a read in chunks of at most 63 registers,
// or one write of a word vector.
class QTKVO_EXPORT QKvoModbusReply : public QObject
{
    Q_OBJECT
public:
    enum { MaxChunk = 63 };

    QKvoModbusReply(int beginAddress, int endAddress, QKvoModbus *device);
    QKvoModbusReply(int address, const QVector<quint16> &data, QKvoModbus *device);
    ~QKvoModbusReply() override;

    bool isWrite() const { return m_write; }
    bool isFinished() const { return m_finished; }
    int beginAddress() const { return m_begin; }
    int endAddress() const { return m_end; }
    QVector<quint16> values() const { return m_buffer; }
    quint16 value(int index) const;
    quint16 valueAddress(int address, bool *inRange = nullptr) const;
    QModbusDevice::Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    static QModbusDataUnit readRequest(int address, int count);
    static QModbusDataUnit writeRequest(int address, const QVector<quint16> &data);

public Q_SLOTS:
    void start(int beginAddress, int endAddress);
    void start(int beginAddress, QVector<quint16> data);
    void start();
    void stop();

Q_SIGNALS:
    void finished();
    void error(QModbusDevice::Error error);

private Q_SLOTS:
    void readReady();
    void update();
    void errorOccurre(QModbusDevice::Error error);

private:
    void finish();
    void fail(QModbusDevice::Error error, const QString &text);

    QPointer<QKvoModbus> m_device;
    QPointer<QModbusClient> m_client;
    QPointer<QModbusReply> m_reply;
    bool m_write = false;
    bool m_finished = false;
    bool m_stopped = false;
    int m_begin = 0;
    int m_end = 0;
    int m_current = 0;
    QVector<quint16> m_buffer;
    QModbusDevice::Error m_error = QModbusDevice::NoError;
    QString m_errorString;
};

#endif // QKVOMODBUSREPLY_H
