#include "deviceui/qcalibrationfile.h"
#include "deviceui/uilogging.h"

#include "deviceui/qinputwidget.h"
#include "shell/core/qconfigloader.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QSettings>
#include <QSpinBox>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

QSettings::Format settingsFormat(QCalibrationFile::Format format)
{
    return format == QCalibrationFile::Ini ? QSettings::IniFormat : QSettings::NativeFormat;
}

// A calibration file holds a few hundred values; anything far bigger is not one
// and is not read into memory.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

// NaN and infinity: what a settings file holds for a value that is no number (a
// JSON file holds null). Such a key, like null, leaves its editor as it is.
bool isNoNumber(const QVariant &value)
{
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

// The value to give an editor for value read from a file: a boolean, or a finite
// number (whole for a spin box) within the editor's range, also when written as
// text. No value for anything else, which the editor would show, and the page
// write, as 0.
QVariant usableValue(const QObject *editor, const QVariant &value)
{
    const QObject *input = editor;
    if (auto *wrapper = qobject_cast<const QInputWidget *>(editor))
        input = wrapper->input();
    if (!input)
        return value;
    const bool spin = qobject_cast<const QAbstractSpinBox *>(input);

    bool ok = false;
    double number = 0;
    switch (value.userType()) {
    case QMetaType::Bool:
        if (!spin)
            return value;
        number = value.toBool() ? 1 : 0;
        ok = true;
        break;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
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
        const QVariant minimum = input->property("minimum");
        const QVariant maximum = input->property("maximum");
        if (number < minimum.toDouble() || number > maximum.toDouble())
            return QVariant();
        if (qobject_cast<const QSpinBox *>(input))
            return whole ? QVariant(int(number)) : QVariant();
        return number;
    }
    if (whole && std::fabs(number) <= double(std::numeric_limits<int>::max()))
        return int(number);
    return number;
}

} // namespace

QCalibrationFile::Format QCalibrationFile::format(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("ini"))
        return Ini;
    if (suffix == QLatin1String("conf"))
        return Conf;
    if (suffix == QLatin1String("json"))
        return Json;
    return Unsupported;
}

QString QCalibrationFile::exportFilters()
{
    return QStringList {fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3)}.join(
        QLatin1String(";;"));
}

QString QCalibrationFile::importFilters()
{
    return QStringList {fileTypeLabel(0), fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3)}
        .join(QLatin1String(";;"));
}

QString QCalibrationFile::incorrectInformation()
{
    return QCoreApplication::translate(
        "QCalibrationFile", "Incorrect information for import into the current module");
}

bool QCalibrationFile::isSaved(const ParamType &record, Format format, const QString &pageType)
{
    if (!record.widget || format == Unsupported)
        return false;
    if (format == Json)
        return true;
    if (pageType == QLatin1String("ai") || pageType == QLatin1String("ao"))
        return record.name.contains(QLatin1String("calibration"));
    return true;
}

QVariant QCalibrationFile::editorValue(const QObject *editor)
{
    if (!editor)
        return QVariant();
    // A wrapped check box keeps no value of its own when clicked: take its state.
    if (auto *wrapper = qobject_cast<const QInputWidget *>(editor)) {
        if (auto *check = qobject_cast<const QCheckBox *>(wrapper->input()))
            return int(check->checkState());
    }
    const QMetaProperty user = editor->metaObject()->userProperty();
    return user.isValid() ? user.read(editor) : editor->property("value");
}

