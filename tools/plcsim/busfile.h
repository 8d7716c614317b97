// The bus file: bus timing and the modules with their objects (JSON).
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace plcsim {

struct LiveSpec
{
    bool enabled = false;
    double offset = 0;
    double amplitude = 0;
    double periodMs = 30000;
    double noise = 0;
};

struct ObjectSpec
{
    quint16 index = 0;
    quint8 subindex = 0;
    QString type;
    QJsonValue value;
    bool readOnly = false;
    bool writeOnly = false;
    LiveSpec live;
    // Limits of a number (from a device description): a write outside them is refused.
    bool limited = false;
    double low = 0;
    double high = 0;
};

struct ModuleSpec
{
    int node = 0;
    int bus = 0;
    quint32 productCode = 0;
    quint32 vendorId = 0;
    quint32 revision = 0;
    quint32 serial = 0;
    quint32 checksum = 0;
    QString name;
    QString version;
    quint8 mode = 0;
    int calibrationIndex = -1;
    int heartbeatMs = -1; // -1: the bus default
    int answerDelayMs = -1; // -1: the bus default
    int answerJitterMs = -1; // -1: the bus default
    bool silent = false;
    // Device description (EDS/DCF) that supplies the objects the bus file does not list
    // (a path relative to the bus file, or absolute; see edsobjects.h).
    QString eds;
    // Analog inputs: the ADC code of channel N is object inputIndex/N; codes per mA of
    // the converter's nominal scale (used where a channel has no usable points).
    int inputIndex = 0x2200;
    double inputCodesPerMilliampere = 65535.0 / 25.0;
    // Current outputs: the DAC code of channel N is object outputIndex/N.
    int outputIndex = 0x2200;
    QList<ObjectSpec> objects;
};

struct BusSpec
{
    quint32 bitrate = 250000;
    int answerDelayMs = 1;
    int answerJitterMs = 0; // each answer waits answerDelayMs + uniform 0..answerJitterMs
    // Share of the answers held back lateAnswerMs beyond their delay.
    double lateAnswerPercent = 0;
    int lateAnswerMs = 0;
    int heartbeatMs = 1000;
    quint32 unlockValue = 0x5C3A91E7u;
    quint32 lockAbortCode = 0x08000022u;
    int unlockValidityMs = 20000;
    QList<ModuleSpec> modules;
};

// Whole bus file; `//` comments outside strings are allowed.
bool parseBusFile(const QByteArray &json, BusSpec *bus, QString *error);
bool parseModule(const QJsonObject &object, ModuleSpec *module, QString *error);

// Numbers are JSON numbers or strings with automatic base ("0x2100", "010", "10").
bool jsonToInteger(const QJsonValue &value, qint64 *out);
bool jsonToDouble(const QJsonValue &value, double *out);

// Wire size of a fixed-size type, 0 for "string"/"bytes", -1 for an unknown type.
int typeSize(const QString &type);

} // namespace plcsim
