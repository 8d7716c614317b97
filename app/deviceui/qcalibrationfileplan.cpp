/*
 * Builds both sides of a calibration file for one page's records and their editors. On export it
 * collects the saved editor values with the module's identity block; on import it reads each file,
 * matches its identity and turns its values into per-record changes. The records, the editors
 * (matched by index) and the identity are fixed at construction. isSaved() and takesFileValues()
 * decide per index which records a file must name and which it may set, and targets() turns those
 * decisions into the checks that prepare() hands to QCalibrationValues. prepareImport() runs
 * prepare() over several files, and effectiveChanges() then keeps only values that differ from
 * what the editors show.
 */
#include "deviceui/qcalibrationfileplan.h"

#include "deviceui/qcalibrationmath.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>

#include <limits>

namespace {

// True only for the whole-number metatypes; bool, floating and text values fail it, so
// shownValue() never reads a bit from them.
bool isIntegral(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

QCalibrationFilePlan::QCalibrationFilePlan(const QString &pageType, const QList<ParamType> &params,
    const QVector<Editor> &editors, const QVariantMap &identity)
    : m_pageType(pageType)
    , m_params(params)
    , m_editors(editors)
    , m_identity(identity)
{
    // Pads with absent editors, or cuts, to exactly one editor per record, so every valid record
    // index can be looked up with at() in the methods below.
    m_editors.resize(m_params.size());
}

QString QCalibrationFilePlan::editorName(const ParamType &record)
{
    // Takes the last non-empty section: "a/b/c" and "a/b/c/" both give "c", and a path without '/'
    // is returned whole. An empty or all-slash path gives an empty name, which editorsFor() treats
    // as having no editor.
    return record.name.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

QVariant QCalibrationFilePlan::shownValue(
    const QString &pageType, const ParamType &record, const QString &name, const QVariant &value)
{
    QVariant shown = value;
    // A packed record shows one bit of the whole value, picked by its row: value 8 (binary 1000)
    // gives 2 for row 3 and 0 for row 2. Rows outside 0..31 always show 0.
    if (record.pack && isIntegral(value)) {
        const bool set
            = record.row >= 0 && record.row < 32 && ((value.toULongLong() >> record.row) & 1u);
        shown = set ? 2 : 0;
    }
    // On an "ao" page a point name such as "c1_p3" replaces whatever was computed above with the
    // nominal current, here 20.
    if (pageType == QLatin1String("ao") && CalibrationMath::pointMarker(name) >= 0)
        shown = CalibrationMath::nominalPointCurrent(name);
    return shown;
}

// Fills both outputs and returns true only for the listed types. For any other type, LongLong and
// ULongLong included, both pointers are left untouched. Unsigned 32-bit types share the signed
// maximum, so their range is 0..2147483647.
bool QCalibrationFilePlan::editorRange(int type, QVariant *minimum, QVariant *maximum)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::Long:
        *minimum = std::numeric_limits<qint32>::min();
        *maximum = std::numeric_limits<qint32>::max();
        return true;
    case QMetaType::UInt:
    case QMetaType::ULong:
        *minimum = 0;
        *maximum = std::numeric_limits<qint32>::max();
        return true;
    case QMetaType::Short:
        *minimum = -32768;
        *maximum = 32767;
        return true;
    case QMetaType::Char:
        *minimum = -128;
        *maximum = 127;
        return true;
    case QMetaType::UShort:
        *minimum = 0;
        *maximum = 65535;
        return true;
    case QMetaType::UChar:
        *minimum = 0;
        *maximum = 255;
        return true;
    case QMetaType::Float:
        *minimum = -16777215.0;
        *maximum = 16777215.0;
        return true;
    default:
        return false;
    }
}

QVector<QCalibrationFilePlan::Editor> QCalibrationFilePlan::editorsFor(
    const QList<ParamType> &params)
{
    QVector<Editor> editors;
    editors.reserve(params.size());
    // Each record yields exactly one Editor in the same order, so the result can go straight into
    // the constructor.
    for (const ParamType &record : params) {
        Editor editor;
        const QString name = editorName(record);
        // Hidden or nameless records keep a default Editor that is not present, so they are never
        // saved and never set from a file.
        if (record.hide || name.isEmpty()) {
            editors.append(editor);
            continue;
        }
        // A non-zero showType overrides the stored type; takesFileValues() applies the same rule.
        const int type = record.showType ? record.showType : record.type;
        enum { None, Check, Whole, Real, Button } made = None;
        switch (type) {
        case QMetaType::Bool:
            made = Check;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            made = Whole;
            break;
        case QMetaType::Float:
            made = Real;
            break;
        case QParamData::ButtonType:
            made = Button;
            break;
        default:
            break;
        }
        // A table cell is the bare editor unless it is live or set externally; other records
        // sit in an input wrapper, with or without an editor inside.
        const bool bare = record.table && record.dataType != LiveParams && !record.externally;
        // Only a bare table cell of an unrecognised type has no editor. A wrapped record is
        // present even when no kind matched, and it then keeps AnyValue.
        editor.present = !bare || made != None;
        // A bare checkbox counts as a button, and takesFileValues() keeps file values away from it
        // for that reason.
        editor.button = made == Button || (bare && made == Check);
        if (made == Whole || made == Real) {
            editor.kind
                = made == Whole ? QCalibrationValues::WholeValue : QCalibrationValues::RealValue;
            QVariant minimum;
            QVariant maximum;
            if (editorRange(type, &minimum, &maximum)) {
                editor.minimum = minimum.toDouble();
                editor.maximum = maximum.toDouble();
            }
            // The point range is chosen by the visible text: the row label for list records, else
            // the label, else the editor name. For example, a writable real editor labelled
            // "c1_p2" gets 19.79..20.21 in place of the float range.
            QString text = record.label.isEmpty() ? name : record.label;
            if (record.list && !record.rowLabel.isEmpty())
                text = record.rowLabel;
            double low = 0;
            double high = 0;
            if (made == Real && !record.readOnly
                && CalibrationMath::pointEditorRange(text, &low, &high)) {
                editor.minimum = low;
                editor.maximum = high;
            }
        } else if (made == Check || made == Button) {
            editor.kind = QCalibrationValues::FlagValue;
        }
        editors.append(editor);
    }
    return editors;
}

QString QCalibrationFilePlan::toolVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // Falls back to the build-time version macro when the application has set no version.
    return version.isEmpty() ? QStringLiteral(ORTELIA_VERSION) : version;
}

