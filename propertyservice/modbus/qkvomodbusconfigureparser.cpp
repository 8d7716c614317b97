/*
 * Builds a register map from settings and converts between register words and values. The
 * constructor reads an address base, then turns each numeric key into a group record, optionally
 * repeated along consecutive words, plus per-bit records; m_records owns them all. Lookups go
 * through indexes filled during entry: records by path hash, a path hash per word, and the first
 * covering group per hash and word. The free helpers normalise paths, parse integers, and pack or
 * unpack 16-bit words with the first word least significant.
 */
#include "qkvomodbusconfigureparser.h"
#include "qkvomodbus_p.h"

#include <QDebugStateSaver>
#include <QMetaType>
#include <QRegularExpression>
#include <algorithm>

#include <cstring>

namespace {

// Register addresses are 16 bits wide; nothing is entered beyond them, which also
// bounds the work done for absurd "size" or "count" values.
constexpr int MaxAddress = 0xFFFF;
constexpr int MaxWords = MaxAddress + 1;

// Placeholder in a group path, replaced for each repetition in enterGroup().
const QString IndexTag = QStringLiteral("${INDEX}");

// Only ASCII digits count, and at least one is needed, so an empty text is false.
bool isDigits(const QString &text)
{
    static const QRegularExpression rx(QStringLiteral("^[0-9]+$"));
    return rx.match(text).hasMatch();
}

// Hashes the normalised path with seed 0, so a path with extra or doubled separators hashes alike;
// data(path) hashes the same way.
uint pathHash(const QString &path)
{
    return qHash(trimmedSeparator(path), 0);
}

// Value type and natural word count of a "format" text.
int formatType(const QString &text, int *words)
{
    const QString format = text.trimmed().toLower();
    *words = 1;
    if (format.isEmpty())
        return QMetaType::Short;
    if (format == QLatin1String("word"))
        return QMetaType::Short;
    if (format == QLatin1String("dword")) {
        *words = 2;
        return QMetaType::Long;
    }
    if (format == QLatin1String("string"))
        return QMetaType::QByteArray;

    // intN and uintN pick a signed or unsigned type for N of 16, 32 or 64, e.g. uint32 gives ULong
    // in two words. int8 yields UnknownType; a prefix other than int or uint falls through to the
    // name lookup.
    static const QRegularExpression widthRx(QStringLiteral("^(?<fmt>[^\\d]+)(?<size>\\d+)$"));
    const QRegularExpressionMatch width = widthRx.match(format);
    if (width.hasMatch()) {
        const QString fmt = width.captured(QStringLiteral("fmt"));
        const int bits = width.captured(QStringLiteral("size")).toInt();
        const bool isUnsigned = fmt == QLatin1String("uint");
        if (isUnsigned || fmt == QLatin1String("int")) {
            switch (bits) {
            case 16:
                return isUnsigned ? QMetaType::UShort : QMetaType::Short;
            case 32:
                *words = 2;
                return isUnsigned ? QMetaType::ULong : QMetaType::Long;
            case 64:
                *words = 4;
                return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
            default:
                return QMetaType::UnknownType;
            }
        }
    }

    // Any other text is looked up as a Qt type name such as float or double. An unknown name
    // yields UnknownType with one word.
    const int type = QMetaType::type(format.toLatin1());
    // Word count follows the width of the value, so a float reads both of its words.
    switch (type) {
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Float:
        *words = 2;
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        *words = 4;
        break;
    default:
        break;
    }
    return type;
}

QVariant scaleValue(const QVariant &value)
{
    // Text holding a decimal fraction with point or comma becomes a double, e.g. 0,5 gives 0.5.
    // Other text becomes an int, 0 when not numeric; non-text values pass unchanged.
    if (value.userType() == QMetaType::QString) {
        QString text = value.toString().trimmed();
        static const QRegularExpression realRx(QStringLiteral("^\\d*[.,]\\d+$"));
        if (realRx.match(text).hasMatch())
            return text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        return text.toInt();
    }
    return value;
}

} // namespace

