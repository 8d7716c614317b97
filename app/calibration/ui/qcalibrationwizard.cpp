/*
 * Runs one guided calibration of a module's current inputs or outputs as a dialog that moves
 * through steps: set-up, a warning before outputs are driven, as-found measurements, a review of
 * the computed new values, the write, as-left measurements and a summary, with a restore step when
 * the write fails. QCalibrationProcedure holds the run and decides which point comes next; this
 * code feeds it stable input codes or typed meter currents, writes through the page and records
 * the run in the calibration history. Writes spin the event loop, so the busy flag blocks Next and
 * Cancel meanwhile. Output values found before driving are written back when the run ends, is
 * cancelled or the wizard is destroyed.
 */
#include "calibration/ui/qcalibrationwizard.h"

#include "calibration/qaudittrail.h"
#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"
#include "calibration/ui/qcalibrationcertificatewriter.h"
#include "deviceui/qcalibrationmath.h"
#include "deviceui/qproductcatalog.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/uilogging.h"
#include "plclink/qconnectionobject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The reading must hold within this share of the tolerance to count as stable.
constexpr double StableShareOfTolerance = 0.5;
// Defaults, changed by setStabilityWindow and setSamplePeriod.
constexpr int DefaultStabilityWindowMs = 3000;
constexpr int DefaultSamplePeriodMs = 250;
// Columns of the review table (the as-found half of the certificate's).
constexpr int ReviewColumns = 7;

QString lowPointName(QCalibrationRun::Kind kind, int channel)
{
    return QCalibrationProcedure::lowPointName(kind, channel);
}

QString highPointName(QCalibrationRun::Kind kind, int channel)
{
    return QCalibrationProcedure::highPointName(kind, channel);
}

QString liveName(QCalibrationRun::Kind kind, int channel)
{
    return QCalibrationProcedure::liveName(kind, channel);
}

// The part after the last '/', with empty sections skipped: "a/b/c" gives "c", and "a/b/" gives
// "b".
QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

ProductCatalog::ProductFamily pageFamily(const QDeviceWidget *page)
{
    // A productCode that is not a number becomes 0 before the family lookup.
    return ProductCatalog::family(page->property("productCode").toString().trimmed().toUInt());
}

// A number as typed: in the locale ("4,03" in Russian), or with a decimal point ("4.03"), or
// with a single decimal comma whatever the locale (the UI may be Russian on a C locale).
double parseNumber(const QString &text, bool *ok)
{
    // Currents and conditions here never need a thousands separator: one comma is decimal.
    QString t = text.trimmed();
    // "4,03" becomes "4.03"; "1,234.5" and "1,2,3" are left alone. The C locale is tried first and
    // the UI locale second, and NaN comes back when both fail.
    if (t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    double value = QLocale::c().toDouble(t, ok);
    if (!*ok)
        value = QLocale().toDouble(t, ok);
    return *ok ? value : qQNaN();
}

QLineEdit *lineEdit(QWidget *parent, const QString &text, const QString &objectName)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    return edit;
}

} // namespace

// All of the wizard's state and widgets. The run itself lives inside procedure, and run() hands
// out a reference to it, so edits made through run() land in the procedure.
struct QCalibrationWizard::Private
{
    QPointer<QDeviceWidget> page;
    QPointer<QConnectionObject> engine;
    int node = 0;
    QCalibrationProcedure procedure;
    Step step = SetupStep;
    QCalibrationRun &run() { return procedure.run(); }

    QStabilityMonitor stability;
    QElapsedTimer clock;
    // The lastRead stamp of the live value at the last sample, so the same reading is never added
    // twice.
    qint64 lastSampleRead = 0;
    // NaN until the first reading of the current point; refreshMeasure shows no code until then.
    double lastCode = qQNaN();
    int windowMs = DefaultStabilityWindowMs;
    QTimer sampleTimer;
    QMap<int, QVariant> outputsToRestore; // channel -> DAC code before the wizard drove it
    bool busy = false; // a write spins the event loop
    bool driven = false; // the output of the point being measured is driven
    // The message for the status line; enterStep and enterMeasure show it, and doAdvance clears it
    // at the start of each step change.
    QString problem;

    // Form
    QLabel *title = nullptr;
    QStackedWidget *stack = nullptr;
    QListWidget *channelList = nullptr;
    QCheckBox *allChannels = nullptr;
    QDoubleSpinBox *tolerance = nullptr;
    QComboBox *instruments = nullptr;
    QLineEdit *instrumentName = nullptr;
    QLineEdit *instrumentModel = nullptr;
    QLineEdit *instrumentSerial = nullptr;
    QLineEdit *instrumentCertificate = nullptr;
    QDateEdit *instrumentDue = nullptr;
    QLineEdit *accuracyPercent = nullptr;
    QLineEdit *accuracyFloor = nullptr;
    QLineEdit *overdueReason = nullptr;
    QLineEdit *technician = nullptr;
    QLineEdit *customer = nullptr;
    QLineEdit *temperature = nullptr;
    QLineEdit *humidity = nullptr;
    QLabel *warning = nullptr;
    QLabel *instruction = nullptr;
    QLabel *reading = nullptr;
    QProgressBar *stabilityBar = nullptr;
    QLabel *stabilityText = nullptr;
    QLineEdit *meter = nullptr;
    QLabel *meterLabel = nullptr;
    QLabel *meterHint = nullptr;
    QTableWidget *table = nullptr;
    QLabel *verdict = nullptr;
    QPushButton *againButton = nullptr;
    QPushButton *leaveButton = nullptr;
    QPushButton *pdfButton = nullptr;
    QPushButton *xlsxButton = nullptr;
    QLabel *status = nullptr;
    QPushButton *nextButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QWidget *setupPage = nullptr;
    QWidget *warningPage = nullptr;
    QWidget *measurePage = nullptr;
    QWidget *tablePage = nullptr;

    QCalibrationRun::Channel *channel()
    {
        const int c = procedure.channelIndex();
        // Null when the procedure has no current channel (negative index).
        return c >= 0 ? &run().channels[c] : nullptr;
    }
};

QCalibrationWizard::QCalibrationWizard(QDeviceWidget *page, QWidget *parent)
    : QDialog(parent)
    , m(new Private)
{
    m->page = page;
    m->engine = page ? qobject_cast<QConnectionObject *>(page->engine()) : nullptr;
    m->node = page ? page->property("id").toInt() : 0;
    // An "ao" page is calibrated as outputs; every other page type is calibrated as inputs.
    m->procedure = QCalibrationProcedure(
        page && page->property("type").toString() == QLatin1String("ao") ? QCalibrationRun::Output
                                                                         : QCalibrationRun::Input);
    // Tolerance, instrument and technician start from the history's last values and the session
    // user; the set-up form shows them for editing.
    m->run().tolerancePercent = CalibrationHistory::tolerancePercent();
    m->run().instrument = CalibrationHistory::lastInstrument();
    m->run().technician = page ? page->sessionUsername() : QString();
    // The clock gives the stability monitor its sample times, in milliseconds since the wizard was
    // made.
    m->clock.start();
    m->sampleTimer.setInterval(DefaultSamplePeriodMs);
    connect(&m->sampleTimer, &QTimer::timeout, this, &QCalibrationWizard::sample);
    if (page)
        connect(page, &QObject::destroyed, this, [this] {
            m->problem = tr("The module's page is gone.");
            // Without the page there is no write path left to restore outputs through.
            for (auto it = m->outputsToRestore.cbegin(); it != m->outputsToRestore.cend(); ++it)
                qCWarning(lcUi) << "calibration wizard: module page gone; output" << it.key()
                                << "stays driven instead of going back to" << it.value().toString();
            // Cleared so that the later restoreOutputs calls (in reject and the destructor) no
            // longer try to write through the missing page.
            m->outputsToRestore.clear();
            // QDialog::reject directly: the wizard's own reject would record a cancelled run and
            // write outputs back.
            QDialog::reject();
        });
    setWindowTitle(tr("Calibration wizard - %1").arg(page ? page->moduleLabel() : QString()));
    setObjectName(QStringLiteral("calibrationWizard"));
    buildForm();
    // Set before the first step, so enterStep(SetupStep) shows this problem in the status line
    // from the start.
    if (page
        && page->identity().value(QStringLiteral("serialNumber")).toString().trimmed().isEmpty())
        m->problem = tr("The module's serial number is not known: the run can be written and "
                        "certified, but it cannot be kept in the calibration history.");
    enterStep(SetupStep);
}

