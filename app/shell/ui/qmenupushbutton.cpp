/*
 * A QPushButton whose menu does not open on a plain press. A left press outside the arrow area
 * triggers the menu's default action, while a press on the arrow area, or a right press anywhere,
 * opens the menu. setMenu removes QPushButton's own press-to-popup connection and links pressed to
 * the default action. paintEvent draws a divider at the same x where mousePressEvent's arrow
 * rectangle begins, so the visible split matches the hit test.
 */
#include "shell/ui/qmenupushbutton.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

QMenuPushButton::QMenuPushButton(QWidget *parent)
    : QPushButton(parent)
{ }

QMenuPushButton::QMenuPushButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{ }

QMenuPushButton::QMenuPushButton(const QIcon &icon, const QString &text, QWidget *parent)
    : QPushButton(icon, text, parent)
{ }

QMenuPushButton::~QMenuPushButton() = default;

void QMenuPushButton::setMenu(QMenu *menu)
{
    // The base call must come first, because it is what connects pressed to the popup slot that is
    // removed next.
    QPushButton::setMenu(menu);
    // A press triggers the default action; only the arrow part opens the menu.
    disconnect(this, SIGNAL(pressed()), this, SLOT(_q_popupPressed()));
    if (!menu)
        return;
    // With no default set, the first action becomes the default. An empty menu gets none, so a
    // press then has nothing to trigger until the menu is filled.
    if (!menu->defaultAction() && !menu->actions().isEmpty())
        menu->setDefaultAction(menu->actions().first());
    // The connection targets the action object, so Qt drops it when that action is destroyed.
    if (QAction *action = menu->defaultAction())
        connect(this, &QPushButton::pressed, action, &QAction::trigger);
}

QSize QMenuPushButton::sizeHint() const
{
    // QPushButton::minimumSizeHint() asks sizeHint() itself: start from the plain button's hint.
    QSize size = QPushButton::sizeHint();
    // Adds room for the arrow part on the right: an 80x30 hint becomes 100x30.
    size.rwidth() += 20;
    return size;
}

void QMenuPushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    const QRect r = rect();
    // On a 100x30 button the rect runs 0..99 by 0..29, so x = 99 - 29 + 5 = 75. That is the same x
    // where the arrow rectangle in mousePressEvent starts.
    const int x = r.right() - (r.bottom() - r.top()) + 5;
    qDrawShadeLine(&painter, x, r.top() + 3, x, r.bottom() - 3, palette(), true);
}

void QMenuPushButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Spans from width - height + 5 to width - 1 horizontally (75..99 on a 100x30 button), and
        // from 3 to height - 4 vertically.
        const QRect arrow(QPoint(width() - height() + 5, 3), QPoint(width() - 1, height() - 4));
        if (!arrow.contains(event->pos())) {
            QMenu *popup = menu();
            const bool fill = popup && popup->actions().isEmpty();
            // The owner fills the menu and sets its default action, which the press triggers.
            if (fill)
                emit popup->aboutToShow();
            // The base press emits pressed, which fires the default action that the owner set
            // while filling the menu.
            QPushButton::mousePressEvent(event);
            // aboutToHide lets the owner empty the menu again. It is skipped when the press
            // replaced the menu with another one.
            if (fill && menu() == popup)
                emit popup->aboutToHide();
            return;
        }
        // The arrow part bypasses the base press handling, so neither pressed nor the default
        // action fires.
        showMenu();
        return;
    }
    // Any other mouse button does nothing.
    if (event->button() == Qt::RightButton)
        showMenu();
}
