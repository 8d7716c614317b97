/*
 * Reads a CANopen device description or configuration text (an INI-style file of sections and
 * key=value lines) into objects and entries, and writes such a text back out. Parsing runs in
 * stages on the private data: read() splits the bytes into sections and keys and records their
 * order, then device info, commissioning (which may set the node id used for $NODEID values), file
 * info, dummy usage, object lists and finally the objects are taken from those sections, and the
 * section tables are dropped. Problems that do not stop reading become warnings with file and
 * line. Only an unreadable, oversized or binary file, or a result with no object, fails. toText()
 * writes the held state back with the objects sorted into three lists, and save() hands that text
 * to a checked save file.
 */
#include "eds/qedsfile.h"

#include "shell/baselogging.h"
#include "shell/qcheckedsavefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTextStream>

using namespace QEds;

// A line of 0 marks a warning about the file as a whole, which is shown as "file: text" instead of
// "file:line: text".
QString QEdsWarning::toString() const
{
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(text)
                    : QStringLiteral("%1: %2").arg(file, text);
}

// A non-empty ParameterValue, as a DCF gives it, takes precedence over DefaultValue. nodeId goes
// to parseValue for values written relative to the node id.
QVariant QEdsEntry::value(int nodeId) const
{
    return parseValue(dataType, parameterValue.isEmpty() ? defaultValue : parameterValue, nodeId);
}

// Shared data behind QEdsFile. The copy constructor and assignment copy it whole, while sections
// and order hold data only during parse().
class QEdsFilePrivate
{
public:
    // One key=value line. The name keeps its written case for messages, and line is the 1-based
    // source line used in warnings.
    struct Key
    {
        QString name; // as written
        QString value; // trimmed
        int line = 0;
    };
    // Keys are kept in order of first appearance. byName maps the upper-case key name to its
    // position, so lookups ignore case and a repeated key can replace the earlier one in place.
    struct Section
    {
        QString name;
        // Stays 0 for a section the file lacks. sections.value() of a missing name yields a
        // default Section, and the read methods test line == 0 to detect that.
        int line = 0;
        QList<Key> keys;
        QHash<QString, int> byName; // upper-case name -> position in keys
    };

    QString fileName;
    QString errorString;
    bool valid = false;
    QList<QEdsWarning> warnings;
    QEdsDeviceInfo device;
    QMap<QString, QString> fileInfo;
    // From [DummyUsage]: data type mapped to whether its Dummy key was "1".
    QMap<int, bool> dummies;
    // Node id used to resolve $NODEID values; 0 while unknown. It is set by readCommissioning,
    // setDeviceInfo or setNodeId.
    int nodeId = 0;
    // Keyed by 16-bit object index; the map keeps indexes ascending for indexes() and toText().
    QMap<int, QEdsObject> objects;

    // Parsing state.
    QMap<QString, Section> sections; // by upper-case name
    // Upper-case section names in order of first appearance, so objects and their warnings follow
    // the file, not the alphabetical order of the map.
    QStringList order;

    void warn(int line, const QString &text) { warnings.append({fileName, line, text}); }
    bool read(const QByteArray &text);
    void readDeviceInfo();
    void readCommissioning();
    void readObjectLists(QSet<int> *listed);
    void readObjects();
    // The pointer points into s.keys, or is null when the key is absent. The lookup ignores case.
    const Key *key(const Section &s, const char *name);
    // A numeric key's text: a trailing comment and the "0X" spelling are warned about.
    QString number(const Key *k);
    // Returns false both for a missing key and for one that does not parse, but only the latter is
    // warned about. With useNodeId, nodeId is passed to parseInteger.
    bool integer(const Section &s, const char *name, qint64 *value, bool useNodeId = false);
    QEdsEntry readEntry(const Section &s, int index, int subindex, const QString &where);
    // s: the entry's section, for the lines of its keys.
    void checkValues(QEdsEntry *e, const QString &where, const Section *s = nullptr);
};

namespace {

// Translates under the "QEdsFile" context, so the free functions here share the class's
// translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("QEdsFile", text);
}

// Keys we interpret, in the standard's spelling.
const char *const KnownKeys[] = {"ParameterName", "ObjectType", "DataType", "AccessType",
    "DefaultValue", "LowLimit", "HighLimit", "PDOMapping", "SubNumber", "CompactSubObj",
    "ParameterValue", "Denotation", "ObjFlags", "SupportedObjects", "NrOfEntries", "VendorName",
    "VendorNumber", "ProductName", "ProductNumber", "RevisionNumber", "OrderCode", "LSS_Supported",
    "NodeID", "NodeName", "Baudrate", "NetNumber", "NetworkName", "LSS_SerialNumber", "FileName",
    "FileVersion", "FileRevision", "EDSVersion", "Description", "CreationTime", "CreationDate",
    "CreatedBy", "ModificationTime", "ModificationDate", "ModifiedBy"};

// Four upper-case hex digits, zero-padded, the same spelling as the upper-case section names:
// 0x1018 gives "1018", 0x20 gives "0020".
QString hex4(int index)
{
    return QStringLiteral("%1").arg(index, 4, 16, QLatin1Char('0')).toUpper();
}

