/*
 * Evaluates an arithmetic text in three passes. tokenize cuts it at operators, brackets and
 * function names; toPostfix orders the tokens by priority class with an operator stack; evaluate
 * runs the postfix list on a stack of doubles. Operand tokens are numbers or variable names, and
 * pushOperand evaluates a string variable recursively through the shared Context, which tracks the
 * variables in progress, the finished values and the depth. Every failure logs a numbered error
 * through fail() and makes the whole call return an invalid QVariant.
 */
#include "shell/calc.h"
#include "shell/baselogging.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <limits>

namespace {

// Formulas may refer to variables holding formulas. A variable met again while
// its own formula is being evaluated is a cycle and fails; the nesting depth is
// bounded as well. Each variable's formula is evaluated once per call, so
// formulas that share variables cannot blow up exponentially.
constexpr int MaxNesting = 64;

// State shared by one calc() call and every nested formula evaluation it starts.
struct Context
{
    // Borrowed from the caller of calc(), which outlives the Context.
    const QVariantMap &variables;
    // Variables whose formulas are being evaluated now; meeting one of them again is a cycle.
    QSet<QString> active;
    // Results of formulas already evaluated in this call, by variable name.
    QHash<QString, double> done;
    // Current nesting of formula evaluations, bounded by MaxNesting.
    int depth = 0;
};

// Function names in the order a scan tries them at one position; no name
// starts with another, so the order decides nothing.
const QLatin1String functionNames[] = {
    QLatin1String("sqrt"),
    QLatin1String("pow"),
    QLatin1String("sin"),
    QLatin1String("cos"),
    QLatin1String("tan"),
    QLatin1String("asin"),
    QLatin1String("acos"),
    QLatin1String("atan"),
    QLatin1String("abs"),
    QLatin1String("exp"),
    QLatin1String("floor"),
    QLatin1String("ln"),
};

// Single characters that are tokens on their own: + - * / ^ and both brackets.
bool isOperatorChar(QChar c)
{
    switch (c.unicode()) {
    case '-':
    case '+':
    case '/':
    case '*':
    case '(':
    case ')':
    case '^':
        return true;
    default:
        return false;
    }
}

// Length of the operator, bracket or function name starting at position i of
// the text; 0 when none starts there.
int separatorAt(const QString &text, int i)
{
    if (isOperatorChar(text.at(i)))
        return 1;
    // Function names match at any position of the text, not only at the start of a word.
    const QStringRef rest = text.midRef(i);
    for (const QLatin1String &name : functionNames) {
        if (rest.startsWith(name))
            return name.size();
    }
    return 0;
}

// Priority classes: -1 operands, 0 brackets, 1 for + and -, 2 for * and /, 3 for ^, 4 functions; a
// higher class binds tighter.
constexpr int OperandClass = -1;
constexpr int FunctionClass = 4;

// The tokenizer splits at every operator, bracket and function name, so a
// token is either exactly one of those or an operand holding none of them.
int tokenClass(const QString &token)
{
    // A one-character token that is not an operator or bracket is an operand, such as a one-digit
    // number.
    if (token.size() == 1) {
        switch (token.at(0).unicode()) {
        case '^':
            return 3;
        case '*':
        case '/':
            return 2;
        case '-':
        case '+':
            return 1;
        case '(':
        case ')':
            return 0;
        default:
            return OperandClass;
        }
    }
    for (const QLatin1String &name : functionNames) {
        if (token == name)
            return FunctionClass;
    }
    return OperandClass;
}

// Logs the numbered error and returns the invalid QVariant that every failing path hands back.
QVariant fail(int code)
{
    qCDebug(lcBase, "Error %d", code);
    return QVariant();
}

// Truncates toward zero into 32 bits; out-of-range and NaN give INT_MIN.
int toInt32(double x)
{
    // Written as a negated range test so that NaN, which fails both comparisons, also takes this
    // branch; e.g. 3e9 gives INT_MIN and -2.7 gives -2.
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

// Splits at every operator, bracket and function name; operands between them
// are trimmed and empty ones dropped.
QStringList tokenize(const QString &expression)
{
    QStringList tokens;
    int pos = 0;
    // Example: "2*(x + 1)" gives the tokens 2, *, (, x, +, 1, ).
    for (int i = 0; i < expression.size();) {
        const int length = separatorAt(expression, i);
        if (length == 0) {
            ++i;
            continue;
        }
        const QString operand = expression.mid(pos, i - pos).trimmed();
        if (!operand.isEmpty())
            tokens << operand;
        tokens << expression.mid(i, length);
        i += length;
        pos = i;
    }
    const QString rest = expression.mid(pos).trimmed();
    if (!rest.isEmpty())
        tokens << rest;
    return tokens;
}

// A token of the postfix form with the class the conversion found for it.
struct ClassedToken
{
    QString token;
    // Class from tokenClass: OperandClass, 0 for brackets, up to FunctionClass.
    int priority;
};

// Converts infix to postfix with an operator stack. Operands go straight to the output. An
// operator first pops every stacked one of equal or higher class, so operators of one class, ^
// included, group from the left. A closing bracket pops back to its opening one. A function must
// be followed by an opening bracket (error 0). Example: 2 * ( x + 1 ) gives 2 x 1 + *.
bool toPostfix(const QStringList &tokens, QVector<ClassedToken> &output)
{
    QVector<ClassedToken> stack;
    int previous = 0;
    for (const QString &token : tokens) {
        const int p = tokenClass(token);
        if (p == OperandClass) {
            if (previous == FunctionClass) {
                fail(0);
                return false;
            }
            output.append({token, OperandClass});
            previous = OperandClass;
            continue;
        }
        if (previous == FunctionClass && p != 0) {
            fail(0);
            return false;
        }
        // An empty stack takes any operator or opening bracket; a closing bracket here has nothing
        // to match (error 1).
        if (stack.isEmpty()) {
            if (p == 0 && token == QLatin1String(")")) {
                fail(1);
                return false;
            }
            stack.append({token, p});
        } else if (p > 0) {
            while (!stack.isEmpty() && stack.last().priority >= p)
                output.append(stack.takeLast());
            stack.append({token, p});
        } else if (token == QLatin1String("(")) {
            stack.append({token, 0});
        } else {
            // Pops to the matching opening bracket; running out of stack first means an unmatched
            // closing bracket (error 2).
            while (stack.last().token != QLatin1String("(")) {
                output.append(stack.takeLast());
                if (stack.isEmpty()) {
                    fail(2);
                    return false;
                }
            }
            stack.removeLast();
        }
        previous = p;
    }
    // Remaining operators are emitted in stack order; an unmatched opening bracket left here fails
    // later in applyOperator.
    while (!stack.isEmpty())
        output.append(stack.takeLast());
    return true;
}

QVariant evaluate(const QString &expression, Context &context);

bool pushOperand(const QString &token, Context &context, QVector<double> &values)
{
    bool ok = false;
    const double number = token.toDouble(&ok);
    if (ok) {
        values.append(number);
        return true;
    }
    const auto it = context.variables.constFind(token);
    if (it == context.variables.constEnd()) {
        fail(5);
        return false;
    }
    const QVariant &v = it.value();
    if (!v.isValid() || v.isNull()) {
        fail(3);
        return false;
    }
    if (v.userType() == QMetaType::QString) {
        const auto known = context.done.constFind(token);
        if (known != context.done.constEnd()) {
            values.append(known.value());
            return true;
        }
        QVariant inner;
        // A name already active is a cycle, and depth MaxNesting stops further nesting; either
        // leaves inner invalid, so error 4 follows.
        if (context.depth < MaxNesting && !context.active.contains(token)) {
            // active and depth are restored after the call, so a second, sibling reference to the
            // same variable is not taken for a cycle.
            context.active.insert(token);
            ++context.depth;
            inner = evaluate(v.toString(), context);
            --context.depth;
            context.active.remove(token);
        }
        if (!inner.isValid() || inner.isNull()) {
            fail(4);
            return false;
        }
        // Cached so another reference in this call reuses the value instead of evaluating the
        // formula again.
        context.done.insert(token, inner.toDouble());
        values.append(inner.toDouble());
        return true;
    }
    values.append(v.toDouble());
    return true;
}

// Pops one value for functions, or two for the binary operators and pow. Too few values is error
// 6; an unknown token, such as a leftover bracket, is error 7.
bool applyOperator(const QString &token, QVector<double> &values)
{
    const QChar first = token.at(0);
    const bool binary = first == QLatin1Char('*') || first == QLatin1Char('+')
        || first == QLatin1Char('-') || first == QLatin1Char('/') || first == QLatin1Char('^')
        || token == QLatin1String("pow");
    const int arity = binary ? 2 : 1;
    if (values.size() < arity) {
        fail(6);
        return false;
    }
    // Right is on top of the stack, so for 7 3 - left is 7 and right is 3, giving 4.
    const double right = values.takeLast();
    const double left = binary ? values.takeLast() : 0.0;
    double result;
    if (token == QLatin1String("+"))
        result = left + right;
    else if (token == QLatin1String("-"))
        result = left - right;
    else if (token == QLatin1String("*"))
        result = left * right;
    else if (token == QLatin1String("/"))
        result = left / right;
    else if (token == QLatin1String("^") || token == QLatin1String("pow"))
        result = std::pow(left, right);
    else if (token == QLatin1String("sqrt"))
        result = std::sqrt(right);
    else if (token == QLatin1String("sin"))
        result = std::sin(right);
    else if (token == QLatin1String("cos"))
        result = std::cos(right);
    else if (token == QLatin1String("tan"))
        result = std::tan(right);
    else if (token == QLatin1String("asin"))
        result = std::asin(right);
    else if (token == QLatin1String("acos"))
        result = std::acos(right);
    else if (token == QLatin1String("atan"))
        result = std::atan(right);
    else if (token == QLatin1String("exp"))
        result = std::exp(right);
    else if (token == QLatin1String("abs"))
        result = std::fabs(right);
    else if (token == QLatin1String("ln"))
        result = std::log(right);
    else if (token == QLatin1String("floor"))
        result = toInt32(std::floor(right));
    else {
        fail(7);
        return false;
    }
    values.append(result);
    return true;
}

QVariant evaluate(const QString &expression, Context &context)
{
    QVector<ClassedToken> postfix;
    if (!toPostfix(tokenize(expression), postfix))
        return QVariant();

    QVector<double> values;
    for (const ClassedToken &t : qAsConst(postfix)) {
        const bool ok = t.priority != OperandClass ? applyOperator(t.token, values)
                                                   : pushOperand(t.token, context, values);
        if (!ok)
            return QVariant();
    }
    // A valid expression leaves exactly one value; an empty expression leaves none and is error 8.
    if (values.size() != 1)
        return fail(8);

    const double x = values.first();
    const int n = toInt32(x);
    // x - n + 1 equals 1 when x is integral: 4.0 returns the int 4, 4.5 returns the double 4.5,
    // and an out-of-range x (n is INT_MIN) stays a double.
    if (qFuzzyCompare(x - n + 1, 1.0))
        return QVariant(n);
    return QVariant(x);
}

} // namespace

QVariant calc(const QString &expression, const QVariantMap &variables)
{
    // A fresh Context per call, so cached formula results never carry over to the next calc().
    Context context {variables, {}, {}, 0};
    return evaluate(expression, context);
}
