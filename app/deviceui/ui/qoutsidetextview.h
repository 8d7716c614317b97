#ifndef QOUTSIDETEXTVIEW_H
#define QOUTSIDETEXTVIEW_H

#include "deviceui/qoutsidetext.h"

#include <QMessageBox>
#include <QString>

class QLabel;
class QTableWidgetItem;

/*!
    Puts text from outside (module identities, file contents, site names, anything from the
    network) into widgets as plain text: labels and message boxes get Qt::PlainText, tooltips
    are escaped where Qt would take them for markup, long texts are cut with the whole text in
    the tooltip, control characters are written out (QOutsideText). GUI thread only.
*/
class QOutsideTextView
{
public:
    // `label` shows `text` as plain text, cut at `maxChars` (0: never) with the whole text in
    // its tooltip; `prefix` (our own text, plain) goes in front of it.
    static void setLabel(QLabel *label, const QString &text,
        int maxChars = QOutsideText::DefaultMaxChars, const QString &prefix = QString());
    // A tooltip that shows `text` literally (Qt takes a tooltip that looks like markup for
    // markup). `text` is written out with QOutsideText::visible() first (keeping line breaks
    // with `keepLines`).
    static QString toolTip(const QString &text, bool keepLines = false);
    // A read-only table cell showing `text` cut, with the whole text in its tooltip.
    static QTableWidgetItem *item(
        const QString &text, int maxChars = QOutsideText::DefaultMaxChars);
    // A modal message box whose text is plain: the texts may carry outside strings.
    // Spins the event loop like QMessageBox::exec(); Cancel when the parent went meanwhile.
    static QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon,
        const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

#endif // QOUTSIDETEXTVIEW_H
