/*
 * Parses the JSON bus file into a BusSpec. parseBusFile removes `//` comments, reads the bus-wide
 * numbers, then passes each entry of "modules" to parseModule, which passes each entry of
 * "objects" to parseObject. A key that is absent or null leaves its field unchanged, so the
 * initial values of the spec structs act as the defaults. Numbers go through jsonToInteger and
 * jsonToDouble, which accept JSON numbers, booleans and strings with an automatic base. Parsing
 * stops at the first problem and leaves a message in *error; node ids must be unique per bus, and
 * index/subindex pairs unique per module.
 */
#include "busfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace plcsim {

namespace {

// Copies the text but drops each `//` run up to its line end. A `//` inside a quoted value is
// kept, because quotes switch the copier into a verbatim string mode.
QByteArray stripComments(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    bool inString = false;
    for (int i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (inString) {
            out += c;
            // A backslash copies the next character unchecked, so an escaped quote (\") does not
            // end the string.
            if (c == '\\' && i + 1 < in.size())
                out += in.at(++i);
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            out += c;
        } else if (c == '/' && i + 1 < in.size() && in.at(i + 1) == '/') {
            // Stops on the newline, which the for loop's ++i then skips. The newline is written
            // back in its place, so line breaks stay where they were; one is also appended when
            // the comment runs to the end of the input.
            while (i < in.size() && in.at(i) != '\n')
                ++i;
            out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts -2^31..2^32-1; negatives are stored as their two's complement, so -1 becomes 0xFFFFFFFF.
// When the key is absent or null, *out is left untouched, and this fails only if `required` is
// set.
bool readUInt32(const QJsonObject &o, const char *key, quint32 *out, QString *error, bool required)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        if (required) {
            *error = QStringLiteral("missing \"%1\"").arg(QLatin1String(key));
            return false;
        }
        return true;
    }
    qint64 n = 0;
    if (!jsonToInteger(v, &n) || n < INT32_MIN || n > qint64(UINT32_MAX)) {
        *error = QStringLiteral("\"%1\" is not a 32-bit number").arg(QLatin1String(key));
        return false;
    }
    *out = quint32(n);
    return true;
}

// The range is inclusive. When the key is absent or null, this succeeds and leaves *out unchanged;
// callers rely on that to keep defaults or to detect a missing key through a sentinel value.
bool readInt(const QJsonObject &o, const char *key, int *out, int min, int max, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    qint64 n = 0;
    if (!jsonToInteger(v, &n) || n < min || n > max) {
        *error = QStringLiteral("\"%1\" must be a number in %2..%3")
                     .arg(QLatin1String(key))
                     .arg(min)
                     .arg(max);
        return false;
    }
    *out = int(n);
    return true;
}

bool parseObject(const QJsonObject &o, ObjectSpec *spec, QString *error)
{
    // -1 is outside readInt's range 0..0xFFFF, so a value still at -1 after reading means "index"
    // was absent or null.
    int index = -1;
    int subindex = 0;
    if (!readInt(o, "index", &index, 0, 0xFFFF, error)
        || !readInt(o, "subindex", &subindex, 0, 255, error))
        return false;
    if (index < 0) {
        *error = QStringLiteral("object without \"index\"");
        return false;
    }
    spec->index = quint16(index);
    spec->subindex = quint8(subindex);
    // QJsonValue::toString returns the default for any non-string value, so a numeric "type" is
    // also read as "uint32"; typeSize then rejects names it does not know.
    spec->type = o.value(QLatin1String("type")).toString(QStringLiteral("uint32"));
    if (typeSize(spec->type) < 0) {
        *error = QStringLiteral("object 0x%1/%2: unknown type \"%3\"")
                     .arg(index, 4, 16, QLatin1Char('0'))
                     .arg(subindex)
                     .arg(spec->type);
        return false;
    }
    // The value is kept as raw JSON and is not checked against the type here.
    spec->value = o.value(QLatin1String("value"));
    spec->readOnly = o.value(QLatin1String("readOnly")).toBool(false);
    spec->writeOnly = o.value(QLatin1String("writeOnly")).toBool(false);
    const QJsonValue live = o.value(QLatin1String("live"));
    // Only an object turns live mode on. Keys left out keep the LiveSpec defaults (for example,
    // periodMs 30000), and a period of zero or less is refused.
    if (live.isObject()) {
        const QJsonObject l = live.toObject();
        spec->live.enabled = true;
        bool ok = true;
        if (l.contains(QLatin1String("offset")))
            ok &= jsonToDouble(l.value(QLatin1String("offset")), &spec->live.offset);
        if (l.contains(QLatin1String("amplitude")))
            ok &= jsonToDouble(l.value(QLatin1String("amplitude")), &spec->live.amplitude);
        if (l.contains(QLatin1String("periodMs")))
            ok &= jsonToDouble(l.value(QLatin1String("periodMs")), &spec->live.periodMs);
        if (l.contains(QLatin1String("noise")))
            ok &= jsonToDouble(l.value(QLatin1String("noise")), &spec->live.noise);
        if (!ok || spec->live.periodMs <= 0) {
            *error = QStringLiteral("object 0x%1/%2: bad \"live\"")
                         .arg(index, 4, 16, QLatin1Char('0'))
                         .arg(subindex);
            return false;
        }
        // A live object without an explicit "value" starts at its offset.
        if (spec->value.isUndefined())
            spec->value = spec->live.offset;
    }
    return true;
}

} // namespace

// Sizes are in wire bytes; 0 marks the variable-length types.
int typeSize(const QString &type)
{
    if (type == QLatin1String("int8") || type == QLatin1String("uint8")
        || type == QLatin1String("bool"))
        return 1;
    if (type == QLatin1String("int16") || type == QLatin1String("uint16"))
        return 2;
    if (type == QLatin1String("int32") || type == QLatin1String("uint32")
        || type == QLatin1String("float"))
        return 4;
    if (type == QLatin1String("string") || type == QLatin1String("bytes"))
        return 0;
    return -1;
}

bool jsonToInteger(const QJsonValue &value, qint64 *out)
{
    // A JSON number must be integral: 3.0 gives 3, and 3.5 is refused.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d != double(qint64(d)))
            return false;
        *out = qint64(d);
        return true;
    }
    if (value.isBool()) {
        *out = value.toBool() ? 1 : 0;
        return true;
    }
    // Strings are trimmed, an optional leading '-' is taken off, and the rest is read with base 0:
    // "0x10" gives 16, "010" gives 8 and "10" gives 10. The magnitude may reach INT64_MAX.
    if (!value.isString())
        return false;
    QString text = value.toString().trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text.remove(0, 1);
    }
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok, 0);
    if (!ok || n > qulonglong(INT64_MAX))
        return false;
    *out = negative ? -qint64(n) : qint64(n);
    return true;
}

