#ifndef QCALIBRATIONHISTORYVIEW_H
#define QCALIBRATIONHISTORYVIEW_H

#include "calibration/qcalibrationrun.h"

#include <QDialog>
#include <QList>

class QLabel;
class QTableWidget;
class QWidget;

// "Calibration history" of one module: its runs over time, the as-found error of each
// channel as drift over time (the worst of its two points) against the tolerance (runs that
// count only: cancelled and failed runs stay out), when the module is next due, the
// configured interval beside the one the drift suggests, the audit trail records of each run
// with a "Verify audit trail" action, and the values a run replaced, to be restored.
class QCalibrationHistoryView : public QDialog
{
    Q_OBJECT
public:
    QCalibrationHistoryView(
        const QString &serialNumber, const QString &moduleLabel, QWidget *parent = nullptr);

    QList<QCalibrationRun> runs() const { return m_runs; }
    // The due line as shown ("Next calibration due: ...").
    QString dueText() const;
    // "Configured interval: ... Suggested from drift: ..."
    QString intervalText() const;
    // Verifies the audit trail and shows (and returns) the result.
    QString verifyAuditTrail();
    int skippedLines() const { return m_skipped; }

    // The tab mark of an overdue module, translated.
    static QString overdueText();
    // The as-found error of a channel in a run: that of its point with the larger
    // magnitude; NaN when none was measured.
    static double worstAsFoundError(const QCalibrationRun::Channel &channel);

Q_SIGNALS:
    // The user asked to write back what the module held before this run.
    void restoreRequested(const QCalibrationRun &run);

private:
    void buildChart(QWidget *parent);
    void buildTable(QWidget *parent);
    QString m_serial;
    QList<QCalibrationRun> m_runs;
    QLabel *m_interval = nullptr;
    QLabel *m_trail = nullptr;
    int m_skipped = 0;
    QLabel *m_due = nullptr;
    QTableWidget *m_table = nullptr;
};

#endif // QCALIBRATIONHISTORYVIEW_H
