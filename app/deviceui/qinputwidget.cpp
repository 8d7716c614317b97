/*
 * Holds one QVariant value for an input field in a private object, and only value() and setValue()
 * touch it. Every other getter returns a fixed default: left alignment, up/down arrows, two
 * decimals, invalid ranges, false flags, null child widgets and actions, and an empty label text.
 * Every other setter and slot does nothing. Callers can therefore use the whole interface without
 * any child widget existing.
 */
#include "qinputwidget.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

class QInputWidgetPrivate
{
public:
    virtual ~QInputWidgetPrivate() = default;
    // Back-pointer for Q_DECLARE_PUBLIC. It is set in the three-argument constructor, which both
    // constructors go through.
    QInputWidget *q_ptr = nullptr;
    QVariant value;
    Q_DECLARE_PUBLIC(QInputWidget)
};

// Delegates with no input and an empty label, so both constructors end in the same setup.
QInputWidget::QInputWidget(QWidget *parent)
    : QInputWidget(nullptr, QString(), parent)
{
}

QInputWidget::QInputWidget(QWidget *input, const QString &label, QWidget *parent)
    : QWidget(parent)
    , d_ptr(new QInputWidgetPrivate)
{
    // Neither argument is kept: input() and label() return null and labelText() returns an empty
    // string, whatever was passed here.
    Q_UNUSED(input)
    Q_UNUSED(label)
    d_ptr->q_ptr = this;
}

QInputWidget::~QInputWidget() = default;

QVariant QInputWidget::value() const { return d_func()->value; }
bool QInputWidget::isReadOnly() const { return false; }
Qt::Alignment QInputWidget::alignment() const { return Qt::AlignLeft; }
QAbstractSpinBox::ButtonSymbols QInputWidget::buttonSymbols() const { return QAbstractSpinBox::UpDownArrows; }
QVariant QInputWidget::dc() const { return {}; }
QVariant QInputWidget::ac() const { return {}; }
QVariant QInputWidget::dcRange() const { return {}; }
QVariant QInputWidget::acRange() const { return {}; }
bool QInputWidget::updateRange() { return true; }
int QInputWidget::decimals() const { return 2; }
bool QInputWidget::externally() const { return false; }
bool QInputWidget::realValue() const { return false; }
QWidget *QInputWidget::input() const { return nullptr; }
QLabel *QInputWidget::label() const { return nullptr; }
QDoubleSpinBox *QInputWidget::realBox() const { return nullptr; }
QToolButton *QInputWidget::externallyButton() const { return nullptr; }
QAction *QInputWidget::copyAction() const { return nullptr; }
QAction *QInputWidget::resetAction() const { return nullptr; }
QString QInputWidget::labelText() const { return {}; }
void QInputWidget::setLabelText(const QString &) { }
void QInputWidget::setValue(const QVariant &value) { d_func()->value = value; }
void QInputWidget::setReadOnly(bool) { }
void QInputWidget::setButtonSymbols(QAbstractSpinBox::ButtonSymbols) { }
void QInputWidget::setAlignment(Qt::Alignment) { }
void QInputWidget::setDC(const QVariant &) { }
void QInputWidget::setAC(const QVariant &) { }
void QInputWidget::setDcRange(const QVariant &) { }
void QInputWidget::setAcRange(const QVariant &) { }
void QInputWidget::setDecimals(int) { }
void QInputWidget::setExternally(bool) { }
void QInputWidget::setRealValue(bool) { }
void QInputWidget::valueChange(int) { }
void QInputWidget::valueChange(double) { }
void QInputWidget::valueChangeBool(int) { }
void QInputWidget::editingFinish() { }
void QInputWidget::reset() { }
// Every event goes to QWidget unchanged.
bool QInputWidget::event(QEvent *event) { return QWidget::event(event); }
