/*
 * QInputWidget wraps one editor (spin box, double spin box or check box) with an optional label,
 * an optional real-value double spin box and an optional tool button, laid out in one row by
 * QInputWidgetPrivate::relayout. The raw and real values are linked by text formulas: ac maps raw
 * to real through the "${DC}" variable, and dc maps real back to raw through "${AC}", both
 * evaluated by calc. User changes in either box go through boxChanged, which updates the other box
 * under signal blockers and emits valueChanged with what the input keeps. setValue shows a module
 * reading without the boxes emitting, then emits itself. The free functions at the end draw
 * pending, write and stale marks on an editor through dynamic properties, style sheets and one
 * combined tooltip.
 */
#include "deviceui/ui/qinputwidget.h"

#include "shell/calc.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDynamicPropertyChangeEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

namespace {

// Dynamic property that holds the original value: reset() restores it, and the reset action is
// enabled only while the value differs from it.
const char *const OldValueProperty = "oldValue";

// Range of the real box until a range is given: wide enough for any value a
// module reports (the default 0..99.99 of a double spin box would clip them).
constexpr double RealLimit = 16777215.0;

// The names of the single variable a formula may use: "${DC}" stands for the raw value in an ac
// formula, "${AC}" for the real value in a dc formula.
const QString dcPlaceholder = QStringLiteral("${DC}");
const QString acPlaceholder = QStringLiteral("${AC}");

// A formula is usable when it is text of the form calc(...); the placeholder
// is the only variable. No value otherwise.
QVariant applyFormula(const QVariant &formula, const QString &placeholder, const QVariant &value)
{
    if (formula.userType() != QMetaType::QString)
        return QVariant();
    // The match is greedy and not anchored: "calc(${DC}/10)" passes "${DC}/10" to calc, and text
    // around a calc(...) is ignored.
    static const QRegularExpression pattern(QStringLiteral("calc\\((.+)\\)"));
    const QRegularExpressionMatch m = pattern.match(formula.toString());
    if (!m.hasMatch())
        return QVariant();
    QVariantMap variables;
    variables.insert(placeholder, value);
    return calc(m.captured(1), variables);
}

// Both an invalid and a null variant count as not set.
bool isSet(const QVariant &v)
{
    return v.isValid() && !v.isNull();
}

// Only a variant list or string list with at least two entries is a range; only its first two
// entries are used, as minimum and maximum.
bool isValidRange(const QVariant &range)
{
    const int t = range.userType();
    if (t != QMetaType::QVariantList && t != QMetaType::QStringList)
        return false;
    return range.toList().size() >= 2;
}

// A number as an integer spin box can take it: rounded and brought into int
// range (a converted double outside it is undefined); no value for NaN.
QVariant fitForSpinBox(const QObject *box, const QVariant &v)
{
    // Only a QSpinBox needs this; any other box, and any non-floating value, is passed through
    // unchanged.
    if (!qobject_cast<const QSpinBox *>(box))
        return v;
    const int t = v.userType();
    if (t != QMetaType::Double && t != QMetaType::Float)
        return v;
    const double d = v.toDouble();
    if (std::isnan(d))
        return QVariant();
    // For example, 2.5 rounds to 3, and 1e12 is clamped to 2147483647 before the int conversion.
    return int(qBound(-2147483648.0, std::round(d), 2147483647.0));
}

bool hasProperty(const QObject *object, const char *name)
{
    return object && object->metaObject()->indexOfProperty(name) >= 0;
}

// A process-wide counter, so unnamed inputs get distinct object names "input_1", "input_2" and so
// on.
int nextInputNumber()
{
    static int counter = 0;
    return ++counter;
}

} // namespace

class QInputWidgetPrivate
{
public:
    explicit QInputWidgetPrivate(QInputWidget *q)
        : q_ptr(q)
    { }
    virtual ~QInputWidgetPrivate() = default;

    void relayout();
    void setBound(QObject *box, const char *name, const QVariant &bound);
    void updateResetAction();
    void emitValue(const QVariant &v);
    QVariant showValue(const QVariant &v, bool updateReal = true);
    QVariant heldValue(const QVariant &given) const;
    void boxChanged(QObject *sender, const QVariant &v);

