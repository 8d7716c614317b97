/*
 * Simulates one CANopen node's SDO server and its boot-up and heartbeat producer. The constructor
 * builds an object dictionary from the module spec plus fixed defaults. Keys hold the index in
 * their high bits and the subindex in the low byte, and each entry holds its value as
 * little-endian wire bytes. handleRequest decodes an 8-byte SDO request and dispatches to
 * download, upload or uploadSegment, which share m_upload for a segmented transfer in progress and
 * return the answer frame or an empty array for no answer. Boot-up and heartbeat frames leave
 * through frameOut after start, and one-shot armed flags inject refused writes, toggle errors and
 * segment aborts.
 */
#include "sdomodule.h"

#include "simlog.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace plcsim {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Inclusive bounds that encodeNumber clamps to.
struct Range
{
    double min;
    double max;
};

// Any type name not listed here, including "float", "string", "bytes" and unknown names, gets the
// float range.
Range typeRange(const QString &type)
{
    if (type == QLatin1String("int8"))
        return {-128, 127};
    if (type == QLatin1String("uint8"))
        return {0, 255};
    if (type == QLatin1String("bool"))
        return {0, 1};
    if (type == QLatin1String("int16"))
        return {-32768, 32767};
    if (type == QLatin1String("uint16"))
        return {0, 65535};
    if (type == QLatin1String("int32"))
        return {-2147483648.0, 2147483647.0};
    if (type == QLatin1String("uint32"))
        return {0, 4294967295.0};
    return {-double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max())};
}

// Emits the low size bytes, lowest first: 0x1234 with size 2 gives 34 12.
QByteArray littleEndian(quint32 value, int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

// A number in the type's wire form, clamped to the type's range.
QByteArray encodeNumber(const QString &type, double value)
{
    if (type == QLatin1String("float")) {
        const float f = float(qBound(typeRange(type).min, value, typeRange(type).max));
        quint32 bits = 0;
        std::memcpy(&bits, &f, 4);
        return littleEndian(bits, 4);
    }
    const Range r = typeRange(type);
    // Rounds before clamping, so for int8 300.4 becomes 127 and -1.6 becomes -2.
    const double clamped = qBound(r.min, std::round(value), r.max);
    const qint64 n = qint64(clamped);
    // A negative value cast to quint32 keeps its two's complement bits, so int16 -1 is written as
    // FF FF.
    return littleEndian(quint32(n), typeSize(type));
}

double decodeNumber(const QString &type, const QByteArray &bytes)
{
    quint32 raw = 0;
    // Reads at most four bytes, little-endian; missing high bytes stay zero.
    for (int i = 0; i < bytes.size() && i < 4; ++i)
        raw |= quint32(quint8(bytes.at(i))) << (8 * i);
    if (type == QLatin1String("float")) {
        float f = 0;
        std::memcpy(&f, &raw, 4);
        return double(f);
    }
    // The narrowing casts sign-extend, so int16 bytes FF FF decode to -1. Unsigned types, bool and
    // unknown types fall through to the raw unsigned value.
    if (type == QLatin1String("int8"))
        return double(qint8(raw));
    if (type == QLatin1String("int16"))
        return double(qint16(raw));
    if (type == QLatin1String("int32"))
        return double(qint32(raw));
    return double(raw);
}

// Initial value from the bus file: integers keep their bit pattern when
// they fit the width as signed or unsigned ("0xFFFF" for an int16 is -1).
bool encodeInitial(const QString &type, const QJsonValue &value, QByteArray *out)
{
    const int size = typeSize(type);
    if (type == QLatin1String("string")) {
        *out = value.isString() ? value.toString().toUtf8() : QByteArray();
        // A missing or null value gives an empty string; any other non-string value fails.
        return value.isString() || value.isUndefined() || value.isNull();
    }
    if (type == QLatin1String("bytes")) {
        const QString hex = value.toString().remove(QLatin1Char(' '));
        *out = QByteArray::fromHex(hex.toLatin1());
        // Invalid characters are skipped by fromHex, so a size mismatch reveals odd-length or
        // non-hex text. A missing value gives an empty array and succeeds.
        return out->size() * 2 == hex.size();
    }
    // A missing numeric value becomes size zero bytes.
    if (value.isUndefined() || value.isNull()) {
        *out = QByteArray(size, '\0');
        return true;
    }
    if (type == QLatin1String("float")) {
        double d = 0;
        if (!jsonToDouble(value, &d))
            return false;
        *out = encodeNumber(type, d);
        return true;
    }
    qint64 n = 0;
    // Non-integral numbers such as 2.5 take the double path and are rounded and clamped.
    if (!jsonToInteger(value, &n)) {
        double d = 0;
        if (!jsonToDouble(value, &d))
            return false;
        *out = encodeNumber(type, d);
        return true;
    }
    // The accepted span covers both signed and unsigned readings of the width: -128..255 for one
    // byte, -32768..65535 for two, and INT32_MIN..UINT32_MAX for four.
    const qint64 unsignedMax = size == 4 ? qint64(UINT32_MAX) : (qint64(1) << (8 * size)) - 1;
    const qint64 signedMin = size == 4 ? qint64(INT32_MIN) : -(qint64(1) << (8 * size - 1));
    // bool is excluded so that 2 clamps to 1 instead of being stored as 02. Out-of-width integers
    // clamp, so 70000 for int16 becomes 32767.
    if (n >= signedMin && n <= unsignedMax && type != QLatin1String("bool"))
        *out = littleEndian(quint32(n), size);
    else
        *out = encodeNumber(type, double(n));
    return true;
}

} // namespace

