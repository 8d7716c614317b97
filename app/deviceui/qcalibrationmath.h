#ifndef QCALIBRATIONMATH_H
#define QCALIBRATIONMATH_H

#include "deviceui/qproductcatalog.h"

#include <QString>
#include <QVariant>

// Calibration arithmetic of the device pages: coefficients of the 4-20 mA current
// outputs from their measured points, the naming of the point editors, and the
// values the reset buttons show.
namespace CalibrationMath {

// Milliamperes to DAC code of the current outputs.
constexpr double DacPerMilliampere = 2730.625;
// Nominal low and high point of a current output, in mA.
constexpr double LowPointMilliampere = 4.0;
constexpr double HighPointMilliampere = 20.0;
// Points whose magnitude reaches this (or that are no number) give no usable pair.
constexpr double PointLimit = 1e6;

// DAC code of a current, truncated toward zero (10922 for 4 mA, 54612 for 20 mA).
// Only meaningful for currents below PointLimit.
qint64 dacCode(double milliampere);

// Gain and offset that a point editor pair stores on the module: from the DAC codes
// v (low) and w (high) of the two points, gain = 43691 / (w - v) and offset =
// 10922 - v * gain. Valid only when both points are usable numbers and v < w;
// otherwise the pair is marked bad and nothing is stored (codes are then 0 when
// a point is unusable).
struct PointCoefficients
{
    bool valid = false;
    qint64 lowCode = 0;
    qint64 highCode = 0;
    double gain = 0;
    double offset = 0;
};
PointCoefficients pointCoefficients(double lowMilliampere, double highMilliampere);

// The point pair a point editor sees when its partner editor is missing.
constexpr double MissingLowPoint = 1.0;
constexpr double MissingHighPoint = 0.0;

// Coefficients of the calibration button of a current output row, in single
// precision: low = lowMilliampere * 2730.625, high likewise (not truncated),
// gain = 43690 / (high - low), offset = (high - 5 * low) / 4. Invalid for equal
// points or a difference that is no finite number.
struct OutputCoefficients
{
    bool valid = false;
    float gain = 0;
    float offset = 0;
};
OutputCoefficients outputCoefficients(float lowMilliampere, float highMilliampere);

// Point editors of a current output are named "c0_p<n>" (low) and "c1_p<n>" (high).
// Position of "_p" in a name when at least one character precedes it; -1 otherwise.
int pointMarker(const QString &name);
// Whether a point name (pointMarker() >= 0) is the high point: the character
// before "_p" is '1'.
bool isHighPoint(const QString &name);
// The other point of the pair: the character before "_p" swapped between '0' and
// '1' (anything but '1' counts as low). Empty for a name without marker.
QString partnerPoint(const QString &name);
// The nominal current shown by a point editor instead of the coefficient the
// module keeps under its name: 20 for a high point, else 4.
double nominalPointCurrent(const QString &name);

// Range and step of an adjustable point editor, chosen by its label text: texts
// containing "c1_p" get 19.79..20.21, other texts with "_p" 3.79..4.21. False for
// texts without "_p" (not a point editor).
bool pointEditorRange(const QString &text, double *minimum, double *maximum);
constexpr double PointEditorStep = 0.001;

// What a reset button shows in the low ("ch0_point"/"c0_p") and high
// ("ch1_point"/"c1_p") editors of its row, by product family; invalid values for
// products without calibration rows.
struct ResetPoints
{
    QVariant low;
    QVariant high;
};
ResetPoints resetPoints(ProductCatalog::ProductFamily family);

// Current inputs keep per channel the ADC codes measured at 4 mA ("ch0_point") and
// at 20 mA ("ch1_point"); the module reads a code as the current on the straight
// line through these two points. NaN when the points give no line (low >= high).
double inputCurrent(double code, double lowPointCode, double highPointCode);
// The code a point editor takes for a measured (mean) ADC code: rounded to the
// nearest whole code and held within the editor's 0..65535.
quint16 inputPointCode(double meanCode);
// Span of the 4-20 mA range, the base of tolerances given in percent of span.
constexpr double SpanMilliampere = HighPointMilliampere - LowPointMilliampere;

} // namespace CalibrationMath

#endif // QCALIBRATIONMATH_H
