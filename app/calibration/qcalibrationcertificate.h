#ifndef QCALIBRATIONCERTIFICATE_H
#define QCALIBRATIONCERTIFICATE_H

#include "calibration/qcalibrationrun.h"

#include <QCoreApplication>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What a calibration certificate says about one run, in the UI's language: the header
// fields (module identity, date, technician, reference, tolerance) and one table row per
// channel and point. The PDF is rendered from html(), the spreadsheet from the same
// fields and rows.
class QCalibrationCertificate
{
    Q_DECLARE_TR_FUNCTIONS(QCalibrationCertificate)
public:
    using Field = QPair<QString, QString>;

    static QString title();
    static QVector<Field> fields(const QCalibrationRun &run);
    static QStringList columns();
    // Per row the texts of columns(), numbers with 4 decimals ("-" when not measured).
    static QVector<QStringList> rows(const QCalibrationRun &run);
    // The overall verdict line, e.g. "As found: fail. As left: pass."
    static QString summary(const QCalibrationRun &run);
    // A complete HTML document (all outside texts escaped).
    static QString html(const QCalibrationRun &run);
    // "calibration-<product>-<serial>-<yyyyMMdd-hhmmss>" without suffix, safe as a file name.
    static QString baseFileName(const QCalibrationRun &run);
};

#endif // QCALIBRATIONCERTIFICATE_H