// "[XXXX]", "[XXXXsubN]", "[XXXXName]", "[XXXXValue]": index, subindex (-1 for the object),
// kind ('o', 's', 'n', 'v'); false for other sections.
bool objectSection(QString name, int *index, int *subindex, char *kind, bool *prefixed)
{
    *prefixed = false;
    // The prefix is stripped and reported through *prefixed, so "[0x1018]" is parsed like "[1018]"
    // and readObjects can warn about it.
    if (name.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        name = name.mid(2);
        *prefixed = true;
    }
    // Each of the first four characters must be a hex digit. "DeviceInfo" fails at 'v', so the
    // plain sections are not taken for objects.
    if (name.size() < 4)
        return false;
    bool ok = false;
    const QString head = name.left(4);
    for (const QChar c : head) {
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            return false;
    }
    *index = head.toInt(&ok, 16);
    if (!ok)
        return false;
    const QString rest = name.mid(4);
    *subindex = -1;
    if (rest.isEmpty()) {
        *kind = 'o';
        return true;
    }
    // The subindex is hex and may itself carry "0x": "1018sub2" gives 2, and "1018subA" gives 10.
    // Only 0 to 0xFF is accepted.
    if (rest.startsWith(QLatin1String("sub"), Qt::CaseInsensitive)) {
        QString n = rest.mid(3);
        if (n.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            n = n.mid(2);
        *subindex = n.toInt(&ok, 16);
        *kind = 's';
        return ok && *subindex >= 0 && *subindex <= 0xFF;
    }
    // "[XXXXName]" and "[XXXXValue]" give the names and DCF values of CompactSubObj entries (see
    // readObjects).
    if (rest.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
        *kind = 'n';
        return true;
    }
    if (rest.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0) {
        *kind = 'v';
        return true;
    }
    return false;
}

// Accepts a type name matching objectTypeName() regardless of case, or a number equal to one of
// the listed types. Anything else sets *ok to false and returns Var as the fallback.
int objectTypeFrom(const QString &text, bool *ok)
{
    static const int types[] = {Null, Domain, DefType, DefStruct, Var, Array, Record};
    for (int t : types) {
        if (text.compare(objectTypeName(t), Qt::CaseInsensitive) == 0) {
            *ok = true;
            return t;
        }
    }
    qint64 v = 0;
    quint64 u = 0;
    *ok = parseInteger(text, 0, &v, &u);
    if (*ok) {
        for (int t : types) {
            if (t == v)
                return t;
        }
    }
    *ok = false;
    return Var;
}

} // namespace

const QEdsFilePrivate::Key *QEdsFilePrivate::key(const Section &s, const char *name)
{
    const auto it = s.byName.constFind(QString::fromLatin1(name).toUpper());
    return it == s.byName.constEnd() ? nullptr : &s.keys.at(it.value());
}

// Cuts the text at the first ';' with a warning: "0x10 ; size" becomes "0x10". The "0X" test
// matches only the upper-case X, so "0x" passes silently, and the text is returned unchanged by
// that test.
QString QEdsFilePrivate::number(const Key *k)
{
    if (!k)
        return QString();
    QString v = k->value;
    const int comment = v.indexOf(QLatin1Char(';'));
    if (comment >= 0) {
        warn(k->line,
            tr("comment after the value of %1: \"%2\" is ignored")
                .arg(k->name, v.mid(comment).trimmed()));
        v = v.left(comment).trimmed();
    }
    if (v.contains(QLatin1String("0X")))
        warn(k->line, tr("%1 is written with \"0X\"; read as hexadecimal").arg(k->name));
    return v;
}

bool QEdsFilePrivate::integer(const Section &s, const char *name, qint64 *value, bool useNodeId)
{
    const Key *k = key(s, name);
    if (!k)
        return false;
    const QString text = number(k);
    quint64 u = 0;
    if (parseInteger(text, useNodeId ? nodeId : 0, value, &u))
        return true;
    warn(k->line, tr("%1 \"%2\" is no number; ignored").arg(k->name, text));
    return false;
}

// Fills sections and order. It fails only on a NUL byte; empty text returns true with no sections,
// and the later stages then report what is missing.
bool QEdsFilePrivate::read(const QByteArray &bytes)
{
    // A NUL byte is taken as a sign of binary content, and nothing is read.
    if (bytes.contains('\0')) {
        errorString = tr("the file is not text");
        return false;
    }
    // Names and strings in descriptions are meant to be ASCII; bytes that are not UTF-8 are
    // taken as Latin-1 so that nothing is lost.
    const QString text = QString::fromUtf8(bytes);
    // Decoding as UTF-8 and encoding back gives the same bytes only for valid UTF-8. Otherwise the
    // whole file is reread as Latin-1, which maps every byte to one character.
    const bool utf8 = text.toUtf8() == bytes;
    const QString all = utf8 ? text : QString::fromLatin1(bytes);
    // The text is split on '\n' only. The '\r' of CRLF endings is removed by trimmed() below.
    const QVector<QStringRef> lines = all.splitRef(QLatin1Char('\n'));
    Section *current = nullptr;
    int objectSections = 0;
    bool tooMany = false;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString line = lines.at(i).trimmed().toString();
        // Blank lines and lines starting with ';' after trimming are comments.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            if (end < 0) {
                warn(lineNo, tr("section name without \"]\"; the section is skipped"));
                current = nullptr;
                continue;
            }
            // A ';' comment after ']' is allowed. Other trailing text is warned about, but the
            // section still opens.
            if (end + 1 < line.size() && !line.mid(end + 1).trimmed().startsWith(QLatin1Char(';')))
                warn(lineNo, tr("text after the section name is ignored"));
            const QString name = line.mid(1, end - 1).trimmed();
            const QString upper = name.toUpper();
            int index, subindex;
            char kind;
            bool prefixed;
            // Only new object sections (kind 'o') count toward MaxObjects; a repeated name, sub,
            // Name and Value sections are not counted. Past the limit, the section's keys are
            // dropped through the null current, and only the first overflow is warned about.
            if (!sections.contains(upper)
                && objectSection(name, &index, &subindex, &kind, &prefixed) && kind == 'o'
                && ++objectSections > QEdsFile::MaxObjects) {
                if (!tooMany)
                    warn(lineNo,
                        tr("more than %1 objects; the rest of the objects is ignored")
                            .arg(QEdsFile::MaxObjects));
                tooMany = true;
                current = nullptr;
                continue;
            }
            // A section named again is merged into the first one with that name. Its keys are
            // added there, and repeats replace earlier values.
            if (sections.contains(upper)) {
                warn(lineNo,
                    tr("section [%1] appears again (first at line %2); its keys are "
                       "added to it")
                        .arg(name)
                        .arg(sections.value(upper).line));
            } else {
                Section s;
                s.name = name;
                s.line = lineNo;
                sections.insert(upper, s);
                order.append(upper);
            }
            current = &sections[upper];
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // eq <= 0 covers a line with no '=' and one with an empty key name such as "=5".
        if (eq <= 0) {
            warn(lineNo, tr("line without \"key=value\" is ignored"));
            continue;
        }
        if (!current) {
            warn(lineNo, tr("key outside a section is ignored"));
            continue;
        }
        Key k;
        k.name = line.left(eq).trimmed();
        k.value = line.mid(eq + 1).trimmed();
        k.line = lineNo;
        const QString upper = k.name.toUpper();
        // Only a known key written with different case is warned about. Unknown keys are kept
        // silently.
        for (const char *known : KnownKeys) {
            const QString standard = QString::fromLatin1(known);
            if (k.name != standard && upper == standard.toUpper()) {
                warn(lineNo, tr("key \"%1\" should be written \"%2\"").arg(k.name, standard));
                break;
            }
        }
        // A repeated key replaces the earlier one at the same position, so the positions in byName
        // stay valid and the later value wins.
        const auto found = current->byName.constFind(upper);
        if (found != current->byName.constEnd()) {
            const Key &first = current->keys.at(found.value());
            warn(lineNo,
                tr("%1 is given again in [%2] (first at line %3); this value is used")
                    .arg(k.name, current->name)
                    .arg(first.line));
            current->keys[found.value()] = k;
        } else {
            current->byName.insert(upper, current->keys.size());
            current->keys.append(k);
        }
    }
    return true;
}

