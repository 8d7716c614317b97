// Feeds arbitrary text to the formula evaluator. The first line is the
// expression; every further line "name=value" defines a variable, holding a
// number when the value parses as one and a formula otherwise, so that
// variables referring to each other (and to themselves) are exercised.
#include "shell/calc.h"

#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = [] {
        qInstallMessageHandler(silence);
        return true;
    }();
    Q_UNUSED(installed)

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QVariantMap variables;
    for (int i = 1; i < lines.size(); ++i) {
        const int eq = lines.at(i).indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString value = lines.at(i).mid(eq + 1);
        bool ok = false;
        const double number = value.toDouble(&ok);
        variables.insert(lines.at(i).left(eq), ok ? QVariant(number) : QVariant(value));
    }

    const QVariant result = calc(lines.first(), variables);
    if (result.isValid() && result.userType() != QMetaType::Int
        && result.userType() != QMetaType::Double)
        abort();
    if (result.userType() == QMetaType::Double) {
        // An integral value in int range must come back as an int.
        const double x = result.toDouble();
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e9)
            abort();
    }
    return 0;
}
