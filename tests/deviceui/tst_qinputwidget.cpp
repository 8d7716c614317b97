/*
 * Qt Test suite for QInputWidget, a row that wraps one editor (spin box or check box) with an
 * optional label, a real-value box and a menu button. The tests cover how the row lays out these
 * parts, which value its valueChanged signals report, and how AC/DC formulas mirror values and
 * ranges between the raw input and the real box. They also cover restoring an old value through
 * the reset action, forwarding shared properties, and the static pending, write-state and stale
 * marks. Each test builds its own widgets on the stack, so no state carries over between slots.
 * The helpers read layout order, flush deferred deletions and unpack range variants.
 */
#include "deviceui/ui/qinputwidget.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include <limits>

namespace {

// Collects the object names of the row's layout items in index order. It relies on every item
// holding a widget, since widget() is dereferenced directly.
QStringList layoutOrder(QInputWidget &w)
{
    QStringList names;
    for (int i = 0; i < w.layout()->count(); ++i)
        names << w.layout()->itemAt(i)->widget()->objectName();
    return names;
}

// Dispatches pending DeferredDelete events for all objects. A box the row drops may still exist
// until these run, so findChildren and realBox checks run only after this call.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The range properties hold a list of bounds. ranges() reads indices 0 and 1 of it, so both bounds
// must be present after updateRange.
QVariantList range(const QVariant &v)
{
    return v.toList();
}

} // namespace

// QtTest runs each private slot as a test, and each xxx_data slot supplies rows to the slot of the
// same name.
class tst_QInputWidget : public QObject
{
    Q_OBJECT

private slots:
    void staleMark();
    void staleAndWriteMarksTogether();
    void parts();
    void checkBox_data();
    void checkBox();
    void reportsHeldValue_data();
    void reportsHeldValue();
    void mirroring();
    void formulaWithoutCalc();
    void plainChange();
    void ranges_data();
    void ranges();
    void restore();
    void sharedProperties();
    void writeMarks();
};

// Checks the parts of the row: defaults of an empty row, naming and parenting of the input, and
// the order in which the label, real box and button enter the layout.
void tst_QInputWidget::parts()
{
    // A default-constructed row has no input or label, zero margins, spacing 1, is editable, is
    // left-aligned and has no raw range.
    QInputWidget bare;
    QVERIFY(!bare.input());
    QVERIFY(!bare.label());
    QCOMPARE(bare.layout()->contentsMargins(), QMargins());
    QCOMPARE(bare.layout()->spacing(), 1);
    QVERIFY(!bare.isReadOnly());
    QCOMPARE(bare.alignment(), Qt::AlignLeft);
    QVERIFY(!bare.dcRange().isValid());

    auto *spin = new QSpinBox;
    QInputWidget w(spin, QString());
    QCOMPARE(spin->parent(), &w);
    // An unnamed input gets a generated name starting with "input_", different for each row. An
    // input that already has a name keeps it.
    QVERIFY(spin->objectName().startsWith("input_"));
    QInputWidget other(new QSpinBox, QString());
    QVERIFY(other.input()->objectName() != spin->objectName());
    auto *named = new QSpinBox;
    named->setObjectName("gain");
    QInputWidget keeps(named, "Gain");
    QCOMPARE(named->objectName(), QStringLiteral("gain"));
    QCOMPARE(keeps.label()->objectName(), QStringLiteral("label"));
    QCOMPARE(keeps.labelText(), QStringLiteral("Gain"));

    // An empty label text creates no label. Setting text later inserts the label at the front of
    // the layout.
    QVERIFY(!w.label());
    w.setExternally(true);
    w.setRealValue(true);
    // The real box comes before the button even though the button was switched on first, so the
    // layout order does not follow call order.
    QCOMPARE(layoutOrder(w), (QStringList {spin->objectName(), "real", "externally"}));
    w.setLabelText("Ch 1");
    QCOMPARE(layoutOrder(w), (QStringList {"label", spin->objectName(), "real", "externally"}));
    QVERIFY(w.externally());
    QVERIFY(w.realValue());
    // The button is a split menu button whose menu holds exactly the copy and reset actions.
    QCOMPARE(w.externallyButton()->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(w.externallyButton()->menu()->actions().size(), 2);
    QCOMPARE(w.copyAction()->text(), QStringLiteral("Copy input value"));
    QCOMPARE(w.resetAction()->text(), QStringLiteral("Return original value"));

    // Switching back and forth never leaves a second real box behind.
    for (int i = 0; i < 3; ++i) {
        w.setRealValue(true);
        w.setRealValue(false);
        w.setRealValue(true);
        w.setRealValue(true);
    }
    flushDeletes();
    QCOMPARE(w.findChildren<QDoubleSpinBox *>("real").size(), 1);
    QCOMPARE(layoutOrder(w), (QStringList {"label", spin->objectName(), "real", "externally"}));

    // Switching both parts off removes the real box and every tool button, leaving only the label
    // and the input.
    w.setExternally(false);
    w.setRealValue(false);
    flushDeletes();
    QVERIFY(!w.externally());
    QVERIFY(!w.realValue());
    QVERIFY(!w.realBox());
    QVERIFY(!w.findChild<QToolButton *>());
    QCOMPARE(layoutOrder(w), (QStringList {"label", spin->objectName()}));
    // setProperty returns true only for a declared property, so "value" is declared and still
    // accepts writes with neither part present.
    QVERIFY(w.setProperty("value", 3)); // no real box, no button: still fine
}

// Any positive int checks the box, zero and negatives uncheck it, and true counts as 1.
void tst_QInputWidget::checkBox_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("checked");
    QTest::newRow("1 checks") << QVariant(1) << true;
    QTest::newRow("5 checks") << QVariant(5) << true;
    QTest::newRow("0 unchecks") << QVariant(0) << false;
    QTest::newRow("negative unchecks") << QVariant(-2) << false;
    QTest::newRow("true checks") << QVariant(true) << true;
}