// Without [DeviceInfo] a file-level warning is added and all device fields keep their defaults.
void QEdsFilePrivate::readDeviceInfo()
{
    const Section s = sections.value(QStringLiteral("DEVICEINFO"));
    if (s.line == 0) {
        warn(0, tr("no [DeviceInfo] section"));
        return;
    }
    const auto text = [&](const char *name) {
        const Key *k = key(s, name);
        return k ? k->value : QString();
    };
    device.vendorName = text("VendorName");
    device.productName = text("ProductName");
    device.orderCode = text("OrderCode");
    qint64 v = 0;
    // The have* flags record whether the number was present and readable, so a number of 0 can be
    // told apart from a missing one.
    if ((device.haveVendorNumber = integer(s, "VendorNumber", &v)))
        device.vendorNumber = quint32(v);
    if ((device.haveProductNumber = integer(s, "ProductNumber", &v)))
        device.productNumber = quint32(v);
    if ((device.haveRevisionNumber = integer(s, "RevisionNumber", &v)))
        device.revisionNumber = quint32(v);
    if (integer(s, "LSS_Supported", &v))
        device.lssSupported = v != 0;
    // Only these rates are looked at. A BaudRate_N key that is present and non-zero adds N to
    // baudRates, and other BaudRate keys are ignored.
    static const int rates[] = {10, 20, 50, 125, 250, 500, 800, 1000};
    for (int rate : rates) {
        const QByteArray name = "BaudRate_" + QByteArray::number(rate);
        if (integer(s, name.constData(), &v) && v != 0)
            device.baudRates.append(rate);
    }
}

// Runs before readObjects so that a node id found here is used when $NODEID values are checked.
// haveCommissioning is set as soon as the section exists, even if it is empty.
void QEdsFilePrivate::readCommissioning()
{
    // Spelt so in the standard.
    const Section s = sections.value(QStringLiteral("DEVICECOMISSIONING"));
    if (s.line == 0)
        return;
    device.haveCommissioning = true;
    qint64 v = 0;
    // An id outside 1 to 127 is warned about and leaves device.nodeId unchanged. key() cannot be
    // null there, because integer() just found the key.
    if (integer(s, "NodeID", &v)) {
        if (v >= 1 && v <= 127)
            device.nodeId = int(v);
        else
            warn(key(s, "NodeID")->line, tr("NodeID %1 is no node id (1 to 127); ignored").arg(v));
    }
    if (integer(s, "Baudrate", &v))
        device.baudrate = int(v);
    if (integer(s, "NetNumber", &v))
        device.netNumber = int(v);
    if (integer(s, "LSS_SerialNumber", &v))
        device.lssSerialNumber = quint32(v);
    if (const Key *k = key(s, "NodeName"))
        device.nodeName = k->value;
    if (const Key *k = key(s, "NetworkName"))
        device.networkName = k->value;
    // Only a valid node id replaces nodeId; otherwise nodeId keeps its value, 0 after a reset.
    if (device.nodeId > 0)
        nodeId = device.nodeId;
}

// In each list, keys with a decimal name such as "1=0x1000" are entries, and others like
// SupportedObjects are skipped. Each accepted index goes into *listed, and an index with no
// "[XXXX]" section is warned about.
void QEdsFilePrivate::readObjectLists(QSet<int> *listed)
{
    static const char *const lists[]
        = {"MANDATORYOBJECTS", "OPTIONALOBJECTS", "MANUFACTUREROBJECTS"};
    for (const char *list : lists) {
        const Section s = sections.value(QString::fromLatin1(list));
        if (s.line == 0)
            continue;
        // count stays -1 when SupportedObjects is missing or unreadable, which turns off the count
        // check below.
        qint64 count = -1;
        integer(s, "SupportedObjects", &count);
        int found = 0;
        for (const Key &k : s.keys) {
            bool isNumber = false;
            k.name.toInt(&isNumber, 10);
            if (!isNumber)
                continue;
            ++found;
            qint64 index = 0;
            quint64 u = 0;
            const QString text = number(&k);
            if (!parseInteger(text, 0, &index, &u) || index < 0 || index > 0xFFFF) {
                warn(k.line, tr("\"%1\" is no object index; ignored").arg(text));
                continue;
            }
            listed->insert(int(index));
            if (!sections.contains(hex4(int(index))))
                warn(k.line,
                    tr("object 0x%1 is listed in [%2] but has no section")
                        .arg(hex4(int(index)), s.name));
        }
        // count >= 0 only when integer() found SupportedObjects, so key() is not null here.
        if (count >= 0 && count != found)
            warn(key(s, "SupportedObjects")->line,
                tr("SupportedObjects says %1 but %2 objects are listed").arg(count).arg(found));
    }
}

