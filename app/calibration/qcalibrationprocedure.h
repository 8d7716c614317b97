#ifndef QCALIBRATIONPROCEDURE_H
#define QCALIBRATIONPROCEDURE_H

#include "calibration/qcalibrationrun.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QVector>

// The guided calibration of the current inputs or outputs of one module, without any window
// or module link: which point is measured next, whether a reading is plausible, the as-found
// and as-left values with their uncertainty, the new calibration values, and the outcome of
// the run. The wizard shows it and carries its values to and from the module.
//
// Order: as found for every channel (4 mA, then 20 mA), the review (any as-found point may be
// measured again), the write, as left for every channel, finished. Outputs are driven with the
// DAC code of the nominal current (truncated, 10922 for 4 mA), and the reading is compared with
// the current that code really gives (3.99982 mA), not with the round nominal.
class QCalibrationProcedure
{
    Q_DECLARE_TR_FUNCTIONS(QCalibrationProcedure)
public:
    enum Phase { Setup, AsFound, Review, AsLeft, Finished };

    struct Settings
    {
        double tolerancePercent = QCalibrationRun::DefaultTolerancePercent;
        // A reading further than this from the asked current is refused (mA).
        double captureWindow = DefaultCaptureWindow;
        CalibrationUncertainty::Rule rule = CalibrationUncertainty::Rule::SimpleAcceptance;
    };
    static constexpr double DefaultCaptureWindow = 1.0;

    explicit QCalibrationProcedure(QCalibrationRun::Kind kind = QCalibrationRun::Input);

    // Parameter names of a channel's points and live value.
    static QString lowPointName(QCalibrationRun::Kind kind, int channel);
    static QString highPointName(QCalibrationRun::Kind kind, int channel);
    static QString liveName(QCalibrationRun::Kind kind, int channel);

    // Starts the run: per channel the module's present point values (inputs: the ADC codes at
    // 4 and 20 mA; outputs: the gain and offset the module holds). False without channels.
    bool begin(const QList<int> &channels, const QMap<int, QVariantMap> &presentValues,
        const Settings &settings);

    QCalibrationRun::Kind kind() const { return m_run.kind; }
    Phase phase() const { return m_phase; }
    const QCalibrationRun &run() const { return m_run; }
    QCalibrationRun &run() { return m_run; }

    // The point measured now (AsFound, AsLeft); 0 / NaN otherwise.
    int channel() const;
    int channelIndex() const;
    int pointIndex() const;
    bool isAsLeft() const { return m_phase == AsLeft; }
    // The current the point asks for: inputs the round nominal, outputs what the drive code
    // gives.
    double nominal() const;
    // Outputs: the DAC code that drives the point.
    static qint64 driveCode(double roundNominal);
    static double drivenCurrent(double roundNominal);

    // Inputs: the current an ADC code reads with the points of the present phase (the
    // module's before the write, the new ones after). NaN without a line.
    double inputReading(double code) const;
    // One code step in mA at the present point (the resolution of the reading).
    double codeStep() const;
    // Whether a reading (mA) lies within the capture window around the asked current;
    // otherwise *why says what was seen and what was asked.
    bool isPlausible(double milliampere, QString *why) const;

    // Takes the point: inputs the mean ADC code with the standard deviation and number of
    // the samples, outputs the reference meter's reading. False (nothing taken) when the
    // reading is not plausible. Then moves on: the next point, the review or the end.
    bool captureInput(double meanCode, double codeDeviation, int sampleCount, QString *why);
    bool captureMeter(double milliampere, QString *why);

    // Review: measure an as-found point again; after it the procedure is back at the review.
    bool remeasure(int channelIndex, int pointIndex);
    // Review: the new values of every channel from the as-found points. False (with *why)
    // when a channel's points give none.
    bool computeNewValues(QString *why);
    // Every parameter to write, and the values the module held before (kept for a restore).
    QVariantMap newValues() const;
    QVariantMap previousValues() const;
    // The write is done: the as-left points follow.
    void startAsLeft();
    // Found-left: as found passes and the user leaves the module as it is.
    bool canLeaveAsFound() const;
    void leaveAsFound();

    // The run ends (the user closed, cancelled, or a write failed): sets the outcome.
    void finish(QCalibrationRun::Outcome outcome);
    // What a cancel now records: before the write a cancelled run (if anything was measured),
    // after it a cancelled run marked written, never completed.
    QCalibrationRun::Outcome cancelOutcome() const { return QCalibrationRun::Cancelled; }
    bool hasMeasurements() const;

    // Outputs: the gain and offset that make a module right whose present gain0/offset0 gave
    // the line y = A * code + B (codes, y in codes of the measured current). The module
    // drives gain * (code + offset) through its converter.
    struct Coefficients
    {
        bool valid = false;
        double gain = 0;
        double offset = 0;
    };
    static Coefficients outputCoefficients(double lowCode, double lowMilliampere, double highCode,
        double highMilliampere, double gain0, double offset0);

private:
    struct Step
    {
        int channelIndex;
        int pointIndex;
    };
    void record(double value, double code, double expanded);
    void moveOn();
    QVariantMap activePoints() const;

    QCalibrationRun m_run;
    Settings m_settings;
    Phase m_phase = Setup;
    QVector<Step> m_steps; // one phase's points
    int m_position = -1;
    bool m_backToReview = false;
};

#endif // QCALIBRATIONPROCEDURE_H
