/*
 * Draws the values handed to addSample() as a live line chart with a statistics table below.
 * addSample() only records a sample in its series' QTrendBuffer and marks it dirty; the drawing
 * happens in refresh(), which a one-second timer calls while the window is shown. Each series is
 * drawn as two QLineSeries of one colour, so a new value only redraws the short recent part. The
 * settingRange flag separates axis changes made by the code from the user's zoom, and a user zoom
 * turns off following. Pausing stops the lines and axes from moving, but the table keeps updating.
 */
#include "trend/ui/qtrendwindow.h"

#include "deviceui/ui/qoutsidetextview.h"

#include "deviceui/ui/uilogging.h"
#include "shell/qcheckedsavefile.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <limits>

QT_CHARTS_USE_NAMESPACE

namespace {

// Interval of the refresh timer, which runs only between showEvent() and hideEvent().
constexpr int RefreshMs = 1000;
// The live view shows at least this much, so that the first values do not fill the width.
constexpr qint64 MinimumLiveSpanMs = 60 * 1000;
// The recent part of a line (see QTrendWindowPrivate::Series) spans at most this.
constexpr qint64 OlderPartMs = 60 * 1000;

// Order must match the header labels set in setupUi().
enum Column { LabelColumn, LastColumn, MinimumColumn, MaximumColumn, MeanColumn, CountColumn };

QColor paletteColor(int i)
{
    static const QColor colors[]
        = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
            QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
            QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf), QColor(0xbc, 0xbd, 0x22),
            QColor(0x7f, 0x7f, 0x7f), QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x00)};
    // Number of fixed palette entries (twelve here).
    constexpr int count = int(sizeof(colors) / sizeof(colors[0]));
    if (i < count)
        return colors[i];
    // Beyond the palette: hues spread by the golden ratio, so neighbours differ.
    const double hue = std::fmod(0.13 + (i - count) * 0.6180339887, 1.0);
    return QColor::fromHsvF(hue, 0.85, 0.75 - 0.15 * ((i - count) % 2));
}

QString formatValue(double v)
{
    // NaN, which updateTable() uses as the last value of an empty buffer, shows as an empty cell.
    // Other values get six significant digits.
    return std::isnan(v) ? QString() : QString::number(v, 'g', 6);
}

// The chart view with wheel zoom of the time axis around the pointer.
class TrendChartView : public QChartView
{
public:
    using QChartView::QChartView;

protected:
    // Zooms only the horizontal extent, keeping the time under the pointer in place. With the plot
    // spanning 100..500 and the pointer at 300, a wheel step up (factor 0.8) gives 140..460. Wheel
    // events outside the plot area, or with no vertical delta, go to the base view.
    void wheelEvent(QWheelEvent *event) override
    {
        const QRectF area = chart()->plotArea();
        if (!area.contains(event->position()) || event->angleDelta().y() == 0) {
            QChartView::wheelEvent(event);
            return;
        }
        const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
        const double x = event->position().x();
        QRectF zoomed = area;
        zoomed.setLeft(x - (x - area.left()) * factor);
        zoomed.setRight(x + (area.right() - x) * factor);
        // This changes the axis range without settingRange set, so rangeChangedByUser() treats it
        // as a user zoom and stops following.
        chart()->zoomIn(zoomed);
        event->accept();
    }
};

} // namespace

// Holds the window's state. It owns each Series through raw pointers, which removeSeries() and
// ~QTrendWindow() delete.
class QTrendWindowPrivate
{
    Q_DECLARE_PUBLIC(QTrendWindow)
public:
    struct Series
    {
        QString key;
        QString label;
        QColor color;
        QTrendBuffer buffer;
        // Every change of a line's points makes it compute its whole geometry again. So the
        // line is drawn in two parts of one colour: the older values (redrawn once a
        // minute) and the recent ones since `split` (redrawn with each new value).
        QLineSeries *older = nullptr;
        QLineSeries *recent = nullptr;
        // Newest sample time when the older part was last drawn. The recent part draws samples at
        // or after this time.
        qint64 split = 0;
        // This series' row in the statistics table, deleted in removeSeries().
        QTreeWidgetItem *item = nullptr;
        // Changed since it was last drawn.
        bool dirty = true;
        // The older part must be drawn again (a late value, other units, values expired).
        bool redrawOlder = true;
    };

