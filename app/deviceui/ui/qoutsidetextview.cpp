#include "deviceui/ui/qoutsidetextview.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTableWidgetItem>
#include <QTextDocument>

void QOutsideTextView::setLabel(
    QLabel *label, const QString &text, int maxChars, const QString &prefix)
{
    label->setTextFormat(Qt::PlainText);
    QString shown = QOutsideText::elided(text, maxChars);
    bool cut = QOutsideText::isElided(text, maxChars);
    // Wide characters ("WWW") take more room than maxChars average ones: cut by width too.
    const QFontMetrics metrics = label->fontMetrics();
    const int width = maxChars * metrics.averageCharWidth();
    if (maxChars > 0 && metrics.horizontalAdvance(shown) > width) {
        shown = metrics.elidedText(shown, Qt::ElideRight, width);
        cut = true;
    }
    label->setText(prefix + shown);
    label->setToolTip(cut ? toolTip(text) : QString());
}

QString QOutsideTextView::toolTip(const QString &text, bool keepLines)
{
    const QString shown = QOutsideText::visible(text, keepLines);
    if (!Qt::mightBeRichText(shown))
        return shown;
    // Rich text on purpose, holding the literal text; pre-wrap keeps its spaces.
    return QLatin1String("<p style='white-space:pre-wrap'>") + shown.toHtmlEscaped()
        + QLatin1String("</p>");
}

QTableWidgetItem *QOutsideTextView::item(const QString &text, int maxChars)
{
    auto *cell = new QTableWidgetItem(QOutsideText::elided(text, maxChars));
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (QOutsideText::isElided(text, maxChars))
        cell->setToolTip(toolTip(text));
    return cell;
}

QMessageBox::StandardButton QOutsideTextView::message(QWidget *parent, QMessageBox::Icon icon,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    // On the heap: the parent may go while the box waits (a dialog ended by the link), and
    // takes the box with it.
    QPointer<QMessageBox> box
        = new QMessageBox(icon, title, QOutsideText::visible(text, true), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    const int answer = box->exec();
    if (!box)
        return QMessageBox::Cancel;
    delete box;
    return QMessageBox::StandardButton(answer);
}
