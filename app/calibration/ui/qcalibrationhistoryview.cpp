#include "calibration/ui/qcalibrationhistoryview.h"

#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMap>
#include <QPen>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

QT_CHARTS_USE_NAMESPACE

QCalibrationHistoryView::QCalibrationHistoryView(
    const QString &serialNumber, const QString &moduleLabel, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("calibrationHistory"));
    setWindowTitle(tr("Calibration history - %1, serial number %2").arg(moduleLabel, serialNumber));
    m_runs = CalibrationHistory::runs(serialNumber, &m_skipped);

    auto *layout = new QVBoxLayout(this);
    m_due = new QLabel(this);
    m_due->setObjectName(QStringLiteral("due"));
    QFont bold = m_due->font();
    bold.setBold(true);
    m_due->setFont(bold);
    const QDate due = CalibrationHistory::dueDate(serialNumber);
    m_due->setText(due.isValid() ? tr("Next calibration due: %1").arg(due.toString(Qt::ISODate))
                                 : tr("No completed calibration is recorded for this module."));
    if (CalibrationHistory::isOverdue(serialNumber))
        m_due->setText(m_due->text() + QStringLiteral(" - ") + overdueText());
    m_due->setStyleSheet(
        CalibrationHistory::isOverdue(serialNumber) ? QStringLiteral("color: #b00000") : QString());
    layout->addWidget(m_due);
    if (m_skipped > 0) {
        auto *skipped = new QLabel(
            tr("%n damaged line(s) of the history file were skipped.", nullptr, m_skipped), this);
        layout->addWidget(skipped);
    }

    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter, 1);

    // Drift: as-found error per channel over time, with the tolerance of the last run.
    auto *chart = new QChart;
    chart->setTitle(tr("As-found error per channel, mA"));
    auto *timeAxis = new QDateTimeAxis;
    timeAxis->setFormat(QStringLiteral("yyyy-MM-dd"));
    timeAxis->setTitleText(tr("Date"));
    auto *errorAxis = new QValueAxis;
    errorAxis->setTitleText(tr("Error, mA"));
    chart->addAxis(timeAxis, Qt::AlignBottom);
    chart->addAxis(errorAxis, Qt::AlignLeft);
    QMap<int, QLineSeries *> series;
    double extent = 0;
    qint64 first = 0;
    qint64 last = 0;
    for (const QCalibrationRun &run : qAsConst(m_runs)) {
        const qint64 at = run.finished.toMSecsSinceEpoch();
        first = first == 0 ? at : qMin(first, at);
        last = qMax(last, at);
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
            s->append(double(at), error);
            extent = qMax(extent, std::fabs(error));
        }
    }
    for (QLineSeries *s : qAsConst(series)) {
        chart->addSeries(s);
        s->attachAxis(timeAxis);
        s->attachAxis(errorAxis);
    }
    if (!m_runs.isEmpty()) {
        const double tolerance = m_runs.last().tolerance();
        for (double sign : {1.0, -1.0}) {
            auto *limit = new QLineSeries;
            limit->setName(sign > 0 ? tr("Tolerance") : QString());
            QPen pen(QColor(0xb0, 0, 0));
            pen.setStyle(Qt::DashLine);
            limit->setPen(pen);
            limit->append(double(first), sign * tolerance);
            limit->append(double(last), sign * tolerance);
            chart->addSeries(limit);
            limit->attachAxis(timeAxis);
            limit->attachAxis(errorAxis);
        }
        // The legend shows one entry for both limits.
        const QList<QLegendMarker *> markers = chart->legend()->markers();
        if (!markers.isEmpty())
            markers.last()->setVisible(false);
    }
    const qint64 day = 24 * 3600 * 1000;
    if (m_runs.isEmpty())
        first = last = QDateTime::currentMSecsSinceEpoch();
    timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first - day),
        QDateTime::fromMSecsSinceEpoch((last > 0 ? last : first) + day));
    const double range = extent > 0 ? extent * 1.25 : 0.1;
    errorAxis->setRange(-range, range);
    auto *view = new QChartView(chart, splitter);
    view->setObjectName(QStringLiteral("drift"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(300);

    // Runs, newest first.
    m_table = new QTableWidget(splitter);
    m_table->setObjectName(QStringLiteral("runs"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    const QStringList columns = {tr("Date and time"), tr("Technician"), tr("Reference instrument"),
        tr("Tolerance, mA"), tr("As found"), tr("As left"), tr("Result")};
    m_table->setColumnCount(columns.size());
    m_table->setHorizontalHeaderLabels(columns);
    m_table->setRowCount(m_runs.size());
    for (int i = 0; i < m_runs.size(); ++i) {
        const QCalibrationRun &run = m_runs.at(m_runs.size() - 1 - i);
        const QString left = !run.hasAsLeft() ? QStringLiteral("-")
            : run.asLeftPasses()              ? QCalibrationRun::tr("pass")
                                              : QCalibrationRun::tr("fail");
        const QStringList cells
            = {run.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm")), run.technician,
                run.instrument.serial.isEmpty() ? run.instrument.name
                                                : run.instrument.name + QStringLiteral(" (")
                        + run.instrument.serial + QLatin1Char(')'),
                QString::number(run.tolerance(), 'f', 4),
                run.asFoundPasses() ? QCalibrationRun::tr("pass") : QCalibrationRun::tr("fail"),
                left, QCalibrationRun::outcomeText(run.outcome)};
        for (int c = 0; c < cells.size(); ++c)
            m_table->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    resize(820, 640);
}

QString QCalibrationHistoryView::dueText() const
{
    return m_due->text();
}

QString QCalibrationHistoryView::overdueText()
{
    return tr("overdue");
}

double QCalibrationHistoryView::worstAsFoundError(const QCalibrationRun::Channel &channel)
{
    double worst = qQNaN();
    for (const QCalibrationRun::Point &p : channel.points) {
        const double e = p.asFoundError();
        if (std::isfinite(e) && (!std::isfinite(worst) || std::fabs(e) > std::fabs(worst)))
            worst = e;
    }
    return worst;
}
