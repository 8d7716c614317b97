#include "calibration/ui/qcalibrationwizard.h"

#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"
#include "deviceui/qcalibrationmath.h"
#include "deviceui/qproductcatalog.h"
#include "calibration/ui/qcalibrationcertificatewriter.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/uilogging.h"
#include "plclink/qconnectionobject.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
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
#include <QRegularExpression>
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
constexpr int DefaultStabilityWindowMs = 3000;
constexpr int DefaultSamplePeriodMs = 250;

QString lowPointName(QCalibrationRun::Kind kind, int channel)
{
    return (
        kind == QCalibrationRun::Input ? QStringLiteral("ch0_point%1") : QStringLiteral("c0_p%1"))
        .arg(channel);
}

QString highPointName(QCalibrationRun::Kind kind, int channel)
{
    return (
        kind == QCalibrationRun::Input ? QStringLiteral("ch1_point%1") : QStringLiteral("c1_p%1"))
        .arg(channel);
}

QString liveName(QCalibrationRun::Kind kind, int channel)
{
    return (kind == QCalibrationRun::Input ? QStringLiteral("raw%1") : QStringLiteral("output%1"))
        .arg(channel);
}

QString lastComponent(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

ProductCatalog::ProductFamily pageFamily(const QDeviceWidget *page)
{
    return ProductCatalog::family(page->property("productCode").toString().trimmed().toUInt());
}

} // namespace

struct QCalibrationWizard::Private
{
    QPointer<QDeviceWidget> page;
    QPointer<QConnectionObject> engine;
    int node = 0;
    QCalibrationRun run;
    Step step = SetupStep;

    // The points to measure, in order, and where the wizard is.
    struct Measure
    {
        int channelIndex = 0; // into run.channels
        int pointIndex = 0; // 0: 4 mA, 1: 20 mA
        bool asLeft = false;
    };
    QVector<Measure> plan;
    int planPosition = -1;

    QStabilityMonitor stability;
    QElapsedTimer clock;
    qint64 lastSampleRead = 0;
    double lastCode = qQNaN();
    int windowMs = DefaultStabilityWindowMs;
    QTimer sampleTimer;
    QMap<int, QVariant> outputsToRestore; // channel -> DAC code before the wizard drove it
    bool busy = false; // a write spins the event loop
    bool written = false;
    bool driven = false; // the output of the point being measured is driven
    QString problem;

    // Form
    QLabel *title = nullptr;
    QStackedWidget *stack = nullptr;
    QListWidget *channelList = nullptr;
    QCheckBox *allChannels = nullptr;
    QDoubleSpinBox *tolerance = nullptr;
    QLineEdit *instrumentName = nullptr;
    QLineEdit *instrumentSerial = nullptr;
    QDateEdit *instrumentDue = nullptr;
    QLineEdit *technician = nullptr;
    QLabel *warning = nullptr;
    QLabel *instruction = nullptr;
    QLabel *reading = nullptr;
    QProgressBar *stabilityBar = nullptr;
    QLabel *stabilityText = nullptr;
    QLineEdit *meter = nullptr;
    QLabel *meterLabel = nullptr;
    QTableWidget *table = nullptr;
    QLabel *verdict = nullptr;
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
        return planPosition >= 0 && planPosition < plan.size()
            ? &run.channels[plan.at(planPosition).channelIndex]
            : nullptr;
    }
    QCalibrationRun::Point *point()
    {
        QCalibrationRun::Channel *c = channel();
        return c ? &c->points[plan.at(planPosition).pointIndex] : nullptr;
    }
};