    QInputWidget *q_ptr;
    QHBoxLayout *layout = nullptr;
    QPointer<QLabel> label;
    QPointer<QWidget> input;
    QPointer<QDoubleSpinBox> real;
    QPointer<QToolButton> externally;
    QPointer<QAction> copyAction;
    QPointer<QAction> resetAction;
    QVariant value;
    QVariant dc;
    QVariant ac;
    QVariant dcRange;
    QVariant acRange;
    // decimals and buttonSymbols are kept here so that a real box created later by setRealValue
    // gets them too.
    int decimals = 2;
    QAbstractSpinBox::ButtonSymbols buttonSymbols = QAbstractSpinBox::UpDownArrows;
    // Set while a change is being handled, so that a change caused by emitting is ignored instead
    // of recursing.
    bool busy = false;

    Q_DECLARE_PUBLIC(QInputWidget)
};

void QInputWidgetPrivate::relayout()
{
    // Removes only the layout items, not the widgets, then adds back the present widgets in a
    // fixed order: label, input, real box, tool button.
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;
    for (QWidget *w : {static_cast<QWidget *>(label.data()), input.data(),
             static_cast<QWidget *>(real.data()), static_cast<QWidget *>(externally.data())}) {
        if (w)
            layout->addWidget(w);
    }
}

void QInputWidgetPrivate::setBound(QObject *box, const char *name, const QVariant &bound)
{
    // A NaN bound (a formula of nothing sensible) would make the box unusable.
    const QVariant fitted = fitForSpinBox(box, bound);
    const bool nan = fitted.userType() == QMetaType::Double && std::isnan(fitted.toDouble());
    // An unset bound, or a null box, leaves the box's current bound as it is.
    if (box && isSet(fitted) && !nan)
        box->setProperty(name, fitted);
}

void QInputWidgetPrivate::updateResetAction()
{
    Q_Q(QInputWidget);
    if (!resetAction)
        return;
    const QVariant old = q->property(OldValueProperty);
    // The action is enabled only when an "oldValue" is stored and differs from the current value.
    resetAction->setEnabled(old.isValid() && old != value);
}

// Emits the change signal that fits the value's type.
void QInputWidgetPrivate::emitValue(const QVariant &v)
{
    Q_Q(QInputWidget);
    if (!v.isValid())
        return;
    // Float and double values use the double overload; anything else is converted with toInt, e.g.
    // the string "5" is emitted as 5.
    if (v.userType() == QMetaType::Double || v.userType() == QMetaType::Float)
        emit q->valueChanged(v.toDouble());
    else
        emit q->valueChanged(v.toInt());
}

// The value the input keeps after being given `given`: a spin box clamps to its
// range and keeps its previous value for text that is no number. A double spin
// box is clamped here without its display rounding, so that coefficients keep
// their precision. Other editors keep what they were given.
QVariant QInputWidgetPrivate::heldValue(const QVariant &given) const
{
    // This reads the spin box's state, so it is only meaningful after the value has been put into
    // the box, as showValue does.
    if (auto *spin = qobject_cast<QSpinBox *>(input))
        return spin->value();
    if (auto *dspin = qobject_cast<QDoubleSpinBox *>(input)) {
        bool ok = false;
        const double d = given.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return dspin->value();
        // For example, 12.3456 in a box of range 0 to 10 gives 10, and 7.12345 stays 7.12345 even
        // if the box shows two decimals.
        return qBound(dspin->minimum(), d, dspin->maximum());
    }
    return given;
}

// Stores v and shows it in the input and (through the ac formula) the real box
// without any box emitting; returns the value the input keeps.
QVariant QInputWidgetPrivate::showValue(const QVariant &v, bool updateReal)
{
    // value keeps v exactly as given, even when the input clamps it; the clamped value is what
    // this method returns.
    value = v;
    const QVariant fitted = fitForSpinBox(input, v);
    // Set through the "value" property, so any editor with such a property works; a value the spin
    // box cannot take (NaN) leaves the editor unchanged.
    if (input && hasProperty(input, "value") && fitted.isValid()) {
        const QSignalBlocker blocker(input);
        input->setProperty("value", fitted);
    }
    if (real && updateReal) {
        // The real box shows ac(v) when an ac formula is set, otherwise v itself; if the formula
        // gives nothing, the box keeps its old value.
        const QVariant shown = isSet(ac) ? applyFormula(ac, dcPlaceholder, v) : v;
        if (shown.isValid()) {
            const QSignalBlocker blocker(real);
            real->setValue(shown.toDouble());
        }
    }
    if (auto *check = qobject_cast<QCheckBox *>(input)) {
        const QSignalBlocker blocker(check);
        // Any value of 1 or more checks the box.
        check->setChecked(v.toInt() >= 1);
    }
    updateResetAction();
    return heldValue(v);
}