// After trimming, accepts decimal digits or hex written as x or 0x with any leading zeros, in
// either case; e.g. 0x1F gives 31. Anything else, including signs or values beyond int, gives 0
// with ok false; ok may be null.
int stringToInteger(const QString &text, bool *ok)
{
    static const QRegularExpression hexRx(
        QStringLiteral("^0*x([0-9A-F]+)$"), QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    bool converted = false;
    int result = 0;
    const QRegularExpressionMatch hex = hexRx.match(trimmed);
    if (hex.hasMatch())
        result = hex.captured(1).toInt(&converted, 16);
    else if (isDigits(trimmed))
        result = trimmed.toInt(&converted, 10);
    if (!converted)
        result = 0;
    if (ok)
        *ok = converted;
    return result;
}

namespace {

// Letters and digits of any script, and '_', are word characters; a surrogate
// pair counts as the one character it encodes.
bool isWordCharacter(uint ucs4)
{
    return ucs4 == '_' || QChar::isLetterOrNumber(ucs4);
}

// Reads the code point starting at i and reports in length whether it took one or two UTF-16
// units; a lone surrogate counts as one unit.
uint codePointAt(const QString &text, int i, int *length)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

// Reads the code point ending just before end, stepping back over a whole surrogate pair; end must
// be at least 1.
uint codePointBefore(const QString &text, int end, int *length)
{
    const QChar c = text.at(end - 1);
    if (c.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text.at(end - 2), c);
    }
    *length = 1;
    return c.unicode();
}

} // namespace

QString trimmedSeparator(const QString &text)
{
    // Called for every lookup by path: a plain pass instead of expressions.
    int begin = 0;
    int end = text.size();
    int length = 1;
    // Strips non-word characters from both ends, so a text without any word character gives an
    // empty string.
    while (begin < end && !isWordCharacter(codePointAt(text, begin, &length)))
        begin += length;
    while (end > begin && !isWordCharacter(codePointBefore(text, end, &length)))
        end -= length;
    // Most paths are clean already: no backslash and no run of separators.
    bool clean = true;
    // Only checks whether rewriting is needed: a backslash, or a slash followed by another slash,
    // forces it.
    for (int i = begin; i < end && clean; ++i) {
        const QChar c = text.at(i);
        clean = c != QLatin1Char('\\')
            && (c != QLatin1Char('/') || i + 1 == end || text.at(i + 1) != QLatin1Char('/'));
    }
    if (clean)
        return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
    QString result;
    result.reserve(end - begin);
    bool separator = false; // a run of '/' and '\\' becomes one '/'
    // Rebuilds the text with each run of separators as one slash, e.g. a\\b//c gives a/b/c.
    for (int i = begin; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            if (!separator)
                result.append(QLatin1Char('/'));
            separator = true;
            continue;
        }
        separator = false;
        result.append(c);
    }
    return result;
}

QVariant fromVector(const QVector<quint16> &words, int type)
{
    // Packs up to four words, first word least significant, into 64 bits; extra words are ignored
    // and missing ones read as zero.
    quint64 raw = 0;
    for (int i = 0; i < qMin(4, words.size()); ++i)
        raw |= quint64(words.at(i)) << (16 * i);
    const quint16 first = quint16(raw);
    const quint32 low = quint32(raw);

    switch (type) {
    case QMetaType::Bool:
        return QVariant(first != 0);
    case QMetaType::Short:
        return QVariant::fromValue<short>(qint16(first));
    case QMetaType::UShort:
        return QVariant::fromValue<ushort>(first);
    case QMetaType::Long:
    case QMetaType::Int:
        return QVariant(int(qint32(low)));
    case QMetaType::ULong:
    case QMetaType::UInt:
        return QVariant(uint(low));
    // Reinterprets the low 32 bits, e.g. words {0x0000, 0x3F80} give 1.0f.
    case QMetaType::Float: {
        float value;
        std::memcpy(&value, &low, sizeof value);
        return QVariant(value);
    }
    case QMetaType::LongLong:
        return QVariant(qlonglong(raw));
    case QMetaType::ULongLong:
        return QVariant(qulonglong(raw));
    case QMetaType::Double: {
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return QVariant(value);
    }
    case QMetaType::QByteArray:
        // Byte arrays take all words in host memory order, two bytes per word; unknown types give
        // an invalid QVariant.
        return QByteArray(reinterpret_cast<const char *>(words.constData()), words.size() * 2);
    default:
        return QVariant();
    }
}

