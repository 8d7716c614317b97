#ifndef QSCREENFIT_H
#define QSCREENFIT_H

#include <QRect>
#include <QSize>

class QWidget;

// Where top-level windows go: inside the available geometry of a screen (task bars and panels
// left out), never partly below or beside its edge.
namespace ScreenFit {

// The available geometry of the screen that holds the widget's centre (of the primary screen
// when none does).
QRect availableGeometry(const QWidget *window);
// frame moved (and shrunk when it is larger) so that it lies inside area.
QRect fitted(const QRect &frame, const QRect &area);
// Resizes and moves a top-level window so that its frame lies inside the available
// geometry (before it is shown the frame is taken as its size).
void keepInside(QWidget *window);
// A first size: preferred, at most 90 % of the available geometry, centred on it.
void placeCentred(QWidget *window, const QSize &preferred);

} // namespace ScreenFit

#endif // QSCREENFIT_H
