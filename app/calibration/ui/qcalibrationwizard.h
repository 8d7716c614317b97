#ifndef QCALIBRATIONWIZARD_H
#define QCALIBRATIONWIZARD_H

#include "calibration/qcalibrationrun.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>

class QDeviceWidget;

// Guided calibration of the current inputs or outputs of one module page: set-up, then
// per channel the 4 mA and 20 mA points (inputs: a stable live reading is captured;
// outputs: the output is driven and the reference meter's reading typed in), the
// as-found errors, the write of the new points through the page's normal write path,
// and the as-left measurement. The coefficients come from the page's arithmetic
// (CalibrationMath). Nothing is written before the user presses Write; a cancelled run
// writes nothing, and outputs driven by the wizard always get their previous value back.
// Every run that measured something goes to the module's calibration history (a cancelled
// one as such).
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
        ReviewStep, // as-found and the new values; Write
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
    void setTolerancePercent(double percent);
    // How long an input reading must hold still, and how often it is sampled.
    void setStabilityWindow(int ms);
    void setSamplePeriod(int ms);
    // Outputs: the current the reference meter shows.
    void setMeterValue(double milliampere);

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
    void buildForm();
    void enterStep(Step step);
    void enterMeasure();
    void sample();
    void refreshMeasure();
    void fillTable(bool asLeft);
    bool finishSetup();
    bool captureInput();
    bool takeMeterValue();
    bool computeNewValues();
    bool writeNewValues();
    bool driveOutput(int channel, double milliampere);
    void restoreOutputs();
    bool writeValues(const QVariantMap &values, QString *failure);
    void finishRun(QCalibrationRun::Outcome outcome);
    QVariant moduleValue(const QString &name) const;
    qint64 lastRead(const QString &name) const;
    void saveCertificate(bool pdf);

    Q_DISABLE_COPY(QCalibrationWizard)
};

#endif // QCALIBRATIONWIZARD_H
