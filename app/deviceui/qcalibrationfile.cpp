/*
 * Joins calibration files with a page's editor widgets. gather reads each saved record's editor
 * into a map, keyed by the last path component, for QCalibrationValues::write. read loads such a
 * map, and apply pushes it back through usableEditorValue and setEditorValue. usableEditorValue
 * chooses a ValueKind from the editor's class. setEditorValue converts the value to the type the
 * editor already holds. Records and file keys are matched by that last component alone.
 */
#include "deviceui/qcalibrationfile.h"

#include "deviceui/qinputwidget.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QMetaProperty>
#include <QSpinBox>
#include <QWidget>

#include <cmath>

namespace {

QString lastComponent(const QString &path)
{
    // Empty sections are skipped, so "ai/ch1/gain/" gives "gain"; a name without a slash comes
    // back whole.
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

} // namespace

bool QCalibrationFile::isSaved(const ParamType &record, Format format, const QString &pageType)
{
    return record.widget && savesParameter(record.name, format, pageType);
}

QVariantMap QCalibrationFile::gather(
    Format format, const QString &pageType, const QList<ParamType> &params)
{
    QVariantMap values;
    for (const ParamType &record : params) {
        if (isSaved(record, format, pageType))
            values.insert(lastComponent(record.name), editorValue(record.widget));
    }
    return values;
}

bool QCalibrationFile::apply(
    const QVariantMap &values, const QList<ParamType> &params, QString *error)
{
    auto fail = [error]() {
        if (error)
            *error = incorrectInformation();
        return false;
    };
    // Every editor is looked for, also where export saves only the calibration
    // parameters: such a file is for inspection, not for loading back.
    for (const ParamType &record : params) {
        // Records without an editor neither need a key nor receive a value.
        if (!record.widget)
            continue;
        const auto it = values.constFind(lastComponent(record.name));
        // A missing key fails the whole apply, although editors earlier in the list have already
        // changed.
        if (it == values.constEnd())
            return fail();
        if (!it->isValid())
            continue;
        // The editor's class picks the check, for example 4.5 is refused for an integer spin box.
        const QVariant value = usableEditorValue(record.widget, *it);
        if (!value.isValid())
            return fail();
        setEditorValue(record.widget, value);
    }
    return true;
}

bool QCalibrationFile::write(
    const QString &fileName, const QString &pageType, const QList<ParamType> &params)
{
    const Format fmt = format(fileName);
    if (fmt == Unsupported)
        return false;
    // The format is needed here to pick the parameters gather saves; write then derives it again
    // from the name.
    return QCalibrationValues::write(fileName, pageType, gather(fmt, pageType, params));
}

bool QCalibrationFile::read(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, QString *error)
{
    // Checked first because the base read would return an empty map here, and apply would then
    // fail at the first editor.
    if (format(fileName) == Unsupported)
        return true;
    QVariantMap values;
    if (!QCalibrationValues::read(fileName, pageType, &values, error))
        return false;
    return apply(values, params, error);
}

QVariant QCalibrationFile::usableEditorValue(const QObject *editor, const QVariant &value)
{
    const QObject *input = editor;
    // For a wrapper, the inner input's class decides the kind; without an input the value is taken
    // unchecked.
    if (auto *wrapper = qobject_cast<const QInputWidget *>(editor))
        input = wrapper->input();
    if (!input)
        return usableValue(value, AnyValue);
    if (!qobject_cast<const QAbstractSpinBox *>(input))
        return usableValue(value, FlagValue);
    // Only QSpinBox is whole-numbered; any other spin box is real, with its bounds read through
    // properties.
    return usableValue(value, qobject_cast<const QSpinBox *>(input) ? WholeValue : RealValue,
        input->property("minimum").toDouble(), input->property("maximum").toDouble());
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
    // The class's user property is preferred; otherwise the "value" property is read.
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
        // The limit sits just below 2^63, about 9.22e18. For example 5.0 into an int editor
        // becomes 5, while 5.5 stays a double.
        const bool integralDouble
            = v.userType() == QMetaType::Double && d == std::trunc(d) && std::fabs(d) < 9.2e18;
        const bool toIntegral = presentType == QMetaType::Int || presentType == QMetaType::UInt
            || presentType == QMetaType::LongLong || presentType == QMetaType::ULongLong;
        if (fromText || (integralDouble && toIntegral)) {
            QVariant converted = v;
            // When the conversion fails, the value is written unconverted.
            if (converted.convert(presentType))
                v = converted;
        }
    }
    const QMetaProperty user = editor->metaObject()->userProperty();
    if (user.isValid())
        return user.write(editor, v);
    // QObject::setProperty returns false for an undeclared property, adding it as a dynamic one
    // instead.
    return editor->setProperty("value", v);
}
