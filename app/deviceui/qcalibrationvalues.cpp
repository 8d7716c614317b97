/*
 * Reads, checks and writes a page's calibration values in INI, .conf or JSON files. Each file
 * holds a group or object named after the page type and may hold an "identity" block describing
 * the module. read() turns a file into a name-to-value map plus identity. check() matches that map
 * against index-ordered targets and yields changes only when every required name is present and
 * every value fits. write() encodes values and identity and hands the bytes to a checked save.
 * matchIdentity() grades how a file's module relates to the current one by product code and serial
 * number. The file suffix picks the format throughout.
 */
#include "deviceui/qcalibrationvalues.h"

#include "shell/baselogging.h"
#include "shell/qcheckedsavefile.h"
#include "shell/qconfigloader.h"
#include "shell/qsettingsfilereader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// NaN and infinity: what a settings file holds for a value that is no number (a
// JSON file holds null).
bool isNoNumber(const QVariant &value)
{
    // ok is set only for doubles, floats and text that parses, so integers and other types never
    // count as no number.
    bool ok = false;
    double number = 0;
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    return ok && !std::isfinite(number);
}

// Text, numbers, flags and lists or maps of them; anything else a settings file
// can hold as "@Variant(...)" (geometry, colours, JSON values...) is no
// calibration value.
bool isPlainValue(const QVariant &value)
{
    // Byte arrays pass here; readSettings() tests them separately as binary.
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
        return true;
    default:
        return false;
    }
}

// Identity values compare as trimmed, case-blind text, or as numbers when both are
// whole decimal numbers (a serial number may be stored as a number or as text).
QString normalizedIdentity(const QVariant &value)
{
    const QString text = value.toString().trimmed().toLower();
    bool ok = false;
    // " 00123 " becomes "123" and "ABC" becomes "abc"; text that is not an unsigned decimal number
    // stays as trimmed lower-case text.
    const qulonglong number = text.toULongLong(&ok, 10);
    return ok ? QString::number(number) : text;
}

QString identityText(const QVariant &value)
{
    // A JSON number arrives as a double. 12345.0 is written as "12345", while 1.5 or magnitudes of
    // 1e15 and more keep QVariant's own text.
    if (value.userType() == QMetaType::Double) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
            return QString::number(qlonglong(number));
    }
    return value.toString();
}

// How reading an INI or ".conf" file went.
enum class SettingsRead { Read, NoPageGroup, BinaryValue };

// The values of one page (and the identity block, read first so that a file of another
// product still tells which one) from an INI or ".conf" file. A value stored as bytes or
// as a damaged "@Variant" is no calibration value: *binaryKey names the first one.
SettingsRead readSettings(const QString &fileName, const QString &pageType,
    const QStringList &known, QVariantMap *values, QVariantMap *identity, QString *binaryKey,
    QStringList *groups)
{
    QSettingsFileReader reader(QFileInfo(fileName).absoluteFilePath());
    QSettings &settings = reader.settings();
    *groups = settings.childGroups();
    // The identity group is read only when asked for and when the page is not itself the identity
    // group. Only known keys with non-empty text are kept.
    if (identity && pageType != QCalibrationValues::identityGroup()
        && groups->contains(QCalibrationValues::identityGroup())) {
        settings.beginGroup(QCalibrationValues::identityGroup());
        for (const QString &key : known) {
            const QVariant field = reader.value(key);
            if (field.canConvert<QString>() && !field.toString().isEmpty())
                identity->insert(key, field.toString());
        }
        settings.endGroup();
    }
    if (!groups->contains(pageType))
        return SettingsRead::NoPageGroup;
    settings.beginGroup(pageType);
    for (const QString &key : settings.childKeys()) {
        // isDamaged() stays set once raised, so comparing it before and after a read pins damage
        // on the key that raised it.
        const bool damagedBefore = reader.isDamaged();
        const QVariant stored = reader.value(key);
        // "@Invalid()" is a value left empty, no binary one.
        const bool binary
            = (stored.isValid()
                  && (stored.userType() == QMetaType::QByteArray || !isPlainValue(stored)))
            || (reader.isDamaged() && !damagedBefore);
        if (binary && binaryKey->isEmpty())
            *binaryKey = key;
        // The key is still recorded, with an invalid value for NaN, infinity or non-plain data, so
        // check() sees it as present but makes no change from it.
        values->insert(key, isNoNumber(stored) || !isPlainValue(stored) ? QVariant() : stored);
    }
    settings.endGroup();
    // Damage raised anywhere in the read, the identity group included, yields BinaryValue even
    // without a binary key.
    return binaryKey->isEmpty() && !reader.isDamaged() ? SettingsRead::Read
                                                       : SettingsRead::BinaryValue;
}