// Unknown codes get the generic text "abort".
QString abortText(quint32 code)
{
    switch (code) {
    case AbortToggle:
        return QStringLiteral("toggle bit not alternated");
    case AbortUnknownCommand:
        return QStringLiteral("command specifier not valid or unknown");
    case AbortWriteOnly:
        return QStringLiteral("attempt to read a write-only object");
    case AbortReadOnly:
        return QStringLiteral("attempt to write a read-only object");
    case AbortNoObject:
        return QStringLiteral("object does not exist");
    case AbortLength:
        return QStringLiteral(
            "data type does not match, length of service parameter does not match");
    case AbortNoSubindex:
        return QStringLiteral("subindex does not exist");
    case AbortValueTooHigh:
        return QStringLiteral("value of parameter written too high");
    case AbortValueTooLow:
        return QStringLiteral("value of parameter written too low");
    case AbortGeneral:
        return QStringLiteral("general error");
    case AbortNotStored:
        return QStringLiteral("data cannot be transferred or stored to the application");
    case AbortDeviceState:
        return QStringLiteral("data cannot be transferred because of the present device state");
    default:
        return QStringLiteral("abort");
    }
}

// XOR with the scaled node number gives nodes sharing one seed different phase and noise
// sequences.
SdoModule::SdoModule(const ModuleSpec &spec, const BusSpec &bus, quint32 seed, QObject *parent)
    : QObject(parent)
    , m_spec(spec)
    , m_random(seed ^ quint32(spec.node * 2654435761u))
    , m_unlockValue(bus.unlockValue)
    , m_lockAbortCode(bus.lockAbortCode)
    , m_unlockValidityMs(bus.unlockValidityMs)
    , m_silent(spec.silent)
    , m_heartbeatMs(spec.heartbeatMs >= 0 ? spec.heartbeatMs : bus.heartbeatMs)
{
    // Spec objects go in first; addDefault skips existing keys, so the bus file overrides each
    // default below.
    for (const ObjectSpec &o : spec.objects)
        addObject(o);
    addDefault(0x1000, 0, QStringLiteral("uint32"), 0, true);
    addDefault(0x1017, 0, QStringLiteral("uint16"), m_heartbeatMs, true);
    addDefault(0x1018, 1, QStringLiteral("uint32"), double(spec.vendorId), true);
    addDefault(0x1018, 2, QStringLiteral("uint32"), double(spec.productCode), true);
    addDefault(0x1018, 3, QStringLiteral("uint32"), double(spec.revision), true);
    addDefault(0x1018, 4, QStringLiteral("uint32"), double(spec.serial), true);
    addDefault(0x2040, 1, QStringLiteral("string"), spec.name, true);
    addDefault(0x2040, 2, QStringLiteral("string"), spec.version, true);
    addDefault(0x2040, 3, QStringLiteral("bytes"),
        QString::fromLatin1(littleEndian(spec.checksum, 4).toHex()), true);
    addDefault(0x2011, 0, QStringLiteral("uint8"), spec.mode, false);
    // Eight writable uint8 objects at 0x2000..0x2007, subindex 1.
    for (quint16 index = 0x2000; index <= 0x2007; ++index)
        addDefault(index, 1, QStringLiteral("uint8"), 0, false);
    // The calibration record's subindex 1 is a write-only unlock slot.
    if (spec.calibrationIndex >= 0)
        addDefault(quint16(spec.calibrationIndex), 1, QStringLiteral("uint32"), 0, false, true);

    // Records get their "highest subindex" entry at subindex 0.
    QMap<quint16, int> highest;
    // Runs after all defaults so their subindices count too. For example, 0x1018 with subindices
    // 1..4 gets 0x1018/0 = 4, and indexes with only subindex 0 get no entry.
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        const quint16 index = quint16(it.key() >> 8);
        highest[index] = qMax(highest.value(index, 0), int(it.key() & 0xFF));
    }
    for (auto it = highest.cbegin(); it != highest.cend(); ++it) {
        if (it.value() > 0)
            addDefault(it.key(), 0, QStringLiteral("uint8"), it.value(), true);
    }

    m_heartbeatTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &SdoModule::sendHeartbeat);
    m_bootTimer.setSingleShot(true);
    // The boot-up frame (state 0x00) always precedes the first heartbeat, because the heartbeat
    // timer starts only here.
    connect(&m_bootTimer, &QTimer::timeout, this, [this] {
        if (!m_silent)
            sendFrame(0x00);
        if (m_heartbeatMs > 0)
            m_heartbeatTimer.start(m_heartbeatMs);
    });
}

