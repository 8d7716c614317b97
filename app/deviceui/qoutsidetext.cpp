/*
 * Turns outside text into text that shows instead of acting. visible() walks the UTF-16 units and
 * keeps well-formed surrogate pairs whole. It writes control, format, lone-surrogate and line or
 * paragraph separator characters as escapes. elided(), isElided() and html() all start from that
 * escaped text, so their lengths and markup refer to what is actually shown.
 */
#include "deviceui/qoutsidetext.h"

namespace {

bool shownAsCode(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control: // C0, DEL, C1
    case QChar::Other_Format: // direction overrides, zero-width characters
    case QChar::Other_Surrogate: // a lone half of a pair
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString QOutsideText::visible(const QString &text, bool keepLines)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A well-formed pair is an ordinary character outside the basic plane.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // Without keepLines these two are control characters as well and come out as "\x0a" and
        // "\x09".
        const bool layout = c == QLatin1Char('\n') || c == QLatin1Char('\t');
        if (!shownAsCode(c) || (keepLines && layout)) {
            out += c;
        } else if (c.unicode() <= 0xFF) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString QOutsideText::elided(const QString &text, int maxChars)
{
    const QString shown = visible(text);
    if (maxChars <= 0 || shown.size() <= maxChars)
        return shown;
    // One position is kept for the ellipsis, so "abcdefg" with maxChars 5 gives "abcd…". Backing
    // off a high surrogate makes the result one unit shorter.
    int cut = maxChars - 1;
    // Never split a surrogate pair.
    if (cut > 0 && shown.at(cut - 1).isHighSurrogate())
        --cut;
    return shown.left(cut) + QChar(0x2026);
}

bool QOutsideText::isElided(const QString &text, int maxChars)
{
    return maxChars > 0 && visible(text).size() > maxChars;
}

QString QOutsideText::html(const QString &text)
{
    return visible(text).toHtmlEscaped();
}
