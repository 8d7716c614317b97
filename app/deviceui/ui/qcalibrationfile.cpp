#include "deviceui/ui/qcalibrationfile.h"

#include "deviceui/ui/qinputwidget.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QMetaProperty>
#include <QSpinBox>
#include <QWidget>

#include <cmath>

namespace {

QString lastComponent(const QString &path)
{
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

bool QCalibrationFile::takesFileValues(const ParamType &record)
{
    if (!record.widget || record.readOnly || record.dataType == LiveParams)
        return false;
    const int type = record.showType ? record.showType : record.type;
    return type != QParamData::ButtonType
        && !qobject_cast<const QAbstractButton *>(record.widget.data());
}

QVector<QCalibrationValues::Target> QCalibrationFile::targets(
    Format format, const QString &pageType, const QList<ParamType> &params)
{
    QVector<Target> result;
    result.reserve(params.size());
    for (const ParamType &record : params) {
        Target target;
        target.name = lastComponent(record.name);
        target.writable = takesFileValues(record);
        target.required = target.writable && isSaved(record, format, pageType);
        target.calibration = record.dataType == CalibrationParams;
        if (target.writable) {
            const QObject *input = record.widget.data();
            if (auto *wrapper = qobject_cast<const QInputWidget *>(input))
                input = wrapper->input();
            if (!input) {
                target.kind = AnyValue;
            } else if (!qobject_cast<const QAbstractSpinBox *>(input)) {
                target.kind = FlagValue;
            } else {
                target.kind = qobject_cast<const QSpinBox *>(input) ? WholeValue : RealValue;
                target.minimum = input->property("minimum").toDouble();
                target.maximum = input->property("maximum").toDouble();
            }
        }
        result.append(target);
    }
    return result;
}

bool QCalibrationFile::write(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, const QVariantMap &identity, QString *error)
{
    return QCalibrationValues::write(
        fileName, pageType, gather(format(fileName), pageType, params), identity, error);
}

bool QCalibrationFile::prepare(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, QVector<Change> *changes, QVariantMap *identity, QString *error)
{
    changes->clear();
    if (identity)
        identity->clear();
    const Format fmt = format(fileName);
    if (fmt == Unsupported)
        return true;
    QVariantMap values;
    if (!QCalibrationValues::read(fileName, pageType, &values, error, identity))
        return false;
    return check(values, targets(fmt, pageType, params), changes, error);
}

void QCalibrationFile::apply(
    const QVector<Change> &changes, const QList<ParamType> &params, bool withCalibration)
{
    for (const Change &change : changes) {
        if (change.target < 0 || change.target >= params.size())
            continue;
        if (change.calibration && !withCalibration)
            continue;
        if (QWidget *editor = params.at(change.target).widget)
            setEditorValue(editor, change.value);
    }
}

bool QCalibrationFile::read(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, QString *error)
{
    QVector<Change> changes;
    if (!prepare(fileName, pageType, params, &changes, nullptr, error))
        return false;
    apply(changes, params);
    return true;
}

QVariant QCalibrationFile::usableEditorValue(const QObject *editor, const QVariant &value)
{
    const QObject *input = editor;
    if (auto *wrapper = qobject_cast<const QInputWidget *>(editor))
        input = wrapper->input();
    if (!input)
        return usableValue(value, AnyValue);
    if (!qobject_cast<const QAbstractSpinBox *>(input))
        return usableValue(value, FlagValue);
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