QCalibrationWizard::~QCalibrationWizard()
{
    // A wizard closed any other way still hands driven outputs back.
    restoreOutputs();
}

bool QCalibrationWizard::supports(const QDeviceWidget *page)
{
    // Inputs of the Input16 and Input13 families and outputs of the CurrentOutput family; every
    // other page is refused.
    if (!page)
        return false;
    const QString type = page->property("type").toString();
    const ProductCatalog::ProductFamily family = pageFamily(page);
    if (type == QLatin1String("ai"))
        return family == ProductCatalog::ProductFamily::Input16
            || family == ProductCatalog::ProductFamily::Input13;
    return type == QLatin1String("ao") && family == ProductCatalog::ProductFamily::CurrentOutput;
}

QDeviceWidget *QCalibrationWizard::page() const
{
    return m->page;
}

QList<int> QCalibrationWizard::availableChannels() const
{
    QList<int> channels;
    if (!m->page)
        return channels;
    const QCalibrationRun::Kind kind = m->procedure.kind();
    const QList<ParamType> records = m->page->params();
    // A channel counts only when its live value and both calibration points each match a parameter
    // with an editor. For example, channel 3 with only live and low parameters finds 2 of 3 and is
    // left out.
    for (int channel = 1; channel <= 64; ++channel) {
        const QStringList needed
            = {liveName(kind, channel), lowPointName(kind, channel), highPointName(kind, channel)};
        int found = 0;
        for (const ParamType &record : records) {
            if (record.widget && needed.contains(lastComponent(record.name)))
                ++found;
        }
        if (found == needed.size())
            channels << channel;
    }
    return channels;
}

void QCalibrationWizard::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    m->title = new QLabel(this);
    QFont titleFont = m->title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m->title->setFont(titleFont);
    layout->addWidget(m->title);
    // The stack holds the set-up, warning, measure and table pages; the title, status line and
    // buttons stay outside it on every step.
    m->stack = new QStackedWidget(this);
    layout->addWidget(m->stack, 1);
    buildSetupPage();

    // Outputs will be driven
    m->warningPage = new QWidget(m->stack);
    auto *warningLayout = new QVBoxLayout(m->warningPage);
    m->warning = new QLabel(m->warningPage);
    m->warning->setWordWrap(true);
    warningLayout->addWidget(m->warning);
    warningLayout->addStretch();
    m->stack->addWidget(m->warningPage);

    buildMeasurePage();
    buildTablePage();

    m->status = new QLabel(this);
    m->status->setWordWrap(true);
    m->status->setObjectName(QStringLiteral("problem"));
    layout->addWidget(m->status);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m->cancelButton = new QPushButton(tr("Cancel"), this);
    m->nextButton = new QPushButton(this);
    m->nextButton->setDefault(true);
    buttons->addWidget(m->cancelButton);
    buttons->addWidget(m->nextButton);
    layout->addLayout(buttons);
    connect(m->nextButton, &QPushButton::clicked, this, &QCalibrationWizard::advance);
    // Cancel goes through the wizard's reject override, which records the run and restores
    // outputs.
    connect(m->cancelButton, &QPushButton::clicked, this, &QCalibrationWizard::reject);
    resize(1000, 560);
}