bool QCalibrationFile::setEditorValue(QObject *editor, const QVariant &value)
{
    if (!editor)
        return false;
    // Settings files give text and JSON gives doubles: take the type of the present
    // value where that loses nothing.
    QVariant v = value;
    const QVariant present = editorValue(editor);
    const int presentType = present.userType();
    if (present.isValid() && v.isValid() && v.userType() != presentType) {
        const bool fromText = v.userType() == QMetaType::QString;
        // Only doubles that fit a 64-bit integer: converting larger ones is undefined.
        const double d = v.toDouble();
        const bool integralDouble
            = v.userType() == QMetaType::Double && d == std::trunc(d) && std::fabs(d) < 9.2e18;
        const bool toIntegral = presentType == QMetaType::Int || presentType == QMetaType::UInt
            || presentType == QMetaType::LongLong || presentType == QMetaType::ULongLong;
        if (fromText || (integralDouble && toIntegral)) {
            QVariant converted = v;
            if (converted.convert(presentType))
                v = converted;
        }
    }
    const QMetaProperty user = editor->metaObject()->userProperty();
    if (user.isValid())
        return user.write(editor, v);
    return editor->setProperty("value", v);
}

bool QCalibrationFile::write(
    const QString &fileName, const QString &pageType, const QList<ParamType> &params)
{
    const Format fmt = format(fileName);
    if (fmt == Unsupported)
        return false;

    if (fmt == Json) {
        QJsonObject values;
        for (const ParamType &record : params) {
            if (isSaved(record, fmt, pageType))
                values.insert(lastComponent(record.name),
                    QJsonValue::fromVariant(editorValue(record.widget)));
        }
        QJsonObject root;
        root.insert(pageType, values);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qCWarning(lcUi, "Cannot write calibration file %s: %s", qPrintable(fileName),
                qPrintable(file.errorString()));
            return false;
        }
        const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Indented);
        return file.write(data) == data.size();
    }

    QSettings settings(QFileInfo(fileName).absoluteFilePath(), settingsFormat(fmt));
    settings.setIniCodec("utf-8");
    settings.clear();
    settings.beginGroup(pageType);
    for (const ParamType &record : params) {
        if (isSaved(record, fmt, pageType))
            settings.setValue(lastComponent(record.name), editorValue(record.widget));
    }
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qCWarning(lcUi, "Cannot write calibration file %s", qPrintable(fileName));
        return false;
    }
    return true;
}

bool QCalibrationFile::read(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, QString *error)
{
    const Format fmt = format(fileName);
    if (fmt == Unsupported)
        return true;

    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };

    if (QFileInfo(fileName).size() > MaxFileSize)
        return fail(incorrectInformation());

    if (fmt == Json) {
        QByteArray data;
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly))
            data = file.read(MaxFileSize);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            return fail(incorrectInformation() + QLatin1String(":\n") + parseError.errorString());
        const QJsonValue member = document.object().value(pageType);
        if (!member.isObject())
            return fail(incorrectInformation());
        const QJsonObject values = member.toObject();
        for (const ParamType &record : params) {
            if (!record.widget)
                continue;
            const QString key = lastComponent(record.name);
            const auto it = values.constFind(key);
            if (it == values.constEnd())
                return fail(incorrectInformation());
            if (it->isNull() || it->isUndefined())
                continue;
            const QVariant value = usableValue(record.widget, it->toVariant());
            if (!value.isValid())
                return fail(incorrectInformation());
            setEditorValue(record.widget, value);
        }
        return true;
    }

    QSettings settings(QFileInfo(fileName).absoluteFilePath(), settingsFormat(fmt));
    settings.setIniCodec("utf-8");
    if (!settings.childGroups().contains(pageType))
        return fail(incorrectInformation());
    settings.beginGroup(pageType);
    const QStringList keys = settings.childKeys();
    // Every editor is looked for, also where export saves only the calibration
    // parameters: such a file is for inspection, not for loading back.
    for (const ParamType &record : params) {
        if (!record.widget)
            continue;
        const QString key = lastComponent(record.name);
        if (!keys.contains(key))
            return fail(incorrectInformation());
        const QVariant stored = settings.value(key);
        if (!stored.isValid() || isNoNumber(stored))
            continue;
        const QVariant value = usableValue(record.widget, stored);
        if (!value.isValid())
            return fail(incorrectInformation());
        setEditorValue(record.widget, value);
    }
    settings.endGroup();
    return true;
}
