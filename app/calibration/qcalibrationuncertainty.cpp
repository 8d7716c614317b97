/*
 * Works out one point's uncertainty budget, its test uncertainty ratio and its verdict, and maps
 * decision rules to and from stored keys; the budget's expanded value is what decide takes as U,
 * and none of these functions keep state.
 */
#include "calibration/qcalibrationuncertainty.h"

#include <cmath>
#include <limits>

namespace CalibrationUncertainty {

Budget budget(double readingMilliampere, double accuracyPercent, double accuracyFloor,
    double codeStep, double sampleDeviation, int sampleCount)
{
    Budget b;
    // The accuracy is a half-width in mA: 20 mA at 0.01 % with a 0.001 mA floor gives 0.002 +
    // 0.001 = 0.003, so reference = 0.003 / 1.732 ≈ 0.00173 mA.
    const double halfWidth = std::fabs(readingMilliampere) * std::fabs(accuracyPercent) / 100.0
        + std::fabs(accuracyFloor);
    b.reference = halfWidth / std::sqrt(3.0);
    b.resolution = std::fabs(codeStep) / std::sqrt(12.0);
    // A single sample, or a NaN or infinite deviation, adds no spread term rather than a NaN that
    // would spoil the combined value.
    b.spread = sampleCount >= 2 && std::isfinite(sampleDeviation)
        ? std::fabs(sampleDeviation) / std::sqrt(double(sampleCount))
        : 0.0;
    b.combined
        = std::sqrt(b.reference * b.reference + b.resolution * b.resolution + b.spread * b.spread);
    b.expanded = CoverageFactor * b.combined;
    return b;
}

double testUncertaintyRatio(double tolerance, double expanded)
{
    if (!std::isfinite(tolerance) || !std::isfinite(expanded))
        return std::numeric_limits<double>::quiet_NaN();
    // A zero or negative U gives an infinite ratio, which is never below the minimum TUR.
    if (expanded <= 0)
        return std::numeric_limits<double>::infinity();
    return tolerance / expanded;
}

Verdict decide(double error, double tolerance, double expanded, Rule rule)
{
    if (!std::isfinite(error))
        return Verdict::NotMeasured;
    // A hair of slack so that a value exactly on a limit counts as inside despite rounding.
    const double slack = 1e-9 * tolerance;
    const double e = std::fabs(error);
    if (rule == Rule::SimpleAcceptance)
        return e <= tolerance + slack ? Verdict::Pass : Verdict::Fail;
    // A NaN U counts as 0, so the guard band narrows to simple acceptance; with T = 0.016 and U =
    // 0.004, |e| ≤ 0.012 passes, |e| > 0.020 fails, and anything between is conditional.
    const double w = std::isfinite(expanded) ? std::fabs(expanded) : 0.0;
    if (e <= tolerance - w + slack)
        return Verdict::Pass;
    if (e > tolerance + w + slack)
        return Verdict::Fail;
    return Verdict::Conditional;
}

QString ruleKey(Rule rule)
{
    return rule == Rule::GuardBand ? QStringLiteral("guardBand")
                                   : QStringLiteral("simpleAcceptance");
}

Rule ruleFromKey(const QString &key)
{
    return key == QLatin1String("guardBand") ? Rule::GuardBand : Rule::SimpleAcceptance;
}

} // namespace CalibrationUncertainty
