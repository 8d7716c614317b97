/*
 * Steps one calibration run through Setup, AsFound, Review, AsLeft and Finished. begin() builds
 * two points per channel and one step list, ordered channel by channel with the low point first;
 * both measuring phases walk that same list. The capture methods check a reading and store it
 * through record(), and moveOn() advances m_position or changes the phase. remeasure() jumps back
 * from the review for a single point, guided by m_backToReview. computeNewValues(), startAsLeft(),
 * leaveAsFound() and finish() carry the run from the review to its outcome.
 */
#include "calibration/qcalibrationprocedure.h"

#include "deviceui/qcalibrationmath.h"

#include <cmath>

using CalibrationMath::DacPerMilliampere;

namespace {

// Index 0 is the low point and index 1 the high point, matching pointIndex() and the two points
// per channel that remeasure() allows.
constexpr double RoundNominal[2]
    = {CalibrationMath::LowPointMilliampere, CalibrationMath::HighPointMilliampere};

} // namespace

QCalibrationProcedure::QCalibrationProcedure(QCalibrationRun::Kind kind)
{
    m_run.kind = kind;
}

// For outputs the low-point name holds the gain and the high-point name the offset, as
// computeNewValues() reads them.
QString QCalibrationProcedure::lowPointName(QCalibrationRun::Kind kind, int channel)
{
    return (
        kind == QCalibrationRun::Input ? QStringLiteral("ch0_point%1") : QStringLiteral("c0_p%1"))
        .arg(channel);
}

QString QCalibrationProcedure::highPointName(QCalibrationRun::Kind kind, int channel)
{
    return (
        kind == QCalibrationRun::Input ? QStringLiteral("ch1_point%1") : QStringLiteral("c1_p%1"))
        .arg(channel);
}

QString QCalibrationProcedure::liveName(QCalibrationRun::Kind kind, int channel)
{
    return (kind == QCalibrationRun::Input ? QStringLiteral("raw%1") : QStringLiteral("output%1"))
        .arg(channel);
}

qint64 QCalibrationProcedure::driveCode(double roundNominal)
{
    return CalibrationMath::dacCode(roundNominal);
}

double QCalibrationProcedure::drivenCurrent(double roundNominal)
{
    // Turns the drive code back into mA, so an output point asks for the current the code really
    // gives.
    return double(driveCode(roundNominal)) / DacPerMilliampere;
}

bool QCalibrationProcedure::begin(const QList<int> &channels,
    const QMap<int, QVariantMap> &presentValues, const Settings &settings)
{
    // Tolerance and rule are copied into the run, so a stored run keeps the ones it was judged by.
    m_settings = settings;
    m_run.tolerancePercent = settings.tolerancePercent;
    m_run.decisionRule = settings.rule;
    m_run.channels.clear();
    for (int number : channels) {
        QCalibrationRun::Channel c;
        c.channel = number;
        for (double round : RoundNominal) {
            QCalibrationRun::Point p;
            p.nominal = m_run.kind == QCalibrationRun::Output ? drivenCurrent(round) : round;
            c.points.append(p);
        }
        // A channel missing from presentValues gets an empty map, so its old point values read as
        // invalid.
        c.oldValues = presentValues.value(number);
        m_run.channels.append(c);
    }
    m_steps.clear();
    // Step index = channel index * 2 + point index; remeasure() depends on this layout.
    for (int c = 0; c < m_run.channels.size(); ++c) {
        for (int p = 0; p < 2; ++p)
            m_steps.append({c, p});
    }
    m_position = 0;
    m_backToReview = false;
    // Without channels the procedure stays in Setup and every accessor reports no point.
    m_phase = m_run.channels.isEmpty() ? Setup : AsFound;
    return m_phase == AsFound;
}

int QCalibrationProcedure::channelIndex() const
{
    // In Setup, Review and Finished this gives -1, and channel(), nominal(), pointIndex() and
    // activePoints() then return 0, NaN, -1 and an empty map.
    const bool measuring = m_phase == AsFound || m_phase == AsLeft;
    return measuring && m_position >= 0 && m_position < m_steps.size()
        ? m_steps.at(m_position).channelIndex
        : -1;
}