void QCalibrationWizard::buildSetupPage()
{
    m->setupPage = new QWidget(m->stack);
    auto *columns = new QHBoxLayout(m->setupPage);
    auto *form = new QFormLayout;
    auto *reference = new QFormLayout;
    columns->addLayout(form, 1);
    columns->addLayout(reference, 1);
    m->allChannels = new QCheckBox(tr("All channels"), m->setupPage);
    m->channelList = new QListWidget(m->setupPage);
    m->channelList->setObjectName(QStringLiteral("channels"));
    m->channelList->setMaximumHeight(160);
    // Channels are listed once, when the form is built; every channel starts checked.
    for (int channel : availableChannels()) {
        auto *item = new QListWidgetItem(tr("Channel %1").arg(channel), m->channelList);
        item->setData(Qt::UserRole, channel);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    m->allChannels->setChecked(true);
    // The check box sets every channel at once; checking single items does not change the box.
    connect(m->allChannels, &QCheckBox::toggled, this, [this](bool on) {
        for (int i = 0; i < m->channelList->count(); ++i)
            m->channelList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });
    form->addRow(m->allChannels);
    form->addRow(tr("Channels:"), m->channelList);
    m->tolerance = new QDoubleSpinBox(m->setupPage);
    m->tolerance->setDecimals(3);
    // Percent of span, from 0.001 to 10; it reaches the procedure through Settings in finishSetup.
    m->tolerance->setRange(0.001, 10);
    m->tolerance->setSingleStep(0.01);
    m->tolerance->setSuffix(tr(" % of span"));
    m->tolerance->setPrefix(QStringLiteral("±"));
    m->tolerance->setValue(m->run().tolerancePercent);
    form->addRow(tr("Tolerance:"), m->tolerance);
    m->technician = lineEdit(m->setupPage, m->run().technician, QStringLiteral("technician"));
    form->addRow(tr("Technician:"), m->technician);
    m->customer = lineEdit(m->setupPage, QString(), QStringLiteral("customer"));
    form->addRow(tr("Customer:"), m->customer);
    m->temperature = lineEdit(m->setupPage, QString(), QStringLiteral("temperature"));
    // The placeholder is only a hint: an empty field is stored as NaN, not as 23.0.
    m->temperature->setPlaceholderText(QLocale().toString(23.0, 'f', 1));
    form->addRow(tr("Temperature, °C:"), m->temperature);
    m->humidity = lineEdit(m->setupPage, QString(), QStringLiteral("humidity"));
    m->humidity->setPlaceholderText(QLocale().toString(45.0, 'f', 0));
    form->addRow(tr("Relative humidity, %:"), m->humidity);
    buildReferenceForm(reference);
    m->stack->addWidget(m->setupPage);
}

void QCalibrationWizard::buildReferenceForm(QFormLayout *reference)
{
    m->instruments = new QComboBox(m->setupPage);
    m->instruments->setObjectName(QStringLiteral("instruments"));
    // Row 0 has no item data, so choosing it leaves the fields as they are.
    m->instruments->addItem(tr("(new instrument)"));
    for (const QCalibrationRun::Instrument &i : CalibrationHistory::instruments())
        m->instruments->addItem(
            QStringLiteral("%1 %2 (%3)").arg(i.name, i.model, i.serial), i.serial);
    // activated fires only on a user choice. The instrument is found again by serial in the
    // current records, and each match fills the fields.
    connect(m->instruments, QOverload<int>::of(&QComboBox::activated), this, [this](int row) {
        const QString serial = m->instruments->itemData(row).toString();
        for (const QCalibrationRun::Instrument &i : CalibrationHistory::instruments()) {
            if (!serial.isEmpty() && i.serial == serial)
                setInstrument(i);
        }
    });
    reference->addRow(tr("Reference instruments on record:"), m->instruments);
    m->instrumentName = lineEdit(m->setupPage, QString(), QStringLiteral("instrumentName"));
    m->instrumentName->setPlaceholderText(tr("e.g. process calibrator"));
    reference->addRow(tr("Reference instrument:"), m->instrumentName);
    m->instrumentModel = lineEdit(m->setupPage, QString(), QStringLiteral("instrumentModel"));
    reference->addRow(tr("Model:"), m->instrumentModel);
    m->instrumentSerial = lineEdit(m->setupPage, QString(), QStringLiteral("instrumentSerial"));
    reference->addRow(tr("Instrument serial number:"), m->instrumentSerial);
    m->instrumentCertificate
        = lineEdit(m->setupPage, QString(), QStringLiteral("instrumentCertificate"));
    reference->addRow(tr("Instrument certificate number:"), m->instrumentCertificate);
    m->instrumentDue = new QDateEdit(m->setupPage);
    m->instrumentDue->setCalendarPopup(true);
    m->instrumentDue->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // One year ahead until setInstrument gives a valid due date from a record.
    m->instrumentDue->setDate(QDate::currentDate().addYears(1));
    reference->addRow(tr("Instrument certificate due:"), m->instrumentDue);
    m->accuracyPercent = lineEdit(m->setupPage, QString(), QStringLiteral("accuracyPercent"));
    reference->addRow(tr("Accuracy, % of reading:"), m->accuracyPercent);
    m->accuracyFloor = lineEdit(m->setupPage, QString(), QStringLiteral("accuracyFloor"));
    reference->addRow(tr("Accuracy floor, mA:"), m->accuracyFloor);
    m->overdueReason = lineEdit(m->setupPage, QString(), QStringLiteral("overdueReason"));
    m->overdueReason->setPlaceholderText(tr("required when the certificate is past its due date"));
    reference->addRow(tr("Reason for an overdue instrument:"), m->overdueReason);
    // Fills the fields with the last instrument used; an empty record leaves them blank except the
    // accuracy fields, which show 0.
    setInstrument(m->run().instrument);
}

void QCalibrationWizard::buildMeasurePage()
{
    m->measurePage = new QWidget(m->stack);
    auto *measureLayout = new QVBoxLayout(m->measurePage);
    m->instruction = new QLabel(m->measurePage);
    m->instruction->setWordWrap(true);
    QFont big = m->instruction->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    m->instruction->setFont(big);
    measureLayout->addWidget(m->instruction);
    m->reading = new QLabel(m->measurePage);
    m->reading->setObjectName(QStringLiteral("reading"));
    m->reading->setFont(big);
    measureLayout->addWidget(m->reading);
    m->stabilityBar = new QProgressBar(m->measurePage);
    m->stabilityBar->setTextVisible(false);
    measureLayout->addWidget(m->stabilityBar);
    m->stabilityText = new QLabel(m->measurePage);
    measureLayout->addWidget(m->stabilityText);
    auto *meterRow = new QHBoxLayout;
    m->meterLabel = new QLabel(tr("Reference meter reading, mA:"), m->measurePage);
    m->meter = new QLineEdit(m->measurePage);
    m->meter->setObjectName(QStringLiteral("meter"));
    m->meterHint = new QLabel(m->measurePage);
    m->meterHint->setObjectName(QStringLiteral("meterHint"));
    // The hint and Next follow each keystroke: an unparsable reading disables Next.
    connect(m->meter, &QLineEdit::textChanged, this, [this] {
        m->meterHint->setText(meterHint());
        m->nextButton->setEnabled(canAdvance());
    });
    meterRow->addWidget(m->meterLabel);
    meterRow->addWidget(m->meter);
    measureLayout->addLayout(meterRow);
    measureLayout->addWidget(m->meterHint);
    measureLayout->addStretch();
    m->stack->addWidget(m->measurePage);
}

void QCalibrationWizard::buildTablePage()
{
    // Review (as found, new values), restore (preview) and summary (as left)
    m->tablePage = new QWidget(m->stack);
    auto *tableLayout = new QVBoxLayout(m->tablePage);
    m->table = new QTableWidget(m->tablePage);
    m->table->setObjectName(QStringLiteral("results"));
    m->table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m->table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m->table->setSelectionMode(QAbstractItemView::SingleSelection);
    m->table->verticalHeader()->hide();
    tableLayout->addWidget(m->table, 1);
    m->verdict = new QLabel(m->tablePage);
    m->verdict->setWordWrap(true);
    m->verdict->setTextFormat(Qt::PlainText);
    tableLayout->addWidget(m->verdict);
    auto *row = new QHBoxLayout;
    m->againButton = new QPushButton(tr("Measure the selected point again"), m->tablePage);
    m->leaveButton = new QPushButton(tr("Leave as found"), m->tablePage);
    m->pdfButton = new QPushButton(tr("Save certificate as PDF..."), m->tablePage);
    m->xlsxButton = new QPushButton(tr("Save certificate as XLSX..."), m->tablePage);
    // Rows are taken as two per channel: row 5 gives channel index 2, point 1.
    connect(m->againButton, &QPushButton::clicked, this, [this] {
        const int r = m->table->currentRow();
        if (r >= 0)
            measureAgain(r / 2, r % 2);
    });
    connect(m->leaveButton, &QPushButton::clicked, this, &QCalibrationWizard::leaveAsFound);
    connect(m->pdfButton, &QPushButton::clicked, this, [this] { saveCertificate(true); });
    connect(m->xlsxButton, &QPushButton::clicked, this, [this] { saveCertificate(false); });
    for (QPushButton *button : {m->againButton, m->leaveButton, m->pdfButton, m->xlsxButton})
        row->addWidget(button);
    row->addStretch();
    tableLayout->addLayout(row);
    m->stack->addWidget(m->tablePage);
}

QCalibrationWizard::Step QCalibrationWizard::step() const
{
    return m->step;
}

QCalibrationRun QCalibrationWizard::run() const
{
    return m->procedure.run();
}

QString QCalibrationWizard::stepTitle() const
{
    return m->title->text();
}

int QCalibrationWizard::measuredChannel() const
{
    // Outside the measure step there is no measured channel, so this gives 0; measuredNominal
    // gives NaN the same way.
    return m->step == MeasureStep ? m->procedure.channel() : 0;
}

double QCalibrationWizard::measuredNominal() const
{
    return m->step == MeasureStep ? m->procedure.nominal() : qQNaN();
}

bool QCalibrationWizard::isAsLeft() const
{
    return m->step == MeasureStep && m->procedure.isAsLeft();
}

bool QCalibrationWizard::isStable() const
{
    // Only inputs are judged by stability; for outputs this is always false.
    return m->step == MeasureStep && m->procedure.kind() == QCalibrationRun::Input
        && m->stability.isStable();
}

double QCalibrationWizard::liveMean() const
{
    return m->stability.mean();
}

bool QCalibrationWizard::canAdvance() const
{
    // While busy (a write in progress) or after the page is gone, nothing can advance.
    if (m->busy || !m->page)
        return false;
    switch (m->step) {
    case SetupStep:
        for (int i = 0; i < m->channelList->count(); ++i) {
            if (m->channelList->item(i)->checkState() == Qt::Checked)
                return true;
        }
        return false;
    case OutputWarningStep:
        return true;
    case MeasureStep:
        if (m->procedure.kind() == QCalibrationRun::Input)
            return m->stability.isStable();
        // An output point needs its output driven and a non-empty meter text that parses as a
        // number.
        return m->driven && meterHint().isEmpty() && !m->meter->text().trimmed().isEmpty();
    case ReviewStep:
        // The review can be written only when every channel has computed new values.
        for (const QCalibrationRun::Channel &c : m->procedure.run().channels) {
            if (c.newValues.isEmpty())
                return false;
        }
        return true;
    case RestoreStep:
    case SummaryStep:
        return true;
    }
    return false;
}

QString QCalibrationWizard::problem() const
{
    return m->problem;
}

void QCalibrationWizard::setChannels(const QList<int> &channels)
{
    for (int i = 0; i < m->channelList->count(); ++i) {
        QListWidgetItem *item = m->channelList->item(i);
        item->setCheckState(
            channels.contains(item->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
    }
    // Setting check states does not refresh Next by itself, so it is refreshed here.
    m->nextButton->setEnabled(canAdvance());
}

void QCalibrationWizard::setTechnician(const QString &name)
{
    m->technician->setText(name);
}

void QCalibrationWizard::setInstrument(const QCalibrationRun::Instrument &instrument)
{
    m->instrumentName->setText(instrument.name);
    m->instrumentModel->setText(instrument.model);
    m->instrumentSerial->setText(instrument.serial);
    m->instrumentCertificate->setText(instrument.certificateNumber);
    // An invalid due date keeps the date already shown rather than blanking it.
    if (instrument.certificateDue.isValid())
        m->instrumentDue->setDate(instrument.certificateDue);
    // Shown in the UI locale with 6 significant digits, which parseNumber reads back.
    m->accuracyPercent->setText(QLocale().toString(instrument.accuracyPercent, 'g', 6));
    m->accuracyFloor->setText(QLocale().toString(instrument.accuracyFloor, 'g', 6));
    // An empty reason keeps whatever reason was typed before.
    if (!instrument.overdueReason.isEmpty())
        m->overdueReason->setText(instrument.overdueReason);
}

void QCalibrationWizard::setOverdueReason(const QString &reason)
{
    m->overdueReason->setText(reason);
}

void QCalibrationWizard::setCustomer(const QString &customer)
{
    m->customer->setText(customer);
}

void QCalibrationWizard::setEnvironment(double celsius, double humidityPercent)
{
    m->temperature->setText(QLocale().toString(celsius, 'f', 1));
    m->humidity->setText(QLocale().toString(humidityPercent, 'f', 0));
}

void QCalibrationWizard::setTolerancePercent(double percent)
{
    m->tolerance->setValue(percent);
}

void QCalibrationWizard::setStabilityWindow(int ms)
{
    // Negative windows are clamped to 0; the progress bar range in enterMeasure uses at least 1.
    m->windowMs = qMax(0, ms);
    m->stability.setWindow(m->windowMs);
}

void QCalibrationWizard::setSamplePeriod(int ms)
{
    // At least 10 ms between samples.
    m->sampleTimer.setInterval(qMax(10, ms));
}

void QCalibrationWizard::setMeterValue(double milliampere)
{
    m->meter->setText(QLocale().toString(milliampere, 'f', 4));
}

void QCalibrationWizard::setMeterText(const QString &text)
{
    m->meter->setText(text);
}

QString QCalibrationWizard::meterHint() const
{
    const QString text = m->meter->text().trimmed();
    bool ok = false;
    parseNumber(text, &ok);
    // An empty field gives no hint; canAdvance checks for emptiness separately.
    if (text.isEmpty() || ok)
        return QString();
    return tr("\"%1\" is no number: type the reading like %2.")
        .arg(text, QLocale().toString(4.0123, 'f', 4));
}

bool QCalibrationWizard::advance()
{
    if (!canAdvance())
        return false;
    // doAdvance may close and delete the wizard (the page's destroyed handler rejects it during a
    // write), so the button is refreshed only if the wizard still exists.
    QPointer<QCalibrationWizard> self(this);
    const bool advanced = doAdvance();
    if (self)
        m->nextButton->setEnabled(canAdvance());
    return advanced;
}

bool QCalibrationWizard::doAdvance()
{
    // busy is true for the whole step change and reset on every return; canAdvance and reject
    // refuse to act meanwhile.
    QScopedValueRollback<bool> guard(m->busy, true);
    QPointer<QCalibrationWizard> self(this);
    m->problem.clear();
    switch (m->step) {
    case SetupStep:
        if (!finishSetup()) {
            m->status->setText(m->problem);
            return false;
        }
        // Outputs first get a warning step before anything is driven; inputs go straight to
        // measuring.
        enterStep(m->procedure.kind() == QCalibrationRun::Output ? OutputWarningStep : MeasureStep);
        return true;
    case OutputWarningStep:
        // Each output's present value must be known before driving, since driveOutput keeps it to
        // write back and refuses without it.
        for (const QCalibrationRun::Channel &c : qAsConst(m->run().channels)) {
            const QVariant previous = moduleValue(liveName(m->procedure.kind(), c.channel));
            if (!previous.isValid()) {
                m->problem = tr("The present value of output %1 is not known yet; wait for "
                                "the page to be read and try again.")
                                 .arg(c.channel);
                m->status->setText(m->problem);
                return false;
            }
        }
        enterStep(MeasureStep);
        return true;
    case MeasureStep:
        return advanceMeasure();
    case ReviewStep: {
        // writeNewValues spins the event loop, so the wizard may be gone afterwards.
        const bool ok = writeNewValues();
        if (!self)
            return false;
        if (!ok) {
            enterStep(RestoreStep);
            return false;
        }
        // On success the procedure starts the as-left pass; entering the measure step drives the
        // first output point again.
        m->procedure.startAsLeft();
        enterStep(MeasureStep);
        if (self && m->procedure.kind() == QCalibrationRun::Output && !m->driven)
            enterStep(RestoreStep); // a failure after the write: offer the way back
        return true;
    }
    case RestoreStep:
        // The run is recorded as WriteFailed whether or not the restore succeeded; restorePrevious
        // notes the result in the run.
        restorePrevious();
        if (self)
            finishRun(QCalibrationRun::WriteFailed);
        return true;
    case SummaryStep:
        QDialog::accept();
        return true;
    }
    return false;
}

bool QCalibrationWizard::advanceMeasure()
{
    QPointer<QCalibrationWizard> self(this);
    const bool taken
        = m->procedure.kind() == QCalibrationRun::Input ? captureInput() : takeMeterValue();
    if (!self)
        return false;
    if (!taken) {
        m->status->setText(m->problem);
        return false;
    }
    // After a capture the procedure's phase says what follows: another point of the same pass, the
    // review once the as-found pass is done, or the end of the run.
    switch (m->procedure.phase()) {
    case QCalibrationProcedure::AsFound:
    case QCalibrationProcedure::AsLeft:
        // The next point; for outputs this drives the output to its next current.
        enterMeasure();
        if (self && m->procedure.isAsLeft() && m->procedure.kind() == QCalibrationRun::Output
            && !m->driven)
            enterStep(RestoreStep); // a failure after the write: offer the way back
        return true;
    case QCalibrationProcedure::Review:
        // Any problem from computing new values is shown by enterStep in the status line;
        // canAdvance stays false while a channel has none.
        m->procedure.computeNewValues(&m->problem);
        enterStep(ReviewStep);
        return true;
    case QCalibrationProcedure::Finished:
        finishRun(QCalibrationRun::Completed);
        return true;
    case QCalibrationProcedure::Setup:
        break;
    }
    return false;
}

bool QCalibrationWizard::measureAgain(int channelIndex, int pointIndex)
{
    // Only from the review and when not busy; the procedure may refuse the index pair.
    if (m->step != ReviewStep || m->busy || !m->procedure.remeasure(channelIndex, pointIndex))
        return false;
    m->problem.clear();
    enterStep(MeasureStep);
    return true;
}

bool QCalibrationWizard::leaveAsFound()
{
    // Allowed only when the procedure says the as-found results permit it; nothing is written.
    if (m->step != ReviewStep || m->busy || !m->procedure.canLeaveAsFound())
        return false;
    QScopedValueRollback<bool> guard(m->busy, true);
    m->procedure.leaveAsFound();
    noteEvent(tr("As found within tolerance: left as found, nothing written."));
    finishRun(QCalibrationRun::FoundLeft);
    return true;
}

void QCalibrationWizard::reject()
{
    if (m->busy)
        return; // a write is under way; it ends first
    QScopedValueRollback<bool> guard(m->busy, true);
    m->sampleTimer.stop();
    // A run with nothing measured and nothing written is not recorded at all. After the summary
    // the run is already recorded, so only outputs are restored before closing.
    if (m->step != SummaryStep && (m->run().written || m->procedure.hasMeasurements())) {
        // Recorded as cancelled: it moves no due date and adds nothing to the drift. After
        // the write the new calibration stays on the module (marked written).
        const bool failed = m->step == RestoreStep;
        if (failed)
            noteEvent(tr("The previous values were not restored."));
        else if (m->run().written)
            noteEvent(tr("Cancelled after the new values were written; as left incomplete."));
        finishRun(failed ? QCalibrationRun::WriteFailed : QCalibrationRun::Cancelled);
        if (m->run().written && !m->problem.isEmpty())
            qCWarning(lcUi).noquote() << "calibration wizard:" << m->problem;
    } else if (m->step != SummaryStep) {
        qCInfo(lcUi) << "calibration wizard of" << (m->page ? m->page->moduleLabel() : QString())
                     << "cancelled; nothing measured, nothing written";
    }
    // finishRun has usually restored the outputs already; this covers a cancel with nothing
    // recorded.
    restoreOutputs();
    QDialog::reject();
}

bool QCalibrationWizard::takeInstrument(QCalibrationRun::Instrument *instrument)
{
    instrument->name = m->instrumentName->text().trimmed();
    instrument->model = m->instrumentModel->text().trimmed();
    instrument->serial = m->instrumentSerial->text().trimmed();
    instrument->certificateNumber = m->instrumentCertificate->text().trimmed();
    instrument->certificateDue = m->instrumentDue->date();
    // Cleared so that a reason typed for an overdue instrument is never stored with one that is
    // not overdue.
    instrument->overdueReason.clear();
    bool percentOk = false;
    bool floorOk = false;
    const QString percentText = m->accuracyPercent->text().trimmed();
    const QString floorText = m->accuracyFloor->text().trimmed();
    // An empty accuracy field means 0; a non-empty one must parse and must not be negative.
    instrument->accuracyPercent = percentText.isEmpty() ? 0 : parseNumber(percentText, &percentOk);
    instrument->accuracyFloor = floorText.isEmpty() ? 0 : parseNumber(floorText, &floorOk);
    if ((!percentText.isEmpty() && (!percentOk || instrument->accuracyPercent < 0))
        || (!floorText.isEmpty() && (!floorOk || instrument->accuracyFloor < 0))) {
        m->problem = tr("The instrument's accuracy must be a number (for example %1).")
                         .arg(QLocale().toString(0.015, 'g', 3));
        return false;
    }
    // An instrument past its certificate date is accepted only with a reason, for example
    // certificateDue a week ago and an empty reason field gives the problem below.
    if (CalibrationHistory::instrumentOverdue(*instrument)) {
        instrument->overdueReason = m->overdueReason->text().trimmed();
        if (instrument->overdueReason.isEmpty()) {
            m->problem = tr("The reference instrument's certificate was due on %1. Enter the "
                            "reason for using it anyway, or choose another instrument.")
                             .arg(instrument->certificateDue.toString(Qt::ISODate));
            return false;
        }
    }
    // Instruments without a serial are not saved to the list of instruments on record.
    if (!instrument->serial.isEmpty())
        CalibrationHistory::saveInstrument(*instrument);
    return true;
}

bool QCalibrationWizard::finishSetup()
{
    QCalibrationRun &run = m->run();
    QCalibrationRun::Instrument instrument;
    if (!takeInstrument(&instrument))
        return false;
    bool tOk = true;
    bool hOk = true;
    const QString t = m->temperature->text().trimmed();
    const QString h = m->humidity->text().trimmed();
    // Empty conditions are stored as NaN and accepted; only text that does not parse is refused.
    run.temperature = t.isEmpty() ? qQNaN() : parseNumber(t, &tOk);
    run.humidity = h.isEmpty() ? qQNaN() : parseNumber(h, &hOk);
    if (!tOk || !hOk) {
        m->problem = tr("Temperature and humidity must be numbers (for example %1).")
                         .arg(QLocale().toString(23.5, 'f', 1));
        return false;
    }
    QList<int> channels;
    QMap<int, QVariantMap> present;
    for (int i = 0; i < m->channelList->count(); ++i) {
        QListWidgetItem *item = m->channelList->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const int channel = item->data(Qt::UserRole).toInt();
        channels << channel;
        // What the module holds (an output's gain and offset, not the nominal currents its
        // editors show): kept for the review, the history and a restore.
        for (const QString &name :
            {lowPointName(run.kind, channel), highPointName(run.kind, channel)})
            present[channel].insert(name, moduleValue(name, true));
    }
    run.instrument = instrument;
    run.technician = m->technician->text().trimmed();
    run.customer = m->customer->text().trimmed();
    run.siteName = m->engine ? m->engine->sessionName() : QString();
    run.identity = m->page->identity();
    run.started = QDateTime::currentDateTime();
    // Computed after the identity and start time are set on the run.
    run.certificateNumber = CalibrationHistory::certificateNumber(run);
    CalibrationHistory::rememberInstrument(run.instrument);
    QCalibrationProcedure::Settings settings;
    settings.tolerancePercent = m->tolerance->value();
    settings.captureWindow = CalibrationHistory::captureWindow();
    settings.rule = CalibrationHistory::decisionRule();
    // Starts the as-found pass over the checked channels with the tolerance taken from the spin
    // box.
    if (!m->procedure.begin(channels, present, settings))
        return false;
    qCInfo(lcUi) << "calibration wizard of" << m->page->moduleLabel() << "started by"
                 << run.technician << "for" << run.channels.size() << "channels";
    return true;
}

void QCalibrationWizard::enterStep(Step step)
{
    m->step = step;
    // Sampling stops on every step change; enterMeasure restarts it for inputs.
    m->sampleTimer.stop();
    m->status->setText(m->problem);
    m->cancelButton->setVisible(step != SummaryStep);
    const bool output = m->procedure.kind() == QCalibrationRun::Output;
    // The review, restore and summary steps share one table page.
    const bool table = step == ReviewStep || step == RestoreStep || step == SummaryStep;
    if (table)
        m->stack->setCurrentWidget(m->tablePage);
    m->againButton->setVisible(step == ReviewStep);
    m->leaveButton->setVisible(step == ReviewStep);
    // Enabled from the procedure each time, though the button shows only on the review step.
    m->leaveButton->setEnabled(m->procedure.canLeaveAsFound());
    m->pdfButton->setVisible(step == SummaryStep);
    m->xlsxButton->setVisible(step == SummaryStep);
    switch (step) {
    case SetupStep:
        m->title->setText(output ? tr("Calibrate current outputs: set-up")
                                 : tr("Calibrate current inputs: set-up"));
        m->stack->setCurrentWidget(m->setupPage);
        m->nextButton->setText(tr("Next"));
        break;
    case OutputWarningStep: {
        QStringList channels;
        for (const QCalibrationRun::Channel &c : qAsConst(m->run().channels))
            channels << QString::number(c.channel);
        m->title->setText(tr("The outputs will be driven"));
        m->warning->setText(
            tr("The wizard will set output %1 to 4 mA and to 20 mA, one after the other, "
               "whatever the plant expects of them. Make sure the loads on these outputs may "
               "take that, or disconnect them, and connect the reference meter.\n\n"
               "Each output gets its present value back when the wizard ends or is "
               "cancelled.")
                .arg(channels.join(QStringLiteral(", "))));
        m->stack->setCurrentWidget(m->warningPage);
        m->nextButton->setText(tr("Drive the outputs"));
        break;
    }
    case MeasureStep:
        m->stack->setCurrentWidget(m->measurePage);
        enterMeasure();
        break;
    case ReviewStep:
        m->title->setText(tr("As found: check and write the new calibration"));
        fillTable(false);
        m->nextButton->setText(tr("Write"));
        break;
    case RestoreStep:
        m->title->setText(tr("The write failed: restore the previous values?"));
        fillTable(false);
        // Set after fillTable, replacing the review text that fillTable(false) wrote.
        m->verdict->setText(m->problem + QLatin1Char('\n')
            + tr("Restore writes the values the module held before the first write:")
            + QLatin1Char('\n') + restorePreview().join(QLatin1Char('\n')));
        m->nextButton->setText(tr("Restore the previous values"));
        break;
    case SummaryStep:
        m->title->setText(tr("As left: calibration finished"));
        fillTable(true);
        m->nextButton->setText(tr("Close"));
        break;
    }
    // Next is refreshed after the page is set up, and stepChanged is emitted last, once the step's
    // widgets are ready.
    m->nextButton->setEnabled(canAdvance());
    layout()->activate();
    emit stepChanged(step);
}

void QCalibrationWizard::enterMeasure()
{
    // Only called while the procedure has a current channel; channel() is dereferenced without a
    // check.
    const QCalibrationRun::Channel &c = *m->channel();
    const double nominal = m->procedure.nominal();
    const QString phase = m->procedure.isAsLeft() ? tr("As left") : tr("As found");
    const QString current
        = QLocale().toString(nominal, 'f', nominal == std::round(nominal) ? 3 : 5);
    m->status->setText(m->problem);
    // A zero threshold makes sample() derive it again from the current channel on its first
    // reading.
    m->stability.setThreshold(0);
    m->stability.clear();
    m->lastCode = qQNaN();
    // Readings already taken before this point are not sampled: only a newer lastRead stamp
    // counts.
    m->lastSampleRead = lastRead(liveName(m->procedure.kind(), c.channel));
    m->meter->clear();
    m->meterHint->clear();
    const bool input = m->procedure.kind() == QCalibrationRun::Input;
    m->reading->setVisible(input);
    m->stabilityBar->setVisible(input);
    m->stabilityText->setVisible(input);
    m->meter->setVisible(!input);
    m->meterLabel->setVisible(!input);
    m->meterHint->setVisible(!input);
    if (input) {
        m->title->setText(tr("%1: channel %2 at %3 mA").arg(phase).arg(c.channel).arg(current));
        m->instruction->setText(tr("Apply %1 mA to channel %2.").arg(current).arg(c.channel));
        m->reading->setText(tr("Waiting for a reading..."));
        // The bar runs up to the stability window, at least 1 ms so that a 0 window still gives a
        // valid range.
        m->stabilityBar->setRange(0, int(qMax<qint64>(1, m->windowMs)));
        m->stabilityBar->setValue(0);
        m->stabilityText->clear();
        m->nextButton->setText(tr("Capture"));
        m->sampleTimer.start();
        // Samples once at once, so a fresh data request goes out without waiting a timer period.
        sample();
    } else {
        m->title->setText(tr("%1: output %2 at %3 mA").arg(phase).arg(c.channel).arg(current));
        m->instruction->setText(
            tr("Output %1 is driven with code %2 (%3 mA). Enter the current the reference "
               "meter shows.")
                .arg(c.channel)
                .arg(QCalibrationProcedure::driveCode(std::round(nominal)))
                .arg(current));
        m->nextButton->setText(tr("Next"));
        // Kept false during the drive write, so Next stays disabled while the event loop spins.
        m->driven = false;
        // Driven to the nominal rounded to whole mA.
        m->driven = driveOutput(c.channel, std::round(nominal));
        if (!m->driven) {
            m->status->setText(m->problem);
            m->instruction->setText(
                tr("Output %1 could not be driven to %2 mA.").arg(c.channel).arg(current));
        }
    }
    m->nextButton->setEnabled(canAdvance());
}

// Inputs: asks the engine for fresh live values and takes every new reading of the
// channel as a sample.
void QCalibrationWizard::sample()
{
    const QCalibrationRun::Kind kind = m->procedure.kind();
    const QCalibrationRun::Channel *c = m->channel();
    // Sampling stops on its own outside the measure step, for outputs, and once the page or
    // channel is gone.
    if (m->step != MeasureStep || !m->page || kind != QCalibrationRun::Input || !c)
        return;
    if (QConnectionObject *engine = m->engine)
        QMetaObject::invokeMethod(
            engine, [engine, node = m->node] { engine->updateDeviceData(node, 2); },
            Qt::QueuedConnection);
    const QString name = liveName(kind, c->channel);
    const qint64 at = lastRead(name);
    // Only a reading with a newer lastRead stamp is taken as a sample.
    if (at > m->lastSampleRead) {
        m->lastSampleRead = at;
        bool ok = false;
        const double code = moduleValue(name).toDouble(&ok);
        if (ok) {
            // The threshold is derived once per point. For example, a tolerance of 0.016 mA and a
            // step of 0.001 mA a code give 0.5 × 0.016 / 0.001 = 8 codes.
            if (m->stability.threshold() <= 0) {
                // The tolerance as codes, on the channel's present line (or the family's
                // nominal one when its points make none).
                double step = m->procedure.codeStep();
                if (!std::isfinite(step)) {
                    const CalibrationMath::ResetPoints reset
                        = CalibrationMath::resetPoints(pageFamily(m->page));
                    const double span = reset.high.toDouble() - reset.low.toDouble();
                    // A reset span of 0 or below falls back to a step of 1.
                    step = span > 0 ? CalibrationMath::SpanMilliampere / span : 1.0;
                }
                m->stability.setThreshold(StableShareOfTolerance * m->run().tolerance() / step);
            }
            m->lastCode = code;
            m->stability.addSample(m->clock.elapsed(), code);
        }
    }
    refreshMeasure();
}

void QCalibrationWizard::refreshMeasure()
{
    if (!m->channel())
        return;
    QString seen;
    // Nothing is shown until the first reading of the point; a code that maps to no current shows
    // "-".
    if (std::isfinite(m->lastCode)) {
        const double present = m->procedure.inputReading(m->lastCode);
        seen = std::isfinite(present) ? QLocale().toString(present, 'f', 4) : QStringLiteral("-");
        m->reading->setText(tr("Reading: code %1 = %2 mA").arg(m->lastCode, 0, 'f', 0).arg(seen));
    }
    m->stabilityBar->setValue(int(m->stability.stableFor()));
    QString why;
    const double mean = m->procedure.inputReading(m->stability.mean());
    // The mean is converted to mA and checked for plausibility only once it is stable.
    if (m->stability.isStable() && !m->procedure.isPlausible(mean, &why)) {
        // Steady, but not the current asked for: said at once, not only at the review.
        m->stabilityText->setText(tr("Steady, but not plausible: %1").arg(why));
        m->stabilityText->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    } else if (m->stability.isStable()) {
        m->stabilityText->setText(tr("Stable: mean code %1").arg(m->stability.mean(), 0, 'f', 1));
        m->stabilityText->setStyleSheet(QStringLiteral("color: #007000; font-weight: bold"));
    } else if (m->stability.sampleCount() > 0) {
        m->stabilityText->setText(tr("Settling: spread %1 codes (at most %2 for stable)")
                                      .arg(m->stability.spread(), 0, 'f', 1)
                                      .arg(m->stability.threshold(), 0, 'f', 1));
        m->stabilityText->setStyleSheet(QStringLiteral("color: #a06000"));
    }
    m->nextButton->setEnabled(canAdvance());
}

bool QCalibrationWizard::captureInput()
{
    const int channel = m->procedure.channel();
    const double nominal = m->procedure.nominal();
    const bool asLeft = m->procedure.isAsLeft();
    const double mean = m->stability.mean();
    // The procedure checks the capture against its settings from the mean, deviation and sample
    // count; a refusal leaves the reason in m->problem.
    if (!m->procedure.captureInput(
            mean, m->stability.deviation(), m->stability.sampleCount(), &m->problem)) {
        qCInfo(lcUi).noquote() << "calibration wizard: capture refused:" << m->problem;
        return false;
    }
    qCInfo(lcUi).noquote() << "calibration wizard:" << m->page->moduleLabel() << "channel"
                           << channel << (asLeft ? "as left" : "as found") << "at" << nominal
                           << "mA: code" << mean;
    return true;
}

bool QCalibrationWizard::takeMeterValue()
{
    bool ok = false;
    // A reading that does not parse is refused with the same hint shown under the field.
    const double value = parseNumber(m->meter->text(), &ok);
    if (!ok) {
        m->problem = meterHint();
        return false;
    }
    return m->procedure.captureMeter(value, &m->problem);
}

bool QCalibrationWizard::writeNewValues()
{
    QString failure;
    const bool ok = writeValues(m->procedure.newValues(), &failure);
    // Something may have reached the module even when a write failed.
    m->run().written = true;
    if (!ok) {
        m->problem = tr("The new calibration was not written completely: %1").arg(failure);
        noteEvent(m->problem);
        return false;
    }
    // After a good write a queued refresh reads the module again.
    if (QConnectionObject *engine = m->engine)
        QMetaObject::invokeMethod(
            engine, [engine, node = m->node] { engine->updateDeviceData(node, 1); },
            Qt::QueuedConnection);
    return true;
}

QStringList QCalibrationWizard::restorePreview() const
{
    QStringList lines;
    const QVariantMap before = m->procedure.previousValues();
    const QVariantMap written = m->procedure.newValues();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        lines << tr("%1: %2 (written: %3)")
                     .arg(it.key(), it.value().toString(),
                         written.value(it.key(), QStringLiteral("-")).toString());
    return lines;
}

bool QCalibrationWizard::restorePrevious()
{
    QString failure;
    const QVariantMap before = m->procedure.previousValues();
    // Nothing is known to restore; the run notes it and the step reports failure.
    if (before.isEmpty()) {
        noteEvent(tr("The previous values are not known: nothing restored."));
        return false;
    }
    const bool ok = writeValues(before, &failure);
    noteEvent(ok ? tr("The previous values were restored: %1.")
                       .arg(restorePreview().join(QStringLiteral("; ")))
                 : tr("Restoring the previous values failed: %1").arg(failure));
    if (!ok)
        m->problem = failure;
    return ok;
}

void QCalibrationWizard::noteEvent(const QString &text)
{
    // Each note is prefixed with an ISO timestamp, for the summary and the history.
    m->run().notes << QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + text;
    qCInfo(lcUi).noquote() << "calibration wizard:" << text;
}

bool QCalibrationWizard::writeValues(const QVariantMap &values, QString *failure)
{
    if (!m->page || !m->engine) {
        *failure = tr("The module is not connected.");
        return false;
    }
    QMap<QPair<int, int>, QString> open; // address -> name, until the engine answers
    // Every name is resolved to an address before anything is written, so an unknown name fails
    // the whole call with nothing sent.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QDeviceWidget::Address a = m->page->address(it.key());
        if (!a.found || a.index < 0) {
            *failure = tr("The page has no parameter %1.").arg(it.key());
            return false;
        }
        open.insert({a.index, a.subindex}, it.key());
    }
    QStringList failures;
    QSet<QPair<int, int>> ended;
    // The lambda captures locals by reference; it is disconnected before they go out of scope, or
    // dropped with the wizard if the wizard is destroyed during the write.
    const QMetaObject::Connection results
        = connect(m->engine.data(), &QConnectionObject::writeFinished, this,
            [&](int node, int index, int subindex, QConnectionObject::WriteOutcome outcome, quint32,
                const QString &reason) {
                // Only reports for this node and for addresses of this call count.
                if (node != m->node || !open.contains({index, subindex}))
                    return;
                ended.insert({index, subindex});
                if (outcome != QConnectionObject::WriteAcknowledged)
                    failures << open.value({index, subindex}) + QStringLiteral(": ") + reason;
            });
    QPointer<QCalibrationWizard> self(this);
    QPointer<QConnectionObject> engine = m->engine;
    // Through the page's write path: one request per value, unlocked and read back by the
    // engine, each recorded in the audit trail as this run's.
    const qint64 trailBefore = QAuditTrail::records().size();
    QAuditTrail::setSource(QStringLiteral("calibration run ") + m->run().certificateNumber);
    m->page->writeData(values, true);
    // The source is cleared at once, so later writes are not attributed to this run.
    QAuditTrail::setSource(QString());
    // writeData spins the event loop, so the wizard may be gone by now; its connection went with
    // it.
    if (!self)
        return false;
    disconnect(results);
    for (const QAuditTrail::Record &r : QAuditTrail::records()) {
        if (r.sequence > trailBefore && r.node == m->node)
            m->run().auditRecords << r.sequence;
    }
    if (!engine) {
        *failure = tr("The session ended.");
        return false;
    }
    // A value the engine never reported on was not written at all (a page whose writes are not
    // routed yet, during the scan): that is a failure, not a success.
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        if (!ended.contains(it.key()))
            failures << it.value() + QStringLiteral(": ")
                    + tr("not written (the page is not ready)");
    }
    if (!failures.isEmpty()) {
        *failure = failures.join(QStringLiteral("; "));
        qCWarning(lcUi).noquote() << "calibration wizard:" << *failure;
        return false;
    }
    return true;
}

bool QCalibrationWizard::driveOutput(int channel, double milliampere)
{
    const QString name = liveName(QCalibrationRun::Output, channel);
    // The value is kept only on the first drive of a channel, so driving it again (20 mA after 4
    // mA) does not replace the original value with the 4 mA code.
    if (!m->outputsToRestore.contains(channel)) {
        const QVariant previous = moduleValue(name);
        if (!previous.isValid()) {
            m->problem = tr("The present value of output %1 is not known.").arg(channel);
            return false;
        }
        m->outputsToRestore.insert(channel, previous);
    }
    QString failure;
    // The current is sent as the DAC code CalibrationMath gives for it.
    if (!writeValues({{name, uint(CalibrationMath::dacCode(milliampere))}}, &failure)) {
        m->problem = failure;
        return false;
    }
    return true;
}

void QCalibrationWizard::restoreOutputs()
{
    if (m->outputsToRestore.isEmpty())
        return;
    // Copied and cleared before writing, so a second call while these writes spin the event loop
    // (the destructor, reject) finds nothing left to restore.
    const QMap<int, QVariant> restore = m->outputsToRestore;
    m->outputsToRestore.clear();
    for (auto it = restore.cbegin(); it != restore.cend(); ++it) {
        QString failure;
        if (!writeValues({{liveName(QCalibrationRun::Output, it.key()), it.value()}}, &failure)) {
            qCWarning(lcUi).noquote()
                << "calibration wizard: output" << it.key() << "not restored to"
                << it.value().toString() << ":" << failure;
            // A failed restore also shows an error on the page, so the user knows which output to
            // set by hand.
            if (m->page)
                QCalibrationPrompts::error(m->page,
                    tr("Output %1 could not be set back to %2: %3. Set it on the page.")
                        .arg(it.key())
                        .arg(it.value().toString(), failure));
        } else {
            qCInfo(lcUi) << "calibration wizard: output" << it.key() << "restored to"
                         << it.value().toString();
        }
    }
}

void QCalibrationWizard::finishRun(QCalibrationRun::Outcome outcome)
{
    m->sampleTimer.stop();
    // Outputs go back before the run is recorded and the summary is shown.
    restoreOutputs();
    m->procedure.finish(outcome);
    m->run().finished = QDateTime::currentDateTime();
    QString error;
    // The run's finish time is set first, since the history entry uses it.
    if (!CalibrationHistory::append(m->run(), &error))
        error = tr("The run was not kept in the calibration history: %1").arg(error);
    if (!error.isEmpty()) {
        // A history error is added to any earlier problem rather than replacing it, and is shown
        // in the main window's status when the wizard's parent is that window.
        m->problem = m->problem.isEmpty() ? error : m->problem + QLatin1Char('\n') + error;
        if (auto *window = qobject_cast<QConnectMain *>(parentWidget()))
            window->showStatusEvent(error);
    }
    qCInfo(lcUi).noquote() << "calibration wizard:"
                           << (m->page ? m->page->moduleLabel() : QString())
                           << QCalibrationRun::outcomeText(outcome)
                           << QCalibrationCertificate::summary(m->run());
    enterStep(SummaryStep);
}

void QCalibrationWizard::fillTable(bool asLeft)
{
    QStringList columns = QCalibrationCertificate::columns();
    QVector<QStringList> rows = QCalibrationCertificate::rows(m->run());
    if (!asLeft) {
        // The review and restore steps show only the first ReviewColumns columns, the as-found
        // half; the summary shows them all.
        columns = columns.mid(0, ReviewColumns);
        for (QStringList &row : rows)
            row = row.mid(0, ReviewColumns);
    }
    m->table->clear();
    m->table->setColumnCount(columns.size());
    m->table->setRowCount(rows.size());
    m->table->setHorizontalHeaderLabels(columns);
    const QString fail = QCalibrationRun::verdictText(CalibrationUncertainty::Verdict::Fail);
    const QString pass = QCalibrationRun::verdictText(CalibrationUncertainty::Verdict::Pass);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            auto *item = new QTableWidgetItem(rows.at(r).at(c));
            item->setTextAlignment(Qt::AlignCenter);
            // Cells are coloured by matching their text with the verdict strings; a cell starting
            // with "<4:1" is amber.
            if (rows.at(r).at(c) == fail)
                item->setForeground(QColor(0xb0, 0, 0));
            else if (rows.at(r).at(c) == pass)
                item->setForeground(QColor(0, 0x70, 0));
            else if (rows.at(r).at(c).startsWith(QStringLiteral("<4:1")))
                item->setForeground(QColor(0xa0, 0x60, 0)); // TUR under 4:1
            m->table->setItem(r, c, item);
        }
    }
    m->table->resizeColumnsToContents();
    if (!asLeft) {
        fillReviewText();
        return;
    }
    QStringList lines;
    lines << QCalibrationCertificate::summary(m->run());
    // The outcome is spelled out only for runs that did not end as Completed.
    if (m->run().outcome != QCalibrationRun::Completed)
        lines << QCalibrationRun::outcomeText(m->run().outcome);
    lines << m->run().notes;
    // The due date is read after the run was appended to the history, so it reflects this run if
    // the history accepted it.
    const QDate due = CalibrationHistory::dueDate(m->run().serialNumber());
    if (due.isValid())
        lines << tr("Next calibration due: %1").arg(due.toString(Qt::ISODate));
    m->verdict->setText(lines.join(QLatin1Char('\n')));
}

