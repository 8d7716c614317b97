/*
 * Translates description texts in the "ModuleDescription" context. A text without a translation of
 * its own falls back to a generic entry that has its first number as %1.
 */
#include "deviceui/qdescriptiontext.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace DescriptionText {

QString translated(const QString &text)
{
    if (text.trimmed().isEmpty())
        return text;
    const QString own = QCoreApplication::translate(Context, text.toUtf8().constData());
    if (own != text)
        return own;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return text;
    // Only the first run of digits becomes %1, so "Row 2 col 5" is looked up as "Row %1 col 5".
    QString pattern = text;
    pattern.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("%1"));
    const QString general = QCoreApplication::translate(Context, pattern.toUtf8().constData());
    return general == pattern ? text : general.arg(m.captured());
}

} // namespace DescriptionText