    explicit QTrendWindowPrivate(QTrendWindow *q)
        : q_ptr(q)
    { }
    virtual ~QTrendWindowPrivate() = default;

    void setupUi();
    QToolBar *createToolBar();
    void createChart();
    Series *find(const QString &key);
    const Series *find(const QString &key) const;
    // The live span: the recorded time up to now, at least a minute and at most the buffer's
    // span.
    void liveRange(qint64 *from, qint64 *to) const;
    void setAxisRange(qint64 from, qint64 to);
    void draw(Series &series);
    void updateTable();
    void updateValueAxis();
    void rangeChangedByUser();
    // A file name for an export, with the suffix added when the user gave none; empty when
    // cancelled.
    QString askExportFile(const QString &title, const QString &suffix, const QString &filter);
    void exportCsvAsked();
    void exportPngAsked();
    void removeSelected();

    QTrendWindow *q_ptr;
    QList<Series *> series;
    QChart *chart = nullptr;
    QChartView *view = nullptr;
    QDateTimeAxis *timeAxis = nullptr;
    QValueAxis *valueAxis = nullptr;
    QTreeWidget *table = nullptr;
    QLabel *state = nullptr;
    QAction *pauseAction = nullptr;
    QAction *physicalAction = nullptr;
    // Visible span in ms since the epoch, as last set on or read from the time axis. Statistics,
    // CSV export and the status line use this span.
    qint64 from = 0;
    qint64 to = 0;
    // Id of the refresh timer, or 0 while none runs.
    int timer = 0;
    int colorsUsed = 0;
    bool paused = false;
    bool physical = false;
    // True while the time axis tracks the present (liveRange()). A user zoom or setVisibleRange()
    // clears it, and resetZoom() sets it again.
    bool following = true;
    // Set while the window itself moves the axis (any other change is the user's zoom).
    bool settingRange = false;
    // The time axis range has to be set again (values changed or the view moved).
    bool redrawAll = true;
};