// Checks the limits, then the values, against the data type. Limits or default values that do not
// fit are cleared with a warning, and entries of unknown type are not checked at all.
void QEdsFilePrivate::checkValues(QEdsEntry *e, const QString &where, const Section *s)
{
    const int t = e->dataType;
    const auto lineOf = [&](const char *name) {
        const Key *k = s ? key(*s, name) : nullptr;
        return k ? k->line : e->line;
    };
    if (!isKnownType(t))
        return;
    // $NODEID values are checked for node 1 when no node is known.
    const int node = nodeId > 0 ? nodeId : 1;
    QVariant low, high;
    const auto limit = [&](QString *text, const char *name, QVariant *out) {
        if (text->isEmpty())
            return;
        // Limits only apply to integer and real types. A limit on another type, such as a string,
        // is dropped.
        if (!isInteger(t) && !isReal(t)) {
            warn(lineOf(name),
                tr("%1: %2 on a %3 is ignored").arg(where, QLatin1String(name), dataTypeName(t)));
            text->clear();
            return;
        }
        *out = parseValue(t, *text, node);
        if (!out->isValid()) {
            warn(lineOf(name),
                tr("%1: %2 \"%3\" is outside %4 or no number; no limit")
                    .arg(where, QLatin1String(name), *text, dataTypeName(t)));
            text->clear();
        }
    };
    limit(&e->lowLimit, "LowLimit", &low);
    limit(&e->highLimit, "HighLimit", &high);
    // Passing low as the value and no lower bound tests low <= high. LowLimit 10 with HighLimit 5
    // clears both limits, so neither is used for the values below.
    if (low.isValid() && high.isValid() && !withinLimits(t, low, QVariant(), high)) {
        warn(lineOf("LowLimit"),
            tr("%1: LowLimit %2 is above HighLimit %3; no limits")
                .arg(where, e->lowLimit, e->highLimit));
        e->lowLimit.clear();
        e->highLimit.clear();
        low = high = QVariant();
    }
    // A DefaultValue that does not parse is cleared. A ParameterValue that does not parse is kept
    // as written. A value that parses but lies outside the limits is only warned about and kept.
    const auto value = [&](QString *text, const char *name) {
        if (text->isEmpty())
            return;
        const QVariant v = parseValue(t, *text, node);
        if (!v.isValid()) {
            warn(lineOf(name),
                tr("%1: %2 \"%3\" does not fit %4; ignored")
                    .arg(where, QLatin1String(name), *text, dataTypeName(t)));
            // A DCF's value is kept as written, so that an import can name it.
            if (qstrcmp(name, "ParameterValue") != 0)
                text->clear();
        } else if (!withinLimits(t, v, low, high)) {
            warn(lineOf(name),
                tr("%1: %2 %3 lies outside the limits").arg(where, QLatin1String(name), *text));
        }
    };
    value(&e->defaultValue, "DefaultValue");
    value(&e->parameterValue, "ParameterValue");
}

// Reads one entry from a section. A missing ParameterName falls back to where, for example
// "0x1018sub1", and a missing or unknown data type ends as DomainType, so the value is handled as
// bytes.
QEdsEntry QEdsFilePrivate::readEntry(
    const Section &s, int index, int subindex, const QString &where)
{
    QEdsEntry e;
    e.index = index;
    e.subindex = subindex;
    e.line = s.line;
    if (const Key *k = key(s, "ParameterName"))
        e.name = k->value;
    if (e.name.isEmpty()) {
        warn(s.line, tr("%1 has no ParameterName").arg(where));
        e.name = where;
    }
    if (const Key *k = key(s, "ObjectType")) {
        bool ok = false;
        e.objectType = objectTypeFrom(number(k), &ok);
        if (!ok)
            warn(
                k->line, tr("%1: ObjectType \"%2\" is unknown; taken as VAR").arg(where, k->value));
    }
    qint64 v = 0;
    // A DOMAIN object with no DataType gets DomainType without a warning. Other entries warn and
    // end as DomainType through the check below.
    if (integer(s, "DataType", &v)) {
        e.dataType = int(v);
        if (!isKnownType(e.dataType))
            warn(key(s, "DataType")->line,
                tr("%1: DataType 0x%2 is no basic type; its value is taken as bytes")
                    .arg(where)
                    .arg(v, 4, 16, QLatin1Char('0')));
    } else if (e.objectType == Domain) {
        e.dataType = DomainType;
    } else {
        warn(s.line, tr("%1 has no DataType; its value is taken as bytes").arg(where));
    }
    if (!isKnownType(e.dataType))
        e.dataType = DomainType;
    if (const Key *k = key(s, "AccessType")) {
        // If parseAccess fails, e.access keeps whatever it holds; the message calls that ro.
        if (!parseAccess(number(k), &e.access))
            warn(k->line, tr("%1: AccessType \"%2\" is unknown; taken as ro").arg(where, k->value));
    } else {
        warn(s.line, tr("%1 has no AccessType; taken as ro").arg(where));
    }
    // Strings keep what follows a ';' (it may be part of the text).
    const auto value = [&](const char *name) {
        const Key *k = key(s, name);
        if (!k)
            return QString();
        // Text types keep everything after '='. Other types go through number(), which cuts at
        // ';'.
        return isText(e.dataType) ? k->value : number(k);
    };
    e.defaultValue = value("DefaultValue");
    e.parameterValue = value("ParameterValue");
    e.lowLimit = value("LowLimit");
    e.highLimit = value("HighLimit");
    if (const Key *k = key(s, "Denotation"))
        e.denotation = k->value;
    if (integer(s, "PDOMapping", &v))
        e.pdoMapping = v != 0;
    // The check comes last, so values are parsed with the final data type.
    checkValues(&e, where, &s);
    return e;
}

