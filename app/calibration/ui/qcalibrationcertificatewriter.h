#ifndef QCALIBRATIONCERTIFICATEWRITER_H
#define QCALIBRATIONCERTIFICATEWRITER_H

#include "calibration/qcalibrationrun.h"

#include <QString>

// Calibration certificates as files: a PDF rendered from the certificate's HTML, and
// an .xlsx workbook with the same header fields and table.
namespace CalibrationCertificateWriter {

bool writePdf(const QCalibrationRun &run, const QString &fileName, QString *error = nullptr);
bool writeXlsx(const QCalibrationRun &run, const QString &fileName, QString *error = nullptr);

} // namespace CalibrationCertificateWriter

#endif // QCALIBRATIONCERTIFICATEWRITER_H
