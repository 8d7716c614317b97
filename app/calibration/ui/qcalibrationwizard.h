#ifndef QCALIBRATIONWIZARD_H
#define QCALIBRATIONWIZARD_H

#include "calibration/qcalibrationprocedure.h"
#include "calibration/qcalibrationrun.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>

class QDeviceWidget;
class QFormLayout;

// Guided calibration of the current inputs or outputs of one module page, the view of a
// QCalibrationProcedure: set-up, then per channel the 4 mA and 20 mA points (inputs: a
// stable, plausible live reading is captured; outputs: the output is driven and the
// reference meter's reading typed in), the as-found errors with their uncertainty, the
// write of the new values through the page's normal write path, and the as-left
// measurement. Nothing is written before the user presses Write; a cancelled run writes
// nothing more, and outputs driven by the wizard always get their previous value back.
// After a failed write the module's previous values (kept before the first write) can be
// restored. Every run that measured something goes to the module's calibration history (a
// cancelled one as such, which moves no due date).
//
// Writes spin the event loop (the engine waits for the module); advance() and reject()
// must not be called from the signals they wait for.
class QCalibrationWizard : public QDialog
{
    Q_OBJECT
public:
    enum Step {
        SetupStep,
        OutputWarningStep, // outputs: the user confirms that outputs will be driven
        MeasureStep,
        ReviewStep, // as-found and the new values; Write, measure again, leave as found
        RestoreStep, // a write failed: the previous values can be restored
        SummaryStep, // as-left, certificates
    };
    Q_ENUM(Step)

    explicit QCalibrationWizard(QDeviceWidget *page, QWidget *parent = nullptr);
    ~QCalibrationWizard() override;

    // Pages of current inputs and outputs with calibration rows.
    static bool supports(const QDeviceWidget *page);

    QDeviceWidget *page() const;
    QList<int> availableChannels() const;
    Step step() const;
    QCalibrationRun run() const;
    QString stepTitle() const;

    // The point being measured (MeasureStep).
    int measuredChannel() const;
    double measuredNominal() const;
    bool isAsLeft() const;
    // Inputs: the live reading holds still long enough to be captured.
    bool isStable() const;
    // Inputs: the mean ADC code of the samples that hold still (what Capture takes).
    double liveMean() const;
    // Whether advance() would go on now.
    bool canAdvance() const;
    // Why the wizard cannot go on, or what failed (empty when nothing).
    QString problem() const;

    // Set-up (what the set-up page's fields hold).
    void setChannels(const QList<int> &channels);
    void setTechnician(const QString &name);
    void setInstrument(const QCalibrationRun::Instrument &instrument);
    // Why an instrument past its certificate's due date is used (required then).
    void setOverdueReason(const QString &reason);
    void setCustomer(const QString &customer);
    // Temperature (degrees Celsius) and relative humidity (percent) of the room.
    void setEnvironment(double celsius, double humidityPercent);
    void setTolerancePercent(double percent);
    // How long an input reading must hold still, and how often it is sampled.
    void setStabilityWindow(int ms);
    void setSamplePeriod(int ms);
    // Outputs: the current the reference meter shows (setMeterText: as typed, in the UI's
    // locale).
    void setMeterValue(double milliampere);
    void setMeterText(const QString &text);
    // The hint under the meter field (empty when the text is a number).
    QString meterHint() const;
    // ReviewStep: measure one as-found point again (channel index, 0: 4 mA, 1: 20 mA).
    bool measureAgain(int channelIndex, int pointIndex);
    // ReviewStep: as found passes; nothing is written and the run is recorded as found-left.
    bool leaveAsFound();
    // RestoreStep: what a restore would write, "name: now -> before" per value.
    QStringList restorePreview() const;

public Q_SLOTS:
    // The step's main button (Next, Capture, Write, Finish). False when the step cannot
    // go on yet (nothing chosen, reading not stable, no meter value, write refused).
    bool advance();
    // Cancel: writes nothing more and restores driven outputs.
    void reject() override;

Q_SIGNALS:
    void stepChanged(QCalibrationWizard::Step step);

private:
    struct Private;
    std::unique_ptr<Private> const m;

    bool doAdvance();
    bool advanceMeasure();
    void buildForm();
    void buildSetupPage();
    void buildReferenceForm(QFormLayout *reference);
    void buildMeasurePage();
    void buildTablePage();
    void enterStep(Step step);
    void enterMeasure();
    void sample();
    void refreshMeasure();
    void fillTable(bool asLeft);
    void fillReviewText();
    bool finishSetup();
    bool takeInstrument(QCalibrationRun::Instrument *instrument);
    bool captureInput();
    bool takeMeterValue();
    bool writeNewValues();
    bool restorePrevious();
    void noteEvent(const QString &text);
    bool driveOutput(int channel, double milliampere);
    void restoreOutputs();
    bool writeValues(const QVariantMap &values, QString *failure);
    void finishRun(QCalibrationRun::Outcome outcome);
    QVariant moduleValue(const QString &name, bool asRead = false) const;
    qint64 lastRead(const QString &name) const;
    void saveCertificate(bool pdf);

    Q_DISABLE_COPY(QCalibrationWizard)
};

#endif // QCALIBRATIONWIZARD_H
