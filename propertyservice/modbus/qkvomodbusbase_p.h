/*
 * Private state of the polling engine: the current reply and writer, the write queue, the phase
 * and start flag, the register map, and the values remembered per path. requestRunning() counts a
 * reply only until it finishes, so a finished but not yet dropped reply does not block the next
 * request.
 */
#ifndef QKVOMODBUSBASE_P_H
#define QKVOMODBUSBASE_P_H

#include "qkvomodbus_p.h"
#include "qkvomodbusbase.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <memory>

class QKvoModbusBasePrivate : public QKvoModbusPrivate
{
    Q_DECLARE_PUBLIC(QKvoModbusBase)
public:
    bool requestRunning() const { return reply && !reply->isFinished(); }
    void dropReply();
    QString fullPath(const QString &path) const;
    void enqueue(const QKvoWriter &writer);

    int phase = QKvoModbusBase::Idle;
    bool started = false;
    qint64 updateTime = 0;
    QKvoModbusReply *reply = nullptr;
    std::unique_ptr<QKvoWriter> writer;
    QList<QKvoWriter> queue;
    std::unique_ptr<QKvoModbusConfigureParser> configure
        = std::make_unique<QKvoModbusConfigureParser>();
    QString defaultRoot;
    QList<QPair<int, int>> written;
    QHash<QString, QVariant> values; // normalised record path -> value of the previous cycle
};

#endif // QKVOMODBUSBASE_P_H