QVariantMap QCalibrationFilePlan::identityBlock(const QString &productCode, const QString &node,
    const QString &devicePath, const QVariantMap &stored)
{
    // Stored identity objects that are missing or invalid become empty strings rather than absent
    // keys, so every key below is present in the block.
    const auto text = [&stored](const char *key) {
        const QVariant value = stored.value(QLatin1String(key));
        return value.isValid() ? value.toString() : QString();
    };
    // The site is '/'-section 2 of devicePath. For "/devices/12/3", section 0 is the empty text
    // before the leading '/', so the site is "12". The time stamp is local time, taken at each
    // call.
    return QVariantMap {
        {QStringLiteral("productCode"), productCode},
        {QStringLiteral("deviceName"), text("Manufacturer_DevName")},
        {QStringLiteral("serialNumber"), text("Manufacturer_SerialNum")},
        {QStringLiteral("firmwareVersion"), text("Manufacturer_SoftVer")},
        {QStringLiteral("checksum"), text("Manufacturer_CRC32")},
        {QStringLiteral("node"), node},
        // "/devices/<PLC address>/<node>"
        {QStringLiteral("site"), devicePath.section(QLatin1Char('/'), 2, 2)},
        {QStringLiteral("dateTime"), QDateTime::currentDateTime().toString(Qt::ISODate)},
        {QStringLiteral("toolVersion"), toolVersion()},
    };
}