void tst_QInputWidget::checkBox()
{
    QFETCH(QVariant, value);
    QFETCH(bool, checked);
    auto *box = new QCheckBox;
    // The box starts in the opposite state, so setting the value always flips it and must give
    // exactly one emission carrying value.toInt().
    box->setChecked(!checked);
    QInputWidget w(box, QString());
    QSignalSpy spy(&w, SIGNAL(valueChanged(int)));
    w.setProperty("value", value);
    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), value.toInt());
    // The row keeps the QVariant exactly as given, for example QVariant(true) rather than 1.
    QCOMPARE(w.value(), value);

    // A click by the user reports the check state (0 or 2).
    spy.clear();
    // The click flips the state, so the expected report is the opposite state: 0 when the row was
    // checked, 2 when it was not.
    box->click();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), checked ? 0 : 2);
}

// held is what the editor keeps after clamping, rounding or a failed conversion. For example,
// 70000 clamps to 10, "abc" and NaN leave the start value 5, and 2.5 becomes 3.
void tst_QInputWidget::reportsHeldValue_data()
{
    QTest::addColumn<bool>("floating");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<double>("held");

    // Both editors start at 5 within -10..10.
    QTest::newRow("int in range") << false << QVariant(7) << 7.0;
    QTest::newRow("int above range") << false << QVariant(70000) << 10.0;
    QTest::newRow("int below range") << false << QVariant(-70000) << -10.0;
    QTest::newRow("int given as number text") << false << QVariant("3") << 3.0;
    QTest::newRow("int given text") << false << QVariant("abc") << 5.0;
    QTest::newRow("int given a huge double") << false << QVariant(1e300) << 10.0;
    QTest::newRow("int given a huge negative double") << false << QVariant(-1e300) << -10.0;
    QTest::newRow("int given NaN")
        << false << QVariant(std::numeric_limits<double>::quiet_NaN()) << 5.0;
    QTest::newRow("int given a double") << false << QVariant(2.5) << 3.0;
    QTest::newRow("double keeps its precision") << true << QVariant(1.234567) << 1.234567;
    QTest::newRow("double above range") << true << QVariant(1e30) << 10.0;
    QTest::newRow("double given text") << true << QVariant("abc") << 5.0;
    QTest::newRow("double given infinity")
        << true << QVariant(std::numeric_limits<double>::infinity()) << 10.0;
}

