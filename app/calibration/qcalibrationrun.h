#ifndef QCALIBRATIONRUN_H
#define QCALIBRATIONRUN_H

#include "calibration/qcalibrationuncertainty.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

// The record of one guided calibration of one module: who calibrated it with which
// reference, the tolerance, and per channel and point the nominal current, what the
// module gave before (as found) and after (as left) the new calibration was written.
// Currents are in mA; a value not (yet) measured is NaN.
class QCalibrationRun
{
    Q_DECLARE_TR_FUNCTIONS(QCalibrationRun)
public:
    enum Kind { Input, Output };
    enum Outcome {
        Completed, // written, as-left measured
        WriteFailed, // the module did not take every new value
        Cancelled, // stopped by the user (see written: before or after Write)
        FoundLeft, // as found within tolerance, left as it was (nothing written)
    };

    // The reference instrument: what the certificate's traceability statement names.
    struct Instrument
    {
        Instrument() = default;
        Instrument(const QString &name, const QString &serial, const QDate &certificateDue,
            const QString &model = QString(), const QString &certificateNumber = QString(),
            double accuracyPercent = 0, double accuracyFloor = 0)
            : name(name)
            , serial(serial)
            , certificateDue(certificateDue)
            , model(model)
            , certificateNumber(certificateNumber)
            , accuracyPercent(accuracyPercent)
            , accuracyFloor(accuracyFloor)
        { }

        QString name;
        QString serial;
        QDate certificateDue; // of the instrument's own calibration certificate
        QString model;
        QString certificateNumber;
        double accuracyPercent = 0; // of reading
        double accuracyFloor = 0; // mA
        QString overdueReason; // why an instrument past its due date was used
    };

    struct Point
    {
        double nominal = 0;
        double asFound = qQNaN();
        double asLeft = qQNaN();
        double asFoundCode = qQNaN(); // inputs: the mean ADC code captured
        double asLeftCode = qQNaN();
        // Expanded uncertainty (k = 2) of the as-found and as-left value, mA.
        double asFoundUncertainty = qQNaN();
        double asLeftUncertainty = qQNaN();

        double asFoundError() const { return asFound - nominal; }
        double asLeftError() const { return asLeft - nominal; }
    };

    struct Channel
    {
        int channel = 0; // 1-based, as the page's rows
        QVector<Point> points; // 4 mA, then 20 mA
        QVariantMap oldValues; // page parameter name -> value before the run
        QVariantMap newValues; // page parameter name -> value written
    };

    Kind kind = Input;
    Outcome outcome = Cancelled;
    bool written = false; // new values were sent to the module (all or some)
    // What happened besides the measurements (a failed write, a restore), oldest first.
    QStringList notes;
    QString certificateNumber;
    QString siteName;
    QString customer;
    double temperature = qQNaN(); // degrees Celsius, as entered
    double humidity = qQNaN(); // percent relative humidity, as entered
    CalibrationUncertainty::Rule decisionRule = CalibrationUncertainty::Rule::SimpleAcceptance;
    // Sequence numbers of the audit trail's records of this run's writes.
    QList<qint64> auditRecords;
    QVariantMap identity; // QDeviceWidget::identity() keys: productCode, deviceName, ...
    QDateTime started;
    QDateTime finished;
    QString technician;
    Instrument instrument;
    double tolerancePercent = DefaultTolerancePercent; // of the 16 mA span
    QVector<Channel> channels;

    static constexpr double DefaultTolerancePercent = 0.1;
    // The tolerance in mA.
    double tolerance() const;
    // Whether an error (mA) is within the tolerance; NaN never is.
    bool passes(double error) const;
    // Every point measured and passing under the decision rule.
    bool asFoundPasses() const;
    bool asLeftPasses() const;
    bool hasAsLeft() const;
    // Every point has an as-left value.
    bool asLeftComplete() const;
    // Whether the run counts as a calibration (due dates, drift): completed or found-left.
    bool counts() const { return outcome == Completed || outcome == FoundLeft; }
    // The verdict of an error with its expanded uncertainty under the run's decision rule.
    CalibrationUncertainty::Verdict decide(double error, double expanded) const;
    static QString verdictText(CalibrationUncertainty::Verdict verdict);
    static QString ruleText(CalibrationUncertainty::Rule rule);

    QString serialNumber() const;
    static QString kindText(Kind kind);
    static QString outcomeText(Outcome outcome);
    // "pass", "fail", "conditional" or "-" (not measured), translated.
    QString verdict(double error, double expanded = qQNaN()) const;

    static QJsonObject instrumentToJson(const Instrument &instrument);
    static Instrument instrumentFromJson(const QJsonObject &object);

    // One line of the history file.
    QJsonObject toJson() const;
    // False for an object that is no run (missing or malformed members).
    static bool fromJson(const QJsonObject &object, QCalibrationRun *run);
};
Q_DECLARE_TYPEINFO(QCalibrationRun::Point, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(QCalibrationRun::Channel, Q_MOVABLE_TYPE);

// Whether a reading holds still: the spread (largest minus smallest) of the samples
// of the last window stays within a threshold, and the samples cover the whole window.
// Samples older than the window are dropped.
class QStabilityMonitor
{
public:
    QStabilityMonitor(double threshold = 0, qint64 windowMs = 3000);

    void setThreshold(double threshold);
    double threshold() const { return m_threshold; }
    void setWindow(qint64 ms);
    qint64 window() const { return m_windowMs; }

    // A sample taken at atMs (monotonic, e.g. from a QElapsedTimer); NaN samples reset.
    void addSample(qint64 atMs, double value);
    void clear();

    int sampleCount() const { return m_samples.size(); }
    double spread() const; // NaN without samples
    double mean() const; // NaN without samples
    double deviation() const; // sample standard deviation; 0 for fewer than two samples
    bool isStable() const;
    // How long the samples held still so far, capped at the window (for a progress bar).
    qint64 stableFor() const;

private:
    struct Sample
    {
        qint64 atMs;
        double value;
    };
    double m_threshold;
    qint64 m_windowMs;
    QVector<Sample> m_samples;
};

#endif // QCALIBRATIONRUN_H
