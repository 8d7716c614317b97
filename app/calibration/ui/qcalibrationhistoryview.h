#ifndef QCALIBRATIONHISTORYVIEW_H
#define QCALIBRATIONHISTORYVIEW_H

#include "calibration/qcalibrationrun.h"

#include <QDialog>
#include <QList>

class QLabel;
class QTableWidget;
class QWidget;

// "Calibration history" of one module: its runs over time, the as-found error of each
// channel as drift over time (the worst of its two points) against the tolerance, and
// when the module is next due.
class QCalibrationHistoryView : public QDialog
{
    Q_OBJECT
public:
    QCalibrationHistoryView(
        const QString &serialNumber, const QString &moduleLabel, QWidget *parent = nullptr);

    QList<QCalibrationRun> runs() const { return m_runs; }
    // The due line as shown ("Next calibration due: ...").
    QString dueText() const;
    int skippedLines() const { return m_skipped; }

    // The tab mark of an overdue module, translated.
    static QString overdueText();
    // The as-found error of a channel in a run: that of its point with the larger
    // magnitude; NaN when none was measured.
    static double worstAsFoundError(const QCalibrationRun::Channel &channel);

private:
    QList<QCalibrationRun> m_runs;
    int m_skipped = 0;
    QLabel *m_due = nullptr;
    QTableWidget *m_table = nullptr;
};

#endif // QCALIBRATIONHISTORYVIEW_H