// Two passes over order. The first collects the sub sections of each index and warns about "0x"
// prefixes, and the second builds one object per object section.
void QEdsFilePrivate::readObjects()
{
    // Sub-object sections by index, and which were used.
    QMap<int, QMap<int, QString>> subs;
    for (const QString &upper : qAsConst(order)) {
        int index, subindex;
        char kind;
        bool prefixed;
        if (!objectSection(sections.value(upper).name, &index, &subindex, &kind, &prefixed))
            continue;
        if (prefixed)
            warn(sections.value(upper).line,
                tr("section [%1] has a \"0x\" prefix; read as [%2]")
                    .arg(sections.value(upper).name, upper.mid(2)));
        if (kind == 's')
            subs[index].insert(subindex, upper);
    }
    QSet<int> objectIndexes;
    for (const QString &upper : qAsConst(order)) {
        int index, subindex;
        char kind;
        bool prefixed;
        const Section &s = sections[upper];
        if (!objectSection(s.name, &index, &subindex, &kind, &prefixed) || kind != 'o')
            continue;
        // "[1018]" and "[0x1018]" are different upper-case names for the same index. The first in
        // file order is used, and the other is skipped.
        if (objectIndexes.contains(index))
            continue;
        objectIndexes.insert(index);
        const QString where = QStringLiteral("0x") + hex4(index);
        QEdsObject o;
        o.index = index;
        o.line = s.line;
        if (const Key *k = key(s, "ParameterName"))
            o.name = k->value;
        if (o.name.isEmpty()) {
            warn(s.line, tr("object %1 has no ParameterName").arg(where));
            o.name = where;
        }
        if (const Key *k = key(s, "ObjectType")) {
            bool ok = false;
            o.objectType = objectTypeFrom(number(k), &ok);
            if (!ok)
                warn(k->line,
                    tr("object %1: ObjectType \"%2\" is unknown; taken as VAR")
                        .arg(where, k->value));
        }
        // Null and DefStruct objects are stored but left out of entry() and entries(). A DefStruct
        // keeps its sub sections as entries.
        if (o.objectType == Null || o.objectType == DefStruct) {
            // Type definitions describe types, not values on the bus.
            if (o.objectType == DefStruct)
                for (auto it = subs.value(index).cbegin(); it != subs.value(index).cend(); ++it)
                    o.entries.insert(it.key(),
                        readEntry(sections.value(it.value()), index, it.key(),
                            QStringLiteral("%1sub%2").arg(where).arg(it.key(), 0, 16)));
            objects.insert(index, o);
            continue;
        }
        // A variable object has one entry, subindex 0, read from its own section. Any sub sections
        // of that index are warned about and not read.
        if (o.isVariable()) {
            QEdsEntry e = readEntry(s, index, 0, where);
            e.objectType = o.objectType;
            o.entries.insert(0, e);
            if (subs.contains(index))
                warn(s.line,
                    tr("object %1 is a %2 and has no sub-objects; its [%3subN] "
                       "sections are ignored")
                        .arg(where, objectTypeName(o.objectType), hex4(index)));
            objects.insert(index, o);
            continue;
        }
        qint64 v = 0;
        if (integer(s, "SubNumber", &v))
            o.subNumber = int(qBound<qint64>(-1, v, 0x100));
        // Above 254 is capped at 254, leaving subindexes 1..254 for the items and 0 for the count.
        if (integer(s, "CompactSubObj", &v) && v > 0) {
            if (v > 0xFE) {
                warn(key(s, "CompactSubObj")->line,
                    tr("object %1: CompactSubObj %2 is above 254; 254 are made").arg(where).arg(v));
                v = 0xFE;
            }
            o.compactSubObj = int(v);
        }
        // Every item is a copy of the entry read from the object's own section as subindex 1. With
        // CompactSubObj=3, ParameterName "Out" and no Name section, this gives sub0 NrOfObjects
        // "3", then "Out01", "Out02" and "Out03".
        if (o.compactSubObj > 0) {
            // Sub-objects made from the object's own keys; names from [XXXXName], DCF values
            // from [XXXXValue].
            QEdsEntry count;
            count.index = index;
            count.name = QStringLiteral("NrOfObjects");
            count.dataType = Unsigned8;
            count.access = ReadOnly;
            count.defaultValue = QString::number(o.compactSubObj);
            o.entries.insert(0, count);
            QEdsEntry item = readEntry(s, index, 1, where);
            const Section names = sections.value(hex4(index) + QStringLiteral("NAME"));
            const Section values = sections.value(hex4(index) + QStringLiteral("VALUE"));
            for (int n = 1; n <= o.compactSubObj; ++n) {
                QEdsEntry e = item;
                e.subindex = n;
                e.objectType = Var;
                // The copied ParameterValue and line are reset, so only a "[XXXXValue]" key gives
                // an item a value and a line.
                e.line = 0;
                e.parameterValue.clear();
                const QByteArray nb = QByteArray::number(n);
                const Key *nk = key(names, nb.constData());
                e.name = nk ? nk->value
                            : QStringLiteral("%1%2").arg(o.name).arg(n, 2, 10, QLatin1Char('0'));
                if (const Key *vk = key(values, nb.constData())) {
                    e.parameterValue = isText(e.dataType) ? vk->value : number(vk);
                    e.line = vk->line;
                    // No section is passed, so warnings use e.line, the line of the Value key.
                    checkValues(&e, QStringLiteral("%1sub%2").arg(where).arg(n, 0, 16));
                }
                o.entries.insert(n, e);
            }
            if (subs.contains(index))
                warn(s.line,
                    tr("object %1 has CompactSubObj and [%2subN] sections; the "
                       "sections are used where they overlap")
                        .arg(where, hex4(index)));
        }
        // Explicit subN sections are read after the compact items, and insert() replaces any item
        // at the same subindex, so the sections win where they overlap.
        const QMap<int, QString> mine = subs.value(index);
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            QEdsEntry e = readEntry(sections.value(it.value()), index, it.key(),
                QStringLiteral("%1sub%2").arg(where).arg(it.key(), 0, 16));
            o.entries.insert(it.key(), e);
        }
        // The comparison uses the number of entries, which includes subindex 0. SubNumber=3 with
        // sub0 to sub2 passes, while sub0 to sub3 gives a warning that names 4.
        if (o.subNumber < 0 && o.compactSubObj == 0)
            warn(s.line,
                tr("object %1 has no SubNumber; the %2 sub-objects found are used")
                    .arg(where)
                    .arg(o.entries.size()));
        else if (o.subNumber >= 0 && o.compactSubObj == 0 && o.subNumber != o.entries.size())
            warn(key(s, "SubNumber")->line,
                tr("object %1: SubNumber is %2 but %3 sub-objects are given; those given are used")
                    .arg(where)
                    .arg(o.subNumber)
                    .arg(o.entries.size()));
        objects.insert(index, o);
    }
    // Sub-objects whose object has no section: kept under an object made up for them.
    for (auto it = subs.cbegin(); it != subs.cend(); ++it) {
        if (objectIndexes.contains(it.key()) || objects.size() >= QEdsFile::MaxObjects)
            continue;
        const QString where = QStringLiteral("0x") + hex4(it.key());
        QEdsObject o;
        o.index = it.key();
        o.name = where;
        o.objectType = Record;
        for (auto sub = it.value().cbegin(); sub != it.value().cend(); ++sub) {
            const Section &s = sections[sub.value()];
            // The object's line is that of its lowest-numbered sub section, which is read first.
            if (o.line == 0)
                o.line = s.line;
            o.entries.insert(sub.key(),
                readEntry(s, it.key(), sub.key(),
                    QStringLiteral("%1sub%2").arg(where).arg(sub.key(), 0, 16)));
        }
        warn(o.line,
            tr("sub-objects of %1 without its section [%2]; read as a RECORD")
                .arg(where, hex4(it.key())));
        objects.insert(o.index, o);
    }
}