void QCalibrationWizard::fillReviewText()
{
    const QCalibrationRun &run = m->run();
    QStringList lines;
    lines << (run.asFoundPasses() ? tr("As found: within tolerance.")
                                  : tr("As found: out of tolerance."));
    // The TUR warnings may be empty; removeAll at the end drops empty lines.
    lines << QCalibrationCertificate::turWarnings(run);
    for (const QCalibrationRun::Channel &c : run.channels) {
        if (c.newValues.isEmpty())
            continue;
        const QString low = lowPointName(run.kind, c.channel);
        const QString high = highPointName(run.kind, c.channel);
        // Inputs show the new 4 and 20 mA points; outputs show the low and high names as gain and
        // offset, with 7 significant digits.
        if (run.kind == QCalibrationRun::Input)
            lines << tr("Channel %1: new points %2 (4 mA) and %3 (20 mA), were %4 and %5.")
                         .arg(c.channel)
                         .arg(c.newValues.value(low).toString(), c.newValues.value(high).toString(),
                             c.oldValues.value(low).toString(), c.oldValues.value(high).toString());
        else
            lines << tr("Output %1: new gain %2, offset %3 (were %4 and %5).")
                         .arg(c.channel)
                         .arg(c.newValues.value(low).toDouble(), 0, 'g', 7)
                         .arg(c.newValues.value(high).toDouble(), 0, 'g', 7)
                         .arg(
                             c.oldValues.value(low).toString(), c.oldValues.value(high).toString());
    }
    lines << tr("Nothing has been written yet. Write stores the new calibration in the module; "
                "Leave as found keeps a module within tolerance as it is; Cancel leaves the "
                "module as it is.");
    lines.removeAll(QString());
    m->verdict->setText(lines.join(QLatin1Char('\n')));
}