// A change of the input or of the real box. Without an ac formula the value
// is taken as it is; with one, the other box is updated by formula.
void QInputWidgetPrivate::boxChanged(QObject *sender, const QVariant &v)
{
    Q_Q(QInputWidget);
    // Changes made while busy, and calls with no sending box, are ignored.
    if (busy || !sender)
        return;
    if (!isSet(ac)) {
        // The real box being typed in keeps its text.
        const QVariant held = showValue(v, sender != real);
        // The clamped value is stored and emitted. The plain white style sheet set here is one
        // that applyMarks treats as its own and replaces.
        value = held;
        updateResetAction();
        q->setStyleSheet(QStringLiteral("background-color: white"));
        emitValue(held);
        return;
    }
    // Emitting the value may change this editor again: the nested change is ignored.
    const QScopedValueRollback<bool> guard(busy, true);
    QVariant raw;
    // From the real box, the raw value is dc(real): with dc "calc(${AC}*10)", typing 1.5 gives 15
    // in the input. If there is no usable dc formula, nothing is stored or emitted.
    if (sender == real) {
        raw = applyFormula(dc, acPlaceholder, v);
        if (raw.isValid() && input && hasProperty(input, "value")) {
            const QSignalBlocker blocker(input);
            const QVariant fitted = fitForSpinBox(input, raw);
            if (fitted.isValid())
                input->setProperty("value", fitted);
            // What the editor holds after clamping and rounding is what gets written.
            raw = input->property("value");
        }
    } else if (sender == input) {
        raw = v;
        const QVariant shown = applyFormula(ac, dcPlaceholder, v);
        if (real && shown.isValid()) {
            const QSignalBlocker blocker(real);
            real->setValue(shown.toDouble());
        }
    }
    // Only a valid raw value is stored and emitted, so a formula that fails leaves the last value
    // in place.
    if (raw.isValid()) {
        value = raw;
        updateResetAction();
        emitValue(raw);
    }
}

QInputWidget::QInputWidget(QWidget *parent)
    : QInputWidget(nullptr, QString(), parent)
{ }

// Takes ownership of the input and connects its change signal by type. An editor of any other type
// is shown, but its changes are not followed.
QInputWidget::QInputWidget(QWidget *input, const QString &label, QWidget *parent)
    : QWidget(parent)
    , d_ptr(new QInputWidgetPrivate(this))
{
    Q_D(QInputWidget);
    d->layout = new QHBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(1);

    // setLabelText already lays out; the relayout at the end adds the input as well.
    if (!label.isEmpty())
        setLabelText(label);

    d->input = input;
    if (input) {
        input->setParent(this);
        if (input->objectName().isEmpty())
            input->setObjectName(QStringLiteral("input_%1").arg(nextInputNumber()));
        if (auto *spin = qobject_cast<QSpinBox *>(input))
            connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this,
                QOverload<int>::of(&QInputWidget::valueChange));
        else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(input))
            connect(dspin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                QOverload<double>::of(&QInputWidget::valueChange));
        else if (auto *check = qobject_cast<QCheckBox *>(input))
            connect(check, &QCheckBox::stateChanged, this, &QInputWidget::valueChangeBool);
    }
    d->relayout();
}

QInputWidget::~QInputWidget() = default;

QVariant QInputWidget::value() const
{
    return d_func()->value;
}

bool QInputWidget::isReadOnly() const
{
    Q_D(const QInputWidget);
    // Read through the input's "readOnly" property; false without an input or without that
    // property.
    return d->input ? d->input->property("readOnly").toBool() : false;
}

