/*
 * Registers the signals' argument types so queued connections can carry them.
 */
#include "plclink/qbuslink.h"

QBusLink::QBusLink(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<QVector<QCANPacket>>("QVector<QCANPacket>");
}

QBusLink::~QBusLink() = default;