int QCalibrationProcedure::pointIndex() const
{
    return channelIndex() >= 0 ? m_steps.at(m_position).pointIndex : -1;
}

int QCalibrationProcedure::channel() const
{
    const int c = channelIndex();
    return c >= 0 ? m_run.channels.at(c).channel : 0;
}

double QCalibrationProcedure::nominal() const
{
    const int c = channelIndex();
    return c >= 0 ? m_run.channels.at(c).points.at(pointIndex()).nominal : qQNaN();
}

QVariantMap QCalibrationProcedure::activePoints() const
{
    const int c = channelIndex();
    if (c < 0)
        return QVariantMap();
    // After the write the module holds the new values, so as-left readings are converted with
    // them.
    return m_phase == AsLeft ? m_run.channels.at(c).newValues : m_run.channels.at(c).oldValues;
}

double QCalibrationProcedure::inputReading(double code) const
{
    const QVariantMap points = activePoints();
    const int number = channel();
    // Missing point values are passed on as NaN.
    return CalibrationMath::inputCurrent(code,
        points.value(lowPointName(m_run.kind, number), qQNaN()).toDouble(),
        points.value(highPointName(m_run.kind, number), qQNaN()).toDouble());
}

double QCalibrationProcedure::codeStep() const
{
    // An output's resolution is one DAC code.
    if (m_run.kind == QCalibrationRun::Output)
        return 1.0 / DacPerMilliampere;
    const QVariantMap points = activePoints();
    const double low = points.value(lowPointName(m_run.kind, channel())).toDouble();
    const double high = points.value(highPointName(m_run.kind, channel())).toDouble();
    // E.g. input points at codes 1000 and 17000 make one code worth SpanMilliampere / 16000 mA.
    // Missing values read as 0, so two missing points give 0 < 0 and NaN.
    return low < high ? CalibrationMath::SpanMilliampere / (high - low) : qQNaN();
}

bool QCalibrationProcedure::isPlausible(double milliampere, QString *why) const
{
    const double asked = nominal();
    // NaN never passes. E.g. asked 4 mA with a 1 mA window: 4.8 mA is taken and 5.2 mA refused.
    if (std::isfinite(milliampere) && std::fabs(milliampere - asked) <= m_settings.captureWindow)
        return true;
    if (why) {
        *why = std::isfinite(milliampere)
            ? tr("The reading is %1 mA, but %2 mA was asked for (at most %3 mA apart). Check the "
                 "current applied and the wiring, then capture again.")
                  .arg(milliampere, 0, 'f', 4)
                  .arg(asked, 0, 'f', 4)
                  .arg(m_settings.captureWindow, 0, 'g', 4)
            : tr("The reading gives no current (the channel's points make no line).");
    }
    return false;
}

bool QCalibrationProcedure::captureInput(
    double meanCode, double codeDeviation, int sampleCount, QString *why)
{
    // An input capture on an output run, or outside a measuring phase, takes nothing.
    if (m_run.kind != QCalibrationRun::Input || channelIndex() < 0)
        return false;
    const double reading = inputReading(meanCode);
    if (!isPlausible(reading, why))
        return false;
    const double step = codeStep();
    // The sample deviation is given in codes and becomes mA by multiplying it by the code step.
    const CalibrationUncertainty::Budget b
        = CalibrationUncertainty::budget(nominal(), m_run.instrument.accuracyPercent,
            m_run.instrument.accuracyFloor, step, codeDeviation * step, sampleCount);
    record(reading, meanCode, b.expanded);
    return true;
}

