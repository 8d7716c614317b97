/*
 * Keeps top-level windows on one screen's available area. availableGeometry picks the screen under
 * the window's frame centre, then under its client centre, then the primary screen; fitted clamps
 * a rectangle into an area; keepInside and placeCentred apply this to a real window, adding the
 * window manager's frame size so that decorations stay on screen too.
 */
#include "deviceui/ui/qscreenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ScreenFit {

QRect availableGeometry(const QWidget *window)
{
    QScreen *screen = nullptr;
    if (window && window->isVisible())
        screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen && window)
        screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Shrinks first, then shifts, so that after moving right or bottom the left and top edges are
// still inside; e.g. frame (1800,100) 400x300 in area 0,0 1920x1040 has right 2199,
// moveRight(1919) puts its left at 1520.
QRect fitted(const QRect &frame, const QRect &area)
{
    // With no screen the frame is returned unchanged.
    if (!area.isValid())
        return frame;
    QRect r(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

namespace {

// The frame's extra size (title bar, borders) once the window manager has drawn one.
QSize frameExtra(const QWidget *window)
{
    if (!window->isVisible())
        return QSize();
    return window->frameGeometry().size() - window->geometry().size();
}

} // namespace

void keepInside(QWidget *window)
{
    if (!window)
        return;
    const QRect area = availableGeometry(window);
    const QSize extra = frameExtra(window);
    // A top-level window's pos() is its frame's corner, so the rectangle is the whole decorated
    // window.
    const QRect frame(window->pos(), window->size() + extra);
    const QRect inside = fitted(frame, area);
    if (inside.size() != frame.size())
        window->resize(inside.size() - extra);
    if (inside.topLeft() != frame.topLeft())
        window->move(inside.topLeft());
}

void placeCentred(QWidget *window, const QSize &preferred)
{
    if (!window)
        return;
    const QRect area = availableGeometry(window);
    if (!area.isValid()) {
        window->resize(preferred);
        return;
    }
    // For example, area 1920x1040 caps the size at 1728x936; preferred 1200x800 stays and is moved
    // to (359,119), its centre on the area's (959,519).
    const QSize size = preferred.boundedTo(area.size() * 0.9);
    window->resize(size);
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace ScreenFit
