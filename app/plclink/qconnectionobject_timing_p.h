#ifndef QCONNECTIONOBJECT_TIMING_P_H
#define QCONNECTIONOBJECT_TIMING_P_H

// Time-outs, retries and object indexes of the session engine's SDO traffic, shared by its
// blocking steps (page updates, writes) and its parallel scan.

#include "qpropertyservice.h"

#include <QByteArray>
#include <QDateTime>
#include <QtEndian>

namespace EngineSdo {

constexpr int IdentifyTimeoutMs = 12000;
constexpr int ReadTimeoutMs = 3500;
constexpr int ReadAttempts = 3;
constexpr int WriteTimeoutMs = 16000;
constexpr int ModeTimeoutMs = 50;
constexpr int MaxFailures = 49;
constexpr int WatchdogTickMs = 100;
// Upper bound of a segmented text read, whatever size the module announces.
constexpr int MaxTextBytes = 4096;

constexpr int IdentityIndex = 0x1018;
constexpr int ManufacturerIndex = 0x2040;
constexpr int ModeIndex = 0x2011;

inline QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

inline qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Data bytes of an answer widened to four, little-endian.
inline quint32 le32(const QByteArray &data)
{
    QByteArray bytes = data.left(4);
    bytes.append(4 - bytes.size(), '\0');
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData()));
}

} // namespace EngineSdo

#endif // QCONNECTIONOBJECT_TIMING_P_H