void SdoModule::addObject(const ObjectSpec &spec)
{
    Entry e;
    e.type = spec.type;
    e.size = typeSize(spec.type);
    e.readOnly = spec.readOnly;
    e.writeOnly = spec.writeOnly;
    e.live = spec.live;
    e.limited = spec.limited;
    e.low = spec.low;
    e.high = spec.high;
    // A random phase in [0, 2π) keeps live objects out of step with each other.
    e.phase = m_random.generateDouble() * 2 * kPi;
    if (!encodeInitial(spec.type, spec.value, &e.value)) {
        logEvent(QStringLiteral("node %1: object 0x%2/%3: value does not fit type %4, using 0")
                     .arg(m_spec.node)
                     .arg(spec.index, 4, 16, QLatin1Char('0'))
                     .arg(spec.subindex)
                     .arg(spec.type));
        // qMax keeps a non-positive type size from making a negative-length array.
        e.value = QByteArray(qMax(e.size, 0), '\0');
    }
    // insert replaces any earlier entry under the same key.
    m_objects.insert(key(spec.index, spec.subindex), e);
}

void SdoModule::addDefault(quint16 index, quint8 subindex, const QString &type,
    const QJsonValue &value, bool readOnly, bool writeOnly)
{
    if (m_objects.contains(key(index, subindex)))
        return;
    ObjectSpec spec;
    spec.index = index;
    spec.subindex = subindex;
    spec.type = type;
    spec.value = value;
    spec.readOnly = readOnly;
    spec.writeOnly = writeOnly;
    addObject(spec);
}

