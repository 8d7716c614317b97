/*
 * Connects a page's parameter records to the calibration-file plan. editors() turns each record's
 * widget into a QCalibrationFilePlan::Editor (present, button or not, shown value, kind, spin box
 * range), and plan() wraps those editors with the page type and identity. gather, targets, write,
 * prepare and takesFileValues all build a fresh plan and ask it, so they see the widgets as they
 * are at the moment of the call. apply() sets editors from checked changes through
 * setEditorValue(), and read() runs prepare() before it so that a refused file sets nothing.
 * editorValue() and setEditorValue() go through the widget's user property, falling back to a
 * property named "value".
 */
#include "deviceui/ui/qcalibrationfile.h"

#include "deviceui/ui/qinputwidget.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QMetaProperty>
#include <QSpinBox>
#include <QWidget>

#include <cmath>

bool QCalibrationFile::isSaved(const ParamType &record, Format format, const QString &pageType)
{
    // Both must hold: a record whose widget pointer is null is never saved, whatever
    // savesParameter() says of its name.
    return record.widget && savesParameter(record.name, format, pageType);
}

QVector<QCalibrationFilePlan::Editor> QCalibrationFile::editors(const QList<ParamType> &params)
{
    QVector<QCalibrationFilePlan::Editor> result;
    // One Editor per record, in the same order, so index i of the plan's editors always refers to
    // params[i].
    result.reserve(params.size());
    for (const ParamType &record : params) {
        QCalibrationFilePlan::Editor editor;
        // A record without a widget yields an Editor where only present is set (to false); its
        // other fields keep their defaults.
        editor.present = record.widget;
        if (editor.present) {
            editor.button = qobject_cast<const QAbstractButton *>(record.widget.data());
            editor.value = editorValue(record.widget);
            const QObject *input = record.widget.data();
            // A QInputWidget is classified by the control it wraps, while the button test and the
            // value above use the wrapper itself.
            if (auto *wrapper = qobject_cast<const QInputWidget *>(input))
                input = wrapper->input();
            // A wrapper with no inner control takes any value.
            if (!input) {
                editor.kind = AnyValue;
            } else if (!qobject_cast<const QAbstractSpinBox *>(input)) {
                // Anything that is not a spin box counts as a flag editor.
                editor.kind = FlagValue;
            } else {
                // A QSpinBox takes whole numbers and any other QAbstractSpinBox takes real ones.
                // The range is read through properties so both kinds share one path; a missing
                // property reads as 0.0.
                editor.kind = qobject_cast<const QSpinBox *>(input) ? WholeValue : RealValue;
                editor.minimum = input->property("minimum").toDouble();
                editor.maximum = input->property("maximum").toDouble();
            }
        }
        result.append(editor);
    }
    return result;
}

QCalibrationFilePlan QCalibrationFile::plan(
    const QString &pageType, const QList<ParamType> &params, const QVariantMap &identity)
{
    // Built anew on each call, so the plan reflects the editors' present values and ranges.
    return QCalibrationFilePlan(pageType, params, editors(params), identity);
}

QVariantMap QCalibrationFile::gather(
    Format format, const QString &pageType, const QList<ParamType> &params)
{
    // No identity is passed: gathering only needs the values.
    return plan(pageType, params).values(format);
}

bool QCalibrationFile::takesFileValues(const ParamType &record)
{
    // A one-record plan with no page type: index 0 is that record.
    return plan(QString(), {record}).takesFileValues(0);
}

QVector<QCalibrationValues::Target> QCalibrationFile::targets(
    Format format, const QString &pageType, const QList<ParamType> &params)
{
    return plan(pageType, params).targets(format);
}

bool QCalibrationFile::write(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, const QVariantMap &identity, QString *error)
{
    return plan(pageType, params, identity).write(fileName, error);
}

bool QCalibrationFile::prepare(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, QVector<Change> *changes, QVariantMap *identity, QString *error)
{
    // The file's identity comes back through *identity; the plan itself is built without one.
    return plan(pageType, params).prepare(fileName, changes, identity, error);
}

void QCalibrationFile::apply(
    const QVector<Change> &changes, const QList<ParamType> &params, bool withCalibration)
{
    for (const Change &change : changes) {
        // Change::target is a position in params; positions outside it are passed by instead of
        // indexing past the list.
        if (change.target < 0 || change.target >= params.size())
            continue;
        // Calibration changes reach editors only when the caller asks for them.
        if (change.calibration && !withCalibration)
            continue;
        // A record whose widget is gone is skipped; setEditorValue()'s result is not checked.
        if (QWidget *editor = params.at(change.target).widget)
            setEditorValue(editor, change.value);
    }
}

bool QCalibrationFile::read(const QString &fileName, const QString &pageType,
    const QList<ParamType> &params, QString *error)
{
    QVector<Change> changes;
    // The file's identity block is not asked for here.
    if (!prepare(fileName, pageType, params, &changes, nullptr, error))
        return false;
    // Called with the default withCalibration, so calibration changes are applied too.
    apply(changes, params);
    return true;
}

// Classifies the editor the same way editors() does; a new editor kind must be added to both so
// that comparison and import agree.
QVariant QCalibrationFile::usableEditorValue(const QObject *editor, const QVariant &value)
{
    const QObject *input = editor;
    if (auto *wrapper = qobject_cast<const QInputWidget *>(editor))
        input = wrapper->input();
    if (!input)
        return usableValue(value, AnyValue);
    if (!qobject_cast<const QAbstractSpinBox *>(input))
        return usableValue(value, FlagValue);
    // Example: a QSpinBox with range 0 to 100 gives usableValue(value, WholeValue, 0, 100).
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
    // Spin boxes, check boxes and similar widgets declare a user property; an object without one
    // is read through a "value" property and gives an invalid QVariant if it has none.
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
    // The present value decides the target type; an editor with no valid value gets the value as
    // given.
    const QVariant present = editorValue(editor);
    const int presentType = present.userType();
    if (present.isValid() && v.isValid() && v.userType() != presentType) {
        // Text converts to any present type QVariant can reach, e.g. "12" into an int spin box
        // becomes int 12.
        const bool fromText = v.userType() == QMetaType::QString;
        // Only doubles that fit a 64-bit integer: converting larger ones is undefined.
        const double d = v.toDouble();
        // Example: 5.0 from JSON for an int editor becomes int 5, while 5.5 stays a double because
        // its truncation differs.
        const bool integralDouble
            = v.userType() == QMetaType::Double && d == std::trunc(d) && std::fabs(d) < 9.2e18;
        // Only these four integral present types take converted doubles; every other type gets the
        // double unchanged.
        const bool toIntegral = presentType == QMetaType::Int || presentType == QMetaType::UInt
            || presentType == QMetaType::LongLong || presentType == QMetaType::ULongLong;
        if (fromText || (integralDouble && toIntegral)) {
            QVariant converted = v;
            // Converted on a copy: a failed convert() leaves the copy cleared, so v keeps the
            // original value.
            if (converted.convert(presentType))
                v = converted;
        }
    }
    const QMetaProperty user = editor->metaObject()->userProperty();
    // The written property's result is returned: false when the editor refused the value.
    if (user.isValid())
        return user.write(editor, v);
    return editor->setProperty("value", v);
}
