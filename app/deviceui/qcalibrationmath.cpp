/*
 * Implements the calibration arithmetic declared in the header: currents become DAC codes,
 * measured points become gain and offset, point names are read by their "c0_p"/"c1_p" marker, and
 * ADC codes map back to currents. Every function is free of state.
 */
#include "deviceui/qcalibrationmath.h"

#include <cmath>
#include <limits>

namespace CalibrationMath {

namespace {

// Span and low code of the point pair coefficients.
constexpr double PointGainSpan = 43691.0;
constexpr double PointLowCode = 10922.0;
constexpr float OutputGainSpan = 43690.0f;

} // namespace

qint64 dacCode(double milliampere)
{
    // 4 mA gives 10922.5, which is truncated to 10922; negative currents move toward zero.
    return qint64(std::trunc(milliampere * DacPerMilliampere));
}

PointCoefficients pointCoefficients(double lowMilliampere, double highMilliampere)
{
    PointCoefficients result;
    const bool usable
        = std::fabs(lowMilliampere) < PointLimit && std::fabs(highMilliampere) < PointLimit;
    if (usable) {
        result.lowCode = dacCode(lowMilliampere);
        result.highCode = dacCode(highMilliampere);
    }
    // With unusable points both codes stay 0 and the pair stays invalid. For 4 and 20 mA the codes
    // are 10922 and 54612, the gain is 43691/43690 ≈ 1.0000229, and the offset is about -0.25.
    if (result.lowCode < result.highCode) {
        result.valid = true;
        result.gain = PointGainSpan / double(result.highCode - result.lowCode);
        result.offset = PointLowCode - double(result.lowCode) * result.gain;
    }
    return result;
}

OutputCoefficients outputCoefficients(float lowMilliampere, float highMilliampere)
{
    OutputCoefficients result;
    const float low = lowMilliampere * float(DacPerMilliampere);
    const float high = highMilliampere * float(DacPerMilliampere);
    // For 4 and 20 mA, low = 10922.5 and high = 54612.5, which gives gain 1 and offset 0.
    if (high == low || !std::isfinite(high - low))
        return result;
    result.valid = true;
    result.gain = OutputGainSpan / (high - low);
    result.offset = (high - 5.0f * low) * 0.25f;
    return result;
}

int pointMarker(const QString &name)
{
    const int at = name.indexOf(QLatin1String("_p"));
    // Only the first "_p" counts: "c1_p3" gives 2, while "_p3" gives -1.
    return at >= 1 ? at : -1;
}

bool isHighPoint(const QString &name)
{
    const int at = pointMarker(name);
    return at >= 0 && name.at(at - 1) == QLatin1Char('1');
}

QString partnerPoint(const QString &name)
{
    const int at = pointMarker(name);
    if (at < 0)
        return QString();
    QString partner = name;
    // "c1_p3" becomes "c0_p3", and "cx_p3", which counts as low, becomes "c1_p3".
    partner[at - 1] = isHighPoint(name) ? QLatin1Char('0') : QLatin1Char('1');
    return partner;
}

double nominalPointCurrent(const QString &name)
{
    return isHighPoint(name) ? HighPointMilliampere : LowPointMilliampere;
}

bool pointEditorRange(const QString &text, double *minimum, double *maximum)
{
    if (!text.contains(QLatin1String("_p")))
        return false;
    if (text.contains(QLatin1String("c1_p"))) {
        *minimum = 19.79;
        *maximum = 20.21;
    } else {
        *minimum = 3.79;
        *maximum = 4.21;
    }
    return true;
}

ResetPoints resetPoints(ProductCatalog::ProductFamily family)
{
    switch (family) {
    case ProductCatalog::ProductFamily::Input16:
        return {10485.6, 52428.0};
    case ProductCatalog::ProductFamily::Input13:
        return {2640, 13200};
    case ProductCatalog::ProductFamily::CurrentOutput:
        return {4, 20};
    case ProductCatalog::ProductFamily::Other:
        break;
    }
    return {};
}

double inputCurrent(double code, double lowPointCode, double highPointCode)
{
    // The negated test also rejects NaN points. With points 10000 and 50000, code 30000 reads as 4
    // + 20000 * 16 / 40000 = 12 mA.
    if (!(lowPointCode < highPointCode) || !std::isfinite(code))
        return std::numeric_limits<double>::quiet_NaN();
    return LowPointMilliampere
        + (code - lowPointCode) * SpanMilliampere / (highPointCode - lowPointCode);
}

quint16 inputPointCode(double meanCode)
{
    if (!std::isfinite(meanCode))
        return 0;
    // 65535.7 rounds to 65536 and is held at 65535; NaN gives 0.
    return quint16(qBound(0.0, std::round(meanCode), 65535.0));
}

} // namespace CalibrationMath