bool QCalibrationFilePlan::isSaved(int i, QCalibrationValues::Format format) const
{
    // Out-of-range indices and records without an editor are never saved. Otherwise
    // savesParameter() decides; for example, an .ini file of an "ai" page saves only paths
    // containing "calibration".
    return i >= 0 && i < m_params.size() && m_editors.at(i).present
        && QCalibrationValues::savesParameter(m_params.at(i).name, format, m_pageType);
}

bool QCalibrationFilePlan::takesFileValues(int i) const
{
    if (i < 0 || i >= m_params.size())
        return false;
    const ParamType &record = m_params.at(i);
    const Editor &editor = m_editors.at(i);
    if (!editor.present || record.readOnly || record.dataType == LiveParams)
        return false;
    const int type = record.showType ? record.showType : record.type;
    // A record takes file values only when it has an editor, is writable, is not live, and is
    // neither of button type nor shown as a button.
    return type != QParamData::ButtonType && !editor.button;
}

QVariantMap QCalibrationFilePlan::values(QCalibrationValues::Format format) const
{
    // Keys are editor names, so two records ending in the same name collapse into one entry
    // holding the later record's value.
    QVariantMap result;
    for (int i = 0; i < m_params.size(); ++i) {
        if (isSaved(i, format))
            result.insert(editorName(m_params.at(i)), m_editors.at(i).value);
    }
    return result;
}

QVector<QCalibrationValues::Target> QCalibrationFilePlan::targets(
    QCalibrationValues::Format format) const
{
    // Targets stay aligned with m_params, so check() reports record indices. A record is required
    // only if it both takes file values and is saved in this format: a saved read-only value may
    // be missing from a file, and a writable unsaved one is accepted but not demanded.
    QVector<QCalibrationValues::Target> result;
    result.reserve(m_params.size());
    for (int i = 0; i < m_params.size(); ++i) {
        const ParamType &record = m_params.at(i);
        QCalibrationValues::Target target;
        target.name = editorName(record);
        target.writable = takesFileValues(i);
        target.required = target.writable && isSaved(i, format);
        target.calibration = record.dataType == CalibrationParams;
        if (target.writable) {
            const Editor &editor = m_editors.at(i);
            target.kind = editor.kind;
            // A range is copied only for spin editors; flag and any-value targets keep the Target
            // defaults.
            if (editor.kind == QCalibrationValues::WholeValue
                || editor.kind == QCalibrationValues::RealValue) {
                target.minimum = editor.minimum;
                target.maximum = editor.maximum;
            }
        }
        result.append(target);
    }
    return result;
}

bool QCalibrationFilePlan::write(const QString &fileName, QString *error) const
{
    // The suffix of fileName picks both which values are saved and, inside
    // QCalibrationValues::write(), how they are encoded.
    return QCalibrationValues::write(
        fileName, m_pageType, values(QCalibrationValues::format(fileName)), m_identity, error);
}

bool QCalibrationFilePlan::prepare(const QString &fileName,
    QVector<QCalibrationValues::Change> *changes, QVariantMap *identity, QString *error) const
{
    // Outputs are cleared first, so a failed or skipped file never leaves older results behind.
    changes->clear();
    if (identity)
        identity->clear();
    const QCalibrationValues::Format format = QCalibrationValues::format(fileName);
    // Another suffix is not an error: the file is skipped with no changes.
    if (format == QCalibrationValues::Unsupported)
        return true;
    QVariantMap values;
    // When identity is given, read() fills it even for a file that lacks this page's values, so a
    // product mismatch can still be seen.
    if (!QCalibrationValues::read(fileName, m_pageType, &values, error, identity))
        return false;
    return QCalibrationValues::check(values, targets(format), changes, error);
}