QVector<quint16> toVector16(const QVariant &value, int type, int count)
{
    // Type 0 takes the value's own type, with a double written as a two-word float.
    if (type == 0)
        type = value.userType() == QMetaType::Double ? int(QMetaType::Float) : value.userType();

    QVariant converted = value;
    const bool ok = value.isValid() && converted.convert(type);
    quint64 raw = 0;
    int words = 0;
    if (ok) {
        switch (type) {
        case QMetaType::Bool:
            raw = converted.toBool() ? 1 : 0;
            words = 1;
            break;
        case QMetaType::Short:
        case QMetaType::UShort:
            // Signed and unsigned shorts both keep the low 16 bits, e.g. -1 gives 0xFFFF.
            raw = quint16(converted.toInt());
            words = 1;
            break;
        case QMetaType::Long:
        case QMetaType::Int:
            // Narrowed through 64 and then 32 bits, so e.g. -2 becomes 0xFFFFFFFE, written as
            // {0xFFFE, 0xFFFF}.
            raw = quint32(qint32(converted.toLongLong()));
            words = 2;
            break;
        case QMetaType::ULong:
        case QMetaType::UInt:
            raw = quint32(converted.toULongLong());
            words = 2;
            break;
        case QMetaType::Float: {
            const float f = converted.toFloat();
            quint32 bits;
            std::memcpy(&bits, &f, sizeof bits);
            raw = bits;
            words = 2;
            break;
        }
        case QMetaType::LongLong:
            raw = quint64(converted.toLongLong());
            words = 4;
            break;
        case QMetaType::ULongLong:
            raw = converted.toULongLong();
            words = 4;
            break;
        case QMetaType::Double: {
            const double d = converted.toDouble();
            std::memcpy(&raw, &d, sizeof raw);
            words = 4;
            break;
        }
        case QMetaType::QByteArray: {
            QByteArray bytes = value.toByteArray();
            // Uses count words, or as many as the bytes need, e.g. abc gives two words; longer
            // data is cut and shorter data padded with zero bytes.
            const int wordCount = count > 0 ? count : (bytes.size() + 1) / 2;
            bytes = bytes.left(wordCount * 2);
            bytes.append(QByteArray(wordCount * 2 - bytes.size(), '\0'));
            QVector<quint16> result(wordCount);
            std::memcpy(result.data(), bytes.constData(), size_t(bytes.size()));
            return result;
        }
        default:
            break;
        }
    }
    // words stays 0 when the conversion failed or the type is not handled, so an empty vector is
    // returned.
    if (words == 0) {
        qCWarning(lcKvoModbus).nospace() << "toVector16: cannot convert " << value << " to "
                                         << QMetaType::typeName(type) << " (type " << type << ")";
        return {};
    }
    QVector<quint16> result(words);
    // Least significant word first, the inverse of the layout fromVector() reads.
    for (int i = 0; i < words; ++i)
        result[i] = quint16(raw >> (16 * i));
    return result;
}