void SdoModule::setSilent(bool silent)
{
    m_silent = silent;
    // Silencing also drops any segmented upload in progress.
    if (silent)
        m_upload = Upload();
}

void SdoModule::setAnswerTiming(int delayMs, int jitterMs)
{
    m_spec.answerDelayMs = delayMs;
    m_spec.answerJitterMs = jitterMs;
}

void SdoModule::start(int delayMs)
{
    // Stopping the heartbeat makes it resume only after the next boot-up frame.
    m_heartbeatTimer.stop();
    m_bootTimer.start(qMax(0, delayMs));
}

void SdoModule::reboot()
{
    // Clears the transfer and the calibration unlock before booting again.
    m_upload = Upload();
    m_unlockedAtMs = -1;
    start(0);
}

void SdoModule::setHeartbeatMs(int ms)
{
    m_heartbeatMs = qMax(0, ms);
    // Keeps 0x1017/0 in step with the timer. A period above 65535 clamps in the object but not in
    // the timer.
    Entry &e = m_objects[key(0x1017, 0)];
    e.value = encodeNumber(QStringLiteral("uint16"), m_heartbeatMs);
    if (m_heartbeatMs > 0)
        m_heartbeatTimer.start(m_heartbeatMs);
    else
        m_heartbeatTimer.stop();
}

void SdoModule::sendHeartbeat()
{
    if (!m_silent)
        sendFrame(0x05); // operational
}

void SdoModule::sendFrame(quint8 state)
{
    CanFrame f;
    f.bus = m_spec.bus;
    // Frames go out on identifier 0x700 plus the node number, with the one-byte state as data.
    f.id = quint16(0x700 + m_spec.node);
    f.data = QByteArray(1, char(state));
    emit frameOut(f);
}

QByteArray SdoModule::currentValue(Entry &entry, qint64 atMs)
{
    if (!entry.live.enabled || entry.size <= 0)
        return entry.value;
    const LiveSpec &l = entry.live;
    // Example: offset 10, amplitude 5, period 1000 ms, phase 0, at 250 ms gives 15 before noise.
    // Noise is uniform in [-noise, noise).
    double v = l.offset + l.amplitude * std::sin(2 * kPi * double(atMs) / l.periodMs + entry.phase);
    if (l.noise > 0)
        v += (m_random.generateDouble() * 2 - 1) * l.noise;
    // The computed value is stored back, so objectBytes sees the last value produced by an upload.
    entry.value = encodeNumber(entry.type, v);
    return entry.value;
}

QByteArray SdoModule::abortFrame(quint16 index, quint8 subindex, quint32 code, const char *why)
{
    // Byte 0 is 0x80, bytes 1-2 hold the index low byte first, byte 3 the subindex, and bytes 4-7
    // the code little-endian.
    QByteArray f(8, '\0');
    f[0] = char(0x80);
    f[1] = char(index & 0xFF);
    f[2] = char(index >> 8);
    f[3] = char(subindex);
    qToLittleEndian<quint32>(code, f.data() + 4);
    logEvent(QStringLiteral("node %1: abort 0x%2/%3 code 0x%4 (%5)%6")
                 .arg(m_spec.node)
                 .arg(index, 4, 16, QLatin1Char('0'))
                 .arg(subindex)
                 .arg(code, 8, 16, QLatin1Char('0'))
                 .arg(abortText(code))
                 .arg(why && *why ? QStringLiteral(": ") + QLatin1String(why) : QString()));
    return f;
}