// Tried in this order: a JSON number as it is, then anything jsonToInteger takes (booleans, and
// integer strings including hex), then a decimal string such as "2.5".
bool jsonToDouble(const QJsonValue &value, double *out)
{
    if (value.isDouble()) {
        *out = value.toDouble();
        return true;
    }
    qint64 n = 0;
    if (jsonToInteger(value, &n)) {
        *out = double(n);
        return true;
    }
    if (value.isString()) {
        bool ok = false;
        *out = value.toString().trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

bool parseModule(const QJsonObject &o, ModuleSpec *m, QString *error)
{
    // ModuleSpec starts with node 0 and the range is 1..127, so a node still below 1 means the key
    // was absent or null.
    if (!readInt(o, "node", &m->node, 1, 127, error))
        return false;
    if (m->node < 1) {
        *error = QStringLiteral("module without \"node\" (1..127)");
        return false;
    }
    const QString where = QStringLiteral("module %1: ").arg(m->node);
    int mode = 0;
    // Each failure message from these readers gets the "module N: " prefix added below. Absent
    // keys keep the ModuleSpec defaults, for example -1 in the timing fields.
    if (!readInt(o, "bus", &m->bus, 0, 1, error)
        || !readUInt32(o, "productCode", &m->productCode, error, false)
        || !readUInt32(o, "vendorId", &m->vendorId, error, false)
        || !readUInt32(o, "revision", &m->revision, error, false)
        || !readUInt32(o, "serial", &m->serial, error, false)
        || !readUInt32(o, "checksum", &m->checksum, error, false)
        || !readInt(o, "mode", &mode, 0, 255, error)
        || !readInt(o, "calibrationIndex", &m->calibrationIndex, 0, 0xFFFF, error)
        || !readInt(o, "heartbeatMs", &m->heartbeatMs, 0, 3600000, error)
        || !readInt(o, "answerDelayMs", &m->answerDelayMs, 0, 60000, error)
        || !readInt(o, "answerJitterMs", &m->answerJitterMs, 0, 60000, error)
        || !readInt(o, "inputIndex", &m->inputIndex, 0, 0xFFFF, error)) {
        error->prepend(where);
        return false;
    }
    const QJsonValue scale = o.value(QLatin1String("inputCodesPerMilliampere"));
    if (!scale.isUndefined()) {
        // Unlike the other numbers, this one must be a JSON number; a string, or even null, is
        // refused. The negated comparison rejects zero and negatives.
        if (!scale.isDouble() || !(scale.toDouble() > 0)) {
            *error = where + QStringLiteral("inputCodesPerMilliampere must be a positive number");
            return false;
        }
        m->inputCodesPerMilliampere = scale.toDouble();
    }
    m->mode = quint8(mode);
    // Non-string values become empty strings.
    m->name = o.value(QLatin1String("name")).toString();
    m->version = o.value(QLatin1String("version")).toString();
    m->silent = o.value(QLatin1String("silent")).toBool(false);
    m->eds = o.value(QLatin1String("eds")).toString();
    // An absent "objects" key yields an empty array from toArray, so the module simply has no
    // objects.
    const QJsonValue objects = o.value(QLatin1String("objects"));
    if (!objects.isUndefined() && !objects.isArray()) {
        *error = where + QStringLiteral("\"objects\" must be an array");
        return false;
    }
    QSet<quint32> seen;
    for (const QJsonValue &v : objects.toArray()) {
        ObjectSpec spec;
        if (!v.isObject() || !parseObject(v.toObject(), &spec, error)) {
            // A non-object entry replaces the message; otherwise parseObject's message is kept and
            // only gets the module prefix.
            if (!v.isObject())
                *error = QStringLiteral("objects must be JSON objects");
            error->prepend(where);
            return false;
        }
        // The subindex fits in 8 bits, so the key is unique per pair; for example, 0x2100/3
        // becomes 0x210003.
        const quint32 key = (quint32(spec.index) << 8) | spec.subindex;
        if (seen.contains(key)) {
            *error = where
                + QStringLiteral("object 0x%1/%2 defined twice")
                      .arg(spec.index, 4, 16, QLatin1Char('0'))
                      .arg(spec.subindex);
            return false;
        }
        seen.insert(key);
        m->objects.append(spec);
    }
    return true;
}

bool parseBusFile(const QByteArray &json, BusSpec *bus, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(stripComments(json), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("JSON error at offset %1: %2")
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("the bus file must hold a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    // Goes through an int copy because readInt writes an int; an absent key keeps the bitrate
    // already in *bus.
    int bitrate = int(bus->bitrate);
    if (!readInt(o, "bitrate", &bitrate, 1000, 1000000, error)
        || !readInt(o, "answerDelayMs", &bus->answerDelayMs, 0, 60000, error)
        || !readInt(o, "answerJitterMs", &bus->answerJitterMs, 0, 60000, error)
        || !readInt(o, "lateAnswerMs", &bus->lateAnswerMs, 0, 600000, error)
        || !readInt(o, "heartbeatMs", &bus->heartbeatMs, 0, 3600000, error)
        || !readUInt32(o, "unlockValue", &bus->unlockValue, error, false)
        || !readUInt32(o, "lockAbortCode", &bus->lockAbortCode, error, false)
        || !readInt(o, "unlockValidityMs", &bus->unlockValidityMs, 0, 3600000, error))
        return false;
    bus->bitrate = quint32(bitrate);
    const QJsonValue late = o.value(QLatin1String("lateAnswerPercent"));
    // Strings are accepted here through jsonToDouble. The negated comparison also refuses a NaN.
    if (!late.isUndefined() && !late.isNull()
        && (!jsonToDouble(late, &bus->lateAnswerPercent) || !(bus->lateAnswerPercent >= 0)
            || bus->lateAnswerPercent > 100)) {
        *error = QStringLiteral("\"lateAnswerPercent\" must be a number in 0..100");
        return false;
    }
    const QJsonValue modules = o.value(QLatin1String("modules"));
    // As with "objects", an absent "modules" key gives an empty list.
    if (!modules.isUndefined() && !modules.isArray()) {
        *error = QStringLiteral("\"modules\" must be an array");
        return false;
    }
    QSet<int> nodes;
    for (const QJsonValue &v : modules.toArray()) {
        ModuleSpec m;
        if (!v.isObject()) {
            *error = QStringLiteral("modules must be JSON objects");
            return false;
        }
        if (!parseModule(v.toObject(), &m, error))
            return false;
        // The bus is 0..1 and the node is 1..127, so bus * 256 + node is unique per pair. The same
        // node id may appear once on each bus.
        const int key = m.bus * 256 + m.node;
        if (nodes.contains(key)) {
            *error = QStringLiteral("node %1 appears twice on bus %2").arg(m.node).arg(m.bus);
            return false;
        }
        nodes.insert(key);
        bus->modules.append(m);
    }
    return true;
}

} // namespace plcsim