// A value pushed by name becomes a pending change of the page: it must be the
// value the editor holds, not the one it was given.
void tst_QInputWidget::reportsHeldValue()
{
    QFETCH(bool, floating);
    QFETCH(QVariant, given);
    QFETCH(double, held);

    QAbstractSpinBox *box = nullptr;
    if (floating) {
        auto *spin = new QDoubleSpinBox;
        spin->setRange(-10, 10);
        spin->setValue(5);
        box = spin;
    } else {
        auto *spin = new QSpinBox;
        spin->setRange(-10, 10);
        spin->setValue(5);
        box = spin;
    }
    QInputWidget w(box, QString());
    // A real box and an AC formula are active, so the conversion path runs too, yet only one
    // signal may come out.
    w.setRealValue(true);
    w.setAC("calc(${DC}*2)");
    QSignalSpy ints(&w, SIGNAL(valueChanged(int)));
    QSignalSpy doubles(&w, SIGNAL(valueChanged(double)));

    w.setValue(given);
    // Exactly one of the two signal overloads fires, chosen by the editor's type.
    QCOMPARE(ints.size() + doubles.size(), 1);
    const double reported = floating ? doubles.at(0).at(0).toDouble() : ints.at(0).at(0).toInt();
    QCOMPARE(reported, held);
    // A QDoubleSpinBox keeps its default two decimals while the signal carries full precision. For
    // example, 1.234567 gives qRound(123.4567)=123, so the box holds 1.23.
    QCOMPARE(box->property("value").toDouble(), floating ? qRound(held * 100) / 100.0 : held);
    // The wrapper's value stays what it was given.
    QCOMPARE(w.value().toString(), given.toString());
}

// With AC = DC*2 and DC = AC/2, each box drives the other, while the row reports only the raw
// value through valueChanged(int).
void tst_QInputWidget::mirroring()
{
    auto *spin = new QSpinBox;
    spin->setRange(0, 1000);
    QInputWidget w(spin, QString());
    w.setRealValue(true);
    w.setAC("calc(${DC}*2)");
    w.setDC("calc(${AC}/2)");
    QSignalSpy ints(&w, SIGNAL(valueChanged(int)));
    QSignalSpy doubles(&w, SIGNAL(valueChanged(double)));

    // Raw 3 gives real 6 through the AC formula, with one int emission of 3.
    spin->setValue(3);
    QCOMPARE(w.realBox()->value(), 6.0);
    QCOMPARE(ints.size(), 1);
    QCOMPARE(ints.at(0).at(0).toInt(), 3);
    QCOMPARE(w.value().toInt(), 3);

    ints.clear();
    // Real 8 gives raw 8/2 = 4 through the DC formula. Only the int signal fires, even though the
    // real box holds a double.
    w.realBox()->setValue(8);
    QCOMPARE(spin->value(), 4);
    QCOMPARE(ints.size(), 1);
    QCOMPARE(ints.at(0).at(0).toInt(), 4);
    QCOMPARE(doubles.size(), 0);
    QCOMPARE(w.value().toInt(), 4);

    // A real value the raw value cannot express is rounded by the input; the
    // real box then shows what the raw value really gives once editing ends.
    ints.clear();
    doubles.clear();
    // 7/2 = 3.5 cannot be held by a QSpinBox. The test only requires that, after editingFinished,
    // the real box equals twice whatever raw value the input kept.
    w.realBox()->setValue(7);
    QCOMPARE(ints.size() + doubles.size(), 1);
    // Invoking the signal by name emits editingFinished as if the user had left the box.
    QMetaObject::invokeMethod(w.realBox(), "editingFinished");
    QCOMPARE(w.realBox()->value(), spin->value() * 2.0);

    // A real value beyond the input's range reports the raw value the input keeps.
    ints.clear();
    // With maximum 10, real 30 asks for raw 15, the input clamps it to 10 and the signal reports
    // 10. The maximum is restored so later steps are not clamped.
    spin->setMaximum(10);
    w.realBox()->setValue(30);
    QCOMPARE(spin->value(), 10);
    QCOMPARE(ints.size(), 1);
    QCOMPARE(ints.at(0).at(0).toInt(), 10);
    spin->setMaximum(1000);

    // setValue shows the converted value without echoing through the boxes.
    ints.clear();
    // Raw 10 shows real 20, and one emission proves the update did not bounce back through either
    // box.
    w.setValue(10);
    QCOMPARE(spin->value(), 10);
    QCOMPARE(w.realBox()->value(), 20.0);
    QCOMPARE(ints.size(), 1);
}

