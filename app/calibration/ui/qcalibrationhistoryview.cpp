/*
 * Builds the calibration history dialog of one module from the runs CalibrationHistory loads for
 * its serial number. The constructor loads the runs once into m_runs and writes the due and
 * interval lines; buildChart and buildTable then fill the two halves of a vertical splitter from
 * that same list. The table shows m_runs in reverse, so the restore button maps the selected row
 * back into list order before it emits restoreRequested. The audit trail is checked only when the
 * user asks, and the result stays in a plain-text label beside the buttons.
 */
#include "calibration/ui/qcalibrationhistoryview.h"

#include "calibration/qaudittrail.h"
#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"
#include "calibration/qcalibrationinterval.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMap>
#include <QPen>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

// Brings the Qt Charts classes (QChart, QLineSeries, the axes) into scope without their namespace
// prefix.
QT_CHARTS_USE_NAMESPACE

QCalibrationHistoryView::QCalibrationHistoryView(
    const QString &serialNumber, const QString &moduleLabel, QWidget *parent)
    : QDialog(parent)
    , m_serial(serialNumber)
{
    setObjectName(QStringLiteral("calibrationHistory"));
    setWindowTitle(tr("Calibration history - %1, serial number %2").arg(moduleLabel, serialNumber));
    // m_skipped receives the number of history lines that could not be read; a label further down
    // reports it only when it is above zero.
    m_runs = CalibrationHistory::runs(serialNumber, &m_skipped);

    auto *layout = new QVBoxLayout(this);
    m_due = new QLabel(this);
    m_due->setObjectName(QStringLiteral("due"));
    QFont bold = m_due->font();
    bold.setBold(true);
    m_due->setFont(bold);
    // An invalid date means no completed calibration is on record, and the line says so instead of
    // showing a date.
    const QDate due = CalibrationHistory::dueDate(serialNumber);
    m_due->setText(due.isValid() ? tr("Next calibration due: %1").arg(due.toString(Qt::ISODate))
                                 : tr("No completed calibration is recorded for this module."));
    // isOverdue is asked twice for the same serial, once to append the overdue word and once to
    // colour the whole line red.
    if (CalibrationHistory::isOverdue(serialNumber))
        m_due->setText(m_due->text() + QStringLiteral(" - ") + overdueText());
    m_due->setStyleSheet(
        CalibrationHistory::isOverdue(serialNumber) ? QStringLiteral("color: #b00000") : QString());
    layout->addWidget(m_due);
    m_interval = new QLabel(this);
    m_interval->setObjectName(QStringLiteral("interval"));
    m_interval->setWordWrap(true);
    // The suggestion is worked out from all loaded runs and the configured drift share; it is not
    // valid until two runs that count exist.
    const CalibrationInterval::Suggestion suggestion
        = CalibrationInterval::suggest(m_runs, CalibrationHistory::driftSharePercent());
    QString interval = tr("Configured interval: %1 days.").arg(CalibrationHistory::intervalDays());
    if (suggestion.valid) {
        double rate = 0;
        // The rate printed is that of the limiting channel only; it stays 0 if that channel is not
        // among the suggestion's channels. It is printed with 4 decimals, so 0.005 shows as
        // "0.0050".
        for (const CalibrationInterval::ChannelDrift &d : suggestion.channels) {
            if (d.channel == suggestion.limitingChannel)
                rate = d.perYear;
        }
        interval += QLatin1Char(' ')
            + tr("Suggested from drift: %1 days (channel %2 drifts %3 mA a year; expected "
                 "drift kept within %4 % of the tolerance).")
                  .arg(suggestion.days)
                  .arg(suggestion.limitingChannel)
                  .arg(rate, 0, 'f', 4)
                  .arg(CalibrationHistory::driftSharePercent(), 0, 'g', 3);
    } else {
        interval += QLatin1Char(' ')
            + tr("No interval can be suggested yet: that takes two calibrations that count.");
    }
    m_interval->setText(interval);
    layout->addWidget(m_interval);
    if (m_skipped > 0) {
        auto *skipped = new QLabel(
            tr("%n damaged line(s) of the history file were skipped.", nullptr, m_skipped), this);
        layout->addWidget(skipped);
    }

    // Stretch factor 1 gives the chart and table all the height left over by the labels and
    // buttons.
    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter, 1);
    buildChart(splitter);
    buildTable(splitter);

    auto *buttons = new QHBoxLayout;
    auto *restore = new QPushButton(tr("Restore the values before the selected run..."), this);
    restore->setObjectName(QStringLiteral("restoreRun"));
    auto *verify = new QPushButton(tr("Verify audit trail"), this);
    verify->setObjectName(QStringLiteral("verifyTrail"));
    m_trail = new QLabel(this);
    m_trail->setObjectName(QStringLiteral("trailStatus"));
    m_trail->setTextFormat(Qt::PlainText);
    buttons->addWidget(restore);
    buttons->addWidget(verify);
    buttons->addWidget(m_trail, 1);
    layout->addLayout(buttons);
    connect(verify, &QPushButton::clicked, this, &QCalibrationHistoryView::verifyAuditTrail);
    // currentRow is -1 when nothing is selected, so the range check also covers an empty table.
    // With 5 runs, row 0 (newest, shown first) maps to m_runs.at(4).
    connect(restore, &QPushButton::clicked, this, [this] {
        const int row = m_table->currentRow();
        if (row >= 0 && row < m_runs.size())
            emit restoreRequested(m_runs.at(m_runs.size() - 1 - row));
    });
    resize(900, 680);
}