QByteArray SdoModule::handleRequest(const QByteArray &request, qint64 atMs)
{
    if (m_silent)
        return {};
    if (request.size() != 8) {
        // SDO frames always carry 8 bytes; a controller would see a DLC error.
        logEvent(QStringLiteral("node %1: ignored SDO request of %2 bytes")
                     .arg(m_spec.node)
                     .arg(request.size()));
        return {};
    }
    const quint8 command = quint8(request.at(0));
    const quint16 index = quint16(quint8(request.at(1)) | (quint8(request.at(2)) << 8));
    const quint8 subindex = quint8(request.at(3));
    // The top three command bits choose the service: 0x23 or 0x2F gives 1 (download), 0x40 gives 2
    // (upload), 0x60 or 0x70 gives 3 (segment), and 0x80 gives 4 (client abort). A client abort
    // gets no reply. Any command other than an upload or segment request cancels an upload in
    // progress.
    switch (command >> 5) {
    case 1:
        m_upload = Upload();
        return download(command, index, subindex, request, atMs);
    case 2:
        return upload(index, subindex, atMs);
    case 3:
        return uploadSegment(command, index, subindex);
    case 4:
        if (m_upload.active)
            logEvent(QStringLiteral("node %1: client aborted the upload of 0x%2/%3")
                         .arg(m_spec.node)
                         .arg(m_upload.index, 4, 16, QLatin1Char('0'))
                         .arg(m_upload.subindex));
        m_upload = Upload();
        return {};
    default:
        m_upload = Upload();
        return abortFrame(index, subindex, AbortUnknownCommand, "");
    }
}

QByteArray SdoModule::upload(quint16 index, quint8 subindex, qint64 atMs)
{
    m_upload = Upload();
    auto it = m_objects.find(key(index, subindex));
    if (it == m_objects.end()) {
        // lowerBound finds the first key at or after index/0. If it has the same index, the record
        // exists and only the subindex is missing.
        const auto record = m_objects.lowerBound(key(index, 0));
        const bool indexExists = record != m_objects.end() && (record.key() >> 8) == index;
        return abortFrame(index, subindex, indexExists ? AbortNoSubindex : AbortNoObject, "");
    }
    if (it->writeOnly)
        return abortFrame(index, subindex, AbortWriteOnly, "");
    const QByteArray value = currentValue(*it, atMs);
    QByteArray answer(8, '\0');
    answer[1] = char(index & 0xFF);
    answer[2] = char(index >> 8);
    answer[3] = char(subindex);
    // An empty value takes the segmented path with size 0, and its single segment carries no data
    // and is marked last.
    if (value.size() >= 1 && value.size() <= 4) {
        // Expedited, size indicated: 0x4F, 0x4B, 0x47, 0x43 for 1..4 bytes.
        answer[0] = char(0x43 | ((4 - value.size()) << 2));
        for (int i = 0; i < value.size(); ++i)
            answer[4 + i] = value.at(i);
        logDetail(QStringLiteral("node %1: upload 0x%2/%3 = %4")
                      .arg(m_spec.node)
                      .arg(index, 4, 16, QLatin1Char('0'))
                      .arg(subindex)
                      .arg(hexBytes(value)));
        return answer;
    }
    // Segmented, size indicated in bytes 4-7.
    answer[0] = char(0x41);
    qToLittleEndian<quint32>(quint32(value.size()), answer.data() + 4);
    m_upload.active = true;
    m_upload.index = index;
    m_upload.subindex = subindex;
    m_upload.data = value;
    // The armed toggle error applies to this one transfer only and is disarmed at once.
    m_upload.wrongToggle = m_toggleErrorArmed;
    m_toggleErrorArmed = false;
    logDetail(QStringLiteral("node %1: segmented upload 0x%2/%3, %4 bytes")
                  .arg(m_spec.node)
                  .arg(index, 4, 16, QLatin1Char('0'))
                  .arg(subindex)
                  .arg(value.size()));
    return answer;
}

