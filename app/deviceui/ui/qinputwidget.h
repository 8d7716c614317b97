#ifndef QINPUTWIDGET_H
#define QINPUTWIDGET_H

#include <QAbstractSpinBox>
#include <QVariant>
#include <QWidget>

#include <memory>

class QAction;
class QDoubleSpinBox;
class QLabel;
class QToolButton;
class QInputWidgetPrivate;

// One editor row of a device page: optional label, the raw-value editor, an
// optional box with the real value derived by formula, and an optional button
// that copies a live value in or restores the value last read ("oldValue").
class QInputWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue USER true)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(
        QAbstractSpinBox::ButtonSymbols buttonSymbols READ buttonSymbols WRITE setButtonSymbols)
    Q_PROPERTY(QVariant dc READ dc WRITE setDC)
    Q_PROPERTY(QVariant ac READ ac WRITE setAC)
    Q_PROPERTY(QVariant dcRange READ dcRange WRITE setDcRange)
    Q_PROPERTY(QVariant acRange READ acRange WRITE setAcRange)
    Q_PROPERTY(bool updateRange READ updateRange)
    Q_PROPERTY(int decimals READ decimals WRITE setDecimals)
    Q_PROPERTY(bool externally READ externally WRITE setExternally)
    Q_PROPERTY(bool realValue READ realValue WRITE setRealValue)

public:
    explicit QInputWidget(QWidget *parent = nullptr);
    // Takes over `input` (a QSpinBox, QDoubleSpinBox, QCheckBox or any other
    // editor; may be null); `label` non-empty adds a label in front of it.
    QInputWidget(QWidget *input, const QString &label, QWidget *parent = nullptr);
    ~QInputWidget() override;

    QVariant value() const;
    bool isReadOnly() const;
    Qt::Alignment alignment() const;
    QAbstractSpinBox::ButtonSymbols buttonSymbols() const;
    QVariant dc() const;
    QVariant ac() const;
    // Present [minimum, maximum] of the input / the real box; invalid when missing.
    QVariant dcRange() const;
    QVariant acRange() const;
    // Applies dcRange/acRange (deriving one side by formula) and returns true.
    bool updateRange();
    int decimals() const;
    bool externally() const;
    bool realValue() const;

    // Parts; null when absent.
    QWidget *input() const;
    QLabel *label() const;
    QDoubleSpinBox *realBox() const;
    QToolButton *externallyButton() const;
    QAction *copyAction() const;
    QAction *resetAction() const;

    QString labelText() const;
    void setLabelText(const QString &text);

    // Write marks of an editor of a device page (a QInputWidget or a bare editor), kept in its
    // dynamic properties "pending" (bool) and "writeState" ("failed", "acknowledged",
    // "differs" or empty) and shown on its box; reason goes into the tooltip.
    static void setPendingMark(QWidget *editor, bool pending);
    static void setWriteState(
        QWidget *editor, const QString &state, const QString &reason = QString());
    // Marks an editor (a QInputWidget or a bare editor) whose value is not the module's
    // present one: greyed, or blank when noValue (nothing was ever read), with toolTip saying
    // why. Sets the dynamic properties "stale" and "noValue"; stale false clears the mark.
    static void setStale(QWidget *editor, bool stale, bool noValue, const QString &toolTip);
    static bool isStale(const QWidget *editor);

signals:
    void valueChanged(double value);
    void valueChanged(int value);
    void valueChangedBool(int value);
    void externallyed();

public slots:
    void setValue(const QVariant &value);
    void setReadOnly(bool readOnly);
    void setButtonSymbols(QAbstractSpinBox::ButtonSymbols symbols);
    void setAlignment(Qt::Alignment alignment);
    void setDC(const QVariant &dc);
    void setAC(const QVariant &ac);
    void setDcRange(const QVariant &range);
    void setAcRange(const QVariant &range);
    void setDecimals(int decimals);
    void setExternally(bool on);
    void setRealValue(bool on);

private slots:
    void valueChange(int value);
    void valueChange(double value);
    void valueChangeBool(int state);
    void editingFinish();
    void reset();

protected:
    bool event(QEvent *event) override;

    std::unique_ptr<QInputWidgetPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QInputWidget)
    Q_DISABLE_COPY(QInputWidget)
};

#endif // QINPUTWIDGET_H