// The AC formula "${DC}*2" lacks the calc(...) form and 42 is not text. In both cases the raw
// value changes while the real box stays at 1.5.
void tst_QInputWidget::formulaWithoutCalc()
{
    auto *spin = new QSpinBox;
    QInputWidget w(spin, QString());
    w.setRealValue(true);
    w.realBox()->setValue(1.5);
    w.setAC("${DC}*2");
    w.setValue(3);
    QCOMPARE(spin->value(), 3);
    QCOMPARE(w.realBox()->value(), 1.5);
    w.setAC(42);
    w.setValue(4);
    QCOMPARE(w.realBox()->value(), 1.5);
}

// Without a formula the real box copies the raw value. A change also replaces the row's style
// sheet with a white background, dropping the red one.
void tst_QInputWidget::plainChange()
{
    auto *spin = new QDoubleSpinBox;
    QInputWidget w(spin, QString());
    w.setRealValue(true);
    w.setStyleSheet("background-color: red");
    QSignalSpy doubles(&w, SIGNAL(valueChanged(double)));
    spin->setValue(2.5);
    QCOMPARE(doubles.size(), 1);
    QCOMPARE(doubles.at(0).at(0).toDouble(), 2.5);
    QCOMPARE(w.value().toDouble(), 2.5);
    QCOMPARE(w.realBox()->value(), 2.5); // without a formula the real box shows the raw value
    QCOMPARE(w.styleSheet(), QStringLiteral("background-color: white"));
}

void tst_QInputWidget::ranges_data()
{
    // dcRange is the raw input's range and acRange the real box's range. The untouched values are
    // a QSpinBox's default 0..99 and the real box's own ±16777215.
    QTest::addColumn<QVariant>("dcRange");
    QTest::addColumn<QVariant>("acRange");
    QTest::addColumn<QVariantList>("inputRange");
    QTest::addColumn<QVariantList>("realRange");

    const QVariant none;
    const QVariantList untouchedInput {0, 99};
    const QVariantList untouchedReal {-16777215.0, 16777215.0};
    // 0..65535 through AC = DC*2 gives a real range of 0..131070.
    QTest::newRow("raw range derives the real one")
        << QVariant(QVariantList {0, 65535}) << none << QVariantList {0, 65535}
        << QVariantList {0.0, 131070.0};
    // 0..24 through DC = AC/2 gives a raw range of 0..12.
    QTest::newRow("real range derives the raw one")
        << none << QVariant(QVariantList {0, 24}) << QVariantList {0, 12}
        << QVariantList {0.0, 24.0};
    QTest::newRow("string lists count too") << QVariant(QStringList {"10", "20"}) << none
                                            << QVariantList {10, 20} << QVariantList {20.0, 40.0};
    // When both ranges are given, neither is derived from the other.
    QTest::newRow("both given, each its own")
        << QVariant(QVariantList {1, 2}) << QVariant(QVariantList {3, 4}) << QVariantList {1, 2}
        << QVariantList {3.0, 4.0};
    // A one-entry list is not a range. It is skipped while the valid real range still applies.
    QTest::newRow("both given, invalid one skipped")
        << QVariant(QVariantList {1}) << QVariant(QVariantList {3, 4}) << untouchedInput
        << QVariantList {3.0, 4.0};
    QTest::newRow("one entry is no range")
        << QVariant(QVariantList {5}) << none << untouchedInput << untouchedReal;
    // The text "0,10" converts to an empty list, so it sets nothing.
    QTest::newRow("text is no range")
        << QVariant("0,10") << none << untouchedInput << untouchedReal;
    QTest::newRow("neither") << none << none << untouchedInput << untouchedReal;
    // Raw bounds clamp to the int limits, but the real range is derived from the unclamped ±1e300,
    // giving ±2e300.
    QTest::newRow("raw bounds beyond int range are clamped")
        << QVariant(QVariantList {-1e300, 1e300}) << none
        << QVariantList {-2147483647 - 1, 2147483647} << QVariantList {-2e300, 2e300};
    // The NaN lower bound is ignored, so the raw lower bound stays 0 and the real lower bound
    // stays -16777215, while the upper bound 50 becomes 100.
    QTest::newRow("NaN bound is skipped")
        << QVariant(QVariantList {std::numeric_limits<double>::quiet_NaN(), 50}) << none
        << QVariantList {0, 50} << QVariantList {-16777215.0, 100.0};
}