// Builds the toolbar. Pause and Physical units are checkable and go to the public slots, which
// update the check state themselves under a QSignalBlocker. The lambdas use q as their context, so
// they are disconnected when the window goes away.
QToolBar *QTrendWindowPrivate::createToolBar()
{
    Q_Q(QTrendWindow);
    auto *toolBar = new QToolBar(q);
    toolBar->setObjectName(QStringLiteral("trendToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pauseAction = toolBar->addAction(QTrendWindow::tr("&Pause"));
    pauseAction->setObjectName(QStringLiteral("actionPause"));
    pauseAction->setCheckable(true);
    pauseAction->setToolTip(
        QTrendWindow::tr("Stop the plot moving; values are still recorded meanwhile"));
    QObject::connect(pauseAction, &QAction::toggled, q, &QTrendWindow::setPaused);
    physicalAction = toolBar->addAction(QTrendWindow::tr("P&hysical units"));
    physicalAction->setObjectName(QStringLiteral("actionPhysical"));
    physicalAction->setCheckable(true);
    physicalAction->setToolTip(QTrendWindow::tr(
        "Show values as the page shows them in its second box; raw module values otherwise"));
    QObject::connect(physicalAction, &QAction::toggled, q, &QTrendWindow::setShowsPhysical);
    QAction *reset = toolBar->addAction(QTrendWindow::tr("&Reset zoom"));
    reset->setObjectName(QStringLiteral("actionResetZoom"));
    reset->setToolTip(QTrendWindow::tr("Show the whole recorded span and follow the present time "
                                       "(zoom: drag a rectangle or turn the wheel)"));
    QObject::connect(reset, &QAction::triggered, q, &QTrendWindow::resetZoom);
    toolBar->addSeparator();
    QAction *csv = toolBar->addAction(QTrendWindow::tr("Export &CSV…"));
    csv->setObjectName(QStringLiteral("actionExportCsv"));
    csv->setToolTip(QTrendWindow::tr("Save the values of the visible span as a CSV file"));
    QObject::connect(csv, &QAction::triggered, q, [this] { exportCsvAsked(); });
    QAction *png = toolBar->addAction(QTrendWindow::tr("Export P&NG…"));
    png->setObjectName(QStringLiteral("actionExportPng"));
    png->setToolTip(QTrendWindow::tr("Save the plot as a PNG image"));
    QObject::connect(png, &QAction::triggered, q, [this] { exportPngAsked(); });
    toolBar->addSeparator();
    QAction *remove = toolBar->addAction(QTrendWindow::tr("Re&move"));
    remove->setObjectName(QStringLiteral("actionRemoveSeries"));
    remove->setToolTip(QTrendWindow::tr("Take the selected values off the plot"));
    QObject::connect(remove, &QAction::triggered, q, [this] { removeSelected(); });
    return toolBar;
}

void QTrendWindowPrivate::createChart()
{
    Q_Q(QTrendWindow);
    chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    timeAxis = new QDateTimeAxis(chart);
    timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis->setTickCount(7);
    valueAxis = new QValueAxis(chart);
    valueAxis->setLabelFormat(QStringLiteral("%.6g"));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(valueAxis, Qt::AlignLeft);
    // Both axes report here. Changes made under settingRange are ignored there, and any other
    // change counts as a zoom.
    QObject::connect(timeAxis, &QDateTimeAxis::rangeChanged, q, [this] { rangeChangedByUser(); });
    QObject::connect(valueAxis, &QValueAxis::rangeChanged, q, [this] { rangeChangedByUser(); });

    // The view is given the chart, so the chart lives as long as the view.
    view = new TrendChartView(chart, q);
    view->setObjectName(QStringLiteral("trendChart"));
    // A dragged rectangle zooms both axes, which reaches rangeChangedByUser().
    view->setRubberBand(QChartView::RectangleRubberBand);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(480, 240);
}

// Builds the layout in this order: toolbar, then the chart above the statistics table in a
// vertical splitter, then the status label. The splitter sizes give a 3:1 start.
void QTrendWindowPrivate::setupUi()
{
    Q_Q(QTrendWindow);
    q->setObjectName(QStringLiteral("trendWindow"));
    q->setWindowTitle(QTrendWindow::tr("Trend plot"));
    auto *layout = new QVBoxLayout(q);
    layout->setContentsMargins(4, 4, 4, 4);

    layout->addWidget(createToolBar());

    createChart();

    table = new QTreeWidget(q);
    table->setObjectName(QStringLiteral("trendStatistics"));
    table->setRootIsDecorated(false);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setHeaderLabels(
        {QTrendWindow::tr("Value"), QTrendWindow::tr("Last"), QTrendWindow::tr("Minimum"),
            QTrendWindow::tr("Maximum"), QTrendWindow::tr("Mean"), QTrendWindow::tr("Samples")});
    table->setToolTip(QTrendWindow::tr("Over the visible span. A value is recorded each time its "
                                       "page is read: every second while the page is the "
                                       "current tab of the device window."));
    table->header()->setSectionResizeMode(LabelColumn, QHeaderView::Stretch);
    table->header()->setStretchLastSection(false);

    auto *splitter = new QSplitter(Qt::Vertical, q);
    splitter->addWidget(view);
    splitter->addWidget(table);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({3000, 1000});
    layout->addWidget(splitter, 1);

    state = new QLabel(q);
    state->setObjectName(QStringLiteral("trendState"));
    layout->addWidget(state);
    q->resize(900, 600);
}

// Linear search by key. The list holds at most MaxSeries entries.
QTrendWindowPrivate::Series *QTrendWindowPrivate::find(const QString &key)
{
    for (Series *s : qAsConst(series)) {
        if (s->key == key)
            return s;
    }
    return nullptr;
}

const QTrendWindowPrivate::Series *QTrendWindowPrivate::find(const QString &key) const
{
    // Shares the non-const lookup, which changes nothing.
    return const_cast<QTrendWindowPrivate *>(this)->find(key);
}

// Example: the earliest sample was 90 s ago. minutes = (90000 + 59999) / 60000 = 2, so span =
// 120000. step = max(1000, 2000) = 2000, and to is the next multiple of 2000 ms after now. With no
// samples, first is now, minutes is 0 and the span is raised to the one-minute minimum.
void QTrendWindowPrivate::liveRange(qint64 *from, qint64 *to) const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 first = now;
    for (const Series *s : series) {
        if (!s->buffer.isEmpty())
            first = qMin(first, s->buffer.at(0).time);
    }
    // The axis moves in steps (a sixtieth of the span) and the span grows by whole minutes:
    // every move of an axis makes every line compute its geometry again, so the view must not
    // move with each new value.
    const qint64 minutes = (now - first + MinimumLiveSpanMs - 1) / MinimumLiveSpanMs;
    const qint64 span
        = qBound(MinimumLiveSpanMs, minutes * MinimumLiveSpanMs, QTrendBuffer::DefaultSpanMs);
    const qint64 step = qMax<qint64>(1000, span / 60);
    *to = (now / step + 1) * step;
    *from = *to - span;
}

// Keeps the range at least 1 ms wide. The call does nothing when the axis already shows it, so no
// line is recomputed. The guard keeps rangeChangedByUser() from taking this move for a zoom.
void QTrendWindowPrivate::setAxisRange(qint64 newFrom, qint64 newTo)
{
    newTo = qMax(newFrom + 1, newTo);
    if (newFrom == timeAxis->min().toMSecsSinceEpoch()
        && newTo == timeAxis->max().toMSecsSinceEpoch())
        return;
    from = newFrom;
    to = newTo;
    const QScopedValueRollback<bool> guard(settingRange, true);
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
}

// Redraws the older part when it is flagged or when the recent part covers more than OlderPartMs.
// Example: split at 10:00:00 and newest at 10:01:01 gives 61000 > 60000, so every point goes to
// the older part and split moves to the newest time. Otherwise only samples from split on are
// drawn again. Non-finite values, such as a NaN physical value, are left out of both parts.
void QTrendWindowPrivate::draw(Series &s)
{
    const auto pointsFrom = [&](qint64 start) {
        QVector<QPointF> points;
        for (int i = 0; i < s.buffer.size(); ++i) {
            const QTrendBuffer::Sample &sample = s.buffer.at(i);
            const double v = physical ? sample.physical : sample.raw;
            if (sample.time >= start && std::isfinite(v))
                points.append(QPointF(double(sample.time), v));
        }
        return points;
    };
    const qint64 newest = s.buffer.isEmpty() ? 0 : s.buffer.last().time;
    if (s.redrawOlder || newest - s.split > OlderPartMs) {
        QVector<QPointF> points = pointsFrom(std::numeric_limits<qint64>::min());
        s.older->replace(points);
        // The recent part starts at the last point of the older one, so that they join.
        s.split = newest;
        // Only the last point, or none when there are no points. The next recent redraw starts
        // from it.
        s.recent->replace(points.mid(qMax(0, points.size() - 1)));
        s.redrawOlder = false;
    } else {
        s.recent->replace(pointsFrom(s.split));
    }
    s.dirty = false;
}

// Fits the value axis to the visible samples of all series in the current units, using 0..1 when
// there are none. The margin is 10% of the spread; a flat line at 5 gets max(1, 0.5) = 1, giving
// 4..6 before nice numbers.
void QTrendWindowPrivate::updateValueAxis()
{
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -minimum;
    for (const Series *s : qAsConst(series)) {
        const QTrendBuffer::Statistics stats = s->buffer.statistics(from, to, physical);
        if (stats.count == 0)
            continue;
        minimum = qMin(minimum, stats.minimum);
        maximum = qMax(maximum, stats.maximum);
    }
    if (!std::isfinite(minimum)) {
        minimum = 0.0;
        maximum = 1.0;
    }
    double margin = (maximum - minimum) * 0.1;
    if (margin <= 0.0)
        margin = qMax(1.0, std::abs(maximum) * 0.1);
    // Kept while the values fit and fill at least a third of it (see liveRange()).
    const double shown = valueAxis->max() - valueAxis->min();
    // The axis is kept when the values fit and it is at most three times the needed height.
    // Example: values 0..10 need 12, so a 0..50 axis (50 > 36) is refitted. This keeps the axis
    // from moving with every value.
    if (minimum >= valueAxis->min() && maximum <= valueAxis->max()
        && shown <= 3.0 * (maximum - minimum + 2.0 * margin))
        return;
    const QScopedValueRollback<bool> guard(settingRange, true);
    valueAxis->setRange(minimum - margin, maximum + margin);
    valueAxis->applyNiceNumbers();
}

// Last is the newest sample even when it lies outside the visible span. Minimum, maximum, mean and
// count cover from..to only.
void QTrendWindowPrivate::updateTable()
{
    for (Series *s : qAsConst(series)) {
        const QTrendBuffer::Statistics stats = s->buffer.statistics(from, to, physical);
        double last = std::nan("");
        if (!s->buffer.isEmpty())
            last = physical ? s->buffer.last().physical : s->buffer.last().raw;
        s->item->setText(LastColumn, formatValue(last));
        s->item->setText(MinimumColumn, formatValue(stats.minimum));
        s->item->setText(MaximumColumn, formatValue(stats.maximum));
        s->item->setText(MeanColumn, formatValue(stats.mean));
        s->item->setText(CountColumn, QString::number(stats.count));
    }
    const QString span = QStringLiteral("%1 – %2").arg(
        QDateTime::fromMSecsSinceEpoch(from).toString(QStringLiteral("HH:mm:ss")),
        QDateTime::fromMSecsSinceEpoch(to).toString(QStringLiteral("HH:mm:ss")));
    if (paused)
        state->setText(QTrendWindow::tr("Paused; values are still recorded. Shown: %1").arg(span));
    else if (!following)
        state->setText(QTrendWindow::tr("Zoomed: %1").arg(span));
    else
        state->setText(QTrendWindow::tr("Live: %1").arg(span));
}

// Any axis change not made under settingRange, including a value-axis-only zoom, ends following.
// The span is read back from the time axis.
void QTrendWindowPrivate::rangeChangedByUser()
{
    Q_Q(QTrendWindow);
    if (settingRange)
        return;
    // A zoom (rubber band, wheel, right button): the view stays where the user put it.
    following = false;
    from = timeAxis->min().toMSecsSinceEpoch();
    to = timeAxis->max().toMSecsSinceEpoch();
    q->refresh();
}

// Offers a timestamped default name. A name typed without a suffix gets one, so "run" becomes
// "run.csv". Cancelling returns an empty string.
QString QTrendWindowPrivate::askExportFile(
    const QString &title, const QString &suffix, const QString &filter)
{
    Q_Q(QTrendWindow);
    QString fileName = QFileDialog::getSaveFileName(q, title,
        QStringLiteral("trend-%1.%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix),
        filter);
    if (!fileName.isEmpty() && QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + suffix;
    return fileName;
}

// A cancelled dialog writes nothing. An error dialog appears only when the export fails.
void QTrendWindowPrivate::exportCsvAsked()
{
    Q_Q(QTrendWindow);
    const QString fileName = askExportFile(QTrendWindow::tr("Export CSV"), QStringLiteral("csv"),
        QTrendWindow::tr("CSV file (*.csv)"));
    QString error;
    if (!fileName.isEmpty() && !q->exportCsv(fileName, &error))
        QOutsideTextView::message(q, QMessageBox::Critical, QTrendWindow::tr("Error"), error);
}

void QTrendWindowPrivate::exportPngAsked()
{
    Q_Q(QTrendWindow);
    const QString fileName = askExportFile(QTrendWindow::tr("Export PNG"), QStringLiteral("png"),
        QTrendWindow::tr("PNG image (*.png)"));
    QString error;
    if (!fileName.isEmpty() && !q->exportPng(fileName, &error))
        QOutsideTextView::message(q, QMessageBox::Critical, QTrendWindow::tr("Error"), error);
}

// Keys are collected first because removeSeries() changes the list and deletes the table items
// being checked.
void QTrendWindowPrivate::removeSelected()
{
    Q_Q(QTrendWindow);
    QStringList keys;
    for (const Series *s : qAsConst(series)) {
        if (s->item->isSelected())
            keys << s->key;
    }
    for (const QString &key : qAsConst(keys))
        q->removeSeries(key);
}

// Sets the live span on the axis before the first refresh so the axis does not start at its
// default range.
QTrendWindow::QTrendWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , d_ptr(new QTrendWindowPrivate(this))
{
    Q_D(QTrendWindow);
    d->setupUi();
    d->liveRange(&d->from, &d->to);
    d->setAxisRange(d->from, d->to);
    refresh();
}

QTrendWindow::~QTrendWindow()
{
    qDeleteAll(d_func()->series);
}

// A duplicate key returns true and changes nothing. The cap is checked before a colour is used up.
bool QTrendWindow::addSeries(const QString &key, const QString &label)
{
    Q_D(QTrendWindow);
    if (d->find(key))
        return true;
    if (d->series.size() >= MaxSeries) {
        qCWarning(lcUi, "Trend plot: %s not added, the plot holds %d values already",
            qPrintable(label), MaxSeries);
        return false;
    }
    auto *s = new QTrendWindowPrivate::Series;
    s->key = key;
    s->label = label;
    s->color = paletteColor(d->colorsUsed++);
    // A thin cosmetic pen takes the painter's fast path: wider lines are stroked into
    // polygons, which costs several times the CPU with 32 lines redrawn every second.
    QPen pen(s->color);
    pen.setWidth(1);
    pen.setCosmetic(true);
    {
        // Attaching fits the axes to the new line: not a zoom of the user's.
        const QScopedValueRollback<bool> guard(d->settingRange, true);
        for (QLineSeries **line : {&s->older, &s->recent}) {
            *line = new QLineSeries(d->chart);
            (*line)->setName(label);
            (*line)->setPen(pen);
            d->chart->addSeries(*line);
            (*line)->attachAxis(d->timeAxis);
            (*line)->attachAxis(d->valueAxis);
        }
        d->timeAxis->setRange(
            QDateTime::fromMSecsSinceEpoch(d->from), QDateTime::fromMSecsSinceEpoch(d->to));
    }
    // The row is appended to the table, so table order follows the order series were added.
    s->item = new QTreeWidgetItem(d->table, {label});
    QPixmap swatch(12, 12);
    swatch.fill(s->color);
    s->item->setIcon(LabelColumn, QIcon(swatch));
    s->item->setToolTip(LabelColumn, label);
    d->series << s;
    qCInfo(lcUi, "Trend plot: added %s", qPrintable(label));
    refresh();
    return true;
}

// An unknown key does nothing. The lines are taken off the chart under the guard, since that can
// move the axes, and then deleted together with the row.
void QTrendWindow::removeSeries(const QString &key)
{
    Q_D(QTrendWindow);
    QTrendWindowPrivate::Series *s = d->find(key);
    if (!s)
        return;
    d->series.removeOne(s);
    {
        const QScopedValueRollback<bool> guard(d->settingRange, true);
        d->chart->removeSeries(s->older);
        d->chart->removeSeries(s->recent);
    }
    delete s->older;
    delete s->recent;
    delete s->item;
    delete s;
    refresh();
}

void QTrendWindow::clear()
{
    // seriesKeys() returns a copy, so removing entries during the loop is allowed.
    for (const QString &key : seriesKeys())
        removeSeries(key);
}

bool QTrendWindow::hasSeries(const QString &key) const
{
    return d_func()->find(key) != nullptr;
}

QStringList QTrendWindow::seriesKeys() const
{
    QStringList keys;
    for (const QTrendWindowPrivate::Series *s : d_func()->series)
        keys << s->key;
    return keys;
}

QString QTrendWindow::seriesLabel(const QString &key) const
{
    const QTrendWindowPrivate::Series *s = d_func()->find(key);
    return s ? s->label : QString();
}

QColor QTrendWindow::seriesColor(const QString &key) const
{
    const QTrendWindowPrivate::Series *s = d_func()->find(key);
    return s ? s->color : QColor();
}

const QTrendBuffer *QTrendWindow::buffer(const QString &key) const
{
    const QTrendWindowPrivate::Series *s = d_func()->find(key);
    return s ? &s->buffer : nullptr;
}

// Only records the sample; it is drawn at the next refresh(). A sample older than split would fall
// before the recent part, so the older part is marked for redraw.
void QTrendWindow::addSample(const QString &key, qint64 time, double raw, double physical)
{
    Q_D(QTrendWindow);
    if (QTrendWindowPrivate::Series *s = d->find(key)) {
        s->buffer.append(time, raw, physical);
        s->dirty = true;
        if (time < s->split)
            s->redrawOlder = true;
    }
}

bool QTrendWindow::isPaused() const
{
    return d_func()->paused;
}

bool QTrendWindow::showsPhysical() const
{
    return d_func()->physical;
}

bool QTrendWindow::isFollowing() const
{
    return d_func()->following;
}

qint64 QTrendWindow::visibleFrom() const
{
    return d_func()->from;
}

qint64 QTrendWindow::visibleTo() const
{
    return d_func()->to;
}

// Moves the axis under the guard and still ends following. redrawAll has every line redrawn in
// full at the refresh.
void QTrendWindow::setVisibleRange(qint64 from, qint64 to)
{
    Q_D(QTrendWindow);
    d->following = false;
    d->setAxisRange(from, to);
    d->redrawAll = true;
    refresh();
}

// Writes the samples of each series that fall within from..to. On any failure of open, write or
// commit the file is cancelled, and *error gets its message.
bool QTrendWindow::exportCsv(const QString &fileName, QString *error) const
{
    Q_D(const QTrendWindow);
    QVector<QTrendCsvSeries> list;
    for (const QTrendWindowPrivate::Series *s : d->series)
        list << QTrendCsvSeries {s->label, &s->buffer};
    QCheckedSaveFile file(fileName);
    if (!file.open() || !writeTrendCsv(&file, list, d->from, d->to) || !file.commit()) {
        file.cancel();
        *error = file.message();
        qCWarning(lcUi, "Trend plot: cannot write %s: %s", qPrintable(fileName),
            qPrintable(file.errorString()));
        return false;
    }
    qCInfo(lcUi, "Trend plot: wrote %s", qPrintable(fileName));
    return true;
}

bool QTrendWindow::exportPng(const QString &fileName, QString *error) const
{
    Q_D(const QTrendWindow);
    // Captures the chart view as it is currently drawn, without the table.
    const QPixmap picture = d->view->grab();
    QCheckedSaveFile file(fileName);
    if (!file.open() || !picture.save(&file, "PNG") || !file.commit(QCheckedSaveFile::Png)) {
        file.cancel();
        *error = file.message();
        qCWarning(lcUi, "Trend plot: cannot write %s: %s", qPrintable(fileName),
            qPrintable(file.errorString()));
        return false;
    }
    qCInfo(lcUi, "Trend plot: wrote %s", qPrintable(fileName));
    return true;
}

// While live and not paused, the axis first moves to the live span. When paused, no line is
// redrawn and redrawAll stays set, so a pending full redraw happens on resume. The value axis is
// refitted only while following, but the table updates in every case.
void QTrendWindow::refresh()
{
    Q_D(QTrendWindow);
    if (!d->paused && d->following) {
        qint64 from;
        qint64 to;
        d->liveRange(&from, &to);
        d->setAxisRange(from, to);
    }
    for (QTrendWindowPrivate::Series *s : qAsConst(d->series)) {
        if (d->paused)
            continue;
        if (d->redrawAll)
            s->redrawOlder = true;
        if (s->dirty || s->redrawOlder)
            d->draw(*s);
    }
    if (!d->paused)
        d->redrawAll = false;
    if (d->following && !d->paused)
        d->updateValueAxis();
    d->updateTable();
}

// The QSignalBlocker stops the toggled signal from calling this slot again when the state comes
// from code.
void QTrendWindow::setPaused(bool paused)
{
    Q_D(QTrendWindow);
    if (d->paused == paused)
        return;
    d->paused = paused;
    {
        const QSignalBlocker blocker(d->pauseAction);
        d->pauseAction->setChecked(paused);
    }
    d->pauseAction->setText(paused ? tr("&Resume") : tr("&Pause"));
    refresh();
}

// Every point changes with the units, so all lines are redrawn in full. refresh() refits the value
// axis only while following, so a zoomed view is refitted here.
void QTrendWindow::setShowsPhysical(bool physical)
{
    Q_D(QTrendWindow);
    if (d->physical == physical)
        return;
    d->physical = physical;
    {
        const QSignalBlocker blocker(d->physicalAction);
        d->physicalAction->setChecked(physical);
    }
    d->redrawAll = true;
    if (!d->following) {
        // The zoomed value range was for the other units.
        d->updateValueAxis();
    }
    refresh();
}

// setPaused(false) refreshes only when the view was paused. The refresh after it applies the live
// span in either case.
void QTrendWindow::resetZoom()
{
    Q_D(QTrendWindow);
    d->following = true;
    d->redrawAll = true;
    setPaused(false);
    refresh();
}

// The timer is started only once. The immediate refresh draws what was recorded while the window
// was hidden.
void QTrendWindow::showEvent(QShowEvent *event)
{
    Q_D(QTrendWindow);
    QWidget::showEvent(event);
    if (!d->timer)
        d->timer = startTimer(RefreshMs, Qt::CoarseTimer);
    refresh();
}

// Stopping the timer ends redrawing while hidden. Samples are still recorded through addSample().
void QTrendWindow::hideEvent(QHideEvent *event)
{
    Q_D(QTrendWindow);
    QWidget::hideEvent(event);
    if (d->timer) {
        killTimer(d->timer);
        d->timer = 0;
    }
}

// Expiry runs even while paused, so buffers keep dropping old values. A buffer that shrank is
// marked dirty and redrawn after resuming.
void QTrendWindow::timerEvent(QTimerEvent *event)
{
    Q_D(QTrendWindow);
    if (event->timerId() != d->timer) {
        QWidget::timerEvent(event);
        return;
    }
    // The buffers drop what has left the span also while no value comes.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (QTrendWindowPrivate::Series *s : qAsConst(d->series)) {
        const int before = s->buffer.size();
        s->buffer.expire(now);
        if (s->buffer.size() != before)
            s->dirty = true;
    }
    if (!d->paused)
        refresh();
}