QKvoModbusConfigureParser::QKvoModbusConfigureParser(const QMapSettings &settings)
{
    // The address base comes from the first key containing addressbase in any case; a text value
    // such as 0x10 is parsed by stringToInteger().
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (!it.key().contains(QLatin1String("addressbase"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        m_addressBase = it.value().toInt(&ok);
        if (!ok)
            m_addressBase = stringToInteger(it.value().toString());
        break;
    }

    // Keys starting with a, the addressbase key among them, are skipped. Every other key must be a
    // decimal or hex address and is entered relative to the base, e.g. key 40010 with base 40001
    // gives address 9.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString key = it.key().trimmed().toLower();
        if (key.startsWith(QLatin1Char('a')))
            continue;
        bool ok = false;
        const int number = stringToInteger(key, &ok);
        if (!ok) {
            qCWarning(lcKvoModbus) << "Unknown format address:" << it.key();
            continue;
        }
        parseAddress(it.key(), number - m_addressBase, it.value());
    }
}

QKvoModbusConfigureParser::~QKvoModbusConfigureParser() = default;

void QKvoModbusConfigureParser::parseAddress(const QString &key, int address, const QVariant &value)
{
    Q_UNUSED(key)
    WordInfo group;
    group.address = address;
    group.type = QMetaType::Short;
    int formatWords = 1;
    int size = 0;
    int count = 1;
    bool hasFormat = false;
    bool word = false;
    QMap<int, QString> counts;
    QMap<int, QString> names;
    QList<QAddressBits> bits;

    // Each item of the address's map sets one attribute; digit keys are bit numbers whose values
    // are bit paths, and unknown items are ignored.
    const QVariantMap items = value.toMap();
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const QString item = it.key().trimmed().toLower();
        const QVariant &v = it.value();
        if (isDigits(item)) {
            bool ok = false;
            const int bit = item.toInt(&ok);
            // Bit numbers above 15, or too long to parse, are refused with a warning.
            if (ok && bit < 16)
                bits.append({bit, v.toString()});
            else
                qCWarning(lcKvoModbus)
                    << "Bit number out of range:" << it.key() << "at address" << address;
        } else if (item == QLatin1String("format")) {
            group.type = formatType(v.toString(), &formatWords);
            hasFormat = true;
        } else if (item == QLatin1String("size")) {
            size = v.toInt();
        } else if (item == QLatin1String("count")) {
            count = v.toInt();
        } else if (item == QLatin1String("counts")) {
            counts = toMap(v);
        } else if (item == QLatin1String("path")) {
            group.path = v.toString();
        } else if (item == QLatin1String("suffix")) {
            group.suffix = v.toString();
        } else if (item == QLatin1String("scale")) {
            group.scale = scaleValue(v);
        } else if (item == QLatin1String("select")) {
            group.select = v.toStringList();
        } else if (item == QLatin1String("name")) {
            group.name = v.toString();
        } else if (item == QLatin1String("names")) {
            names = toMap(v);
        } else if (item == QLatin1String("readonly")) {
            group.readonly = v.toBool();
        } else if (item == QLatin1String("min")) {
            group.min = v;
        } else if (item == QLatin1String("max")) {
            group.max = v;
        } else if (item == QLatin1String("default")) {
            group.defaultValue = v;
        } else if (item == QLatin1String("word")) {
            word = v.toBool();
        }
    }

    // A register given only by its bits is one bool group split into bits.
    const bool bitsOnly = !bits.isEmpty() && !hasFormat && group.path.isEmpty();
    if (bitsOnly)
        group.type = QMetaType::Bool;
    // size wins over the format's word count, and both are held to 1..65536; e.g. dword without
    // size gives 2 words.
    group.size = qBound(1, size > 0 ? size : formatWords, MaxWords);
    // A counts map fixes the repetition count to its number of entries, overriding count.
    if (!counts.isEmpty())
        count = counts.size();
    count = qBound(1, count, MaxWords);

    // A bits-only register still gets its group entered, with an empty path, so recordAt() finds
    // it; the bit records follow.
    enterGroup(group, count, counts, names, word, bitsOnly);
    enterBits(address, bits, group.readonly);
}