void tst_QInputWidget::ranges()
{
    QFETCH(QVariant, dcRange);
    QFETCH(QVariant, acRange);
    QFETCH(QVariantList, inputRange);
    QFETCH(QVariantList, realRange);

    QInputWidget w(new QSpinBox, QString());
    w.setRealValue(true);
    w.setAC("calc(${DC}*2)");
    w.setDC("calc(${AC}/2)");
    // The ranges are set by name, raw first and real second, the way a page would. The updateRange
    // property must then read true.
    w.setProperty("dcRange", dcRange);
    w.setProperty("acRange", acRange);
    QVERIFY(w.property("updateRange").toBool());

    QCOMPARE(range(w.dcRange()).at(0).toInt(), inputRange.at(0).toInt());
    QCOMPARE(range(w.dcRange()).at(1).toInt(), inputRange.at(1).toInt());
    QCOMPARE(range(w.acRange()).at(0).toDouble(), realRange.at(0).toDouble());
    QCOMPARE(range(w.acRange()).at(1).toDouble(), realRange.at(1).toDouble());
}

// The copy action emits externallyed once. The reset action is enabled only when an old value is
// known and differs from the current value.
void tst_QInputWidget::restore()
{
    auto *spin = new QSpinBox;
    QInputWidget w(spin, QString());
    w.setExternally(true);
    QSignalSpy copied(&w, &QInputWidget::externallyed);
    w.copyAction()->trigger();
    QCOMPARE(copied.size(), 1);

    QAction *reset = w.resetAction();
    QVERIFY(!reset->isEnabled()); // no "oldValue" yet
    // Without an old value, changing the value cannot enable reset.
    w.setValue(5);
    QVERIFY(!reset->isEnabled());

    // As a page refreshes: value first, then "oldValue".
    w.setProperty("value", 7);
    w.setProperty("oldValue", 7);
    QVERIFY(!reset->isEnabled());

    // A user edit from 7 to 9 enables reset, and triggering it puts 7 back in both the input and
    // the row's value before disabling itself again.
    spin->setValue(9); // the user edits
    QVERIFY(reset->isEnabled());
    reset->trigger();
    QCOMPARE(spin->value(), 7);
    QCOMPARE(w.value().toInt(), 7);
    QVERIFY(!reset->isEnabled());

    // An old value of 8 differs from the current 7 and enables reset, while a null old value
    // disables it.
    w.setProperty("oldValue", 8);
    QVERIFY(reset->isEnabled());
    w.setProperty("oldValue", QVariant());
    QVERIFY(!reset->isEnabled());
}