QEdsFile::QEdsFile()
    : d(new QEdsFilePrivate)
{ }

// The copy is deep: each QEdsFile owns its own private data, so copies do not share parsed state.
QEdsFile::QEdsFile(const QEdsFile &other)
    : d(new QEdsFilePrivate(*other.d))
{ }

QEdsFile &QEdsFile::operator=(const QEdsFile &other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

QEdsFile::~QEdsFile()
{
    delete d;
}

// The data is reset first, so a failed load leaves an invalid, empty file that has the file name
// and errorString set.
bool QEdsFile::load(const QString &fileName)
{
    QFile file(fileName);
    *d = QEdsFilePrivate();
    d->fileName = QFileInfo(fileName).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        d->errorString = file.errorString();
        return false;
    }
    if (file.size() > MaxFileBytes) {
        d->errorString = tr("the file is larger than %1 MB").arg(MaxFileBytes >> 20);
        return false;
    }
    // size() can be wrong for some files, so the read asks for one byte more than allowed, and
    // getting it means the file is too large.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) {
        d->errorString = tr("the file is larger than %1 MB").arg(MaxFileBytes >> 20);
        return false;
    }
    // parse() resets *d before it uses its fileName argument, so passing d->fileName directly
    // would clear that name first. The copy avoids this.
    const QString name = d->fileName;
    return parse(bytes, name);
}

// The steps depend on one another: read() fills sections, readCommissioning sets nodeId before
// readObjects checks $NODEID values, and the lists must be read before the objects can be checked
// against them.
bool QEdsFile::parse(const QByteArray &text, const QString &fileName)
{
    *d = QEdsFilePrivate();
    d->fileName = fileName;
    if (text.size() > MaxFileBytes) {
        d->errorString = tr("the file is larger than %1 MB").arg(MaxFileBytes >> 20);
        return false;
    }
    if (!d->read(text))
        return false;
    d->readDeviceInfo();
    d->readCommissioning();
    for (const QEdsFilePrivate::Key &k : d->sections.value(QStringLiteral("FILEINFO")).keys)
        d->fileInfo.insert(k.name, k.value);
    // "Dummy0007=1" gives data type 7, read as hex, marked used. Any value other than "1" is
    // stored as false. Keys not starting with "Dummy", or without a hex number after it, are
    // warned about.
    for (const QEdsFilePrivate::Key &k : d->sections.value(QStringLiteral("DUMMYUSAGE")).keys) {
        bool ok = false;
        const int type = k.name.mid(5).toInt(&ok, 16);
        if (k.name.startsWith(QLatin1String("Dummy"), Qt::CaseInsensitive) && ok)
            d->dummies.insert(type, k.value.trimmed() == QLatin1String("1"));
        else
            d->warn(k.line, tr("\"%1\" in [DummyUsage] is ignored").arg(k.name));
    }
    QSet<int> listed;
    d->readObjectLists(&listed);
    d->readObjects();
    // Objects missing from the lists are warned about only when some list named at least one
    // object.
    for (auto it = d->objects.cbegin(); it != d->objects.cend(); ++it) {
        if (!listed.isEmpty() && !listed.contains(it.key()))
            d->warn(it.value().line,
                tr("object 0x%1 is in no object list; it is used").arg(hex4(it.key())));
    }
    // The section tables are only needed while parsing. Clearing them keeps later copies of the
    // file small.
    d->sections.clear();
    d->order.clear();
    // The warnings stay available even when parsing fails here.
    if (d->objects.isEmpty()) {
        d->errorString = tr("the file describes no object");
        return false;
    }
    d->valid = true;
    // Warnings are also logged to the lcBase debug category.
    for (const QEdsWarning &w : qAsConst(d->warnings))
        qCDebug(lcBase).noquote() << "device description" << w.toString();
    return true;
}