QByteArray SdoModule::uploadSegment(quint8 command, quint16 index, quint8 subindex)
{
    if (!m_upload.active)
        return abortFrame(index, subindex, AbortUnknownCommand, "no upload in progress");
    // Bit 4 of the request is the toggle; the first segment request must carry 0, and each later
    // one must alternate.
    const int toggle = (command >> 4) & 1;
    // The injected abort fires only on a toggle-1 request, so on the second segment or later, and
    // disarms itself.
    if (toggle == 1 && m_segmentAbortArmed) {
        m_segmentAbortArmed = false;
        const Upload failed = m_upload;
        m_upload = Upload();
        return abortFrame(failed.index, failed.subindex, AbortGeneral,
            "abort-segment: the 0x70 segment request is answered with an abort");
    }
    if (toggle != m_upload.toggle) {
        const Upload failed = m_upload;
        m_upload = Upload();
        return abortFrame(failed.index, failed.subindex, AbortToggle, "");
    }
    const int count = qMin(7, m_upload.data.size() - m_upload.position);
    const bool last = m_upload.position + count >= m_upload.data.size();
    QByteArray answer(8, '\0');
    // For a 10-byte value the first answer is 0x00 with 7 bytes, and the second is 0x19: toggle 1,
    // 4 unused bytes, last.
    answer[0] = char((toggle << 4) | ((7 - count) << 1) | (last ? 1 : 0));
    for (int i = 0; i < count; ++i)
        answer[1 + i] = m_upload.data.at(m_upload.position + i);
    if (m_upload.wrongToggle && m_upload.position == 0) {
        // Only the sent bit is flipped; m_upload.toggle still advances normally, so later segments
        // carry the correct toggle.
        answer[0] = char(answer.at(0) ^ 0x10);
        logEvent(QStringLiteral("node %1: toggle-error: first segment of 0x%2/%3 sent with "
                                "toggle bit %4 instead of %5")
                     .arg(m_spec.node)
                     .arg(m_upload.index, 4, 16, QLatin1Char('0'))
                     .arg(m_upload.subindex)
                     .arg(toggle ^ 1)
                     .arg(toggle));
    }
    m_upload.position += count;
    m_upload.toggle ^= 1;
    if (last)
        m_upload = Upload();
    return answer;
}

QByteArray SdoModule::download(
    quint8 command, quint16 index, quint8 subindex, const QByteArray &request, qint64 atMs)
{
    // Only expedited downloads (bit 1) are served. With bit 0 set, bits 2-3 count the unused
    // bytes: 0x2F gives 1 byte and 0x23 gives 4.
    const bool expedited = command & 0x02;
    const bool sizeIndicated = command & 0x01;
    if (!expedited)
        return abortFrame(
            index, subindex, AbortUnknownCommand, "segmented download is not supported");
    auto it = m_objects.find(key(index, subindex));
    if (it == m_objects.end()) {
        const auto record = m_objects.lowerBound(key(index, 0));
        const bool indexExists = record != m_objects.end() && (record.key() >> 8) == index;
        return abortFrame(index, subindex, indexExists ? AbortNoSubindex : AbortNoObject, "");
    }
    Entry &entry = *it;
    if (entry.readOnly)
        return abortFrame(index, subindex, AbortReadOnly, "");
    // Without a size, the entry's own size is assumed, or 4 for entries without a positive size.
    int length = sizeIndicated ? 4 - ((command >> 2) & 3) : (entry.size > 0 ? entry.size : 4);
    if (entry.size > 0 && length != entry.size)
        return abortFrame(index, subindex, AbortLength, "");
    const QByteArray data = request.mid(4, length);
    // Range limits are checked on the decoded value before the refuse-write and calibration
    // checks.
    if (entry.limited && entry.size > 0) {
        const double v = decodeNumber(entry.type, data);
        if (v > entry.high)
            return abortFrame(index, subindex, AbortValueTooHigh, "");
        if (v < entry.low)
            return abortFrame(index, subindex, AbortValueTooLow, "");
    }

    if (m_refuseWrite == qint64(key(index, subindex))) {
        // The refusal is one-shot, for the armed key only.
        m_refuseWrite = -1;
        return abortFrame(index, subindex, AbortNotStored, "write refused (refuse-write)");
    }
    const bool calibration = m_spec.calibrationIndex == index;
    if (calibration && subindex == 1) {
        // A wrong unlock value also cancels any earlier unlock.
        if (qFromLittleEndian<quint32>(data.constData()) != m_unlockValue) {
            m_unlockedAtMs = -1;
            return abortFrame(index, subindex, AbortNotStored, "wrong unlock value");
        }
        m_unlockedAtMs = atMs;
        logEvent(QStringLiteral("node %1: calibration object 0x%2 unlocked for %3 ms")
                     .arg(m_spec.node)
                     .arg(index, 4, 16, QLatin1Char('0'))
                     .arg(m_unlockValidityMs));
    } else if (calibration) {
        // The unlock is not used up by writes. For example, after an unlock at 1000 ms with 5000
        // ms validity, writes up to 6000 ms are accepted.
        if (m_unlockedAtMs < 0 || atMs - m_unlockedAtMs > m_unlockValidityMs)
            return abortFrame(index, subindex, m_lockAbortCode, "calibration object locked");
    }

    if (entry.live.enabled)
        entry.live.offset
            = decodeNumber(entry.type, data); // the wave goes on around the written value
    // The unlock value itself is never stored, so the slot keeps its initial bytes.
    if (!(calibration && subindex == 1))
        entry.value = data;
    logEvent(QStringLiteral("node %1: write 0x%2/%3 = %4")
                 .arg(m_spec.node)
                 .arg(index, 4, 16, QLatin1Char('0'))
                 .arg(subindex)
                 .arg(hexBytes(data)));
    QByteArray answer(8, '\0');
    // 0x60 confirms the download, echoing index and subindex.
    answer[0] = char(0x60);
    answer[1] = char(index & 0xFF);
    answer[2] = char(index >> 8);
    answer[3] = char(subindex);
    return answer;
}