void tst_QInputWidget::sharedProperties()
{
    auto *spin = new QSpinBox;
    QInputWidget w(spin, QString());
    w.setRealValue(true);
    // Decimals reach the real box and set its step to 10^-decimals, so 4 gives 0.0001.
    w.setDecimals(4);
    QCOMPARE(w.realBox()->decimals(), 4);
    QCOMPARE(w.property("decimals").toInt(), 4);
    QCOMPARE(w.realBox()->singleStep(), 0.0001);

    // readOnly, alignment and buttonSymbols are written by name to the row, which forwards them to
    // both the input and the real box and reports them back.
    w.setProperty("readOnly", true);
    QVERIFY(spin->isReadOnly());
    QVERIFY(w.realBox()->isReadOnly());
    QVERIFY(w.isReadOnly());

    // The alignment is passed as a plain int, and the same int must come back from all three
    // widgets.
    w.setProperty("alignment", 134);
    QCOMPARE(int(spin->alignment()), 134);
    QCOMPARE(int(w.realBox()->alignment()), 134);
    QCOMPARE(int(w.alignment()), 134);

    QVERIFY(w.setProperty("buttonSymbols", int(QAbstractSpinBox::NoButtons)));
    QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(w.realBox()->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(w.buttonSymbols(), QAbstractSpinBox::NoButtons);

    // Decimals given before the real box exists are kept for it.
    QInputWidget later(new QSpinBox, QString());
    later.setDecimals(3);
    later.setRealValue(true);
    QCOMPARE(later.realBox()->decimals(), 3);
}

// Marks show on the editor's box (the input of a wrapper, or a bare editor itself) and explain
// themselves in the tooltip, which keeps the editor's own text.
void tst_QInputWidget::writeMarks()
{
    // The same marks are checked on a row and on a bare spin box. Styling lands on the row's
    // input, or on the bare editor itself.
    QInputWidget wrapper(new QSpinBox, QStringLiteral("Gain"));
    QSpinBox bare;
    for (QWidget *editor : {static_cast<QWidget *>(&wrapper), static_cast<QWidget *>(&bare)}) {
        QWidget *box = editor == &wrapper ? wrapper.input() : editor;
        editor->setToolTip(QStringLiteral("Gain of channel 1"));
        // A pending mark sets the "pending" property, gives the box a style sheet and appends a
        // line to the editor's own tooltip.
        QInputWidget::setPendingMark(editor, true);
        QVERIFY(editor->property("pending").toBool());
        QVERIFY(!box->styleSheet().isEmpty());
        const QString pendingSheet = box->styleSheet();
        QVERIFY(editor->toolTip().startsWith(QStringLiteral("Gain of channel 1\n")));

        // A failed write replaces the pending look, appends its reason to the tooltip and copies
        // the whole tooltip onto the box.
        QInputWidget::setWriteState(editor, QStringLiteral("failed"), QStringLiteral("refused"));
        QCOMPARE(editor->property("writeState").toString(), QStringLiteral("failed"));
        QVERIFY(box->styleSheet() != pendingSheet);
        QVERIFY(editor->toolTip().endsWith(QStringLiteral("\nrefused")));
        QCOMPARE(box->toolTip(), editor->toolTip());

        // Clearing both marks must give an empty style sheet and restore the tooltip the editor
        // had before any mark.
        QInputWidget::setWriteState(editor, QString());
        QInputWidget::setPendingMark(editor, false);
        QCOMPARE(box->styleSheet(), QString());
        QCOMPARE(editor->toolTip(), QStringLiteral("Gain of channel 1"));
    }
}

// A stale value is greyed with its tooltip, a missing one not shown; a style sheet set by
// someone else is left alone; clearing restores the editor.
void tst_QInputWidget::staleMark()
{
    // setStale takes the widget, the stale flag, the no-value flag and the tooltip. The second
    // row's input already carries a style sheet of its own.
    auto *spin = new QSpinBox;
    QInputWidget row(spin, QStringLiteral("Gain"));
    auto *foreign = new QSpinBox;
    foreign->setStyleSheet(QStringLiteral("background: yellow;"));
    QInputWidget other(foreign, QString());

    // A stale value colours the input's text and puts the tooltip on both the row and the input.
    QInputWidget::setStale(&row, true, false, QStringLiteral("old"));
    QVERIFY(QInputWidget::isStale(&row));
    QVERIFY(!row.property("noValue").toBool());
    QCOMPARE(row.toolTip(), QStringLiteral("old"));
    QCOMPARE(spin->toolTip(), QStringLiteral("old"));
    QVERIFY(spin->styleSheet().contains(QStringLiteral("color")));
    // With no value, the text becomes transparent so that nothing is shown.
    QInputWidget::setStale(&row, true, true, QStringLiteral("never"));
    QVERIFY(row.property("noValue").toBool());
    QVERIFY(spin->styleSheet().contains(QStringLiteral("transparent")));
    // Clearing stale also clears noValue, even though true is passed, and empties the input's
    // style sheet and tooltip.
    QInputWidget::setStale(&row, false, true, QString());
    QVERIFY(!QInputWidget::isStale(&row));
    QVERIFY(!row.property("noValue").toBool());
    QCOMPARE(spin->styleSheet(), QString());
    QCOMPARE(spin->toolTip(), QString());

    // A style sheet set by someone else is kept, yet the tooltip is still applied.
    QInputWidget::setStale(&other, true, false, QStringLiteral("old"));
    QCOMPARE(foreign->styleSheet(), QStringLiteral("background: yellow;"));
    QCOMPARE(foreign->toolTip(), QStringLiteral("old"));

    // A bare editor carries the mark itself.
    QCheckBox box;
    QInputWidget::setStale(&box, true, false, QStringLiteral("old"));
    QVERIFY(QInputWidget::isStale(&box));
    QVERIFY(!box.styleSheet().isEmpty());
    // A command button has no value to mark.
    QPushButton button;
    // A QPushButton is skipped entirely: it gets no stale flag and no style sheet.
    QInputWidget::setStale(&button, true, true, QStringLiteral("never"));
    QVERIFY(!QInputWidget::isStale(&button));
    QCOMPARE(button.styleSheet(), QString());
}

// A stale value with a failed write shows both: neither mark wipes the other's colour or
// explanation, and each goes by itself.
void tst_QInputWidget::staleAndWriteMarksTogether()
{
    auto *spin = new QSpinBox;
    QInputWidget row(spin, QStringLiteral("Gain"));
    row.setToolTip(QStringLiteral("Gain of channel 1"));
    // The write state is set before the stale mark, and the combined sheet must still hold the
    // write background and the stale grey #8a8a8a.
    QInputWidget::setWriteState(&row, QStringLiteral("failed"), QStringLiteral("refused"));
    QInputWidget::setStale(&row, true, false, QStringLiteral("old"));
    const QString both = spin->styleSheet();
    QVERIFY2(both.contains(QStringLiteral("background-color"))
            && both.contains(QStringLiteral("#8a8a8a")),
        qPrintable(both));
    // The tooltip lines run stale text, then the original tooltip, then the write reason, whatever
    // order the marks were set in.
    QCOMPARE(row.toolTip(), QStringLiteral("old\nGain of channel 1\nrefused"));

    // Clearing stale keeps the write background and reason, and only the grey goes away.
    QInputWidget::setStale(&row, false, false, QString());
    QVERIFY(spin->styleSheet().contains(QStringLiteral("background-color")));
    QVERIFY(!spin->styleSheet().contains(QStringLiteral("#8a8a8a")));
    QCOMPARE(row.toolTip(), QStringLiteral("Gain of channel 1\nrefused"));

    // Clearing the write state keeps the stale grey and text, and only the background and reason
    // go away.
    QInputWidget::setStale(&row, true, false, QStringLiteral("old"));
    QInputWidget::setWriteState(&row, QString());
    QVERIFY(spin->styleSheet().contains(QStringLiteral("#8a8a8a")));
    QVERIFY(!spin->styleSheet().contains(QStringLiteral("background-color")));
    QCOMPARE(row.toolTip(), QStringLiteral("old\nGain of channel 1"));
}

// Creates the application object and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_QInputWidget)
#include "tst_qinputwidget.moc"