void QKvoModbusConfigureParser::enterGroup(const WordInfo &group, int count,
    const QMap<int, QString> &counts, const QMap<int, QString> &names, bool word, bool bitsOnly)
{
    const bool indexed = group.path.contains(IndexTag);
    for (int i = 0; i < count; ++i) {
        // Repetition i starts i*size words after the first, e.g. address 100, size 2 and count 3
        // give 100, 102 and 104. The 64-bit product cannot overflow, and repetitions past 0xFFFF
        // are cut off.
        const qint64 start = qint64(group.address) + qint64(i) * group.size;
        if (start > MaxAddress)
            break;
        auto record = std::make_unique<WordInfo>(group);
        record->address = int(start);
        // The placeholder becomes the counts entry for i, or i itself, e.g. pump${INDEX}/speed
        // gives pump0/speed.
        if (indexed) {
            record->path.replace(
                IndexTag, counts.contains(i) ? counts.value(i) : QString::number(i));
        }
        if (names.contains(i))
            record->name = names.value(i);
        // Collapses doubled slashes, e.g. an empty counts entry turns a/${INDEX}/b into a//b, then
        // a/b.
        if (record->path.contains(QLatin1String("//"))) {
            static const QRegularExpression slashes(QStringLiteral("/{2,}"));
            record->path.replace(slashes, QStringLiteral("/"));
        }
        // The word flag is stored for every repetition, even one later skipped for lacking a path.
        m_words.insert(record->address, word);
        if (record->path.isEmpty() && !bitsOnly) {
            qCWarning(lcKvoModbus).noquote()
                << QStringLiteral("Empty path for %1 address").arg(record->address);
            continue;
        }
        // The raw pointer stays valid after the move into m_records, because moving the unique_ptr
        // keeps the same object.
        enter(record.get());
        m_records.push_back(std::move(record));
    }
}

void QKvoModbusConfigureParser::enterBits(
    int address, const QList<QAddressBits> &bits, const QVariant &readonly)
{
    for (const QAddressBits &bit : qAsConst(bits)) {
        auto record = std::make_unique<WordInfo>();
        record->type = QMetaType::Bool;
        record->address = address;
        record->bit = bit.bit;
        record->path = bit.path;
        record->size = 1;
        record->readonly = readonly;
        if (record->path.isEmpty()) {
            qCWarning(lcKvoModbus).noquote()
                << QStringLiteral("Empty path for %1 address").arg(address);
            continue;
        }
        // Bit records are indexed by path only, not by word, so recordAt() keeps returning the
        // register's group; data(address, bit) and datas() reach them through m_bits.
        m_hashes[pathHash(record->path)].append(record.get());
        m_records.push_back(std::move(record));
        // m_bits lists only bits that got a record.
        m_bits[address].append(bit);
    }
}

void QKvoModbusConfigureParser::enter(WordInfo *info)
{
    const uint hash = pathHash(info->path);
    m_hashes[hash].append(info);
    // Every word the record spans maps to its path hash, stopping at 0xFFFF.
    for (int w = 0; w < info->size && qint64(info->address) + w <= MaxAddress; ++w) {
        const int word = info->address + w;
        m_addresses.insert(word, hash);
        // For each (hash, word), only the first group entered is kept; later groups of the same
        // path do not replace it.
        if (info->bit < 0) {
            WordInfo *&first = m_firstCover[coverKey(hash, word)];
            if (!first)
                first = info;
        }
    }
}

// Returns the first record under the hash that matches the address (-1 for any), the bit (negative
// for any) and the path (empty for any). Records with colliding hashes but other paths are only
// told apart when a path is passed.
WordInfo *QKvoModbusConfigureParser::dataHash(
    uint hash, int address, int bit, const QString &path) const
{
    const auto it = m_hashes.constFind(hash);
    if (it == m_hashes.cend())
        return nullptr;
    for (WordInfo *info : it.value()) {
        if (address != -1 && info->address != address)
            continue;
        if (bit >= 0 && info->bit != bit)
            continue;
        if (!path.isEmpty() && info->path != path)
            continue;
        return info;
    }
    return nullptr;
}

WordInfo *QKvoModbusConfigureParser::data(const QString &path) const
{
    const QString normalised = trimmedSeparator(path);
    if (normalised.isEmpty())
        return nullptr;
    // Without a path filter, the first record entered under the hash is returned.
    return dataHash(qHash(normalised, 0), -1, -1, QString());
}