// The line (from 1) of a byte offset into a text.
int lineAt(const QByteArray &data, int offset)
{
    return int(data.left(qMax(0, offset)).count('\n')) + 1;
}

QString refusal(const QString &fileName, const QString &reason)
{
    Q_UNUSED(fileName)
    return QCalibrationValues::incorrectInformation() + QLatin1String(":\n") + reason;
}

QString fileShown(const QString &fileName)
{
    return QFileInfo(fileName).fileName();
}

// The refusal of a file that has no values for the page type: another product when it says
// so (its identity or the groups of other page types), else no calibration file at all.
QString otherKindOrNone(const QString &fileName, const QString &pageType,
    const QVariantMap &identity, QStringList groups)
{
    // The identity group is no evidence of another product, so it is dropped first. A product code
    // takes precedence over group names.
    groups.removeAll(QCalibrationValues::identityGroup());
    QString what;
    const QString code = identity.value(QCalibrationValues::productCodeKey()).toString();
    if (!code.isEmpty())
        what = QCoreApplication::translate("QCalibrationFile", "product code %1").arg(code);
    else if (!groups.isEmpty())
        what = QCoreApplication::translate("QCalibrationFile", "values of \"%1\"")
                   .arg(groups.join(QLatin1String("\", \"")));
    if (what.isEmpty())
        return QCoreApplication::translate("QCalibrationFile", "\"%1\" is not a calibration file.")
            .arg(fileShown(fileName));
    return QCoreApplication::translate(
        "QCalibrationFile", "\"%1\" belongs to another product (%2), not to this \"%3\" module.")
        .arg(fileShown(fileName), what, pageType);
}

} // namespace

QString QCalibrationValues::identityGroup()
{
    return QStringLiteral("identity");
}

QStringList QCalibrationValues::identityKeys()
{
    return QStringList {productCodeKey(), QStringLiteral("deviceName"), serialNumberKey(),
        QStringLiteral("firmwareVersion"), QStringLiteral("checksum"), QStringLiteral("node"),
        QStringLiteral("site"), QStringLiteral("dateTime"), QStringLiteral("toolVersion")};
}

QString QCalibrationValues::productCodeKey()
{
    return QStringLiteral("productCode");
}

QString QCalibrationValues::serialNumberKey()
{
    return QStringLiteral("serialNumber");
}

QCalibrationValues::IdentityMatch QCalibrationValues::matchIdentity(
    const QVariantMap &file, const QVariantMap &module)
{
    // A product mismatch needs both codes; otherwise the serials decide. The same serial with a
    // code missing on either side gives UnknownIdentity, not SameUnit. File serial "00123" and
    // module serial 123 count as equal.
    const QString fileProduct = normalizedIdentity(file.value(productCodeKey()));
    const QString moduleProduct = normalizedIdentity(module.value(productCodeKey()));
    if (!fileProduct.isEmpty() && !moduleProduct.isEmpty() && fileProduct != moduleProduct)
        return OtherProduct;
    const QString fileSerial = normalizedIdentity(file.value(serialNumberKey()));
    const QString moduleSerial = normalizedIdentity(module.value(serialNumberKey()));
    if (fileSerial.isEmpty() || moduleSerial.isEmpty())
        return UnknownIdentity;
    if (fileSerial != moduleSerial)
        return OtherSerial;
    return fileProduct.isEmpty() || moduleProduct.isEmpty() ? UnknownIdentity : SameUnit;
}

QString QCalibrationValues::describeIdentity(const QVariantMap &identity)
{
    // Lines follow identityKeys() order, and empty values are left out.
    QStringList lines;
    for (const QString &key : identityKeys()) {
        const QString text = identity.value(key).toString();
        if (!text.isEmpty())
            lines << key + QLatin1String(": ") + text;
    }
    return lines.join(QLatin1Char('\n'));
}

QCalibrationValues::Format QCalibrationValues::format(const QString &fileName)
{
    // The suffix is compared case-blind: "Values.JSON" is Json, while "values.ini.bak" is
    // Unsupported.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("ini"))
        return Ini;
    if (suffix == QLatin1String("conf"))
        return Conf;
    if (suffix == QLatin1String("json"))
        return Json;
    return Unsupported;
}

QString QCalibrationValues::exportFilters()
{
    return QStringList {fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3)}.join(
        QLatin1String(";;"));
}

QString QCalibrationValues::importFilters()
{
    return QStringList {fileTypeLabel(0), fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3)}
        .join(QLatin1String(";;"));
}