bool SdoModule::setValue(quint16 index, quint8 subindex, const QString &text, QString *error)
{
    auto it = m_objects.find(key(index, subindex));
    if (it == m_objects.end()) {
        *error = QStringLiteral("node %1 has no object 0x%2/%3")
                     .arg(m_spec.node)
                     .arg(index, 4, 16, QLatin1Char('0'))
                     .arg(subindex);
        return false;
    }
    QByteArray value;
    // The text is parsed as a JSON string by the same rules as initial values from the bus file.
    if (!encodeInitial(it->type, QJsonValue(text), &value)) {
        *error = QStringLiteral("\"%1\" does not fit type %2").arg(text, it->type);
        return false;
    }
    it->value = value;
    if (it->live.enabled)
        it->live.enabled = false; // a set value holds still
    return true;
}

} // namespace plcsim

namespace plcsim {

bool SdoModule::setInputCurrent(
    int channel, double milliampere, double noiseMilliampere, QString *error, double *code)
{
    // The upper limit keeps the channel's calibration subindex 2 * channel + 1 within one byte.
    if (channel < 1 || channel > 127) {
        *error = QStringLiteral("channel %1 is out of 1..127").arg(channel);
        return false;
    }
    auto it = m_objects.find(key(quint16(m_spec.inputIndex), quint8(channel)));
    if (it == m_objects.end() || it->size <= 0 || it->type == QLatin1String("string")
        || it->type == QLatin1String("bytes")) {
        *error = QStringLiteral("node %1 has no analog input %2 (object 0x%3/%2)")
                     .arg(m_spec.node)
                     .arg(channel)
                     .arg(m_spec.inputIndex, 4, 16, QLatin1Char('0'));
        return false;
    }
    // The points the module held at power-up.
    double low = 0;
    double high = 0;
    bool haveLow = false;
    bool haveHigh = false;
    for (const ObjectSpec &o : qAsConst(m_spec.objects)) {
        // Coefficients come from the power-up spec, not the present dictionary, so written
        // calibration does not change the mapping here.
        if (m_spec.calibrationIndex < 0 || o.index != m_spec.calibrationIndex)
            continue;
        QByteArray bytes;
        if (o.subindex == 2 * channel && encodeInitial(o.type, o.value, &bytes)) {
            low = decodeNumber(o.type, bytes);
            haveLow = true;
        } else if (o.subindex == 2 * channel + 1 && encodeInitial(o.type, o.value, &bytes)) {
            high = decodeNumber(o.type, bytes);
            haveHigh = true;
        }
    }
    double value = 0;
    // With a low and high point, 4..20 mA maps linearly. For example, low 0, high 32000 and 12 mA
    // give 16000. Otherwise the current is scaled by inputCodesPerMilliampere.
    if (haveLow && haveHigh && low < high)
        value = low + (milliampere - 4.0) * (high - low) / 16.0;
    else
        value = milliampere * m_spec.inputCodesPerMilliampere;
    it->live.enabled = true;
    it->live.offset = value;
    // With amplitude 0, currentValue yields the offset plus noise.
    it->live.amplitude = 0;
    // Noise is scaled by inputCodesPerMilliampere on either path.
    it->live.noise = qMax(0.0, noiseMilliampere) * m_spec.inputCodesPerMilliampere;
    if (code)
        *code = value;
    return true;
}

} // namespace plcsim

