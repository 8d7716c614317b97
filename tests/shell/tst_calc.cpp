/*
 * Drives calc() through a table of expressions and variable maps, checking the value, whether it
 * came back as int or as double, and the exact debug messages logged on failure. Each row's
 * expected messages are registered with ignoreMessage before the call, so a message that never
 * appears fails the row. A variable's value may itself be a formula text, which the rows use to
 * test nesting, cycles and sub-formulas shared many times over.
 */
#include "shell/calc.h"

#include <QtTest>

#include <cmath>
#include <limits>

class tst_Calc : public QObject
{
    Q_OBJECT

private slots:
    // The evaluator reports its errors as debug messages, which are off by default.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ortelia.base.debug=true"));
    }
    void evaluate_data();
    void evaluate();
};

void tst_Calc::evaluate_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariantMap>("variables");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("errors");

    const QVariantMap none;
    const QVariant invalid;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("precedence") << "1+2*3" << none << QVariant(7) << QStringList();
    QTest::newRow("parentheses") << "(1+2)*3" << none << QVariant(9) << QStringList();
    QTest::newRow("fraction stays double") << "7/2" << none << QVariant(3.5) << QStringList();
    QTest::newRow("integral quotient is int") << "6/3" << none << QVariant(2) << QStringList();
    // Left-associative means (2^3)^2 = 8^2 = 64; right association would give 2^9 = 512.
    QTest::newRow("power is left-associative") << "2^3^2" << none << QVariant(64) << QStringList();
    QTest::newRow("blanks between tokens")
        << "  4 *  ( 2 - 1 ) " << none << QVariant(4) << QStringList();
    QTest::newRow("comma is no separator")
        << "pow(2,10)" << none << invalid << QStringList {"Error 5"};
    // Each parenthesised group is one operand, so pow takes 2 and 10 and gives 1024; with a single
    // group it is one operand short and fails.
    QTest::newRow("pow with two groups") << "pow(2)(10)" << none << QVariant(1024) << QStringList();
    QTest::newRow("pow with one operand") << "pow(2)" << none << invalid << QStringList {"Error 6"};
    QTest::newRow("sin of zero") << "sin(0)" << none << QVariant(0) << QStringList();
    QTest::newRow("function without parenthesis")
        << "sin 0" << none << invalid << QStringList {"Error 0"};
    QTest::newRow("function before operator")
        << "sqrt+4" << none << invalid << QStringList {"Error 0"};
    QTest::newRow("abs") << "abs(0-3)" << none << QVariant(3) << QStringList();
    // There is no unary minus: "-5" fails, and a negative value has to be written as 0-5.
    QTest::newRow("leading minus") << "-5" << none << invalid << QStringList {"Error 6"};
    QTest::newRow("negative by subtraction") << "0-5" << none << QVariant(-5) << QStringList();
    QTest::newRow("floor") << "floor(2.7)" << none << QVariant(2) << QStringList();
    QTest::newRow("floor of negative") << "floor(0-2.5)" << none << QVariant(-3) << QStringList();
    // 1e10 is beyond int and the expected result is the int minimum, written as -2147483647 - 1
    // because the literal 2147483648 does not fit an int.
    QTest::newRow("floor out of range")
        << "floor(1e10)" << none << QVariant(-2147483647 - 1) << QStringList();
    QTest::newRow("ln and exp") << "ln(exp(2))" << none << QVariant(2) << QStringList();
    QTest::newRow("sqrt") << "sqrt(2.25)" << none << QVariant(1.5) << QStringList();
    QTest::newRow("unmatched open") << "(1+2" << none << invalid << QStringList {"Error 7"};
    QTest::newRow("unmatched close") << "1+2)" << none << invalid << QStringList {"Error 2"};
    QTest::newRow("lone close") << ")" << none << invalid << QStringList {"Error 1"};
    QTest::newRow("empty") << "" << none << invalid << QStringList {"Error 8"};
    QTest::newRow("blank") << "   " << none << invalid << QStringList {"Error 8"};
    QTest::newRow("blank inside operand") << "1 2" << none << invalid << QStringList {"Error 5"};
    // The minus is taken as an operator, not as part of the exponent, so the number splits and the
    // expression fails.
    QTest::newRow("exponent minus splits") << "1e-3" << none << invalid << QStringList {"Error 5"};
    QTest::newRow("two values left") << "(1)(2)" << none << invalid << QStringList {"Error 8"};
    // 3000000000 is beyond int, so even this integral result must stay a double.
    QTest::newRow("large result stays double")
        << "3000000000" << none << QVariant(3e9) << QStringList();
    QTest::newRow("division by zero") << "1/0" << none << QVariant(inf) << QStringList();
    QTest::newRow("not a number") << "sqrt(0-1)" << none << QVariant(nan) << QStringList();

    // f is the formula k*3 = 6, so "f+1" gives 7 and stays int.
    const QVariantMap kf {{"k", 2}, {"f", "k*3"}};
    QTest::newRow("variable formula") << "f+1" << kf << QVariant(7) << QStringList();
    QTest::newRow("variable names are case-sensitive")
        << "K" << kf << invalid << QStringList {"Error 5"};
    // The variable name may hold a blank: 1.25 * 2 = 2.5.
    QTest::newRow("variable with blank")
        << "my var * 2" << QVariantMap {{"my var", 1.25}} << QVariant(2.5) << QStringList();
    QTest::newRow("placeholder variable")
        << "8448+${INDEX}" << QVariantMap {{"${INDEX}", 3}} << QVariant(8451) << QStringList();
    // The empty formula logs Error 8 first, then the reference to it logs Error 4.
    QTest::newRow("empty formula")
        << "f" << QVariantMap {{"f", QString("")}} << invalid << QStringList {"Error 8", "Error 4"};
    QTest::newRow("invalid variable")
        << "k" << QVariantMap {{"k", QVariant()}} << invalid << QStringList {"Error 3"};
    QTest::newRow("unknown variable") << "x+1" << none << invalid << QStringList {"Error 5"};

    // Each nesting level reports the failure of the formula below it.
    QTest::newRow("self reference")
        << "a" << QVariantMap {{"a", "a+1"}} << invalid << QStringList {"Error 4", "Error 4"};
    QTest::newRow("cycle through another")
        << "a+1" << QVariantMap {{"a", "b*2"}, {"b", "a-1"}} << invalid
        << QStringList {"Error 4", "Error 4", "Error 4"};
    // Each v_i is v_(i-1)+v_(i-1), so v40 = 2^40 = 1099511627776, beyond int and therefore double;
    // evaluating each reference anew would take about 2^40 steps, so the row finishes only if each
    // formula's value is reused.
    QVariantMap chain {{"v0", 1}};
    for (int i = 1; i <= 40; ++i)
        chain.insert(QStringLiteral("v%1").arg(i), QStringLiteral("v%1+v%1").arg(i - 1));
    QTest::newRow("shared formulas are evaluated once")
        << "v40" << chain << QVariant(1099511627776.0) << QStringList();
}

void tst_Calc::evaluate()
{
    QFETCH(QString, expression);
    QFETCH(QVariantMap, variables);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, errors);

    // Registered before calc() runs; each listed message must then be logged, or the test fails.
    for (const QString &e : qAsConst(errors))
        QTest::ignoreMessage(QtDebugMsg, qPrintable(e));
    const QVariant result = calc(expression, variables);

    // Validity is compared first, so a failing row stops here without looking at types.
    QCOMPARE(result.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    // The type is compared before the value because QVariant equality would treat int 2 and double
    // 2.0 as equal.
    QCOMPARE(result.userType(), expected.userType());
    // NaN never equals itself, so a NaN row only checks that the result is NaN too.
    if (expected.userType() == QMetaType::Double && std::isnan(expected.toDouble()))
        QVERIFY(std::isnan(result.toDouble()));
    else
        QCOMPARE(result, expected);
}

QTEST_GUILESS_MAIN(tst_Calc)
#include "tst_calc.moc"
