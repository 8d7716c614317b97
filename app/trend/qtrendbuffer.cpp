/*
 * Keeps a fixed ring of time-ordered samples: append puts each sample at its time-ordered place
 * and trims it to the span behind the newest, expire trims against any given time, and samples and
 * statistics read a time window oldest first. writeTrendCsv merges the windows of several buffers
 * into one time-ordered CSV.
 */
#include "trend/qtrendbuffer.h"

#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <limits>

// Both are clamped to at least 1, so the modulo in indexOf never divides by zero and the span
// check is never empty.
QTrendBuffer::QTrendBuffer(qint64 spanMs, int capacity)
    : m_ring(qMax(1, capacity))
    , m_spanMs(qMax<qint64>(1, spanMs))
{ }

void QTrendBuffer::append(qint64 time, double raw, double physical)
{
    // A sample older than the newest minus the span would be expired at once, so it is never
    // stored; with a span of 1000 and a newest time of 5000, time 3900 is ignored.
    if (m_count > 0 && time < last().time - m_spanMs)
        return;
    if (m_count == m_ring.size())
        dropOldest(1);
    m_ring[indexOf(m_count)] = Sample {time, raw, physical};
    ++m_count;
    // A late sample moves back to its place; samples normally arrive in time order.
    for (int i = m_count - 1; i > 0 && m_ring[indexOf(i - 1)].time > m_ring[indexOf(i)].time; --i)
        std::swap(m_ring[indexOf(i - 1)], m_ring[indexOf(i)]);
    // Expiry runs against the newest time, not the appended one, since a late sample leaves the
    // newest in place.
    expire(last().time);
}

void QTrendBuffer::expire(qint64 now)
{
    int old = 0;
    // Samples are in time order, so the loop stops at the first one still inside the span.
    while (old < m_count && m_ring[indexOf(old)].time < now - m_spanMs)
        ++old;
    dropOldest(old);
}

void QTrendBuffer::clear()
{
    // The ring's storage is kept, so capacity() is unchanged after a clear.
    m_head = 0;
    m_count = 0;
}

const QTrendBuffer::Sample &QTrendBuffer::at(int i) const
{
    Q_ASSERT(i >= 0 && i < m_count);
    return m_ring[indexOf(i)];
}

void QTrendBuffer::dropOldest(int n)
{
    n = qMin(n, m_count);
    // The head moves forward modulo the ring size; n is clamped first so the count never goes
    // negative.
    m_head = (m_head + n) % m_ring.size();
    m_count -= n;
}

QVector<QTrendBuffer::Sample> QTrendBuffer::samples(qint64 from, qint64 to) const
{
    QVector<Sample> found;
    for (int i = 0; i < m_count; ++i) {
        const Sample &s = at(i);
        // Time order lets the scan stop at the first sample past the window.
        if (s.time > to)
            break;
        if (s.time >= from)
            found << s;
    }
    return found;
}

QTrendBuffer::Statistics QTrendBuffer::statistics(qint64 from, qint64 to, bool physical) const
{
    Statistics result;
    // Starting at plus and minus infinity lets the first value counted set both bounds; with
    // values 2, NaN and 4 the result is count 2, minimum 2, maximum 4, mean 3.
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -minimum;
    double sum = 0.0;
    for (int i = 0; i < m_count; ++i) {
        const Sample &s = at(i);
        if (s.time > to)
            break;
        const double v = physical ? s.physical : s.raw;
        if (s.time < from || std::isnan(v))
            continue;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        sum += v;
        ++result.count;
    }
    // With no value counted, minimum, maximum and mean keep their NaN defaults.
    if (result.count > 0) {
        result.minimum = minimum;
        result.maximum = maximum;
        result.mean = sum / result.count;
    }
    return result;
}

namespace {

QString csvCell(const QString &text)
{
    // Quotes only when needed; a"b,c becomes "a""b,c".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvNumber(double v)
{
    // The shortest text that gives the double back unchanged; never a locale's decimal comma.
    return std::isfinite(v) ? QString::number(v, 'g', QLocale::FloatingPointShortest) : QString();
}

} // namespace

bool writeTrendCsv(
    QIODevice *device, const QVector<QTrendCsvSeries> &series, qint64 from, qint64 to)
{
    struct Row
    {
        QTrendBuffer::Sample sample;
        int series;
    };
    QVector<Row> rows;
    for (int k = 0; k < series.size(); ++k) {
        // A series without a buffer gives no rows but keeps its index, so labels are still looked
        // up by position.
        if (!series.at(k).buffer)
            continue;
        const QVector<QTrendBuffer::Sample> found = series.at(k).buffer->samples(from, to);
        for (const QTrendBuffer::Sample &s : found)
            rows << Row {s, k};
    }
    // Same time: in the order the series were given.
    std::stable_sort(rows.begin(), rows.end(),
        [](const Row &a, const Row &b) { return a.sample.time < b.sample.time; });

    QTextStream out(device);
    out.setCodec("UTF-8");
    out << "time,series,raw,physical\n";
    for (const Row &row : qAsConst(rows)) {
        out << QDateTime::fromMSecsSinceEpoch(row.sample.time, Qt::UTC)
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
            << ',' << csvCell(series.at(row.series).label) << ',' << csvNumber(row.sample.raw)
            << ',' << csvNumber(row.sample.physical) << '\n';
    }
    out.flush();
    // The status is read after flush so a write the device refused is reported.
    return out.status() == QTextStream::Ok;
}
