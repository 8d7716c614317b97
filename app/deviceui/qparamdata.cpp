#include "deviceui/qparamdata.h"
#include "shell/baselogging.h"

#include "shell/calc.h"

#include <QMetaProperty>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Bounds against absurd descriptions: records made by one level's list or
// grid, records made by one parse in total, and folder nesting.
constexpr int MaxRecordsPerLevel = 4096;
// Shared by every level of one QParamData::parse() call through Parser::budget. Once it reaches
// zero, no further entry is expanded.
constexpr int MaxRecordsTotal = 65536;
// Nested maps deeper than this are skipped with a warning, together with everything inside them.
constexpr int MaxDepth = 64;

const QRegularExpression &numberPattern()
{
    // Matches a decimal with optional sign and fraction ("-5", "3.5") or a hexadecimal with an 0x
    // prefix ("0x1F"). Texts such as "${INDEX}" or "calc(...)" are not plain numbers.
    static const QRegularExpression re(
        QStringLiteral("(^[-+\\d]*\\.?\\d+$)|(^0*[xX][0-9a-fA-F]+$)"));
    return re;
}

const QRegularExpression &formulaPattern()
{
    // The capture is greedy: everything between "calc(" and the last ")" becomes the expression.
    static const QRegularExpression re(QStringLiteral("calc\\((.+)\\)"));
    return re;
}

// Saturating conversion: NaN gives 0, and values outside the int range give INT_MIN or INT_MAX.
// Fractions are truncated toward zero, so 2.9 gives 2 and -2.9 gives -2.
int clampToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

int variantToInt(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        return value.toInt();
    case QMetaType::QString: {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok, 0);
        if (ok)
            return clampToInt(double(n));
        return clampToInt(value.toString().toDouble());
    }
    default:
        return clampToInt(value.toDouble());
    }
}

uint variantToUInt(const QVariant &value)
{
    // A string within the uint range is taken exactly. Everything else goes through double, where
    // zero, negatives and NaN give 0 and values from UINT_MAX up saturate.
    if (value.userType() == QMetaType::QString) {
        bool ok = false;
        const qulonglong n = value.toString().trimmed().toULongLong(&ok, 0);
        if (ok && n <= std::numeric_limits<uint>::max())
            return uint(n);
    }
    const double d = value.toDouble();
    if (!(d > 0))
        return 0;
    if (d >= double(std::numeric_limits<uint>::max()))
        return std::numeric_limits<uint>::max();
    return uint(d);
}

QStringList variantToStringList(const QVariant &value)
{
    // A list yields one string per element, and any single value convertible to QString becomes a
    // one-element list. Anything else gives an empty list.
    if (value.userType() == QMetaType::QVariantList || value.userType() == QMetaType::QStringList) {
        QStringList list;
        for (const QVariant &v : value.toList())
            list << v.toString();
        return list;
    }
    if (value.canConvert<QString>())
        return QStringList(value.toString());
    return QStringList();
}

int typeIdOf(const QVariant &type)
{
    // Type names go through QParamData::typeId(). Numbers are taken as the id itself within
    // 0..INT_MAX, with fractions truncated. Any other variant type, or a number out of range,
    // gives 0.
    switch (type.userType()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return QParamData::typeId(type.toString());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double id = type.toDouble();
        return id >= 0 && id <= std::numeric_limits<int>::max() ? int(id) : 0;
    }
    default:
        return 0;
    }
}

using Placeholders = QVariantMap;

QString replacePlaceholders(QString text, const Placeholders &placeholders)
{
    // Each key is replaced literally by its value's text, so with ${ROW} = 3 the text "Channel
    // ${ROW}" becomes "Channel 3".
    if (!text.contains(QLatin1String("${")))
        return text;
    for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
        text.replace(it.key(), it.value().toString());
    return text;
}

// A plain number: hexadecimal after "0x", else decimal.
int numberValue(const QString &text)
{
    // An 'x' in either case marks hexadecimal: "0x1A" gives 26, and an unreadable hexadecimal part
    // gives -1. Otherwise the text is read as a decimal integer, then as a double ("3.5" gives 3),
    // and gives -1 when neither parses.
    const int x = text.indexOf(QLatin1Char('x'), 0, Qt::CaseInsensitive);
    bool ok = false;
    if (x >= 0) {
        const qulonglong n = text.mid(x + 1).toULongLong(&ok, 16);
        return ok ? clampToInt(double(n)) : -1;
    }
    const qlonglong n = text.toLongLong(&ok, 10);
    if (ok)
        return clampToInt(double(n));
    const double d = text.toDouble(&ok);
    return ok ? clampToInt(d) : -1;
}

