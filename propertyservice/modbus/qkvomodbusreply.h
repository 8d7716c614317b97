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

/*! One request over one register range: a read in chunks of at most 63 registers,
    or one write of a word vector.

    Threads: use it in the thread of its device (it is the device wrapper's
    child); the chunks are chained through that thread's event loop.

    Ownership: the device wrapper given to the constructor is the parent and
    deletes the reply with itself; QKvoModbusBase deletes each reply it is done with.
    Errors: a failed request emits error() once, with error() and errorString()
    set; a stopped request emits nothing. */
class QTKVO_EXPORT QKvoModbusReply : public QObject
{
    Q_OBJECT
public:
    //! Limits of a request.
    enum {
        MaxChunk = 63 //!< registers read by one Modbus request at most
    };

    //! A read of the holding registers begin..end (either order) through device.
    QKvoModbusReply(int beginAddress, int endAddress, QKvoModbus *device);
    //! A write of data starting at address through device.
    QKvoModbusReply(int address, const QVector<quint16> &data, QKvoModbus *device);
    //! Stops the request.
    ~QKvoModbusReply() override;

    //! Whether this is a write request (else a read).
    bool isWrite() const { return m_write; }
    //! Whether the request ended, successfully or not.
    bool isFinished() const { return m_finished; }
    //! The first register address of the range.
    int beginAddress() const { return m_begin; }
    //! The last register address of the range (inclusive).
    int endAddress() const { return m_end; }
    //! The words read so far (a read) or to be written (a write).
    QVector<quint16> values() const { return m_buffer; }
    //! The index-th word; 0 outside the range.
    quint16 value(int index) const;
    //! The word of a register address; 0, with inRange false, outside the range.
    quint16 valueAddress(int address, bool *inRange = nullptr) const;
    //! The error of a failed request; NoError otherwise.
    QModbusDevice::Error error() const { return m_error; }
    //! Text of the error; empty without one.
    QString errorString() const { return m_errorString; }

    //! A holding-register read unit (address clamped to 0.., count to 0..65535).
    static QModbusDataUnit readRequest(int address, int count);
    //! A holding-register write unit (address clamped to 0.., at most 65535 words).
    static QModbusDataUnit writeRequest(int address, const QVector<quint16> &data);

public Q_SLOTS:
    //! Restarts as a read of begin..end.
    void start(int beginAddress, int endAddress);
    //! Restarts as a write of data at begin.
    void start(int beginAddress, QVector<quint16> data);
    /*! Sends the request (the first chunk of a read); the end is reported by
        finished() or error(). Fails at once without a client device. */
    void start();
    //! Abandons the request; no further signal is emitted for it.
    void stop();

Q_SIGNALS:
    //! The request completed; values() holds the words read.
    void finished();
    //! The request failed; errorString() tells why.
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
