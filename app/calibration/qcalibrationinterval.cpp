/*
 * Turns a module's run history into drift rates and an interval suggestion. drift() walks the
 * counting, finished runs in list order and compares each with the run before it, point by point.
 * It keeps, per channel, the steepest change per year. suggest() feeds each channel's rate, the
 * tolerance of the latest counting run and the drift share into suggestedDays(), and keeps the
 * shortest result.
 */
#include "calibration/qcalibrationinterval.h"

#include <QMap>

#include <cmath>

namespace CalibrationInterval {

namespace {

// What a point was left with: its as-left error, or the as-found one when nothing was
// adjusted.
double leftError(const QCalibrationRun &run, const QCalibrationRun::Point &p)
{
    // A found-left run changed nothing, so its as-found error is what stayed. A point with no
    // as-left reading also falls back to its as-found error.
    if (run.outcome == QCalibrationRun::FoundLeft || !std::isfinite(p.asLeft))
        return p.asFoundError();
    return p.asLeftError();
}

// Returns a pointer into run.channels, so it is only good while that run lives; null when the run
// has no such channel.
const QCalibrationRun::Channel *findChannel(const QCalibrationRun &run, int channel)
{
    for (const QCalibrationRun::Channel &c : run.channels) {
        if (c.channel == channel)
            return &c;
    }
    return nullptr;
}

} // namespace

QVector<ChannelDrift> drift(const QList<QCalibrationRun> &runs)
{
    QList<QCalibrationRun> counted;
    for (const QCalibrationRun &r : runs) {
        // A run without a valid finish time cannot be placed in time, so it takes no part even
        // when it counts.
        if (r.counts() && r.finished.isValid())
            counted << r;
    }
    QMap<int, ChannelDrift> byChannel;
    for (int i = 1; i < counted.size(); ++i) {
        const QCalibrationRun &before = counted.at(i - 1);
        const QCalibrationRun &after = counted.at(i);
        // Milliseconds over a 365-day year, e.g. two runs 182.5 days apart give 0.5 years.
        const double years = before.finished.msecsTo(after.finished) / (365.0 * 86400000.0);
        // Pairs with equal or reversed finish times give no rate; this also keeps the division
        // below from dividing by zero.
        if (!(years > 0))
            continue;
        for (const QCalibrationRun::Channel &c : after.channels) {
            const QCalibrationRun::Channel *earlier = findChannel(before, c.channel);
            if (!earlier)
                continue;
            // The NaN start makes !(fabs <= largest) true for the first finite change, so it is
            // taken; after that only larger ones replace it.
            double largest = qQNaN();
            // Points are matched by index, and the points beyond the shorter list are ignored.
            for (int p = 0; p < qMin(c.points.size(), earlier->points.size()); ++p) {
                const double change
                    = c.points.at(p).asFoundError() - leftError(before, earlier->points.at(p));
                if (std::isfinite(change) && !(std::fabs(change) <= largest))
                    largest = std::fabs(change);
            }
            if (!std::isfinite(largest))
                continue;
            // operator[] creates a zeroed entry on first sight, so qMax keeps the steepest pair,
            // e.g. a 0.008 mA change over 0.5 years gives 0.016 mA per year.
            ChannelDrift &d = byChannel[c.channel];
            d.channel = c.channel;
            d.perYear = qMax(d.perYear, largest / years);
            ++d.intervals;
        }
    }
    // QMap hands the values back in ascending channel order.
    return byChannel.values().toVector();
}

int suggestedDays(double perYear, double tolerance, double sharePercent)
{
    if (!std::isfinite(perYear) || !std::isfinite(tolerance) || !(tolerance > 0)
        || !(sharePercent > 0))
        return 0;
    // No measured drift gives the longest interval.
    if (perYear <= 0)
        return MaximumDays;
    // E.g. share 50, tolerance 0.016 mA and rate 0.016 mA per year give 0.5 * 0.016 / 0.016 * 365
    // = 182.5, floored to 182 days.
    const double days = sharePercent / 100.0 * tolerance / perYear * 365.0;
    // Whole days, not one less for a rounding error of the arithmetic.
    return int(qBound(double(MinimumDays), std::floor(days + 1e-6), double(MaximumDays)));
}

Suggestion suggest(const QList<QCalibrationRun> &runs, double sharePercent)
{
    Suggestion s;
    s.channels = drift(runs);
    double tolerance = qQNaN();
    for (const QCalibrationRun &r : runs) {
        // Unlike drift(), runs without a finish time still set the tolerance here.
        if (r.counts())
            tolerance = r.tolerance(); // the latest
    }
    for (const ChannelDrift &d : qAsConst(s.channels)) {
        const int days = suggestedDays(d.perYear, tolerance, sharePercent);
        // Channels that give no days are skipped. On a tie the earlier channel, which has the
        // lower number, stays limiting.
        if (days > 0 && (!s.valid || days < s.days)) {
            s.valid = true;
            s.days = days;
            s.limitingChannel = d.channel;
        }
    }
    return s;
}

} // namespace CalibrationInterval
