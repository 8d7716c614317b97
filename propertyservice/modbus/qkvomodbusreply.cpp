/*
 * Sends one holding-register request through the device wrapper's Modbus client and follows it to
 * its end. A read walks m_current from m_begin to m_end, asking for at most MaxChunk registers at
 * a time; each answer is copied into m_buffer at m_current - m_begin, and the next chunk is sent
 * by a queued call to update(), so the chunks chain through the event loop. A write sends the
 * whole buffer in one request. Each path ends in finish() or fail(), which set m_finished and emit
 * one signal. stop() sets m_stopped and drops the pending QModbusReply, so a late answer is
 * ignored.
 */
#include "qkvomodbusreply.h"

#include "qkvomodbus.h"
#include "qkvomodbus_p.h"

#include <QModbusClient>
#include <QModbusReply>

QKvoModbusReply::QKvoModbusReply(int beginAddress, int endAddress, QKvoModbus *device)
    : QObject(device)
    , m_device(device)
{
    // Either order is accepted: begin 10 and end 4 give the range 4..10 and a zero-filled buffer
    // of 7 words.
    m_begin = qMin(beginAddress, endAddress);
    m_end = qMax(beginAddress, endAddress);
    m_current = m_begin;
    m_buffer.resize(m_end - m_begin + 1);
}

QKvoModbusReply::QKvoModbusReply(int address, const QVector<quint16> &data, QKvoModbus *device)
    : QObject(device)
    , m_device(device)
    , m_write(true)
    , m_begin(address)
    , m_end(address + qMax(1, data.size()) - 1)
    , m_current(address)
    , m_buffer(data)
{ }

QKvoModbusReply::~QKvoModbusReply()
{
    // Drops a pending Modbus reply so that its finished signal cannot reach this object once it is
    // destroyed.
    stop();
}

quint16 QKvoModbusReply::value(int index) const
{
    return index >= 0 && index < m_buffer.size() ? m_buffer.at(index) : 0;
}

quint16 QKvoModbusReply::valueAddress(int address, bool *inRange) const
{
    // The last test covers a write whose buffer is shorter than its range, such as an empty one,
    // which still spans one register.
    const bool in = address >= m_begin && address <= m_end && address - m_begin < m_buffer.size();
    if (inRange)
        *inRange = in;
    return in ? m_buffer.at(address - m_begin) : 0;
}

QModbusDataUnit QKvoModbusReply::readRequest(int address, int count)
{
    // A negative address becomes 0, and the count is clamped to what a quint16 can hold.
    return QModbusDataUnit(
        QModbusDataUnit::HoldingRegisters, qMax(0, address), quint16(qBound(0, count, 65535)));
}

QModbusDataUnit QKvoModbusReply::writeRequest(int address, const QVector<quint16> &data)
{
    // mid(0, 65535) keeps at most the first 65535 words.
    return QModbusDataUnit(QModbusDataUnit::HoldingRegisters, qMax(0, address), data.mid(0, 65535));
}

void QKvoModbusReply::start(int beginAddress, int endAddress)
{
    m_write = false;
    m_begin = qMin(beginAddress, endAddress);
    m_end = qMax(beginAddress, endAddress);
    m_current = m_begin;
    m_buffer = QVector<quint16>(m_end - m_begin + 1);
    start();
}

void QKvoModbusReply::start(int beginAddress, QVector<quint16> data)
{
    m_write = true;
    m_begin = beginAddress;
    m_end = beginAddress + qMax(1, data.size()) - 1;
    m_current = beginAddress;
    m_buffer = data;
    start();
}

void QKvoModbusReply::start()
{
    // Clearing the end state lets a finished or stopped reply be started again.
    m_stopped = false;
    m_finished = false;
    m_error = QModbusDevice::NoError;
    m_errorString.clear();
    update();
}

