#ifndef QTRENDWINDOW_H
#define QTRENDWINDOW_H

#include "trend/qtrendbuffer.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QTreeWidget;
class QTrendWindowPrivate;

// The live trend plot: values over the last ten minutes, one line and one colour per value,
// in raw or physical units. It only draws what it is given (addSample()); the view follows
// the present time until the user zooms (drag a rectangle, turn the wheel; the right button
// zooms out, "Reset zoom" goes back to the live view) or pauses it. Values keep being recorded
// while paused. The table under the plot gives minimum, maximum and mean of each value over the
// visible span.
class QTrendWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QTrendWindow(QWidget *parent = nullptr);
    ~QTrendWindow() override;

    // Adds a value under its key (nothing when the key is there already); its colour is the
    // next one of the palette. Returns false when the plot holds MaxSeries values already.
    bool addSeries(const QString &key, const QString &label);
    void removeSeries(const QString &key);
    void clear();
    bool hasSeries(const QString &key) const;
    QStringList seriesKeys() const;
    QString seriesLabel(const QString &key) const;
    QColor seriesColor(const QString &key) const;
    // The recorded values of a series (null for an unknown key).
    const QTrendBuffer *buffer(const QString &key) const;

    // Records a value of a series (ignored for an unknown key); time in ms since the epoch.
    void addSample(const QString &key, qint64 time, double raw, double physical);

    bool isPaused() const;
    bool showsPhysical() const;
    // Whether the view follows the present time (false after a zoom until Reset zoom).
    bool isFollowing() const;
    // The visible span, ms since the epoch.
    qint64 visibleFrom() const;
    qint64 visibleTo() const;
    // Shows from..to (as a zoom does: the view stops following).
    void setVisibleRange(qint64 from, qint64 to);

    // The samples of every series within the visible span as CSV (writeTrendCsv()); false with
    // *error set when the file cannot be written.
    bool exportCsv(const QString &fileName, QString *error) const;
    // The plot as the window shows it, as a PNG image.
    bool exportPng(const QString &fileName, QString *error) const;

    // Draws the plot and the table now (normally done once a second while shown).
    void refresh();

    static constexpr int MaxSeries = 64;

public Q_SLOTS:
    void setPaused(bool paused);
    void setShowsPhysical(bool physical);
    // Back to the live view of the whole recorded span.
    void resetZoom();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

    std::unique_ptr<QTrendWindowPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QTrendWindow)
    Q_DISABLE_COPY(QTrendWindow)
};

#endif // QTRENDWINDOW_H