bool QCalibrationValues::check(const QVariantMap &values, const QVector<Target> &targets,
    QVector<Change> *changes, QString *error)
{
    changes->clear();
    QStringList missing;
    QStringList invalid;
    for (int i = 0; i < targets.size(); ++i) {
        const Target &target = targets.at(i);
        // A name may appear in several targets. Each writable one gets its own Change with its
        // index, while missing and invalid names are listed once.
        const auto it = values.constFind(target.name);
        if (it == values.constEnd()) {
            if (target.required && !missing.contains(target.name))
                missing << target.name;
            continue;
        }
        // A present but invalid value (JSON null, NaN, a non-plain setting) satisfies a required
        // key yet changes nothing; non-writable targets are never checked.
        if (!target.writable || !it->isValid())
            continue;
        const QVariant value = usableValue(*it, target.kind, target.minimum, target.maximum);
        if (!value.isValid()) {
            if (!invalid.contains(target.name))
                invalid << target.name;
            continue;
        }
        changes->append(Change {i, target.name, value, target.calibration});
    }
    if (missing.isEmpty() && invalid.isEmpty())
        return true;
    // On any problem the collected changes are discarded, so a file is applied either whole or not
    // at all.
    changes->clear();
    if (error) {
        QStringList lines;
        if (!missing.isEmpty())
            lines << QCoreApplication::translate("QCalibrationFile", "Missing keys: %1")
                         .arg(missing.join(QLatin1String(", ")));
        if (!invalid.isEmpty())
            lines << QCoreApplication::translate("QCalibrationFile", "Invalid values: %1")
                         .arg(invalid.join(QLatin1String(", ")));
        *error = incorrectInformation() + QLatin1String(":\n") + lines.join(QLatin1Char('\n'));
    }
    return false;
}

QString QCalibrationValues::incorrectInformation()
{
    return QCoreApplication::translate(
        "QCalibrationFile", "Incorrect information for import into the current module");
}

bool QCalibrationValues::savesParameter(
    const QString &parameterPath, Format format, const QString &pageType)
{
    if (format == Unsupported)
        return false;
    // JSON keeps every value. In INI and .conf files, "ai" and "ao" pages keep only paths
    // containing "calibration", and other pages keep everything.
    if (format == Json)
        return true;
    if (pageType == QLatin1String("ai") || pageType == QLatin1String("ao"))
        return parameterPath.contains(QLatin1String("calibration"));
    return true;
}

bool QCalibrationValues::write(const QString &fileName, const QString &pageType,
    const QVariantMap &values, const QVariantMap &identity, QString *error)
{
    // Only the known keys, as text; never in place of the page type's own group.
    QVariantMap block;
    // The block is left out when the page itself is named like the identity group, so the two
    // never share one group.
    if (pageType != identityGroup()) {
        for (const QString &key : identityKeys()) {
            if (identity.contains(key))
                block.insert(key, identityText(identity.value(key)));
        }
    }

    const Format fmt = format(fileName);
    if (fmt == Unsupported) {
        if (error)
            *error = QCheckedSaveFile::message(fileName,
                QCoreApplication::translate(
                    "QCalibrationFile", "calibration files end in .ini, .conf or .json"));
        return false;
    }

    QByteArray data;
    if (fmt == Json) {
        QJsonObject members;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            members.insert(it.key(), QJsonValue::fromVariant(it.value()));
        QJsonObject root;
        // The page's values form one object under the page type, next to the identity object.
        root.insert(pageType, members);
        if (!block.isEmpty())
            root.insert(identityGroup(), QJsonObject::fromVariantMap(block));
        data = QJsonDocument(root).toJson(QJsonDocument::Indented);
    } else {
        // The text is made from these values alone: whatever the old file held is never
        // decoded.
        QVector<QPair<QString, QVariant>> keys;
        // Keys take the form "group/key", page values first and then the identity block.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            keys.append(qMakePair(pageType + QLatin1Char('/') + it.key(), it.value()));
        for (auto it = block.constBegin(); it != block.constEnd(); ++it)
            keys.append(qMakePair(identityGroup() + QLatin1Char('/') + it.key(), it.value()));
        QString reason;
        if (!settingsText(keys, &data, &reason)) {
            if (error)
                *error = QCheckedSaveFile::message(fileName, reason);
            qCWarning(lcBase, "Cannot write calibration file %s: %s", qPrintable(fileName),
                qPrintable(reason));
            return false;
        }
    }
    QString message;
    // Both formats end in the same checked write, whose message becomes *error on failure.
    if (QCheckedSaveFile::writeFile(fileName, data, QCheckedSaveFile::Shared, &message))
        return true;
    qCWarning(lcBase, "Cannot write calibration file %s", qPrintable(message));
    if (error)
        *error = message;
    return false;
}

