#ifndef QCALIBRATIONUNCERTAINTY_H
#define QCALIBRATIONUNCERTAINTY_H

#include <QString>

// The uncertainty of one calibration point and the decision taken with it.
//
// Three contributions, each as a standard uncertainty in mA:
//  - the reference instrument: its stated accuracy (percent of reading + floor) taken as the
//    half-width of a rectangular distribution, a / sqrt(3);
//  - the module's resolution: one code step in mA, a rectangular distribution of that width,
//    step / sqrt(12);
//  - the spread of the captured samples: the standard deviation of their mean, s / sqrt(n)
//    (none for fewer than two samples).
// They are combined as the root of the sum of squares and expanded with k = 2.
namespace CalibrationUncertainty {

constexpr double CoverageFactor = 2.0;
// Below this test uncertainty ratio the point's result is flagged.
constexpr double MinimumTur = 4.0;

struct Budget
{
    double reference = 0; // standard uncertainties, mA
    double resolution = 0;
    double spread = 0;
    double combined = 0;
    double expanded = 0; // U, k = 2
};

// readingMilliampere: what the reference instrument sourced or showed; accuracyFloor in mA;
// codeStep: one code in mA; sampleDeviation: standard deviation of the samples (mA).
Budget budget(double readingMilliampere, double accuracyPercent, double accuracyFloor,
    double codeStep, double sampleDeviation, int sampleCount);

// Tolerance / U; infinite for U == 0, NaN when either is no number.
double testUncertaintyRatio(double tolerance, double expanded);

enum class Rule {
    SimpleAcceptance, // pass within the tolerance, fail beyond it
    GuardBand, // w = U: pass within T - U, fail beyond T + U, conditional between
};
enum class Verdict { NotMeasured, Pass, Fail, Conditional };

// The verdict of an error (mA) under the rule, tolerance T and expanded uncertainty U.
// A NaN error is NotMeasured; a NaN U counts as 0.
Verdict decide(double error, double tolerance, double expanded, Rule rule);

QString ruleKey(Rule rule);
Rule ruleFromKey(const QString &key); // unknown keys: SimpleAcceptance

} // namespace CalibrationUncertainty

#endif // QCALIBRATIONUNCERTAINTY_H
