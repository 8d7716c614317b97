#include "qcalibrationfile.h"

#include "qconfigloader.h"
#include "qinputwidget.h"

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
#include <QWidget>

#include <cmath>

namespace {

QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

QSettings::Format settingsFormat(QCalibrationFile::Format format)
{
    return format == QCalibrationFile::Ini ? QSettings::IniFormat : QSettings::NativeFormat;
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
    return QStringList { fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3) }.join(QLatin1String(";;"));
}

QString QCalibrationFile::importFilters()
{
    return QStringList { fileTypeLabel(0), fileTypeLabel(1), fileTypeLabel(2), fileTypeLabel(3) }
        .join(QLatin1String(";;"));
}

QString QCalibrationFile::incorrectInformation()
{
    return QCoreApplication::translate("QCalibrationFile",
                                       "Incorrect information for import into the current module");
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
        const bool integralDouble = v.userType() == QMetaType::Double
            && v.toDouble() == std::trunc(v.toDouble());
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

bool QCalibrationFile::write(const QString &fileName, const QString &pageType,
                             const QList<ParamType> &params)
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
            qWarning("Cannot write calibration file %s: %s", qPrintable(fileName),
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
        qWarning("Cannot write calibration file %s", qPrintable(fileName));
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

    if (fmt == Json) {
        QByteArray data;
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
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
            if (!it->isNull() && !it->isUndefined())
                setEditorValue(record.widget, it->toVariant());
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
        const QVariant value = settings.value(key);
        if (value.isValid())
            setEditorValue(record.widget, value);
    }
    settings.endGroup();
    return true;
}