bool QCalibrationProcedure::captureMeter(double milliampere, QString *why)
{
    if (m_run.kind != QCalibrationRun::Output || channelIndex() < 0)
        return false;
    if (!isPlausible(milliampere, why))
        return false;
    // A meter reading has no spread and counts as one sample. It has no ADC code, so NaN is stored
    // as its code.
    const CalibrationUncertainty::Budget b = CalibrationUncertainty::budget(milliampere,
        m_run.instrument.accuracyPercent, m_run.instrument.accuracyFloor, codeStep(), 0, 1);
    record(milliampere, qQNaN(), b.expanded);
    return true;
}

void QCalibrationProcedure::record(double value, double code, double expanded)
{
    // Callers have already checked channelIndex() >= 0, so the indices are in range.
    QCalibrationRun::Point &p = m_run.channels[channelIndex()].points[pointIndex()];
    if (m_phase == AsLeft) {
        p.asLeft = value;
        p.asLeftCode = code;
        p.asLeftUncertainty = expanded;
    } else {
        p.asFound = value;
        p.asFoundCode = code;
        p.asFoundUncertainty = expanded;
    }
    moveOn();
}

void QCalibrationProcedure::moveOn()
{
    // A remeasured point goes straight back to the review instead of going on to the next step.
    if (m_phase == AsFound && m_backToReview) {
        m_backToReview = false;
        m_phase = Review;
        return;
    }
    if (++m_position < m_steps.size())
        return;
    // Running off the end of the steps after as-found opens the review; after as-left the run is
    // finished and marked completed.
    m_phase = m_phase == AsFound ? Review : Finished;
    if (m_phase == Finished)
        m_run.outcome = QCalibrationRun::Completed;
}

bool QCalibrationProcedure::remeasure(int channel, int point)
{
    // Two points per channel, so only 0 and 1 are allowed.
    if (m_phase != Review || channel < 0 || channel >= m_run.channels.size() || point < 0
        || point > 1)
        return false;
    // E.g. channel index 1, point 1 is step 3.
    m_position = channel * 2 + point;
    m_phase = AsFound;
    m_backToReview = true;
    return true;
}

QCalibrationProcedure::Coefficients QCalibrationProcedure::outputCoefficients(double lowCode,
    double lowMilliampere, double highCode, double highMilliampere, double gain0, double offset0)
{
    Coefficients k;
    // Needs strictly rising codes and finite currents; otherwise an invalid result comes back.
    if (!(highCode > lowCode) || !std::isfinite(lowMilliampere) || !std::isfinite(highMilliampere))
        return k;
    // What the module gives now, in codes: y = A * code + B.
    const double a = (highMilliampere - lowMilliampere) * DacPerMilliampere / (highCode - lowCode);
    // E.g. codes 1000 and 2000 measured as 1000 and 2010 code-worth of mA give A = 1.01 and B =
    // -10. With gain0 1 and offset0 0 the new gain is 1/1.01 and the offset is 10.
    const double b = lowMilliampere * DacPerMilliampere - a * lowCode;
    if (!std::isfinite(gain0) || !(gain0 > 0) || !std::isfinite(offset0)) {
        gain0 = 1; // no usable present pair: the converter is taken as it stands
        offset0 = 0;
    }
    // y = r * gain0 * (code + offset0) + s with the converter's own r and s; wanted: y = code.
    if (!(a > 0))
        return k;
    // From r * gain0 = A and r * gain0 * offset0 + s = B: r * gain = 1 gives gain0 / A, and r *
    // gain * offset + s = 0 gives A * offset0 - B.
    k.gain = gain0 / a;
    k.offset = a * offset0 - b;
    k.valid = std::isfinite(k.gain) && std::isfinite(k.offset);
    return k;
}