Qt::Alignment QInputWidget::alignment() const
{
    Q_D(const QInputWidget);
    const QVariant v = d->input ? d->input->property("alignment") : QVariant();
    if (!v.isValid())
        return Qt::AlignLeft;
    // The input's "alignment" property may come back as Qt::Alignment or as a plain int, and both
    // are accepted; without it, the alignment is AlignLeft.
    if (v.userType() == qMetaTypeId<Qt::Alignment>())
        return v.value<Qt::Alignment>();
    return Qt::Alignment(v.toInt());
}

QAbstractSpinBox::ButtonSymbols QInputWidget::buttonSymbols() const
{
    Q_D(const QInputWidget);
    // A spin box input answers for itself; otherwise the value stored by setButtonSymbols is
    // returned.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(d->input))
        return spin->buttonSymbols();
    return d->buttonSymbols;
}

QVariant QInputWidget::dc() const
{
    return d_func()->dc;
}

QVariant QInputWidget::ac() const
{
    return d_func()->ac;
}

// The [minimum, maximum] that a box currently has, not the range given to setDcRange or
// setAcRange. The result is invalid when the box or either property is missing.
static QVariant rangeOf(const QObject *box)
{
    if (!box)
        return QVariant();
    const QVariant min = box->property("minimum");
    const QVariant max = box->property("maximum");
    if (!min.isValid() || !max.isValid())
        return QVariant();
    return QVariantList {min, max};
}

QVariant QInputWidget::dcRange() const
{
    return rangeOf(d_func()->input);
}

QVariant QInputWidget::acRange() const
{
    return rangeOf(d_func()->real);
}

// With both ranges set, each goes straight to its own box. With only one set, the other box's
// bounds are computed through the formula: dcRange [0, 100] with ac "calc(${DC}/10)" gives a real
// range of 0 to 10. Bounds that stay unset leave the boxes unchanged, and the result is always
// true.
bool QInputWidget::updateRange()
{
    Q_D(QInputWidget);
    const bool hasDc = isSet(d->dcRange);
    const bool hasAc = isSet(d->acRange);
    QVariant inputMin, inputMax, realMin, realMax;
    if (hasDc && hasAc) {
        if (isValidRange(d->dcRange)) {
            const QVariantList r = d->dcRange.toList();
            inputMin = r.at(0);
            inputMax = r.at(1);
        }
        if (isValidRange(d->acRange)) {
            const QVariantList r = d->acRange.toList();
            realMin = r.at(0);
            realMax = r.at(1);
        }
    } else if (hasDc && isValidRange(d->dcRange)) {
        const QVariantList r = d->dcRange.toList();
        inputMin = r.at(0);
        inputMax = r.at(1);
        realMin = applyFormula(d->ac, dcPlaceholder, inputMin);
        realMax = applyFormula(d->ac, dcPlaceholder, inputMax);
    } else if (hasAc && isValidRange(d->acRange)) {
        const QVariantList r = d->acRange.toList();
        realMin = r.at(0);
        realMax = r.at(1);
        inputMin = applyFormula(d->dc, acPlaceholder, realMin);
        inputMax = applyFormula(d->dc, acPlaceholder, realMax);
    }
    d->setBound(d->input, "minimum", inputMin);
    d->setBound(d->input, "maximum", inputMax);
    d->setBound(d->real, "minimum", realMin);
    d->setBound(d->real, "maximum", realMax);
    return true;
}

int QInputWidget::decimals() const
{
    Q_D(const QInputWidget);
    // The real box's own decimals when it exists, else the value kept for one to be created.
    return d->real ? d->real->decimals() : d->decimals;
}

bool QInputWidget::externally() const
{
    return !d_func()->externally.isNull();
}

bool QInputWidget::realValue() const
{
    return !d_func()->real.isNull();
}

QWidget *QInputWidget::input() const
{
    return d_func()->input;
}

QLabel *QInputWidget::label() const
{
    return d_func()->label;
}

QDoubleSpinBox *QInputWidget::realBox() const
{
    return d_func()->real;
}

QToolButton *QInputWidget::externallyButton() const
{
    return d_func()->externally;
}

QAction *QInputWidget::copyAction() const
{
    return d_func()->copyAction;
}

QAction *QInputWidget::resetAction() const
{
    return d_func()->resetAction;
}

QString QInputWidget::labelText() const
{
    Q_D(const QInputWidget);
    return d->label ? d->label->text() : QString();
}