void QKvoModbusReply::stop()
{
    m_stopped = true;
    if (m_reply) {
        // Disconnects before deleteLater so that a reply finishing in the meantime cannot reach
        // readReady().
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void QKvoModbusReply::finish()
{
    m_error = QModbusDevice::NoError;
    m_finished = true;
    emit finished();
}

void QKvoModbusReply::fail(QModbusDevice::Error error, const QString &text)
{
    m_error = error;
    m_errorString = text;
    m_finished = true;
    emit this->error(error);
}

void QKvoModbusReply::update()
{
    if (m_stopped || m_finished)
        return;
    // The client is looked up again for each chunk, because the wrapper's device may have changed
    // or gone since the last one.
    m_client = m_device ? qobject_cast<QModbusClient *>(m_device->device()) : nullptr;
    if (!m_client) {
        qCWarning(lcKvoModbus).noquote()
            << objectName() + QStringLiteral("(Client) Device is not found");
        fail(QModbusDevice::ConnectionError, tr("Device not found."));
        return;
    }

    QModbusReply *reply = nullptr;
    if (m_write) {
        // A write is sent once: readReady() moves m_current past m_begin only when the answer
        // arrives, so a later update() finishes instead of sending again.
        if (m_current > m_begin) {
            finish();
            return;
        }
        reply = m_client->sendWriteRequest(
            writeRequest(m_begin, m_buffer), m_device->serverAddress());
    } else {
        // With a range of 0..99 the first chunk asks for 63 registers; m_current then becomes 63,
        // leaving 37, which go in one more request.
        const int remaining = m_end - m_current + 1;
        if (remaining <= 0) {
            finish();
            return;
        }
        reply = m_client->sendReadRequest(
            readRequest(m_current, qMin(remaining, int(MaxChunk))), m_device->serverAddress());
    }

    // A null reply means the client did not send the request, so the client's own error and its
    // text are reported.
    if (!reply) {
        qCWarning(lcKvoModbus).noquote()
            << QStringLiteral("read/write error: ") + m_client->errorString();
        fail(m_client->error(), m_client->errorString());
        return;
    }
    if (reply->isFinished()) {
        // A broadcast gets no answer: a write is done, a read has nothing to show.
        qCWarning(lcKvoModbus).noquote()
            << QStringLiteral("broadcast replies return immediately: ") + reply->errorString();
        reply->deleteLater();
        if (m_write) {
            m_current = m_end + 1;
            finish();
        } else {
            fail(QModbusDevice::ProtocolError, tr("A broadcast request returns no data."));
        }
        return;
    }
    m_reply = reply;
    connect(reply, &QModbusReply::finished, this, &QKvoModbusReply::readReady);
}

void QKvoModbusReply::readReady()
{
    QModbusReply *reply = qobject_cast<QModbusReply *>(sender());
    if (!reply)
        return;
    // Each reply that arrives here is deleted, including a stale one from before a restart or a
    // stop.
    reply->deleteLater();
    if (reply != m_reply || m_stopped)
        return;
    m_reply = nullptr;

    if (reply->error() != QModbusDevice::NoError) {
        QString text;
        if (reply->error() == QModbusDevice::ProtocolError) {
            // The exception code is the first data byte of the exception response.
            // QModbusPdu::exceptionCode() is not used: Qt keeps the response's function
            // code sign-extended in its enum, and reading it back is undefined.
            const QByteArray data = reply->rawResult().data();
            // An empty exception response is reported with the ExtendedException code in place of
            // a code from the server.
            const int exception
                = data.isEmpty() ? int(QModbusPdu::ExtendedException) : int(quint8(data.at(0)));
            text = tr("read/write response error: %1 (Mobus exception: 0x%2)")
                       .arg(reply->errorString())
                       .arg(exception, -1, 16);
        } else {
            text = tr("read/write response error: %1 (code: 0x%2)")
                       .arg(reply->errorString())
                       .arg(int(reply->error()), -1, 16);
        }
        fail(reply->error(), text);
        return;
    }

    if (m_write) {
        m_current = m_end + 1;
        finish();
        return;
    }
    const QModbusDataUnit unit = reply->result();
    const int count = int(unit.valueCount());
    if (count <= 0) {
        fail(QModbusDevice::ProtocolError,
            tr("read/write response error: %1 (code: 0x%2)")
                .arg(tr("empty response"))
                .arg(int(QModbusDevice::ProtocolError), -1, 16));
        return;
    }
    // Copies no more words than the buffer holds, so an answer with more registers than were asked
    // for cannot write past the range.
    for (int i = 0; i < count && m_current - m_begin + i < m_buffer.size(); ++i)
        m_buffer[m_current - m_begin + i] = unit.value(i);
    // Advances by the number of words actually returned, so after a short answer the rest of the
    // range is asked for again.
    m_current += count;
    // Queued so that the next chunk is sent only after this slot has returned.
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void QKvoModbusReply::errorOccurre(QModbusDevice::Error error)
{
    // Uses the client's current error text, or "Device not found." when no client has been looked
    // up yet.
    fail(error, m_client ? m_client->errorString() : tr("Device not found."));
}
