#ifndef QCONNECTIONOBJECT_TIMING_P_H
#define QCONNECTIONOBJECT_TIMING_P_H

// Time-outs, retries and object indexes of the session engine's SDO traffic, shared by its
// blocking steps (page updates, writes) and its parallel scan.

#include "plclink/qsdoclient.h"
#include "qpropertyservice.h"

#include <QByteArray>
#include <QDateTime>
#include <QtEndian>

namespace EngineSdo {

constexpr int IdentifyTimeoutMs = 12000;
constexpr int ReadTimeoutMs = 3500;
constexpr int ReadAttempts = 3;
constexpr int WriteTimeoutMs = 16000;
// The mode object is read and written like any other: a module behind a loaded bridge needs
// tens of milliseconds to answer.
constexpr int ModeTimeoutMs = ReadTimeoutMs;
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

// The value bytes of an upload: the answer's four data bytes when expedited, else the segments'.
inline QByteArray valueBytes(const QSdoTransfer *t)
{
    return t->isSegmented() ? t->data() : t->answer().data;
}

} // namespace EngineSdo

#endif // QCONNECTIONOBJECT_TIMING_P_H
