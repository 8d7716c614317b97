/*
 * Looks up one section of the README built into the Qt resources: the text after a "## heading"
 * line up to the next "## " heading or the end, trimmed and returned under a "heading:" line, or
 * empty when the resource or the heading is missing.
 */
#include "helptext.h"

#include <QFile>

namespace plcsim {

QString readmeSection(const QString &heading)
{
    QFile file(QStringLiteral(":/plcsim/README.md"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    // The heading must end its line exactly; trailing spaces after it prevent a match.
    const QString marker = QStringLiteral("## ") + heading + QLatin1Char('\n');
    const int start = text.indexOf(marker);
    if (start < 0)
        return QString();
    const int bodyStart = start + marker.size();
    int end = text.indexOf(QLatin1String("\n## "), bodyStart);
    if (end < 0)
        end = text.size();
    return heading + QLatin1Char(':') + QLatin1Char('\n')
        + text.mid(bodyStart, end - bodyStart).trimmed() + QLatin1Char('\n');
}

} // namespace plcsim
