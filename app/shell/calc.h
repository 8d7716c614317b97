#ifndef CALC_H
#define CALC_H

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Evaluates an arithmetic expression (the text inside "calc(...)").
// Operands are numbers or names looked up in `variables`; a variable holding a
// string is evaluated as a formula itself. Returns an int when the result is
// integral, a double otherwise, and an invalid QVariant on error (the error is
// logged as "Error N").
QVariant calc(const QString &expression, const QVariantMap &variables);

#endif // CALC_H
