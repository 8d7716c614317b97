#ifndef QBUSTRACETAP_H
#define QBUSTRACETAP_H

#include "trace/qbustraceline.h"

#include <QByteArray>
#include <QVector>

// Turns what the session engine hears and sends into bus trace lines.
namespace QBusTraceTap {

// Now, in microseconds since the epoch.
qint64 nowUs();
// The bus frames among the bridge's text lines of one datagram, each stamped timeUs. Lines that
// are no bus frame are left out; remote requests ("remote request") keep only their identifier.
QVector<QBusTraceLine> fromDatagram(const QByteArray &text, int bus, qint64 timeUs);
// The request frame (8 bytes) the session sends to node.
QBusTraceLine fromRequest(int node, int bus, const QByteArray &frame, qint64 timeUs);

} // namespace QBusTraceTap

#endif // QBUSTRACETAP_H
