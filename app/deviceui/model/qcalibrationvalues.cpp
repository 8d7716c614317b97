/*
 * Converts calibration files to and from a QVariantMap keyed by parameter name. format picks the
 * kind by suffix, and both write and read branch on it: JSON goes through QJsonDocument, with one
 * top-level member named after the page type, while INI and ".conf" go through QSettings, with one
 * group. read marks values that hold no number as invalid variants. usableValue then checks a read
 * value against what a given editor kind accepts and refuses it with an invalid variant. Nothing
 * keeps state; every member is static.
 */
#include "deviceui/model/qcalibrationvalues.h"

#include "shell/core/baselogging.h"
#include "shell/core/qconfigloader.h"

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

QSettings::Format settingsFormat(QCalibrationValues::Format format)
{
    // Only Ini and Conf reach here, since the callers handle Json and Unsupported first.
    return format == QCalibrationValues::Ini ? QSettings::IniFormat : QSettings::NativeFormat;
}

// NaN and infinity: what a settings file holds for a value that is no number (a
// JSON file holds null).
bool isNoNumber(const QVariant &value)
{
    // Only doubles, floats and strings can count as no number; integers and booleans always count
    // as numbers. Strings are trimmed so that surrounding spaces do not hide the text.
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

} // namespace

QCalibrationValues::Format QCalibrationValues::format(const QString &fileName)
{
    // The suffix is what follows the last dot, lowered: "cal.v2.JSON" is Json, and a name without
    // a dot is Unsupported.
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
    // Joined with ";;", the separator QFileDialog expects between filters.
    return QStringList {fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3)}.join(
        QLatin1String(";;"));
}

QString QCalibrationValues::importFilters()
{
    return QStringList {fileTypeLabel(0), fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3)}
        .join(QLatin1String(";;"));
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
    // JSON files keep every parameter whatever the page type; only settings files of "ai"/"ao"
    // pages are restricted.
    if (format == Json)
        return true;
    if (pageType == QLatin1String("ai") || pageType == QLatin1String("ao"))
        return parameterPath.contains(QLatin1String("calibration"));
    return true;
}

bool QCalibrationValues::write(
    const QString &fileName, const QString &pageType, const QVariantMap &values)
{
    const Format fmt = format(fileName);
    if (fmt == Unsupported)
        return false;

    if (fmt == Json) {
        QJsonObject members;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            members.insert(it.key(), QJsonValue::fromVariant(it.value()));
        QJsonObject root;
        // Nested under the page type so that read can pick that member out by name.
        root.insert(pageType, members);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcBase, "Cannot write calibration file %s: %s", qPrintable(fileName),
                qPrintable(file.errorString()));
            return false;
        }
        const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
        // True only when every byte was written; QFile closes the file on destruction.
        return file.write(data) == data.size();
    }

    QSettings settings(QFileInfo(fileName).absoluteFilePath(), settingsFormat(fmt));
    settings.setIniCodec("utf-8");
    // Drops every group, so groups of other page types in the same file are lost as well.
    settings.clear();
    settings.beginGroup(pageType);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    // Flushed now so that a write error shows in status() before returning.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCWarning(lcBase, "Cannot write calibration file %s", qPrintable(fileName));
        return false;
    }
    return true;
}

bool QCalibrationValues::read(
    const QString &fileName, const QString &pageType, QVariantMap *values, QString *error)
{
    // Cleared first, and every failure returns before anything is inserted, so on false the map is
    // empty.
    values->clear();
    const Format fmt = format(fileName);
    // An unsupported suffix is no error: the map is empty and the result is true.
    if (fmt == Unsupported)
        return true;

    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };

    // A missing file has size 0 and passes this check; it then fails as empty JSON or as a
    // settings file without the group.
    if (QFileInfo(fileName).size() > MaxFileSize)
        return fail(incorrectInformation());

    if (fmt == Json) {
        QByteArray data;
        QFile file(fileName);
        // A file that will not open leaves data empty, which fails below as a parse error.
        if (file.open(QIODevice::ReadOnly))
            data = file.read(MaxFileSize);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return fail(incorrectInformation() + QLatin1String(":\n") + parseError.errorString());
        // A top-level array gives an empty object here, so it fails as a missing member.
        const QJsonValue member = document.object().value(pageType);
        if (!member.isObject())
            return fail(incorrectInformation());
        const QJsonObject members = member.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            values->insert(
                it.key(), it->isNull() || it->isUndefined() ? QVariant() : it->toVariant());
        }
        return true;
    }

    QSettings settings(QFileInfo(fileName).absoluteFilePath(), settingsFormat(fmt));
    settings.setIniCodec("utf-8");
    if (!settings.childGroups().contains(pageType))
        return fail(incorrectInformation());
    settings.beginGroup(pageType);
    for (const QString &key : settings.childKeys()) {
        const QVariant stored = settings.value(key);
        // INI values usually come back as text, so "nan" written by write is caught by the string
        // branch of isNoNumber.
        values->insert(key, isNoNumber(stored) ? QVariant() : stored);
    }
    settings.endGroup();
    return true;
}

QVariant QCalibrationValues::usableValue(
    const QVariant &value, ValueKind kind, double minimum, double maximum)
{
    // Passed through unchecked, an invalid value included.
    if (kind == AnyValue)
        return value;
    // Both spin-box kinds share the range check; FlagValue has none.
    const bool spin = kind != FlagValue;

    bool ok = false;
    double number = 0;
    switch (value.userType()) {
    case QMetaType::Bool:
        // Check boxes keep booleans; spin boxes take them as 1 or 0, so true into [0, 10] gives 1.
        if (!spin)
            return value;
        number = value.toBool() ? 1 : 0;
        ok = true;
        break;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // Only the exact lower-case words count; "True" fails the number parse and is refused.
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
        // Both bounds are inclusive. With the default bounds of 0 and 0, only 0 passes.
        if (number < minimum || number > maximum)
            return QVariant();
        if (kind == WholeValue)
            return whole ? QVariant(int(number)) : QVariant();
        return number;
    }
    // 1.0 gives int 1, while 2.5 and 1e12 stay doubles; the bound also keeps the int's lowest
    // value a double.
    if (whole && std::fabs(number) <= double(std::numeric_limits<int>::max()))
        return int(number);
    return number;
}