bool QCalibrationFilePlan::prepareImport(
    const QStringList &files, Import *plan, QString *error) const
{
    *plan = Import();
    // worst holds IdentityMatch values as an int. Inside the loop it only ever moves to
    // OtherSerial; afterwards it becomes SameUnit if every accepted file matched the same unit,
    // and otherwise stays UnknownIdentity. An empty or all-unsupported list therefore gives
    // UnknownIdentity with no files.
    int worst = QCalibrationValues::UnknownIdentity;
    bool allSame = true;
    for (const QString &file : files) {
        if (QCalibrationValues::format(file) == QCalibrationValues::Unsupported)
            continue;
        QVector<QCalibrationValues::Change> changes;
        QVariantMap fileIdentity;
        // The identity is matched even when prepare() failed, because a file of another product
        // usually fails on its missing page values.
        const bool prepared = prepare(file, &changes, &fileIdentity, error);
        const QCalibrationValues::IdentityMatch match
            = QCalibrationValues::matchIdentity(fileIdentity, m_identity);
        // A file of another product says so with both product codes, whatever else is wrong.
        if (!prepared && match != QCalibrationValues::OtherProduct)
            return false;
        if (match == QCalibrationValues::OtherProduct) {
            plan->match = match;
            plan->otherIdentity = fileIdentity;
            if (error)
                *error
                    = tr("The file \"%1\" was saved from a module with product code %2; "
                         "this module has product code %3. Nothing was loaded.")
                          .arg(QFileInfo(file).fileName(),
                              fileIdentity.value(QCalibrationValues::productCodeKey()).toString(),
                              m_identity.value(QCalibrationValues::productCodeKey()).toString());
            // Another product aborts even after earlier files were accepted, replacing any message
            // from prepare().
            return false;
        }
        if (match != QCalibrationValues::SameUnit)
            allSame = false;
        // Only the first file with another serial number supplies otherIdentity; later ones leave
        // it as it is.
        if (match == QCalibrationValues::OtherSerial && worst != QCalibrationValues::OtherSerial) {
            worst = QCalibrationValues::OtherSerial;
            plan->otherIdentity = fileIdentity;
        }
        plan->files << file;
        // Changes are concatenated in file order, so a later file's value for the same record
        // comes after an earlier one and wins in effectiveChanges().
        plan->changes += changes;
        plan->identities << fileIdentity;
    }
    if (worst != QCalibrationValues::OtherSerial && !plan->files.isEmpty() && allSame)
        worst = QCalibrationValues::SameUnit;
    plan->match = QCalibrationValues::IdentityMatch(worst);
    return true;
}

QVector<QCalibrationValues::Change> QCalibrationFilePlan::effectiveChanges(
    const Import &plan, bool withCalibration) const
{
    // The last value a file gives each editor, compared with what the editor shows.
    QMap<int, QCalibrationValues::Change> last;
    QVector<int> order;
    // order records each target at its first appearance, while last keeps its latest change.
    // Changes to targets 5, 2 and 5 give order 5, 2 with the second change to 5.
    for (const QCalibrationValues::Change &change : plan.changes) {
        // Unwanted calibration changes are dropped before deduplication, so they never shadow
        // anything.
        if (change.calibration && !withCalibration)
            continue;
        if (!last.contains(change.target))
            order << change.target;
        last.insert(change.target, change);
    }
    QVector<QCalibrationValues::Change> result;
    for (int target : qAsConst(order)) {
        if (target < 0 || target >= m_params.size() || !m_editors.at(target).present)
            continue;
        const QCalibrationValues::Change &change = last[target];
        const QVariant shown = m_editors.at(target).value;
        // A change whose text equals the shown value is dropped. An invalid shown value always
        // counts as different.
        if (shown.isValid() && shown.toString() == change.value.toString())
            continue;
        // Adding 1 before qFuzzyCompare makes values near zero compare with an absolute tolerance.
        // Shown 4 and file text "4.0" differ as text but are equal here.
        if (shown.isValid() && change.value.canConvert<double>() && shown.canConvert<double>()
            && qFuzzyCompare(1.0 + shown.toDouble(), 1.0 + change.value.toDouble()))
            continue;
        result.append(change);
    }
    return result;
}