QString QEdsFile::fileName() const
{
    return d->fileName;
}

QString QEdsFile::errorString() const
{
    return d->errorString;
}

bool QEdsFile::isValid() const
{
    return d->valid;
}

QList<QEdsWarning> QEdsFile::warnings() const
{
    return d->warnings;
}

QEdsDeviceInfo QEdsFile::deviceInfo() const
{
    return d->device;
}

// A node id above 0 in info also becomes the file's node id; 0 leaves the file's node id as it
// was.
void QEdsFile::setDeviceInfo(const QEdsDeviceInfo &info)
{
    d->device = info;
    if (info.nodeId > 0)
        d->nodeId = info.nodeId;
}

QMap<QString, QString> QEdsFile::fileInfo() const
{
    return d->fileInfo;
}

void QEdsFile::setFileInfo(const QString &key, const QString &value)
{
    d->fileInfo.insert(key, value);
}

QMap<int, bool> QEdsFile::dummyUsage() const
{
    return d->dummies;
}

int QEdsFile::nodeId() const
{
    return d->nodeId;
}

void QEdsFile::setNodeId(int nodeId)
{
    d->nodeId = nodeId;
}

QList<int> QEdsFile::indexes() const
{
    return d->objects.keys();
}

bool QEdsFile::contains(int index) const
{
    return d->objects.contains(index);
}

QEdsObject QEdsFile::object(int index) const
{
    return d->objects.value(index);
}

// Returns null for an unknown index or subindex, and for Null and DefStruct objects, which
// entries() also leaves out.
const QEdsEntry *QEdsFile::entry(int index, int subindex) const
{
    const auto o = d->objects.constFind(index);
    if (o == d->objects.constEnd() || o->objectType == Null || o->objectType == DefStruct)
        return nullptr;
    const auto e = o->entries.constFind(subindex);
    return e == o->entries.constEnd() ? nullptr : &e.value();
}

QList<QEdsEntry> QEdsFile::entries() const
{
    QList<QEdsEntry> all;
    for (const QEdsObject &o : qAsConst(d->objects)) {
        if (o.objectType == Null || o.objectType == DefStruct)
            continue;
        for (const QEdsEntry &e : o.entries)
            all.append(e);
    }
    return all;
}

int QEdsFile::objectCount() const
{
    return d->objects.size();
}

// Replaces any object at the same index and marks the file valid, so a file built in code without
// parse() still reports valid.
void QEdsFile::insertObject(const QEdsObject &object)
{
    d->objects.insert(object.index, object);
    d->valid = true;
}

// Works only on an existing entry and stores the text as given, with no check against the data
// type.
bool QEdsFile::setValue(int index, int subindex, const QString &text)
{
    auto o = d->objects.find(index);
    if (o == d->objects.end() || !o->entries.contains(subindex))
        return false;
    o->entries[subindex].parameterValue = text;
    return true;
}

