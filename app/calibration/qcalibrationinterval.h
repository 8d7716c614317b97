#ifndef QCALIBRATIONINTERVAL_H
#define QCALIBRATIONINTERVAL_H

#include "calibration/qcalibrationrun.h"

#include <QList>
#include <QVector>

// The calibration interval a module's history suggests. Only runs that count (completed or
// found-left) take part, oldest first. Between two such runs a point drifted by its as-found
// error in the later run minus what it was left with in the earlier one (its as-left error,
// or its as-found error when it was left as found); a channel's drift rate is the largest
// such change of any of its points divided by the years between the runs, the largest over
// all pairs of runs (mA per year). The suggested interval keeps the expected drift within a
// share of the tolerance: days = share * tolerance / rate * 365, held within MinimumDays and
// MaximumDays.
namespace CalibrationInterval {

constexpr int MinimumDays = 30;
constexpr int MaximumDays = 5 * 365;

struct ChannelDrift
{
    int channel = 0;
    double perYear = 0; // mA per year
    int intervals = 0; // pairs of runs it was seen over
};

QVector<ChannelDrift> drift(const QList<QCalibrationRun> &runs);
// MaximumDays for no drift; NaN rates or tolerances give 0 (no suggestion).
int suggestedDays(double perYear, double tolerance, double sharePercent);

struct Suggestion
{
    bool valid = false; // at least one channel with a drift rate
    int days = 0; // the shortest over the channels
    int limitingChannel = 0;
    QVector<ChannelDrift> channels;
};
Suggestion suggest(const QList<QCalibrationRun> &runs, double sharePercent);

} // namespace CalibrationInterval

#endif // QCALIBRATIONINTERVAL_H