bool isPlainNumber(const QString &text)
{
    return numberPattern().match(text).hasMatch();
}

bool isFormula(const QString &text)
{
    return formulaPattern().match(text).hasMatch();
}

// An index or subindex text: a plain number, a calc(...) formula over the
// placeholders, or text with placeholders. -1 when it gives no number.
int evaluateAddress(const QString &text, const Placeholders &placeholders)
{
    if (isPlainNumber(text))
        return numberValue(text);
    const QRegularExpressionMatch m = formulaPattern().match(text);
    if (m.hasMatch()) {
        // The captured expression goes to calc() with the current placeholders. An invalid result
        // gives -1, an Int is kept as it is, and any other result is clamped through double.
        const QVariant v = calc(m.captured(1), placeholders);
        if (!v.isValid())
            return -1;
        return v.userType() == QMetaType::Int ? v.toInt() : clampToInt(v.toDouble());
    }
    bool ok = false;
    // Otherwise placeholders are substituted and what remains must be a decimal integer.
    // "${INDEX}" with ${INDEX} = 7 gives 7, while any leftover text gives -1.
    const int n = replacePlaceholders(text, placeholders).trimmed().toInt(&ok, 10);
    return ok ? n : -1;
}

QString pickLabel(const QStringList &labels, int position, const Placeholders &placeholders)
{
    if (labels.isEmpty())
        return QString();
    if (labels.size() == 1)
        return replacePlaceholders(labels.first(), placeholders);
    const int n = labels.size();
    // Several labels cycle by position, negative positions included. With three labels, position 4
    // picks the second and position -1 picks the third.
    return replacePlaceholders(labels.at(((position % n) + n) % n), placeholders);
}

// The record fields that every record made from one description entry shares.
ParamType baseRecord(const QParamData &data, int category, bool table, bool list)
{
    // Only fields fixed for the whole entry are set here. Parser::expand() fills name, label, row,
    // column and index per record and also overwrites subindex.
    ParamType base;
    base.group = data.group();
    base.subindex = numberValue(data.subindex());
    base.type = data.toType();
    base.showType = data.showType();
    base.hide = data.hide();
    base.readOnly = data.readOnly();
    base.dataType = category;
    base.externally = data.externally();
    base.dc = data.dc();
    base.ac = data.ac();
    base.dcRange = data.dcRange();
    base.acRange = data.acRange();
    base.pack = data.pack();
    base.productCode = data.productCode();
    base.table = table;
    base.list = list;
    return base;
}

struct Parser
{
    // complete() decrements this once per record. All recursive parse() calls of one Parser share
    // it, so it limits the whole description rather than one level.
    int budget = MaxRecordsTotal;

    QList<ParamType> parse(const QVariantMap &map, const QString &path, int depth);
    // The records of one entry: one, a run of indexes or a table of rows and columns.
    void expand(const QParamData &data, const QString &path, int category,
        Placeholders &placeholders, QList<ParamType> &result);
};