namespace plcsim {

namespace {

// The float a calibration coefficient holds (a spec's initial value or the present bytes).
bool floatCoefficient(const QString &type, const QByteArray &bytes, double *value)
{
    // Only a 4-byte float with a finite value counts as a coefficient.
    if (type != QLatin1String("float") || bytes.size() != 4)
        return false;
    *value = decodeNumber(type, bytes);
    return std::isfinite(*value);
}

} // namespace

bool SdoModule::objectBytes(quint16 index, quint8 subindex, QByteArray *bytes)
{
    auto it = m_objects.constFind(key(index, subindex));
    if (it == m_objects.constEnd())
        return false;
    *bytes = it->value;
    return true;
}

bool SdoModule::outputCurrent(int channel, double *milliampere, double *code, QString *error)
{
    constexpr double CodesPerMilliampere = 2730.625;
    auto it = m_objects.constFind(key(quint16(m_spec.outputIndex), quint8(channel)));
    // The channel range is checked after the lookup, so a quint8-wrapped channel is rejected by
    // that check anyway.
    if (channel < 1 || channel > 127 || it == m_objects.constEnd() || it->size <= 0
        || it->type == QLatin1String("float")) {
        *error = QStringLiteral("node %1 has no current output %2").arg(m_spec.node).arg(channel);
        return false;
    }
    *code = decodeNumber(it->type, it->value);
    double physical = *code;
    double gain = 0;
    double offset = 0;
    double gain0 = 0;
    double offset0 = 0;
    const int low = 2 * channel;
    auto gainNow = m_objects.constFind(key(quint16(m_spec.calibrationIndex), quint8(low)));
    auto offsetNow = m_objects.constFind(key(quint16(m_spec.calibrationIndex), quint8(low + 1)));
    bool havePowerUp = false;
    // The power-up gain0 must be present and positive; a missing offset0 stays 0.
    for (const ObjectSpec &o : qAsConst(m_spec.objects)) {
        QByteArray bytes;
        if (o.index != m_spec.calibrationIndex || !encodeInitial(o.type, o.value, &bytes))
            continue;
        if (o.subindex == low)
            havePowerUp = floatCoefficient(o.type, bytes, &gain0);
        else if (o.subindex == low + 1)
            floatCoefficient(o.type, bytes, &offset0);
    }
    if (m_spec.calibrationIndex >= 0 && gainNow != m_objects.constEnd()
        && offsetNow != m_objects.constEnd() && havePowerUp && gain0 > 0
        && floatCoefficient(gainNow->type, gainNow->value, &gain)
        && floatCoefficient(offsetNow->type, offsetNow->value, &offset)) {
        // The raw converter gives a * x + b for x; the power-up pair corrected it exactly:
        // a = 1 / gain0, b = -offset0.
        physical = gain * (*code + offset) / gain0 - offset0;
    }
    *milliampere = physical / CodesPerMilliampere;
    return true;
}

} // namespace plcsim