QVariant QCalibrationWizard::moduleValue(const QString &name, bool asRead) const
{
    if (!m->page)
        return QVariant();
    const QList<ParamType> records = m->page->params();
    for (const ParamType &record : records) {
        if (lastComponent(record.name) == name && record.widget) {
            // Only values read from the module count, not what an editor shows by default;
            // asRead: what the module holds where the editor shows something else.
            return record.widget->property(asRead ? "readValue" : "oldValue");
        }
    }
    return QVariant();
}

qint64 QCalibrationWizard::lastRead(const QString &name) const
{
    QWidget *editor = m->page ? m->page->editor(name) : nullptr;
    // 0 when the page or editor is missing, which sample() never takes as newer than an earlier
    // stamp.
    return editor ? editor->property("lastRead").toLongLong() : 0;
}

void QCalibrationWizard::saveCertificate(bool pdf)
{
    const QString suffix = pdf ? QStringLiteral("pdf") : QStringLiteral("xlsx");
    // Proposed in the documents folder under the certificate's base name, with the format's
    // suffix.
    const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QLatin1Char('/') + QCalibrationCertificate::baseFileName(m->run()) + QLatin1Char('.')
        + suffix;
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save certificate"), proposed,
        pdf ? tr("PDF document (*.pdf)") : tr("Excel workbook (*.xlsx)"));
    // A cancelled dialog returns an empty name, and nothing is written or shown.
    if (fileName.isEmpty())
        return;
    QString error;
    const bool ok = pdf ? CalibrationCertificateWriter::writePdf(m->run(), fileName, &error)
                        : CalibrationCertificateWriter::writeXlsx(m->run(), fileName, &error);
    // The status line shows where the file went, or the writer's error.
    m->status->setText(
        ok ? tr("Certificate saved to %1").arg(QDir::toNativeSeparators(fileName)) : error);
}