bool QCalibrationValues::read(const QString &fileName, const QString &pageType, QVariantMap *values,
    QString *error, QVariantMap *identity)
{
    values->clear();
    if (identity)
        identity->clear();
    const QStringList known = identityKeys();
    const Format fmt = format(fileName);
    if (fmt == Unsupported)
        return true;

    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };

    // The size comes from the file info before any read, so an oversized file is refused without
    // being opened.
    if (QFileInfo(fileName).size() > MaxFileSize)
        return fail(refusal(fileName,
            QCoreApplication::translate(
                "QCalibrationFile", "\"%1\" is larger than any calibration file.")
                .arg(fileShown(fileName))));

    if (fmt == Json) {
        QByteArray data;
        QFile file(fileName);
        // read(n) sets aside n bytes before reading: ask for what the file holds.
        if (file.open(QIODevice::ReadOnly))
            data = file.read(qMin(file.size(), MaxFileSize));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return fail(refusal(fileName,
                QCoreApplication::translate(
                    "QCalibrationFile", "\"%1\": JSON syntax error at line %2 (%3).")
                    .arg(fileShown(fileName))
                    .arg(lineAt(data, parseError.offset))
                    .arg(parseError.errorString())));
        // A top level that is not an object yields an empty object here, which ends in the refusal
        // below.
        const QJsonObject top = document.object();
        const QJsonValue block = top.value(identityGroup());
        if (identity && block.isObject() && pageType != identityGroup()) {
            const QJsonObject fields = block.toObject();
            for (const QString &key : known) {
                const QJsonValue field = fields.value(key);
                // Only string and number fields are taken. A serial written as the number 123 is
                // stored as "123".
                if (field.isString() || field.isDouble())
                    identity->insert(key, identityText(field.toVariant()));
            }
        }
        const QJsonValue member = top.value(pageType);
        // The names of other top-level objects serve as evidence for otherKindOrNone(), together
        // with any identity gathered above.
        if (!member.isObject()) {
            QStringList groups;
            for (auto it = top.constBegin(); it != top.constEnd(); ++it) {
                if (it->isObject())
                    groups << it.key();
            }
            return fail(refusal(fileName,
                otherKindOrNone(fileName, pageType, identity ? *identity : QVariantMap(), groups)));
        }
        const QJsonObject members = member.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            // JSON null becomes an invalid value, which check() treats as present but
            // unchangeable.
            values->insert(
                it.key(), it->isNull() || it->isUndefined() ? QVariant() : it->toVariant());
        }
        return true;
    }

    QString binaryKey;
    QStringList groups;
    QVariantMap found;
    // Identity is always gathered here and handed out only if requested. It is kept when the page
    // group is missing, so a product mismatch stays visible, and it is cleared for binary or
    // damaged files.
    const SettingsRead result
        = readSettings(fileName, pageType, known, values, &found, &binaryKey, &groups);
    if (identity)
        *identity = found;
    if (result == SettingsRead::Read)
        return true;
    // Values are cleared on any failure, so no partial page reaches check().
    values->clear();
    if (result == SettingsRead::NoPageGroup)
        return fail(refusal(fileName, otherKindOrNone(fileName, pageType, found, groups)));
    if (identity)
        identity->clear();
    return fail(refusal(fileName,
        binaryKey.isEmpty()
            ? QCoreApplication::translate("QCalibrationFile", "\"%1\" holds a damaged value.")
                  .arg(fileShown(fileName))
            : QCoreApplication::translate(
                "QCalibrationFile", "\"%1\" holds a binary value at key \"%2\".")
                  .arg(fileShown(fileName), binaryKey)));
}

QVariant QCalibrationValues::usableValue(
    const QVariant &value, ValueKind kind, double minimum, double maximum)
{
    // AnyValue passes anything through unchanged, including text and lists.
    if (kind == AnyValue)
        return value;
    const bool spin = kind != FlagValue;

    bool ok = false;
    double number = 0;
    switch (value.userType()) {
    case QMetaType::Bool:
        // A flag keeps a bool as it is; a spin box takes it as 0 or 1.
        if (!spin)
            return value;
        number = value.toBool() ? 1 : 0;
        ok = true;
        break;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // Flags accept exactly "true" or "false" after trimming; any other text must parse as a
        // number.
        if (!spin && (text == QLatin1String("true") || text == QLatin1String("false")))
            return text == QLatin1String("true");
        number = text.toDouble(&ok);
        break;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble(&ok);
        break;
    default:
        break;
    }
    if (!ok || !std::isfinite(number))
        return QVariant();
    const bool whole = number == std::trunc(number);
    if (spin) {
        // The range is inclusive, and a WholeValue must also be integral: 3.0 becomes int 3, and
        // 3.5 is refused.
        if (number < minimum || number > maximum)
            return QVariant();
        if (kind == WholeValue)
            return whole ? QVariant(int(number)) : QVariant();
        return number;
    }
    // A numeric flag keeps its number: 2.0 becomes int 2 and 0.5 stays a double, and integral
    // values beyond int stay double.
    if (whole && std::fabs(number) <= double(std::numeric_limits<int>::max()))
        return int(number);
    return number;
}