void QInputWidget::setLabelText(const QString &text)
{
    Q_D(QInputWidget);
    if (!d->label) {
        d->label = new QLabel(this);
        d->label->setObjectName(QStringLiteral("label"));
        d->relayout();
    }
    d->label->setText(text);
}

void QInputWidget::setValue(const QVariant &value)
{
    Q_D(QInputWidget);
    // The value reported is the one the input keeps (clamped to its range), so a
    // pending change never differs from what the editor shows; `value` keeps what
    // was given (the module's own reading).
    const QVariant held = d->showValue(value);
    // Emits by input type: spin boxes report the clamped value, a check box reports the given
    // value as an int, and any other input emits nothing.
    if (qobject_cast<QSpinBox *>(d->input))
        emit valueChanged(held.toInt());
    else if (qobject_cast<QDoubleSpinBox *>(d->input))
        emit valueChanged(held.toDouble());
    else if (qobject_cast<QCheckBox *>(d->input))
        emit valueChanged(value.toInt());
}

void QInputWidget::setReadOnly(bool readOnly)
{
    Q_D(QInputWidget);
    if (d->input)
        d->input->setProperty("readOnly", readOnly);
    if (d->real)
        d->real->setReadOnly(readOnly);
}

void QInputWidget::setButtonSymbols(QAbstractSpinBox::ButtonSymbols symbols)
{
    Q_D(QInputWidget);
    d->buttonSymbols = symbols;
    // Stored as well, so that a real box created later uses the same symbols.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(d->input))
        spin->setButtonSymbols(symbols);
    if (d->real)
        d->real->setButtonSymbols(symbols);
}

void QInputWidget::setAlignment(Qt::Alignment alignment)
{
    Q_D(QInputWidget);
    if (d->input)
        d->input->setProperty("alignment", QVariant::fromValue(alignment));
    if (d->real)
        d->real->setAlignment(alignment);
}

void QInputWidget::setDC(const QVariant &dc)
{
    d_func()->dc = dc;
}

void QInputWidget::setAC(const QVariant &ac)
{
    d_func()->ac = ac;
}

void QInputWidget::setDcRange(const QVariant &range)
{
    d_func()->dcRange = range;
}

void QInputWidget::setAcRange(const QVariant &range)
{
    d_func()->acRange = range;
}

void QInputWidget::setDecimals(int decimals)
{
    Q_D(QInputWidget);
    d->decimals = decimals;
    if (d->real)
        d->real->setDecimals(decimals);
}

// Does nothing when the button is already in the wanted state, so the actions are never created
// twice.
void QInputWidget::setExternally(bool on)
{
    Q_D(QInputWidget);
    if (on == externally())
        return;
    if (on) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("externally"));
        button->setPopupMode(QToolButton::MenuButtonPopup);
        auto *menu = new QMenu(button);
        // The copy action is also the button's default action, so a plain click emits
        // externallyed. The reset action calls reset().
        d->copyAction = menu->addAction(
            QIcon::fromTheme(QStringLiteral("value-apply")), tr("Copy input value"));
        d->resetAction = menu->addAction(
            QIcon::fromTheme(QStringLiteral("value-clear")), tr("Return original value"));
        connect(d->copyAction, &QAction::triggered, this, &QInputWidget::externallyed);
        connect(d->resetAction, &QAction::triggered, this, &QInputWidget::reset);
        button->setMenu(menu);
        button->setDefaultAction(d->copyAction);
        d->externally = button;
        d->updateResetAction();
    } else {
        // The actions belong to the menu, which belongs to the button, so deleting the button
        // later takes them too; the pointers are cleared now.
        d->externally->hide();
        d->externally->deleteLater();
        d->externally = nullptr;
        d->copyAction = nullptr;
        d->resetAction = nullptr;
    }
    d->relayout();
}

