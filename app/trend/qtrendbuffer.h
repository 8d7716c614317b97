#ifndef QTRENDBUFFER_H
#define QTRENDBUFFER_H

#include <QString>
#include <QVector>

#include <cmath>

class QIODevice;

// The recent history of one plotted value: a ring of time-stamped samples that keeps only the
// last span (10 minutes unless set) and never more than capacity samples, whatever the rate
// values arrive at. Each sample holds the value as read from the module (raw) and as shown
// in physical units (NaN when the value has none).
class QTrendBuffer
{
public:
    struct Sample
    {
        qint64 time = 0; // ms since the epoch
        double raw = 0.0;
        double physical = std::nan("");
    };
    struct Statistics
    {
        int count = 0;
        double minimum = std::nan("");
        double maximum = std::nan("");
        double mean = std::nan("");
    };

    static constexpr qint64 DefaultSpanMs = 10 * 60 * 1000;
    // Four values a second over the whole span: more than the live update gives.
    static constexpr int DefaultCapacity = 2400;

    explicit QTrendBuffer(qint64 spanMs = DefaultSpanMs, int capacity = DefaultCapacity);

    qint64 spanMs() const { return m_spanMs; }
    int capacity() const { return m_ring.size(); }
    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Adds a sample and drops those older than its time minus the span (and the oldest one when
    // the ring is full). A sample older than the newest one kept is put in time order.
    void append(qint64 time, double raw, double physical = std::nan(""));
    // Drops the samples older than now minus the span.
    void expire(qint64 now);
    void clear();

    // i-th sample, oldest first (0 <= i < size()).
    const Sample &at(int i) const;
    const Sample &last() const { return at(m_count - 1); }
    // The samples with from <= time <= to, oldest first.
    QVector<Sample> samples(qint64 from, qint64 to) const;
    // Minimum, maximum and mean over from <= time <= to, of the raw or the physical values
    // (NaN values left out).
    Statistics statistics(qint64 from, qint64 to, bool physical) const;

private:
    int indexOf(int i) const { return (m_head + i) % m_ring.size(); }
    void dropOldest(int n);

    QVector<Sample> m_ring;
    qint64 m_spanMs;
    int m_head = 0;
    int m_count = 0;
};

// One plotted value in a CSV export: its label and its buffer.
struct QTrendCsvSeries
{
    QString label;
    const QTrendBuffer *buffer = nullptr;
};

// Writes the samples with from <= time <= to of every series as CSV, one line per sample in
// time order: "time,series,raw,physical", the time as UTC ISO 8601 with milliseconds, values
// with '.' as decimal point, an empty cell for a missing physical value, and labels quoted
// where they hold a comma, a quote or a line break. Returns false when the device fails.
bool writeTrendCsv(
    QIODevice *device, const QVector<QTrendCsvSeries> &series, qint64 from, qint64 to);

#endif // QTRENDBUFFER_H