QCalibrationWizard::QCalibrationWizard(QDeviceWidget *page, QWidget *parent)
    : QDialog(parent)
    , m(new Private)
{
    m->page = page;
    m->engine = page ? qobject_cast<QConnectionObject *>(page->engine()) : nullptr;
    m->node = page ? page->property("id").toInt() : 0;
    m->run.kind = page && page->property("type").toString() == QLatin1String("ao")
        ? QCalibrationRun::Output
        : QCalibrationRun::Input;
    m->run.tolerancePercent = CalibrationHistory::tolerancePercent();
    m->run.instrument = CalibrationHistory::lastInstrument();
    m->run.technician = page ? page->sessionUsername() : QString();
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
            m->outputsToRestore.clear();
            QDialog::reject();
        });
    setWindowTitle(tr("Calibration wizard - %1").arg(page ? page->moduleLabel() : QString()));
    setObjectName(QStringLiteral("calibrationWizard"));
    buildForm();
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
    const QList<ParamType> records = m->page->params();
    for (int channel = 1; channel <= 64; ++channel) {
        const QStringList needed = {liveName(m->run.kind, channel),
            lowPointName(m->run.kind, channel), highPointName(m->run.kind, channel)};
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
    m->stack = new QStackedWidget(this);
    layout->addWidget(m->stack, 1);

    // Set-up
    m->setupPage = new QWidget(m->stack);
    auto *form = new QFormLayout(m->setupPage);
    m->allChannels = new QCheckBox(tr("All channels"), m->setupPage);
    m->channelList = new QListWidget(m->setupPage);
    m->channelList->setObjectName(QStringLiteral("channels"));
    m->channelList->setMaximumHeight(160);
    for (int channel : availableChannels()) {
        auto *item = new QListWidgetItem(tr("Channel %1").arg(channel), m->channelList);
        item->setData(Qt::UserRole, channel);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    m->allChannels->setChecked(true);
    connect(m->allChannels, &QCheckBox::toggled, this, [this](bool on) {
        for (int i = 0; i < m->channelList->count(); ++i)
            m->channelList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });
    form->addRow(m->allChannels);
    form->addRow(tr("Channels:"), m->channelList);
    m->tolerance = new QDoubleSpinBox(m->setupPage);
    m->tolerance->setDecimals(3);
    m->tolerance->setRange(0.001, 10);
    m->tolerance->setSingleStep(0.01);
    m->tolerance->setSuffix(tr(" % of span"));
    m->tolerance->setPrefix(QStringLiteral("±"));
    m->tolerance->setValue(m->run.tolerancePercent);
    form->addRow(tr("Tolerance:"), m->tolerance);
    m->instrumentName = new QLineEdit(m->run.instrument.name, m->setupPage);
    m->instrumentName->setPlaceholderText(tr("e.g. process calibrator"));
    form->addRow(tr("Reference instrument:"), m->instrumentName);
    m->instrumentSerial = new QLineEdit(m->run.instrument.serial, m->setupPage);
    form->addRow(tr("Instrument serial number:"), m->instrumentSerial);
    m->instrumentDue = new QDateEdit(m->setupPage);
    m->instrumentDue->setCalendarPopup(true);
    m->instrumentDue->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m->instrumentDue->setDate(m->run.instrument.certificateDue.isValid()
            ? m->run.instrument.certificateDue
            : QDate::currentDate().addYears(1));
    form->addRow(tr("Instrument certificate due:"), m->instrumentDue);
    m->technician = new QLineEdit(m->run.technician, m->setupPage);
    form->addRow(tr("Technician:"), m->technician);
    m->stack->addWidget(m->setupPage);

    // Outputs will be driven
    m->warningPage = new QWidget(m->stack);
    auto *warningLayout = new QVBoxLayout(m->warningPage);
    m->warning = new QLabel(m->warningPage);
    m->warning->setWordWrap(true);
    warningLayout->addWidget(m->warning);
    warningLayout->addStretch();
    m->stack->addWidget(m->warningPage);

    // One point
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
    auto *validator = new QDoubleValidator(0, 30, 5, m->meter);
    validator->setLocale(QLocale::c());
    m->meter->setValidator(validator);
    connect(m->meter, &QLineEdit::textChanged, this,
        [this] { m->nextButton->setEnabled(canAdvance()); });
    meterRow->addWidget(m->meterLabel);
    meterRow->addWidget(m->meter);
    measureLayout->addLayout(meterRow);
    measureLayout->addStretch();
    m->stack->addWidget(m->measurePage);

    // Review (as found, new values) and summary (as left)
    m->tablePage = new QWidget(m->stack);
    auto *tableLayout = new QVBoxLayout(m->tablePage);
    m->table = new QTableWidget(m->tablePage);
    m->table->setObjectName(QStringLiteral("results"));
    m->table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m->table->verticalHeader()->hide();
    tableLayout->addWidget(m->table, 1);
    m->verdict = new QLabel(m->tablePage);
    m->verdict->setWordWrap(true);
    tableLayout->addWidget(m->verdict);
    auto *certificateRow = new QHBoxLayout;
    m->pdfButton = new QPushButton(tr("Save certificate as PDF..."), m->tablePage);
    m->xlsxButton = new QPushButton(tr("Save certificate as XLSX..."), m->tablePage);
    connect(m->pdfButton, &QPushButton::clicked, this, [this] { saveCertificate(true); });
    connect(m->xlsxButton, &QPushButton::clicked, this, [this] { saveCertificate(false); });
    certificateRow->addWidget(m->pdfButton);
    certificateRow->addWidget(m->xlsxButton);
    certificateRow->addStretch();
    tableLayout->addLayout(certificateRow);
    m->stack->addWidget(m->tablePage);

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
    connect(m->cancelButton, &QPushButton::clicked, this, &QCalibrationWizard::reject);
    resize(1000, 480);
}

QCalibrationWizard::Step QCalibrationWizard::step() const
{
    return m->step;
}

QCalibrationRun QCalibrationWizard::run() const
{
    return m->run;
}

QString QCalibrationWizard::stepTitle() const
{
    return m->title->text();
}

int QCalibrationWizard::measuredChannel() const
{
    return m->step == MeasureStep && m->channel() ? m->channel()->channel : 0;
}

double QCalibrationWizard::measuredNominal() const
{
    return m->step == MeasureStep && m->point() ? m->point()->nominal : qQNaN();
}

bool QCalibrationWizard::isAsLeft() const
{
    return m->step == MeasureStep && m->plan.value(m->planPosition).asLeft;
}

bool QCalibrationWizard::isStable() const
{
    return m->step == MeasureStep && m->run.kind == QCalibrationRun::Input
        && m->stability.isStable();
}

double QCalibrationWizard::liveMean() const
{
    return m->stability.mean();
}

bool QCalibrationWizard::canAdvance() const
{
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
        if (m->run.kind == QCalibrationRun::Input)
            return m->stability.isStable();
        return m->meter->hasAcceptableInput() && m->driven;
    case ReviewStep:
        for (const QCalibrationRun::Channel &c : m->run.channels) {
            if (c.newValues.isEmpty())
                return false;
        }
        return true;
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
    m->nextButton->setEnabled(canAdvance());
}

void QCalibrationWizard::setTechnician(const QString &name)
{
    m->technician->setText(name);
}

void QCalibrationWizard::setInstrument(const QCalibrationRun::Instrument &instrument)
{
    m->instrumentName->setText(instrument.name);
    m->instrumentSerial->setText(instrument.serial);
    if (instrument.certificateDue.isValid())
        m->instrumentDue->setDate(instrument.certificateDue);
}

void QCalibrationWizard::setTolerancePercent(double percent)
{
    m->tolerance->setValue(percent);
}

void QCalibrationWizard::setStabilityWindow(int ms)
{
    m->windowMs = qMax(0, ms);
    m->stability.setWindow(m->windowMs);
}

void QCalibrationWizard::setSamplePeriod(int ms)
{
    m->sampleTimer.setInterval(qMax(10, ms));
}

void QCalibrationWizard::setMeterValue(double milliampere)
{
    m->meter->setText(QString::number(milliampere, 'f', 4));
}

bool QCalibrationWizard::advance()
{
    if (!canAdvance())
        return false;
    QPointer<QCalibrationWizard> self(this);
    const bool advanced = doAdvance();
    if (self)
        m->nextButton->setEnabled(canAdvance());
    return advanced;
}

bool QCalibrationWizard::doAdvance()
{
    QScopedValueRollback<bool> guard(m->busy, true);
    QPointer<QCalibrationWizard> self(this);
    m->problem.clear();
    switch (m->step) {
    case SetupStep:
        if (!finishSetup())
            return false;
        enterStep(m->run.kind == QCalibrationRun::Output ? OutputWarningStep : MeasureStep);
        return true;
    case OutputWarningStep:
        for (const QCalibrationRun::Channel &c : qAsConst(m->run.channels)) {
            const QVariant previous = moduleValue(liveName(m->run.kind, c.channel));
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
    case MeasureStep: {
        const bool taken
            = m->run.kind == QCalibrationRun::Input ? captureInput() : takeMeterValue();
        if (!self || !taken)
            return false;
        ++m->planPosition;
        const bool asLeftDone = m->planPosition >= m->plan.size();
        if (!asLeftDone
            && m->plan.at(m->planPosition).asLeft == m->plan.at(m->planPosition - 1).asLeft) {
            enterMeasure();
            return true;
        }
        if (!m->written) {
            computeNewValues();
            enterStep(ReviewStep);
            return true;
        }
        finishRun(QCalibrationRun::Completed);
        return true;
    }
    case ReviewStep: {
        const bool ok = writeNewValues();
        if (!self)
            return false;
        if (!ok) {
            finishRun(QCalibrationRun::WriteFailed);
            return false;
        }
        enterStep(MeasureStep);
        return true;
    }
    case SummaryStep:
        QDialog::accept();
        return true;
    }
    return false;
}

void QCalibrationWizard::reject()
{
    if (m->busy)
        return; // a write is under way; it ends first
    QScopedValueRollback<bool> guard(m->busy, true);
    m->sampleTimer.stop();
    if (m->written && m->step != SummaryStep) {
        // The new calibration is on the module: the run is kept, without (full) as-left.
        finishRun(QCalibrationRun::Completed);
    } else if (m->step != SummaryStep) {
        qCInfo(lcUi) << "calibration wizard of" << (m->page ? m->page->moduleLabel() : QString())
                     << "cancelled; nothing written";
        // What was found is kept: a cancelled run with measurements goes to the history too
        // (it does not count as a calibration).
        bool measured = false;
        for (const QCalibrationRun::Channel &c : qAsConst(m->run.channels)) {
            for (const QCalibrationRun::Point &p : c.points)
                measured = measured || std::isfinite(p.asFound);
        }
        if (measured) {
            m->run.outcome = QCalibrationRun::Cancelled;
            m->run.finished = QDateTime::currentDateTime();
            QString error;
            CalibrationHistory::append(m->run, &error);
            // The wizard goes: what went wrong with the history shows in the device window.
            auto *window = qobject_cast<QConnectMain *>(parentWidget());
            if (!error.isEmpty() && window)
                window->showStatusEvent(error);
        }
    }
    restoreOutputs();
    QDialog::reject();
}

bool QCalibrationWizard::finishSetup()
{
    QCalibrationRun &run = m->run;
    run.channels.clear();
    for (int i = 0; i < m->channelList->count(); ++i) {
        QListWidgetItem *item = m->channelList->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        QCalibrationRun::Channel c;
        c.channel = item->data(Qt::UserRole).toInt();
        QCalibrationRun::Point low;
        low.nominal = CalibrationMath::LowPointMilliampere;
        QCalibrationRun::Point high;
        high.nominal = CalibrationMath::HighPointMilliampere;
        c.points = {low, high};
        for (const QString &name :
            {lowPointName(run.kind, c.channel), highPointName(run.kind, c.channel)})
            c.oldValues.insert(name, moduleValue(name));
        run.channels.append(c);
    }
    run.tolerancePercent = m->tolerance->value();
    run.technician = m->technician->text().trimmed();
    run.instrument.name = m->instrumentName->text().trimmed();
    run.instrument.serial = m->instrumentSerial->text().trimmed();
    run.instrument.certificateDue = m->instrumentDue->date();
    run.identity = m->page->identity();
    run.started = QDateTime::currentDateTime();
    CalibrationHistory::rememberInstrument(run.instrument);

    m->plan.clear();
    for (bool asLeft : {false, true}) {
        for (int c = 0; c < run.channels.size(); ++c) {
            for (int p = 0; p < 2; ++p)
                m->plan.append({c, p, asLeft});
        }
    }
    m->planPosition = 0;
    qCInfo(lcUi) << "calibration wizard of" << m->page->moduleLabel() << "started by"
                 << run.technician << "for" << run.channels.size() << "channels";
    return !run.channels.isEmpty();
}

void QCalibrationWizard::enterStep(Step step)
{
    m->step = step;
    m->sampleTimer.stop();
    m->status->setText(m->problem);
    m->cancelButton->setVisible(step != SummaryStep);
    const bool output = m->run.kind == QCalibrationRun::Output;
    switch (step) {
    case SetupStep:
        m->title->setText(output ? tr("Calibrate current outputs: set-up")
                                 : tr("Calibrate current inputs: set-up"));
        m->stack->setCurrentWidget(m->setupPage);
        m->nextButton->setText(tr("Next"));
        break;
    case OutputWarningStep: {
        QStringList channels;
        for (const QCalibrationRun::Channel &c : qAsConst(m->run.channels))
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
        m->stack->setCurrentWidget(m->tablePage);
        fillTable(false);
        m->pdfButton->hide();
        m->xlsxButton->hide();
        m->nextButton->setText(tr("Write"));
        break;
    case SummaryStep:
        m->title->setText(tr("As left: calibration finished"));
        m->stack->setCurrentWidget(m->tablePage);
        fillTable(true);
        m->pdfButton->show();
        m->xlsxButton->show();
        m->nextButton->setText(tr("Close"));
        break;
    }
    m->nextButton->setEnabled(canAdvance());
    layout()->activate();
    emit stepChanged(step);
}

void QCalibrationWizard::enterMeasure()
{
    const Private::Measure &measure = m->plan.at(m->planPosition);
    const QCalibrationRun::Channel &c = m->run.channels.at(measure.channelIndex);
    const double nominal = c.points.at(measure.pointIndex).nominal;
    const QString phase = measure.asLeft ? tr("As left") : tr("As found");
    const QString current = QString::number(nominal, 'f', 3);
    m->status->setText(m->problem);
    m->stability.setThreshold(0);
    m->stability.clear();
    m->lastCode = qQNaN();
    m->lastSampleRead = lastRead(liveName(m->run.kind, c.channel));
    m->meter->clear();
    if (m->run.kind == QCalibrationRun::Input) {
        m->title->setText(tr("%1: channel %2 at %3 mA").arg(phase).arg(c.channel).arg(current));
        m->instruction->setText(tr("Apply %1 mA to channel %2.").arg(current).arg(c.channel));
        m->reading->setText(tr("Waiting for a reading..."));
        m->reading->show();
        m->stabilityBar->show();
        m->stabilityText->show();
        m->stabilityBar->setRange(0, int(qMax<qint64>(1, m->windowMs)));
        m->stabilityBar->setValue(0);
        m->stabilityText->clear();
        m->meter->hide();
        m->meterLabel->hide();
        m->nextButton->setText(tr("Capture"));
        m->sampleTimer.start();
        sample();
    } else {
        m->title->setText(tr("%1: output %2 at %3 mA").arg(phase).arg(c.channel).arg(current));
        m->instruction->setText(
            tr("Output %1 is driven to %2 mA. Enter the current the reference meter shows.")
                .arg(c.channel)
                .arg(current));
        m->reading->hide();
        m->stabilityBar->hide();
        m->stabilityText->hide();
        m->meter->show();
        m->meterLabel->show();
        m->nextButton->setText(tr("Next"));
        m->driven = false;
        m->driven = driveOutput(c.channel, nominal);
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
    if (m->step != MeasureStep || !m->page || m->run.kind != QCalibrationRun::Input)
        return;
    if (QConnectionObject *engine = m->engine)
        QMetaObject::invokeMethod(
            engine, [engine, node = m->node] { engine->updateDeviceData(node, 2); },
            Qt::QueuedConnection);
    const QCalibrationRun::Channel *c = m->channel();
    const QString name = liveName(m->run.kind, c->channel);
    const qint64 at = lastRead(name);
    if (at > m->lastSampleRead) {
        m->lastSampleRead = at;
        bool ok = false;
        const double code = moduleValue(name).toDouble(&ok);
        if (ok) {
            if (m->stability.threshold() <= 0) {
                // The tolerance as codes, on the channel's present line (or the family's
                // nominal one when its points make none).
                double low = c->oldValues.value(lowPointName(m->run.kind, c->channel)).toDouble();
                double high = c->oldValues.value(highPointName(m->run.kind, c->channel)).toDouble();
                if (!(low < high)) {
                    const CalibrationMath::ResetPoints reset
                        = CalibrationMath::resetPoints(pageFamily(m->page));
                    low = reset.low.toDouble();
                    high = reset.high.toDouble();
                }
                const double codesPerMilliampere
                    = low < high ? (high - low) / CalibrationMath::SpanMilliampere : 1.0;
                m->stability.setThreshold(
                    StableShareOfTolerance * m->run.tolerance() * codesPerMilliampere);
            }
            m->lastCode = code;
            m->stability.addSample(m->clock.elapsed(), code);
        }
    }
    refreshMeasure();
}

void QCalibrationWizard::refreshMeasure()
{
    const QCalibrationRun::Channel *c = m->channel();
    if (!c)
        return;
    if (std::isfinite(m->lastCode)) {
        const double present = CalibrationMath::inputCurrent(m->lastCode,
            c->oldValues.value(lowPointName(m->run.kind, c->channel)).toDouble(),
            c->oldValues.value(highPointName(m->run.kind, c->channel)).toDouble());
        m->reading->setText(tr("Reading: code %1 = %2 mA")
                                .arg(m->lastCode, 0, 'f', 0)
                                .arg(std::isfinite(present) ? QString::number(present, 'f', 4)
                                                            : QStringLiteral("-")));
    }
    m->stabilityBar->setValue(int(m->stability.stableFor()));
    if (m->stability.isStable()) {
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
    QCalibrationRun::Channel *c = m->channel();
    QCalibrationRun::Point *p = m->point();
    const double mean = m->stability.mean();
    const bool asLeft = m->plan.at(m->planPosition).asLeft;
    const QVariantMap &points = asLeft ? c->newValues : c->oldValues;
    const double reading = CalibrationMath::inputCurrent(mean,
        points.value(lowPointName(m->run.kind, c->channel)).toDouble(),
        points.value(highPointName(m->run.kind, c->channel)).toDouble());
    if (asLeft) {
        p->asLeftCode = mean;
        p->asLeft = reading;
    } else {
        p->asFoundCode = mean;
        p->asFound = reading;
    }
    qCInfo(lcUi).noquote() << "calibration wizard:" << m->page->moduleLabel() << "channel"
                           << c->channel << (asLeft ? "as left" : "as found") << "at" << p->nominal
                           << "mA: code" << mean << "reads" << reading << "mA";
    return true;
}

bool QCalibrationWizard::takeMeterValue()
{
    QCalibrationRun::Point *p = m->point();
    const double value = QLocale::c().toDouble(m->meter->text());
    if (m->plan.at(m->planPosition).asLeft)
        p->asLeft = value;
    else
        p->asFound = value;
    return true;
}

bool QCalibrationWizard::computeNewValues()
{
    bool all = true;
    for (QCalibrationRun::Channel &c : m->run.channels) {
        c.newValues.clear();
        const QCalibrationRun::Point &low = c.points.at(0);
        const QCalibrationRun::Point &high = c.points.at(1);
        if (m->run.kind == QCalibrationRun::Input) {
            const quint16 lowCode = CalibrationMath::inputPointCode(low.asFoundCode);
            const quint16 highCode = CalibrationMath::inputPointCode(high.asFoundCode);
            if (lowCode < highCode) {
                c.newValues.insert(lowPointName(m->run.kind, c.channel), uint(lowCode));
                c.newValues.insert(highPointName(m->run.kind, c.channel), uint(highCode));
            }
        } else {
            const CalibrationMath::OutputCoefficients k
                = CalibrationMath::outputCoefficients(float(low.asFound), float(high.asFound));
            if (k.valid && std::isfinite(k.gain) && std::isfinite(k.offset) && k.gain > 0) {
                c.newValues.insert(lowPointName(m->run.kind, c.channel), double(k.gain));
                c.newValues.insert(highPointName(m->run.kind, c.channel), double(k.offset));
            }
        }
        if (c.newValues.isEmpty()) {
            all = false;
            m->problem = tr("Channel %1: the 4 mA and 20 mA measurements give no calibration "
                            "(the 20 mA point must lie above the 4 mA point). Cancel and check "
                            "the wiring.")
                             .arg(c.channel);
        }
    }
    return all;
}

bool QCalibrationWizard::writeNewValues()
{
    QVariantMap values;
    for (const QCalibrationRun::Channel &c : qAsConst(m->run.channels)) {
        for (auto it = c.newValues.cbegin(); it != c.newValues.cend(); ++it)
            values.insert(it.key(), it.value());
    }
    QString failure;
    const bool ok = writeValues(values, &failure);
    m->written = true; // something may have reached the module even when a write failed
    if (!ok) {
        m->problem = tr("The new calibration was not written completely: %1").arg(failure);
        return false;
    }
    if (QConnectionObject *engine = m->engine)
        QMetaObject::invokeMethod(
            engine, [engine, node = m->node] { engine->updateDeviceData(node, 1); },
            Qt::QueuedConnection);
    return true;
}

bool QCalibrationWizard::writeValues(const QVariantMap &values, QString *failure)
{
    if (!m->page || !m->engine) {
        *failure = tr("The module is not connected.");
        return false;
    }
    QMap<QPair<int, int>, QString> open; // address -> name, until the engine answers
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
    const QMetaObject::Connection results
        = connect(m->engine.data(), &QConnectionObject::writeFinished, this,
            [&](int node, int index, int subindex, QConnectionObject::WriteOutcome outcome, quint32,
                const QString &reason) {
                if (node != m->node || !open.contains({index, subindex}))
                    return;
                ended.insert({index, subindex});
                if (outcome != QConnectionObject::WriteAcknowledged)
                    failures << open.value({index, subindex}) + QStringLiteral(": ") + reason;
            });
    QPointer<QCalibrationWizard> self(this);
    QPointer<QConnectionObject> engine = m->engine;
    // Through the page's write path: one request per value, unlocked and read back by the
    // engine.
    m->page->writeData(values, true);
    if (!self)
        return false;
    disconnect(results);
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
    if (!m->outputsToRestore.contains(channel)) {
        const QVariant previous = moduleValue(name);
        if (!previous.isValid()) {
            m->problem = tr("The present value of output %1 is not known.").arg(channel);
            return false;
        }
        m->outputsToRestore.insert(channel, previous);
    }
    QString failure;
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
    const QMap<int, QVariant> restore = m->outputsToRestore;
    m->outputsToRestore.clear();
    for (auto it = restore.cbegin(); it != restore.cend(); ++it) {
        QString failure;
        if (!writeValues({{liveName(QCalibrationRun::Output, it.key()), it.value()}}, &failure)) {
            qCWarning(lcUi).noquote()
                << "calibration wizard: output" << it.key() << "not restored to"
                << it.value().toString() << ":" << failure;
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
    restoreOutputs();
    m->run.outcome = outcome;
    m->run.finished = QDateTime::currentDateTime();
    QString error;
    if (!CalibrationHistory::append(m->run, &error))
        error = tr("The run was not kept in the calibration history: %1").arg(error);
    if (!error.isEmpty()) {
        m->problem = m->problem.isEmpty() ? error : m->problem + QLatin1Char('\n') + error;
        if (auto *window = qobject_cast<QConnectMain *>(parentWidget()))
            window->showStatusEvent(error);
    }
    qCInfo(lcUi).noquote() << "calibration wizard:"
                           << (m->page ? m->page->moduleLabel() : QString())
                           << QCalibrationRun::outcomeText(outcome)
                           << QCalibrationCertificate::summary(m->run);
    enterStep(SummaryStep);
}

void QCalibrationWizard::fillTable(bool asLeft)
{
    QStringList columns = QCalibrationCertificate::columns();
    QVector<QStringList> rows = QCalibrationCertificate::rows(m->run);
    if (!asLeft) {
        columns = columns.mid(0, 5);
        for (QStringList &row : rows)
            row = row.mid(0, 5);
    }
    m->table->clear();
    m->table->setColumnCount(columns.size());
    m->table->setRowCount(rows.size());
    m->table->setHorizontalHeaderLabels(columns);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            auto *item = new QTableWidgetItem(rows.at(r).at(c));
            item->setTextAlignment(Qt::AlignCenter);
            if (rows.at(r).at(c) == QCalibrationRun::tr("fail"))
                item->setForeground(QColor(0xb0, 0, 0));
            else if (rows.at(r).at(c) == QCalibrationRun::tr("pass"))
                item->setForeground(QColor(0, 0x70, 0));
            m->table->setItem(r, c, item);
        }
    }
    m->table->resizeColumnsToContents();
    QStringList lines;
    if (!asLeft) {
        lines << (m->run.asFoundPasses() ? tr("As found: within tolerance.")
                                         : tr("As found: out of tolerance."));
        for (const QCalibrationRun::Channel &c : qAsConst(m->run.channels)) {
            if (c.newValues.isEmpty())
                continue;
            const QString low = lowPointName(m->run.kind, c.channel);
            const QString high = highPointName(m->run.kind, c.channel);
            if (m->run.kind == QCalibrationRun::Input)
                lines << tr("Channel %1: new points %2 (4 mA) and %3 (20 mA), were %4 and %5.")
                             .arg(c.channel)
                             .arg(c.newValues.value(low).toString(),
                                 c.newValues.value(high).toString(),
                                 c.oldValues.value(low).toString(),
                                 c.oldValues.value(high).toString());
            else
                lines << tr("Output %1: new gain %2, offset %3.")
                             .arg(c.channel)
                             .arg(c.newValues.value(low).toDouble(), 0, 'g', 7)
                             .arg(c.newValues.value(high).toDouble(), 0, 'g', 7);
        }
        lines << tr("Nothing has been written yet. Write stores the new calibration in the "
                    "module; Cancel leaves the module as it is.");
    } else {
        lines << QCalibrationCertificate::summary(m->run);
        if (m->run.outcome != QCalibrationRun::Completed)
            lines << QCalibrationRun::outcomeText(m->run.outcome);
        const QDate due = CalibrationHistory::dueDate(m->run.serialNumber());
        if (due.isValid())
            lines << tr("Next calibration due: %1").arg(due.toString(Qt::ISODate));
    }
    m->verdict->setText(lines.join(QLatin1Char('\n')));
}

QVariant QCalibrationWizard::moduleValue(const QString &name) const
{
    if (!m->page)
        return QVariant();
    const QList<ParamType> records = m->page->params();
    for (const ParamType &record : records) {
        if (lastComponent(record.name) == name && record.widget) {
            // Only values read from the module count, not what an editor shows by default.
            const QVariant read = record.widget->property("oldValue");
            return read;
        }
    }
    return QVariant();
}

qint64 QCalibrationWizard::lastRead(const QString &name) const
{
    QWidget *editor = m->page ? m->page->editor(name) : nullptr;
    return editor ? editor->property("lastRead").toLongLong() : 0;
}

void QCalibrationWizard::saveCertificate(bool pdf)
{
    const QString suffix = pdf ? QStringLiteral("pdf") : QStringLiteral("xlsx");
    const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QLatin1Char('/') + QCalibrationCertificate::baseFileName(m->run) + QLatin1Char('.')
        + suffix;
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save certificate"), proposed,
        pdf ? tr("PDF document (*.pdf)") : tr("Excel workbook (*.xlsx)"));
    if (fileName.isEmpty())
        return;
    QString error;
    const bool ok = pdf ? CalibrationCertificateWriter::writePdf(m->run, fileName, &error)
                        : CalibrationCertificateWriter::writeXlsx(m->run, fileName, &error);
    m->status->setText(
        ok ? tr("Certificate saved to %1").arg(QDir::toNativeSeparators(fileName)) : error);
}