namespace {

// One line of a written file: no line breaks may get in.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// 0x1a2b gives "0x1A2B": toUpper also raises the x, and replace turns it back to lower case.
QString hexNumber(quint64 value)
{
    return QStringLiteral("0x%1")
        .arg(value, 0, 16)
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Writes the keys of one section. ParameterValue and Denotation are written only for a DCF, and
// empty values and limits are left out.
void writeEntry(QTextStream &out, const QEdsEntry &e, bool dcf)
{
    out << "ParameterName=" << oneLine(e.name) << "\n";
    out << "ObjectType=0x" << QString::number(e.objectType, 16).toUpper() << "\n";
    out << "DataType=0x" << QStringLiteral("%1").arg(e.dataType, 4, 16, QLatin1Char('0')).toUpper()
        << "\n";
    out << "AccessType=" << accessName(e.access) << "\n";
    if (!e.defaultValue.isEmpty())
        out << "DefaultValue=" << oneLine(e.defaultValue) << "\n";
    if (!e.lowLimit.isEmpty())
        out << "LowLimit=" << e.lowLimit << "\n";
    if (!e.highLimit.isEmpty())
        out << "HighLimit=" << e.highLimit << "\n";
    out << "PDOMapping=" << (e.pdoMapping ? 1 : 0) << "\n";
    if (dcf && !e.parameterValue.isEmpty())
        out << "ParameterValue=" << oneLine(e.parameterValue) << "\n";
    if (dcf && !e.denotation.isEmpty())
        out << "Denotation=" << oneLine(e.denotation) << "\n";
}

} // namespace

// Taken FileInfo keys are kept, and the defaults only fill missing keys. For a DCF the
// modification keys are always overwritten with the current time, in "hh:mmAP" form, for example
// "09:05AM".
QByteArray QEdsFile::toText(Kind kind) const
{
    const bool dcf = kind == Dcf;
    QByteArray bytes;
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out.setCodec("UTF-8");
    const QDateTime now = QDateTime::currentDateTime();
    QMap<QString, QString> info = d->fileInfo;
    const auto setDefault = [&info](const char *key, const QString &value) {
        if (!info.contains(QLatin1String(key)))
            info.insert(QLatin1String(key), value);
    };
    setDefault("FileVersion", QStringLiteral("1"));
    setDefault("FileRevision", QStringLiteral("0"));
    setDefault("EDSVersion", QStringLiteral("4.0"));
    setDefault("CreationTime", now.toString(QStringLiteral("hh:mmAP")));
    setDefault("CreationDate", now.toString(QStringLiteral("MM-dd-yyyy")));
    setDefault("CreatedBy", QStringLiteral("Ortelia-500"));
    if (dcf) {
        info.insert(QStringLiteral("ModificationTime"), now.toString(QStringLiteral("hh:mmAP")));
        info.insert(QStringLiteral("ModificationDate"), now.toString(QStringLiteral("MM-dd-yyyy")));
        info.insert(QStringLiteral("ModifiedBy"), QStringLiteral("Ortelia-500"));
    }
    out << "[FileInfo]\n";
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        out << oneLine(it.key()) << "=" << oneLine(it.value()) << "\n";

    const QEdsDeviceInfo &dev = d->device;
    out << "\n[DeviceInfo]\n";
    out << "VendorName=" << oneLine(dev.vendorName) << "\n";
    out << "VendorNumber=" << hexNumber(dev.vendorNumber) << "\n";
    out << "ProductName=" << oneLine(dev.productName) << "\n";
    out << "ProductNumber=" << hexNumber(dev.productNumber) << "\n";
    out << "RevisionNumber=" << hexNumber(dev.revisionNumber) << "\n";
    out << "OrderCode=" << oneLine(dev.orderCode) << "\n";
    // The same rates as readDeviceInfo, so rates read from a file are written back. Every rate is
    // written, as 0 or 1.
    static const int rates[] = {10, 20, 50, 125, 250, 500, 800, 1000};
    for (int rate : rates)
        out << "BaudRate_" << rate << "=" << (dev.baudRates.contains(rate) ? 1 : 0) << "\n";
    // These capability keys are written with fixed values, whatever the file read had.
    out << "SimpleBootUpMaster=0\nSimpleBootUpSlave=1\nGranularity=0\n"
           "DynamicChannelsSupported=0\nGroupMessaging=0\nNrOfRXPDO=0\nNrOfTXPDO=0\n";
    out << "LSS_Supported=" << (dev.lssSupported ? 1 : 0) << "\n";

    if (!d->dummies.isEmpty()) {
        out << "\n[DummyUsage]\n";
        for (auto it = d->dummies.cbegin(); it != d->dummies.cend(); ++it)
            out << "Dummy" << QStringLiteral("%1").arg(it.key(), 4, 16, QLatin1Char('0')).toUpper()
                << "=" << (it.value() ? 1 : 0) << "\n";
    }
    if (dcf) {
        out << "\n[DeviceComissioning]\n";
        // The device's own node id is used if set; otherwise the file's, which may be 0.
        out << "NodeID=" << (dev.nodeId > 0 ? dev.nodeId : d->nodeId) << "\n";
        out << "NodeName=" << oneLine(dev.nodeName) << "\n";
        out << "Baudrate=" << dev.baudrate << "\n";
        out << "NetNumber=" << dev.netNumber << "\n";
        out << "NetworkName=" << oneLine(dev.networkName) << "\n";
        out << "CANopenManager=0\n";
        out << "LSS_SerialNumber=" << dev.lssSerialNumber << "\n";
    }

    // Objects by list: mandatory (0x1000, 0x1001, 0x1018), manufacturer (0x2000..0x5FFF),
    // optional (the rest).
    QList<int> lists[3];
    // 0x1018 goes to list 0, 0x2100 to list 2, and 0x1017 to list 1. The keys come out ascending,
    // so each list is ascending too.
    for (int index : d->objects.keys()) {
        const int list = (index == 0x1000 || index == 0x1001 || index == 0x1018) ? 0
            : (index >= 0x2000 && index <= 0x5FFF)                               ? 2
                                                                                 : 1;
        lists[list].append(index);
    }
    static const char *const listNames[]
        = {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"};
    for (int l = 0; l < 3; ++l) {
        out << "\n[" << listNames[l] << "]\n";
        out << "SupportedObjects=" << lists[l].size() << "\n";
        // List entries are numbered from 1 in decimal, and each names the index as hex.
        for (int i = 0; i < lists[l].size(); ++i)
            out << i + 1 << "=0x" << hex4(lists[l].at(i)) << "\n";
        for (int index : lists[l]) {
            const QEdsObject &o = d->objects[index];
            out << "\n[" << hex4(index) << "]\n";
            // A variable object with entry 0 is written as one section under the object's name and
            // type. Every other object, including a variable one without entry 0, gets a header
            // with SubNumber equal to its entry count in hex, then one "[XXXXsubN]" section per
            // entry with N as unpadded upper-case hex and the type written as VAR.
            if (o.isVariable() && o.entries.contains(0)) {
                QEdsEntry e = o.entries.value(0);
                e.name = o.name;
                e.objectType = o.objectType;
                writeEntry(out, e, dcf);
                continue;
            }
            out << "ParameterName=" << oneLine(o.name) << "\n";
            out << "ObjectType=0x" << QString::number(o.objectType, 16).toUpper() << "\n";
            out << "SubNumber=0x" << QString::number(o.entries.size(), 16).toUpper() << "\n";
            for (const QEdsEntry &e : o.entries) {
                out << "\n[" << hex4(index) << "sub" << QString::number(e.subindex, 16).toUpper()
                    << "]\n";
                QEdsEntry sub = e;
                sub.objectType = Var;
                writeEntry(out, sub, dcf);
            }
        }
    }
    out.flush();
    return bytes;
}

bool QEdsFile::save(const QString &fileName, Kind kind, QString *error) const
{
    return QCheckedSaveFile::writeFile(fileName, toText(kind), QCheckedSaveFile::Shared, error);
}