// The group record that reserves the word at address.
WordInfo *QKvoModbusConfigureParser::recordAt(int address) const
{
    // The latest record entered at the word names the path; of that path's
    // records the first one entered that covers the word is the group.
    const auto it = m_addresses.constFind(address);
    if (it == m_addresses.cend())
        return nullptr;
    return m_firstCover.value(coverKey(it.value(), address), nullptr);
}

WordInfo *QKvoModbusConfigureParser::data(int address, int bit) const
{
    WordInfo *info = recordAt(address);
    if (!info || info->address < 0)
        return nullptr;
    // A non-bool group answers every bit query with itself.
    if (info->type != QMetaType::Bool)
        return info;
    // For the whole word, a bool register answers only if m_bits lists its address or isWord()
    // holds for it.
    if (bit < 0)
        return (m_bits.contains(info->address) || isWord(info->address)) ? info : nullptr;
    // A bit is found through its own path in the hash index, limited to this register and bit.
    for (const QAddressBits &b : m_bits.value(info->address)) {
        if (b.bit == bit)
            return dataHash(pathHash(b.path), info->address, bit, QString());
    }
    return nullptr;
}

// The covering group, which may begin at an earlier word, comes first; then one record for each
// listed bit of exactly this word.
QList<WordInfo *> QKvoModbusConfigureParser::datas(int address) const
{
    QList<WordInfo *> result;
    if (WordInfo *group = recordAt(address))
        result.append(group);
    for (const QAddressBits &b : m_bits.value(address)) {
        if (WordInfo *info = dataHash(pathHash(b.path), address, b.bit, QString()))
            result.append(info);
    }
    return result;
}

// Sorted distinct start addresses of all records; a group's further words are not listed.
QList<int> QKvoModbusConfigureParser::addresses() const
{
    QList<int> result;
    result.reserve(int(m_records.size()));
    for (const auto &record : m_records) {
        if (record->address >= 0)
            result.append(record->address);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// From a map, keeps entries whose keys are decimal integers. From a list, uses the position as
// index, or the integer before the first colon with the text after the last colon; e.g. [a, 5:b]
// gives {0:a, 5:b}.
QMap<int, QString> QKvoModbusConfigureParser::toMap(const QVariant &value)
{
    QMap<int, QString> result;
    if (value.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool ok = false;
            const int index = it.key().trimmed().toInt(&ok, 10);
            if (ok)
                result.insert(index, it.value().toString().trimmed());
        }
        return result;
    }
    // A plain string, or anything not convertible to a string list, gives an empty map.
    if (!value.canConvert<QStringList>() || value.userType() == QMetaType::QString)
        return result;
    const QStringList items = value.toStringList();
    for (int i = 0; i < items.size(); ++i) {
        const QString &item = items.at(i);
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            result.insert(i, item.trimmed());
            continue;
        }
        bool ok = false;
        const int index = item.left(colon).trimmed().toInt(&ok, 10);
        if (ok)
            result.insert(index, item.mid(item.lastIndexOf(QLatin1Char(':')) + 1).trimmed());
    }
    return result;
}

QDebug operator<<(QDebug debug, const WordInfo &info)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "WordInfo(";
    // A record with no positive type prints as Invalid; others print type name, address, size,
    // bit, path, suffix, scale, any select list and the readonly mode.
    if (info.type <= 0) {
        debug << "Invalid"
              << ")";
        return debug;
    }
    debug << QMetaType::typeName(info.type) << ", " << info.address << ", " << info.size << ", "
          << info.bit << ", " << info.path << ", " << info.suffix << ", " << info.scale;
    if (!info.select.isEmpty())
        debug << ", [" << qUtf8Printable(info.select.join(QLatin1Char(','))) << "]";
    debug << ", " << (info.readonly.toBool() ? "read" : "readwrite") << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const WordInfo *info)
{
    // A null record prints as invalid instead of being dereferenced.
    if (!info) {
        QDebugStateSaver saver(debug);
        debug.nospace() << "WordInfo(Invalid)";
        return debug;
    }
    return debug << *info;
}

QDebug operator<<(QDebug debug, const QAddressBits &bits)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "QAddressBits(" << bits.bit << ", " << bits.path << ")";
    return debug;
}