void QCalibrationHistoryView::buildChart(QWidget *parent)
{
    // Drift: as-found error per channel over time, with the tolerance of the last run. Only
    // runs that count: a cancelled run's readings may be anything.
    auto *chart = new QChart;
    chart->setTitle(tr("As-found error per channel, mA"));
    auto *timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("yyyy-MM-dd"));
    timeAxis->setTitleText(tr("Date"));
    auto *errorAxis = new QValueAxis;
    errorAxis->setTitleText(tr("Error, mA"));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(errorAxis, Qt::AlignLeft);
    // Keyed by channel, so the series are added in ascending channel order. A channel gets a
    // series on its first finite error, and none at all if it never has one.
    QMap<int, QLineSeries *> series;
    // The largest of the counted runs' tolerances and absolute errors; it sets the error axis so
    // that neither the points nor the limit lines are cut off.
    double extent = 0;
    QDate first;
    QDate last;
    for (const QCalibrationRun &run : qAsConst(m_runs)) {
        if (!run.counts())
            continue;
        const QDate day = run.finished.date();
        // first and last cover only the runs that count, so a cancelled run outside that span does
        // not widen the time axis.
        first = first.isValid() ? qMin(first, day) : day;
        last = last.isValid() ? qMax(last, day) : day;
        extent = qMax(extent, run.tolerance());
        for (const QCalibrationRun::Channel &c : run.channels) {
            const double error = worstAsFoundError(c);
            if (!std::isfinite(error))
                continue;
            QLineSeries *&s = series[c.channel];
            if (!s) {
                s = new QLineSeries;
                s->setName(tr("Channel %1").arg(c.channel));
                s->setPointsVisible(true);
            }
            // The x value is milliseconds since the epoch, which is what QDateTimeAxis plots;
            // points sit at the run's finish time, not at midnight.
            s->append(double(run.finished.toMSecsSinceEpoch()), error);
            extent = qMax(extent, std::fabs(error));
        }
    }
    // With no run that counts, the axis still gets a real range: yesterday to tomorrow around
    // today.
    if (!first.isValid())
        first = last = QDate::currentDate();
    // Whole days from the day before the first run to the day after the last, one tick a day
    // at most: no date shows twice.
    const QDateTime from(first.addDays(-1), QTime(0, 0));
    const QDateTime to(last.addDays(1), QTime(0, 0));
    // One run on a single day gives days = 2, and the tick count qBound(2, 3, 7) = 3 puts one tick
    // on each midnight. Runs 30 days apart give days = 32 and are capped at 7 ticks.
    const int days = int(first.addDays(-1).daysTo(last.addDays(1)));
    for (QLineSeries *s : qAsConst(series)) {
        chart->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(errorAxis);
    }
    // The tolerance comes from the last entry of m_runs even when that run does not count. With no
    // runs it is 0, and both limit lines lie on zero.
    const double tolerance = m_runs.isEmpty() ? 0 : m_runs.last().tolerance();
    // Two flat lines at +tolerance and -tolerance across the whole time range; only the upper one
    // is named.
    for (double sign : {1.0, -1.0}) {
        auto *limit = new QLineSeries;
        limit->setName(sign > 0 ? tr("Tolerance") : QString());
        QPen pen(QColor(0xb0, 0, 0));
        pen.setStyle(Qt::DashLine);
        limit->setPen(pen);
        limit->append(double(from.toMSecsSinceEpoch()), sign * tolerance);
        limit->append(double(to.toMSecsSinceEpoch()), sign * tolerance);
        chart->addSeries(limit);
        limit->attachAxis(timeAxis);
        limit->attachAxis(errorAxis);
    }
    // The legend shows one entry for both limits.
    const QList<QLegendMarker *> markers = chart->legend()->markers();
    if (!markers.isEmpty())
        markers.last()->setVisible(false);
    timeAxis->setRange(from, to);
    timeAxis->setTickCount(qBound(2, days + 1, 7));
    // Headroom of a quarter: an extent of 0.04 mA gives an axis of ±0.05. An extent of 0 (no data,
    // zero tolerance) falls back to ±0.1.
    const double range = extent > 0 ? extent * 1.25 : 0.1;
    errorAxis->setRange(-range, range);
    auto *view = new QChartView(chart, parent);
    view->setObjectName(QStringLiteral("drift"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(300);
}

void QCalibrationHistoryView::buildTable(QWidget *parent)
{
    // Runs, newest first.
    m_table = new QTableWidget(parent);
    m_table->setObjectName(QStringLiteral("runs"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    const QStringList columns = {tr("Date and time"), tr("Technician"), tr("Reference instrument"),
        tr("Tolerance, mA"), tr("As found"), tr("As left"), tr("Result"), tr("Certificate"),
        tr("Audit trail records")};
    m_table->setColumnCount(columns.size());
    m_table->setHorizontalHeaderLabels(columns);
    // One row per run; row i shows m_runs[size - 1 - i], so the last run in the list is on top.
    m_table->setRowCount(m_runs.size());
    for (int i = 0; i < m_runs.size(); ++i) {
        const QCalibrationRun &run = m_runs.at(m_runs.size() - 1 - i);
        QString left = QStringLiteral("-");
        // "-" when the run has no as-left readings, "incomplete" when some are missing, otherwise
        // the as-left verdict.
        if (run.hasAsLeft())
            left = !run.asLeftComplete() ? QCalibrationCertificate::tr("incomplete")
                : run.asLeftPasses()     ? QCalibrationRun::tr("pass")
                                         : QCalibrationRun::tr("fail");
        // The audit trail sequence numbers written by this run, joined as "12, 13, 14".
        QStringList records;
        for (qint64 n : run.auditRecords)
            records << QString::number(n);
        // The instrument shows as "name (serial)", or as the bare name when no serial was
        // recorded.
        const QStringList cells
            = {run.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm")), run.technician,
                run.instrument.serial.isEmpty() ? run.instrument.name
                                                : run.instrument.name + QStringLiteral(" (")
                        + run.instrument.serial + QLatin1Char(')'),
                QString::number(run.tolerance(), 'f', 4),
                run.asFoundPasses() ? QCalibrationRun::tr("pass") : QCalibrationRun::tr("fail"),
                left, QCalibrationRun::outcomeText(run.outcome), run.certificateNumber,
                records.join(QStringLiteral(", "))};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
}

QString QCalibrationHistoryView::intervalText() const
{
    return m_interval->text();
}

QString QCalibrationHistoryView::verifyAuditTrail()
{
    // The whole trail is checked each time the button is pressed; nothing is cached between
    // clicks.
    const QAuditTrail::Verification v = QAuditTrail::verify();
    const QString text = QAuditTrail::verificationText(v);
    m_trail->setText(text);
    // Green when the trail is intact, bold red otherwise. The text is also returned so that a
    // caller can read the result without the label.
    m_trail->setStyleSheet(v.intact ? QStringLiteral("color: #007000")
                                    : QStringLiteral("color: #b00000; font-weight: bold"));
    return text;
}

QString QCalibrationHistoryView::dueText() const
{
    return m_due->text();
}

QString QCalibrationHistoryView::overdueText()
{
    // Shared with the menu's tab mark, so the dialog and the tabs use the same translated word.
    return tr("overdue");
}

double QCalibrationHistoryView::worstAsFoundError(const QCalibrationRun::Channel &channel)
{
    // Starts as NaN, so the first finite error always replaces it. Afterwards only a larger
    // magnitude wins and the sign is kept: errors -0.03 and 0.02 give -0.03.
    double worst = qQNaN();
    for (const QCalibrationRun::Point &p : channel.points) {
        const double e = p.asFoundError();
        if (std::isfinite(e) && (!std::isfinite(worst) || std::fabs(e) > std::fabs(worst)))
            worst = e;
    }
    return worst;
}
