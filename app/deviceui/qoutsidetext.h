#ifndef QOUTSIDETEXT_H
#define QOUTSIDETEXT_H

#include <QString>

/*!
    Text that came from outside the program (a module, a file, the network) made fit to be
    shown: control and direction-override characters are written out (a BEL as "\x07", a
    right-to-left override as "\u202e") instead of being acted on, and long texts are cut
    with an ellipsis. The result is still plain text: a widget that takes rich text needs
    html(). Widget-free; callable from any thread.
*/
class QOutsideText
{
public:
    // Longest text a label or cell shows before it is cut (the whole text goes to a tooltip).
    static constexpr int DefaultMaxChars = 64;

    // `text` with every control or format character written out; with `keepLines`, line
    // breaks and tabs stay (a message made of several lines).
    static QString visible(const QString &text, bool keepLines = false);
    // visible(text), cut to `maxChars` characters (the last being an ellipsis) when longer.
    static QString elided(const QString &text, int maxChars = DefaultMaxChars);
    // True when elided(text, maxChars) is not the whole visible text.
    static bool isElided(const QString &text, int maxChars = DefaultMaxChars);
    // visible(text) escaped for a widget that interprets markup.
    static QString html(const QString &text);
};

#endif // QOUTSIDETEXT_H