void Parser::expand(const QParamData &data, const QString &path, int category,
    Placeholders &placeholders, QList<ParamType> &result)
{
    // A "table" entry gets row and column labels, a "list" entry only row labels, and any other
    // group type gets neither.
    const bool table = data.groupType() == QLatin1String("table");
    const bool list = data.groupType() == QLatin1String("list");
    const ParamType base = baseRecord(data, category, table, list);

    // Resolves the name, subindex and label from the current placeholders. It evaluates the index
    // only when asked to and when the entry has one. It then appends the record and spends one
    // unit of budget.
    auto complete = [&](ParamType record, bool evaluateIndex) {
        record.name = replacePlaceholders(path, placeholders);
        if (evaluateIndex && !data.index().isEmpty())
            record.index = evaluateAddress(data.index(), placeholders);
        record.subindex = evaluateAddress(data.subindex(), placeholders);
        record.label = replacePlaceholders(data.label(), placeholders);
        if (table || list)
            record.rowLabel = pickLabel(data.rowLabels(), record.row, placeholders);
        if (table)
            record.columnLabel = pickLabel(data.columnLabels(), record.column, placeholders);
        result.append(record);
        --budget;
    };

    // Computed once, so a single entry stays within both the remaining budget and
    // MaxRecordsPerLevel.
    const int maxRecords = qMin(MaxRecordsPerLevel, budget);
    // A fixed subindex makes exactly one record. ${ROW}, ${COLUMN} and ${INDEX} are 0 for its
    // texts, and its index is left for parse() to fill.
    if (isPlainNumber(data.subindex())) {
        placeholders.insert(QStringLiteral("${ROW}"), 0);
        placeholders.insert(QStringLiteral("${COLUMN}"), 0);
        placeholders.insert(QStringLiteral("${INDEX}"), 0);
        ParamType record = base;
        record.row = data.row();
        if (table)
            record.column = data.column();
        complete(record, false);
    } else if (data.rows() == 0 && data.columns() == 0 && data.row() >= 0 && data.column() >= 0) {
        ParamType record = base;
        if (table || list)
            record.row = data.row();
        if (table)
            record.column = data.column();
        complete(record, true);
    } else if (data.rows() == 0 && data.columns() == 0) {
        const qint64 first = data.beginIndex();
        const qint64 count = qBound(1, data.count(), maxRecords);
        for (qint64 i = first; i < first + count; ++i) {
            placeholders.insert(QStringLiteral("${INDEX}"), i);
            ParamType record = base;
            if (table || list)
                record.row = int(i - first);
            if (table)
                record.column = data.column();
            complete(record, true);
        }
    } else {
        // Rows are clamped to 1..maxRecords, and columns so that rows × columns stays within
        // maxRecords. With maxRecords 4096 and 100 rows, at most 40 columns are made, which is
        // 4000 records.
        const qint64 rows = qBound(1, data.rows(), maxRecords);
        const qint64 columns = qBound(1, data.columns(), qMax(1, maxRecords / int(rows)));
        // Only a plain or calc(...) index is evaluated per cell. An index text with bare
        // placeholders is left to parse(), which evaluates it once with the values the last cell
        // left.
        const bool evaluateIndex = isPlainNumber(data.index()) || isFormula(data.index());
        placeholders.insert(QStringLiteral("${1}"), 1);
        for (qint64 r = 0; r < rows; ++r) {
            // ${ROW} and ${COLUMN} count from beginRow and beginColumn, while record.row and
            // record.column stay zero-based.
            placeholders.insert(QStringLiteral("${ROW}"), data.beginRow() + r);
            for (qint64 c = 0; c < columns; ++c) {
                placeholders.insert(QStringLiteral("${COLUMN}"), data.beginColumn() + c);
                ParamType record = base;
                record.row = int(r);
                record.column = int(c);
                complete(record, evaluateIndex);
            }
        }
    }
}

QList<ParamType> Parser::parse(const QVariantMap &map, const QString &path, int depth)
{
    QList<ParamType> result;
    QParamData data;
    // Nested maps become entries of their own with the path "parent/child". All other keys of this
    // level fill one QParamData.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().userType() == QMetaType::QVariantMap) {
            if (depth >= MaxDepth) {
                qCWarning(lcBase) << "QParamData: description nested too deep at" << path
                                  << it.key();
                continue;
            }
            const QString subPath = path.isEmpty() ? it.key() : path + QLatin1Char('/') + it.key();
            result += parse(it.value().toMap(), subPath, depth + 1);
        } else {
            data.setKey(it.key(), it.value());
        }
    }

    // An entry that names index, subindex and group but has no type, toType, count, start index,
    // grid shape or position makes no record of its own. Only its nested entries are returned.
    if (!data.index().isEmpty() && !data.subindex().isEmpty() && !data.group().isEmpty()
        && data.type() == 0 && data.rawToType() == 0 && data.rows() <= 0 && data.columns() <= 0
        && data.count() <= 0 && data.beginIndex() == -1 && data.row() == -1 && data.column() == -1)
        return result;

    // Paths starting with "calibration" or "service" get those categories; every other path is
    // live.
    int category = LiveParams;
    if (path.startsWith(QLatin1String("calibration")))
        category = CalibrationParams;
    else if (path.startsWith(QLatin1String("service")))
        category = ServiceParams;

    Placeholders placeholders;
    placeholders.insert(QStringLiteral("${ROWS}"), data.rows());
    placeholders.insert(QStringLiteral("${COLUMNS}"), data.columns());
    // Entries without a subindex add no records, and neither does any entry once the budget is
    // spent.
    if (!data.subindex().isEmpty() && budget > 0)
        expand(data, path, category, placeholders, result);

    // Fills every record whose index is still negative, including records of nested entries
    // already in result. Nested entries without an index therefore inherit this level's index,
    // evaluated with the placeholders as expand() left them.
    if (!data.index().isEmpty()) {
        const int index = evaluateAddress(data.index(), placeholders);
        for (ParamType &record : result) {
            if (record.index < 0)
                record.index = index;
        }
    }
    return result;
}

} // namespace

