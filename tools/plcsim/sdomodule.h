// One module on the bus: an SDO server (expedited and segmented upload,
// expedited download, aborts) over its object dictionary, with heartbeats,
// live objects and a calibration object that needs unlocking.
#pragma once

#include "busfile.h"
#include "canframe.h"

#include <QMap>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

namespace plcsim {

// Abort codes used by the modules.
enum AbortCode : quint32 {
    AbortToggle = 0x05030000u,
    AbortUnknownCommand = 0x05040001u,
    AbortWriteOnly = 0x06010001u,
    AbortReadOnly = 0x06010002u,
    AbortNoObject = 0x06020000u,
    AbortLength = 0x06070010u,
    AbortNoSubindex = 0x06090011u,
    AbortValueTooHigh = 0x06090031u,
    AbortValueTooLow = 0x06090032u,
    AbortGeneral = 0x08000000u,
    AbortNotStored = 0x08000020u,
    AbortDeviceState = 0x08000022u,
};

class SdoModule : public QObject
{
    Q_OBJECT
public:
    SdoModule(const ModuleSpec &spec, const BusSpec &bus, quint32 seed, QObject *parent = nullptr);

    int node() const { return m_spec.node; }
    int bus() const { return m_spec.bus; }
    const ModuleSpec &spec() const { return m_spec; }
    int objectCount() const { return m_objects.size(); }

    // A silent module sends no heartbeats and answers nothing.
    bool isSilent() const { return m_silent; }
    void setSilent(bool silent);

    // Boot-up frame after `delayMs`, then heartbeats at the period.
    void start(int delayMs);
    // Ends transfers, locks the calibration object, sends a boot-up frame.
    void reboot();
    int heartbeatMs() const { return m_heartbeatMs; }
    void setHeartbeatMs(int ms);

    // Answer timing overrides; -1: the bus's value.
    void setAnswerTiming(int delayMs, int jitterMs);

    // One-shot segment faults. The next segmented upload sends its first segment
    // with the toggle bit inverted; the next 0x70 segment request of an upload is
    // answered with abort 0x08000000 and ends the upload.
    void armToggleError() { m_toggleErrorArmed = true; }
    void armSegmentAbort() { m_segmentAbortArmed = true; }

    // Handles an 8-byte request seen on 0x600 + node at `atMs`; returns the
    // 8-byte answer for 0x580 + node, or nothing (client abort, silence).
    QByteArray handleRequest(const QByteArray &request, qint64 atMs);

    // Sets an object from text (number with automatic base, or text for
    // "string", hexadecimal for "bytes").
    bool setValue(quint16 index, quint8 subindex, const QString &text, QString *error);

    // Feeds `milliampere` into analog input `channel` (1-based): its ADC code
    // (inputIndex/channel) then holds the code of that current, with uniform noise of
    // +-noiseMilliampere. The converter's characteristic is the one the module's
    // calibration points described at power-up (calibrationIndex subindexes 2*channel
    // and 2*channel+1 at 4 and 20 mA); points written later correct the reading, they
    // do not move the converter. Without usable points the nominal scale applies.
    bool setInputCurrent(int channel, double milliampere, double noiseMilliampere, QString *error,
        double *code = nullptr);

    // What current output `channel` (1-based) gives: its DAC code (outputIndex/channel) through
    // the coefficients it holds now (calibrationIndex subindexes 2*channel: gain, 2*channel+1:
    // offset; the converter takes gain * (code + offset)) and a converter whose error the
    // coefficients it held at power-up corrected exactly. Without float coefficients the code
    // is taken as it stands. 2730.625 codes per mA.
    bool outputCurrent(int channel, double *milliampere, double *code, QString *error);
    // The object's present bytes; false when there is no such object.
    bool objectBytes(quint16 index, quint8 subindex, QByteArray *bytes);
    // One shot: the next write of index/subindex is refused with abort 0x08000020.
    void armWriteRefusal(quint16 index, quint8 subindex) { m_refuseWrite = key(index, subindex); }

signals:
    void frameOut(const plcsim::CanFrame &frame);

private:
    struct Entry
    {
        QString type;
        int size = 0; // 0: variable length
        QByteArray value;
        bool readOnly = false;
        bool writeOnly = false;
        LiveSpec live;
        double phase = 0;
        bool limited = false;
        double low = 0;
        double high = 0;
    };
    static quint32 key(quint16 index, quint8 subindex) { return (quint32(index) << 8) | subindex; }
    void addObject(const ObjectSpec &spec);
    void addDefault(quint16 index, quint8 subindex, const QString &type, const QJsonValue &value,
        bool readOnly, bool writeOnly = false);
    QByteArray currentValue(Entry &entry, qint64 atMs);
    QByteArray abortFrame(quint16 index, quint8 subindex, quint32 code, const char *why);
    QByteArray upload(quint16 index, quint8 subindex, qint64 atMs);
    QByteArray uploadSegment(quint8 command, quint16 index, quint8 subindex);
    QByteArray download(
        quint8 command, quint16 index, quint8 subindex, const QByteArray &request, qint64 atMs);
    void sendHeartbeat();
    void sendFrame(quint8 state);

    ModuleSpec m_spec;
    QMap<quint32, Entry> m_objects;
    QRandomGenerator m_random;
    quint32 m_unlockValue;
    quint32 m_lockAbortCode;
    qint64 m_unlockValidityMs;
    qint64 m_unlockedAtMs = -1;
    bool m_silent = false;
    int m_heartbeatMs;
    QTimer m_heartbeatTimer;
    QTimer m_bootTimer;
    bool m_toggleErrorArmed = false;
    bool m_segmentAbortArmed = false;
    qint64 m_refuseWrite = -1;

    struct Upload
    {
        bool active = false;
        quint16 index = 0;
        quint8 subindex = 0;
        QByteArray data;
        int position = 0;
        int toggle = 0;
        bool wrongToggle = false; // the first segment goes out with the toggle bit inverted
    } m_upload;
};

QString abortText(quint32 code);

} // namespace plcsim
