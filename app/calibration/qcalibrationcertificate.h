#ifndef QCALIBRATIONCERTIFICATE_H
#define QCALIBRATIONCERTIFICATE_H

#include "calibration/qcalibrationhistory.h"
#include "calibration/qcalibrationrun.h"

#include <QCoreApplication>
#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What a calibration certificate says about one run, in the UI's language: the issuer and
// the certificate number, the header fields (customer, site, module identity and condition,
// dates, environment, procedure, reference), one table row per channel and point with
// errors, expanded uncertainty, TUR and verdict, and the statements (decision rule,
// uncertainty, traceability, audit trail, scope) and the authorised signatory. The PDF is
// rendered from html(), the spreadsheet from the same fields, rows and statements.
class QCalibrationCertificate
{
    Q_DECLARE_TR_FUNCTIONS(QCalibrationCertificate)
public:
    using Field = QPair<QString, QString>;

    static QString title();
    // "Certificate No. CAL-..." and "Page %1 of %2" as every page shows them.
    static QString numberLine(const QCalibrationRun &run);
    static QString pageLine(int page, int pages);
    static QVector<Field> fields(const QCalibrationRun &run,
        const CalibrationHistory::Issuer &issuer = CalibrationHistory::issuer(),
        const QDate &issued = QDate::currentDate());
    static QStringList columns();
    // Per row the texts of columns(): currents with 4 decimals ("-" when not measured), U,
    // TUR ("<4:1" marked) and the verdict under the run's decision rule.
    static QVector<QStringList> rows(const QCalibrationRun &run);
    // The overall verdict line, e.g. "As found: fail. As left: pass."
    static QString summary(const QCalibrationRun &run);
    // One line per point whose TUR is under 4:1 (empty when none).
    static QStringList turWarnings(const QCalibrationRun &run);
    // Decision rule, uncertainty, traceability, audit trail, notes and scope, in that order.
    static QStringList statements(const QCalibrationRun &run);
    // The authorised signatory's block: name and function.
    static QStringList signatory(const CalibrationHistory::Issuer &issuer);
    // A complete HTML document (all outside texts escaped).
    static QString html(const QCalibrationRun &run,
        const CalibrationHistory::Issuer &issuer = CalibrationHistory::issuer(),
        const QDate &issued = QDate::currentDate());
    // "calibration-<product>-<serial>-<yyyyMMdd-hhmmss>" without suffix, safe as a file name.
    static QString baseFileName(const QCalibrationRun &run);
};

#endif // QCALIBRATIONCERTIFICATE_H
