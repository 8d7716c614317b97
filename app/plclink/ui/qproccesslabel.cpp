/*
 * Paints a frameless wait label whose trailing dots disappear one by one and then come back,
 * driven by a coarse timer that only queues repaints. The constructor starts the timer and stores
 * its id and the cycle start in dynamic properties. timerEvent queues update(). paintEvent works
 * out from the clock how many dots to blank through paintLines, then draws each line centred on
 * its unblanked width.
 */
#include "plclink/ui/qproccesslabel.h"

#include <QDateTime>
#include <QPainter>
#include <QRegularExpression>
#include <QTimerEvent>

namespace {
// Time each dot stays before the next one is hidden, and also the timer's period.
constexpr int StepMs = 500;
// Added to the cycle start, so the full text stays for RestartDelayMs + StepMs (750 ms) before the
// first dot goes.
constexpr int RestartDelayMs = 250;
} // namespace

QProccessLabel::QProccessLabel(QWidget *parent)
    : QLabel(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    resize(200, 50);
    // 0 means no cycle has started yet; paintEvent sets it at the first paint.
    setProperty("paintStep", qint64(0));
    setProperty("timerId", startTimer(StepMs, Qt::CoarseTimer));
}

QStringList QProccessLabel::paintLines(const QString &text, int blanks, int *dots)
{
    static const QRegularExpression trailingDots(QStringLiteral("\\.+$"));
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));

    QString shown = text;
    QRegularExpressionMatch match = trailingDots.match(shown);
    // Text without trailing dots gets three, so the second match finds dots.
    if (!match.hasMatch()) {
        shown += QLatin1String("...");
        match = trailingDots.match(shown);
    }
    const int count = match.capturedLength();
    if (dots)
        *dots = count;
    // Blanks are clamped to the dots found and replaced in place, so the length stays; e.g.
    // "Wait..." with blanks 2 becomes "Wait.  ".
    blanks = qBound(0, blanks, count);
    shown.replace(match.capturedEnd() - blanks, blanks, QString(blanks, QLatin1Char(' ')));
    return shown.split(lineBreaks);
}

void QProccessLabel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == property("timerId").toInt()) {
        // Queued, so update() runs later from the event loop rather than inside the timer event.
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
        return;
    }
    QLabel::timerEvent(event);
}

void QProccessLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);

    int dots = 0;
    const QStringList full = paintLines(text(), 0, &dots);

    // The dot cycle starts at the first paint; n dots are hidden after n
    // steps. The frame that hides the last dot also starts the next cycle.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 step = property("paintStep").toLongLong();
    // Example: cycle start 1000 ms, now 2100 ms gives (2100-1000)/500 = 2 dots hidden; before the
    // start, the difference is negative and clamps to 0.
    qint64 hidden = step ? qMax<qint64>(0, (now - step) / StepMs) : 0;
    if (step == 0 || hidden >= dots)
        setProperty("paintStep", now + RestartDelayMs);
    hidden = qMin<qint64>(hidden, dots);
    const QStringList lines = hidden ? paintLines(text(), int(hidden)) : full;

    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    int top = area.top() + (area.height() - metrics.lineSpacing() * lines.size()) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        // Centre on the full line so that hidden dots keep the text in place.
        const int x = area.left() + (area.width() - metrics.horizontalAdvance(full.at(i))) / 2;
        painter.drawText(x, top + metrics.ascent(), lines.at(i));
        top += metrics.lineSpacing();
    }

    // startTimer returns 0 when it could not start a timer, so a stored 0 is retried here.
    if (property("timerId").toInt() == 0)
        setProperty("timerId", startTimer(StepMs, Qt::CoarseTimer));
}