QParamData::QParamData(QObject *parent)
    : QObject(parent)
{ }

QParamData::~QParamData() = default;

// Each of the three type setters accepts a type name such as "uint16" or a numeric id, converted
// by typeIdOf().
void QParamData::setType(const QVariant &type)
{
    m_type = typeIdOf(type);
}

void QParamData::setShowType(const QVariant &type)
{
    m_showType = typeIdOf(type);
}

void QParamData::setToType(const QVariant &type)
{
    m_toType = typeIdOf(type);
}

int QParamData::typeId(const QString &name)
{
    if (name.isEmpty())
        return 0;
    // A name Qt's type system knows, such as "int" or "double", gives its registered id. Otherwise
    // width patterns apply: "uint16" gives UShort, "int32" gives Long, "int64" gives LongLong, and
    // an unlisted width such as "int24" gives 0.
    const int registered = QMetaType::type(name.toLatin1().constData());
    if (registered != QMetaType::UnknownType)
        return registered;

    static const QRegularExpression intPattern(QStringLiteral("(u)*int(\\d+)"));
    const QRegularExpressionMatch m = intPattern.match(name);
    if (m.hasMatch()) {
        const bool isUnsigned = !m.captured(1).isEmpty();
        const QString width = m.captured(2);
        if (width == QLatin1String("8"))
            return isUnsigned ? QMetaType::UChar : QMetaType::Char;
        if (width == QLatin1String("16"))
            return isUnsigned ? QMetaType::UShort : QMetaType::Short;
        if (width == QLatin1String("32"))
            return isUnsigned ? QMetaType::ULong : QMetaType::Long;
        if (width == QLatin1String("64"))
            return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
        return 0;
    }
    // Exactly "button" maps to ButtonType; every other unknown name gives 0.
    static const QRegularExpression buttonPattern(QStringLiteral("^(button)$"));
    if (buttonPattern.match(name).hasMatch())
        return ButtonType;
    return 0;
}

bool QParamData::setKey(const QString &key, const QVariant &value)
{
    const QMetaObject *mo = metaObject();
    const int i = mo->indexOfProperty(key.toLatin1().constData());
    // Refuses unknown names (index -1) and properties inherited from QObject such as objectName.
    // Because the lookup uses the runtime metaObject(), properties of a subclass are reachable
    // too.
    if (i < QParamData::staticMetaObject.propertyOffset())
        return false;
    const QMetaProperty property = mo->property(i);
    QVariant converted;
    // The value is converted to the property's type before writing, so description strings like
    // "0x10" or "true" land as numbers and booleans. The return value tells whether the write
    // succeeded.
    switch (property.userType()) {
    case QMetaType::Int:
        converted = variantToInt(value);
        break;
    case QMetaType::UInt:
        converted = variantToUInt(value);
        break;
    case QMetaType::Bool:
        converted = value.toBool();
        break;
    case QMetaType::QString:
        converted = value.toString();
        break;
    case QMetaType::QStringList:
        converted = variantToStringList(value);
        break;
    default:
        converted = value;
        break;
    }
    return property.write(this, converted);
}

QList<ParamType> QParamData::parse(const QVariantMap &description, const QString &path)
{
    // A new Parser per call, so each description gets its own budget of MaxRecordsTotal records.
    Parser parser;
    return parser.parse(description, path, 0);
}

QDebug operator<<(QDebug debug, const ParamType &param)
{
    // The saver restores the stream's spacing when it goes out of scope, undoing nospace() for
    // later output.
    QDebugStateSaver saver(debug);
    debug.nospace() << "ParamType(" << param.name << ", " << param.group << ", " << param.label
                    << ", " << param.index << ", " << param.subindex << ", " << param.row << ' '
                    << param.rowLabel << ", " << param.column << ' ' << param.columnLabel << ", "
                    << param.type << ')';
    return debug;
}