bool QCalibrationProcedure::computeNewValues(QString *why)
{
    bool all = true;
    for (QCalibrationRun::Channel &c : m_run.channels) {
        // Cleared first, so a channel that now fails keeps no values from an earlier computation.
        c.newValues.clear();
        const QCalibrationRun::Point &low = c.points.at(0);
        const QCalibrationRun::Point &high = c.points.at(1);
        const QString lowName = lowPointName(m_run.kind, c.channel);
        const QString highName = highPointName(m_run.kind, c.channel);
        if (m_run.kind == QCalibrationRun::Input) {
            // Inputs take the as-found mean codes turned into stored point codes, and these must
            // rise strictly from the low to the high point.
            const quint16 lowCode = CalibrationMath::inputPointCode(low.asFoundCode);
            const quint16 highCode = CalibrationMath::inputPointCode(high.asFoundCode);
            if (lowCode < highCode) {
                c.newValues.insert(lowName, uint(lowCode));
                c.newValues.insert(highName, uint(highCode));
            }
        } else {
            bool gainOk = false;
            bool offsetOk = false;
            // Outputs read their old gain and offset under the low- and high-point names; a value
            // that does not convert counts as no usable pair.
            const double gain0 = c.oldValues.value(lowName).toDouble(&gainOk);
            const double offset0 = c.oldValues.value(highName).toDouble(&offsetOk);
            const Coefficients k = outputCoefficients(double(driveCode(RoundNominal[0])),
                low.asFound, double(driveCode(RoundNominal[1])), high.asFound,
                gainOk ? gain0 : qQNaN(), offsetOk ? offset0 : qQNaN());
            if (k.valid && k.gain > 0) {
                // The module keeps single precision floats.
                c.newValues.insert(lowName, double(float(k.gain)));
                c.newValues.insert(highName, double(float(k.offset)));
            }
        }
        // *why is overwritten for each failing channel, so it names only the last one.
        if (c.newValues.isEmpty()) {
            all = false;
            if (why)
                *why = tr("Channel %1: the 4 mA and 20 mA measurements give no calibration "
                          "(the 20 mA point must lie above the 4 mA point). Measure the points "
                          "again or cancel and check the wiring.")
                           .arg(c.channel);
        }
    }
    // False when any channel failed, while the other channels keep their new values.
    return all;
}

QVariantMap QCalibrationProcedure::newValues() const
{
    QVariantMap values;
    for (const QCalibrationRun::Channel &c : m_run.channels) {
        // The names carry the channel number, so the keys of different channels never collide.
        for (auto it = c.newValues.cbegin(); it != c.newValues.cend(); ++it)
            values.insert(it.key(), it.value());
    }
    return values;
}

QVariantMap QCalibrationProcedure::previousValues() const
{
    QVariantMap values;
    for (const QCalibrationRun::Channel &c : m_run.channels) {
        for (auto it = c.oldValues.cbegin(); it != c.oldValues.cend(); ++it) {
            // Invalid entries, such as points the module did not report, are left out, so a
            // restore writes only known values.
            if (it.value().isValid())
                values.insert(it.key(), it.value());
        }
    }
    return values;
}

void QCalibrationProcedure::startAsLeft()
{
    // Marked written before as-left starts, so a later cancel records that the module was changed.
    m_run.written = true;
    m_phase = AsLeft;
    // As-left walks the same steps from the first one.
    m_position = 0;
    m_backToReview = false;
}

bool QCalibrationProcedure::canLeaveAsFound() const
{
    return m_phase == Review && m_run.asFoundPasses();
}

void QCalibrationProcedure::leaveAsFound()
{
    if (!canLeaveAsFound())
        return;
    // Nothing is written, so newValues() comes back empty for a found-left run.
    for (QCalibrationRun::Channel &c : m_run.channels)
        c.newValues.clear();
    m_phase = Finished;
    m_run.outcome = QCalibrationRun::FoundLeft;
}

void QCalibrationProcedure::finish(QCalibrationRun::Outcome outcome)
{
    // No phase check: any phase may end here.
    m_phase = Finished;
    m_run.outcome = outcome;
}

bool QCalibrationProcedure::hasMeasurements() const
{
    for (const QCalibrationRun::Channel &c : m_run.channels) {
        for (const QCalibrationRun::Point &p : c.points) {
            // Only as-found readings count.
            if (std::isfinite(p.asFound))
                return true;
        }
    }
    return false;
}