void QInputWidget::setRealValue(bool on)
{
    Q_D(QInputWidget);
    if (on == realValue())
        return;
    if (on) {
        auto *real = new QDoubleSpinBox(this);
        real->setObjectName(QStringLiteral("real"));
        // Opens the range to plus or minus RealLimit, with the stored decimals and button symbols.
        // Read-only state and alignment are copied from the input.
        real->setRange(-RealLimit, RealLimit);
        real->setDecimals(d->decimals);
        real->setSingleStep(0.0001);
        real->setButtonSymbols(d->buttonSymbols);
        if (d->input) {
            real->setReadOnly(isReadOnly());
            real->setAlignment(alignment());
        }
        connect(real, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            QOverload<double>::of(&QInputWidget::valueChange));
        connect(real, &QDoubleSpinBox::editingFinished, this, &QInputWidget::editingFinish);
        d->real = real;
        // A value already held is shown at once through the ac formula (or as it is), without the
        // new box emitting.
        if (d->value.isValid()) {
            const QVariant shown
                = isSet(d->ac) ? applyFormula(d->ac, dcPlaceholder, d->value) : d->value;
            if (shown.isValid()) {
                const QSignalBlocker blocker(real);
                real->setValue(shown.toDouble());
            }
        }
    } else {
        // Disconnected before the deferred delete, so that a late signal from the dying box cannot
        // reach boxChanged.
        disconnect(d->real, nullptr, this, nullptr);
        d->real->hide();
        d->real->deleteLater();
        d->real = nullptr;
    }
    d->relayout();
}

// The slots pass sender() so that boxChanged can tell the input from the real box.
void QInputWidget::valueChange(int value)
{
    d_func()->boxChanged(sender(), value);
}

void QInputWidget::valueChange(double value)
{
    d_func()->boxChanged(sender(), value);
}

void QInputWidget::valueChangeBool(int state)
{
    Q_D(QInputWidget);
    if (d->busy || !sender())
        return;
    const QScopedValueRollback<bool> guard(d->busy, true);
    // The stored value is 1 for checked or partly checked and 0 for unchecked, but the emitted
    // value is the raw check state (Qt::Checked is 2).
    d->value = state != Qt::Unchecked ? 1 : 0;
    d->updateResetAction();
    emit valueChanged(state);
}

// When typing in the real box ends, it shows again ac(input value), so that it reflects what the
// input actually holds after clamping and rounding. Without an ac formula, the box is left as
// typed.
void QInputWidget::editingFinish()
{
    Q_D(QInputWidget);
    if (!d->real || sender() != d->real || !d->input)
        return;
    const QVariant real = applyFormula(d->ac, dcPlaceholder, d->input->property("value"));
    if (real.isValid()) {
        const QSignalBlocker blocker(d->real);
        d->real->setValue(real.toDouble());
    }
}

void QInputWidget::reset()
{
    // Sets the widget's "value" property back to the stored original; does nothing when none is
    // stored.
    const QVariant old = property(OldValueProperty);
    if (old.isValid())
        setProperty("value", old);
}

bool QInputWidget::event(QEvent *event)
{
    // Storing "oldValue" as a dynamic property sends this event, which keeps the reset action's
    // enabled state current.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == OldValueProperty)
        d_func()->updateResetAction();
    return QWidget::event(event);
}

namespace {

// The box that shows the marks: the input of a wrapper, or the bare editor itself.
QWidget *markedBox(QWidget *editor)
{
    auto *wrapper = qobject_cast<QInputWidget *>(editor);
    QWidget *box = wrapper ? wrapper->input() : editor;
    // Falls back to the editor itself when a wrapper has no input.
    return box ? box : editor;
}

const char MarksStyleProperty[] = "marksStyle";

// The widgets of an editor that show its value.
QList<QWidget *> valueWidgets(QWidget *editor)
{
    // A wrapper shows its value in both its input and its real box, while a bare editor shows it
    // in itself.
    QList<QWidget *> shown;
    if (auto *row = qobject_cast<QInputWidget *>(editor)) {
        if (row->input())
            shown << row->input();
        if (row->realBox())
            shown << row->realBox();
    } else if (editor) {
        shown << editor;
    }
    return shown;
}

// Draws every mark of an editor at once, so that none hides another: the write state or the
// pending edit as the background of its box, a stale value as grey (or no) text, and one
// tooltip that says all of it. A style sheet set by somebody else (an invalid calibration
// point's red) is left alone.
void applyMarks(QWidget *editor)
{
    // The editor's own tooltip is recorded once, on the first call, so that later combined
    // tooltips do not pile up on each other.
    if (!editor->property("baseToolTip").isValid())
        editor->setProperty("baseToolTip", editor->toolTip());
    const QString state = editor->property("writeState").toString();
    const bool pending = editor->property("pending").toBool();
    const bool stale = editor->property("stale").toBool();
    const bool noValue = editor->property("noValue").toBool();
    // Only one background is used, chosen in this order: failed, then differs, then acknowledged,
    // then a pending edit.
    QString colour;
    if (state == QLatin1String("failed"))
        colour = QStringLiteral("#f4a6a6");
    else if (state == QLatin1String("differs"))
        colour = QStringLiteral("#f8c98a");
    else if (state == QLatin1String("acknowledged"))
        colour = QStringLiteral("#b9e6b9");
    else if (pending)
        colour = QStringLiteral("#fff0a8");

    QStringList tip;
    if (stale)
        tip << editor->property("staleTip").toString();
    const QString base = editor->property("baseToolTip").toString();
    if (!base.isEmpty())
        tip << base;
    if (pending)
        tip << QInputWidget::tr("Changed, not written yet");
    const QString reason = editor->property("writeReason").toString();
    if (!reason.isEmpty())
        tip << reason;
    // Drops empty parts, such as a stale mark given no tooltip, so that the joined text has no
    // blank lines.
    tip.removeAll(QString());
    const QString toolTip = tip.join(QLatin1Char('\n'));
    editor->setToolTip(toolTip);

    const QWidget *box = markedBox(editor);
    for (QWidget *w : valueWidgets(editor)) {
        w->setToolTip(toolTip);
        QStringList style;
        // The background goes only on the marked box; a wrapper's real box gets only the grey or
        // transparent text.
        if (w == box && !colour.isEmpty())
            style << QStringLiteral("background-color: %1;").arg(colour);
        if (stale)
            style << (noValue ? QStringLiteral("color: transparent;")
                              : QStringLiteral("color: #8a8a8a;"));
        const QString ours = w->property(MarksStyleProperty).toString();
        const QString current = w->styleSheet();
        // Skipped when the current style sheet is neither the one recorded here nor boxChanged's
        // plain white, so that a style set by other code is never overwritten.
        if (!current.isEmpty() && current != ours
            && current != QLatin1String("background-color: white"))
            continue;
        // The tooltip takes the editor's style sheet: it keeps dark text on a light ground
        // whatever colour marks the field.
        const QString next = style.isEmpty()
            ? QString()
            : QStringLiteral("* { %1 } QToolTip { color: #000000; background: #ffffe1; "
                             "border: 1px solid #767676; }")
                  .arg(style.join(QLatin1Char(' ')));
        w->setStyleSheet(next);
        // Recorded so that the next call knows this style sheet as its own and may replace it.
        w->setProperty(MarksStyleProperty, next);
    }
}

} // namespace

void QInputWidget::setPendingMark(QWidget *editor, bool pending)
{
    // Returns early when the mark is unchanged, so nothing is restyled.
    if (!editor || editor->property("pending").toBool() == pending)
        return;
    editor->setProperty("pending", pending);
    applyMarks(editor);
}

void QInputWidget::setWriteState(QWidget *editor, const QString &state, const QString &reason)
{
    if (!editor)
        return;
    // Sets the state and reason and always redraws, even when they are unchanged.
    editor->setProperty("writeState", state);
    editor->setProperty("writeReason", reason);
    applyMarks(editor);
}

void QInputWidget::setStale(QWidget *editor, bool stale, bool noValue, const QString &toolTip)
{
    // A push button (a command) shows no value.
    if (!editor || qobject_cast<QPushButton *>(editor))
        return;
    // noValue only applies while stale, and the tooltip is cleared when not stale. If all three
    // match what is stored, nothing is redrawn.
    noValue = stale && noValue;
    const QString tip = stale ? toolTip : QString();
    if (editor->property("stale").toBool() == stale
        && editor->property("noValue").toBool() == noValue
        && editor->property("staleTip").toString() == tip)
        return;
    editor->setProperty("stale", stale);
    editor->setProperty("noValue", noValue);
    editor->setProperty("staleTip", tip);
    // A value that never arrived is not shown at all (a spin box would show 0); an old one is
    // greyed.
    applyMarks(editor);
}

bool QInputWidget::isStale(const QWidget *editor)
{
    // Reads the mark stored by setStale; false for a null editor.
    return editor && editor->property("stale").toBool();
}
