#ifndef QCALIBRATIONHISTORY_H
#define QCALIBRATIONHISTORY_H

#include "calibration/qcalibrationrun.h"

#include <QDate>
#include <QList>
#include <QString>

// The guided calibrations of every module, kept per module serial number as JSON lines
// (one run per line, oldest first) in "calibration-history" below the user's data
// directory. Lines that are no run (a damaged or cut file) are skipped when reading.
// The calibration settings (tolerance, interval, reference instrument) live in the
// store below "/settings/calibration".
namespace CalibrationHistory {

// The history directory; tests point it elsewhere with setDirectory().
QString directory();
void setDirectory(const QString &path);
// The file of a serial number; characters other than letters, digits, '-' and '_' are
// written as "%XX", so that no serial names another path. Empty for an empty serial.
QString fileName(const QString &serialNumber);

// Appends a run to its module's file. The file is written anew and replaces the old one
// only once complete (QCheckedSaveFile, new files 0600), so neither a crash nor a full disk
// loses an earlier run. A file too large to be a history is kept as "<file>.damaged-N" and a
// new one begins; *error then tells so although the run is kept. False with *error (the file
// and the reason) when the run has no serial number or the file cannot be written.
bool append(const QCalibrationRun &run, QString *error = nullptr);
// The runs of a module, oldest first; *skipped counts the lines that were no run.
QList<QCalibrationRun> runs(const QString &serialNumber, int *skipped = nullptr);

// Days between calibrations ("/settings/calibration/intervalDays", default 365).
int intervalDays();
constexpr int DefaultIntervalDays = 365;
// Tolerance in percent of span ("/settings/calibration/tolerancePercent", default 0.1).
double tolerancePercent();

// A captured reading further than this from the asked current is refused
// ("/settings/calibration/captureWindowMilliampere", default 1 mA).
double captureWindow();
// The decision rule ("/settings/calibration/decisionRule": "simpleAcceptance" or "guardBand").
CalibrationUncertainty::Rule decisionRule();
// The certificate's issuer ("/settings/calibration/organisation", ".../organisationAddress"),
// its authorised signatory (".../signatoryName", ".../signatoryFunction") and the procedure
// (".../procedureName", ".../procedureVersion").
struct Issuer
{
    QString organisation;
    QString address;
    QString signatoryName;
    QString signatoryFunction;
    QString procedureName;
    QString procedureVersion;
};
Issuer issuer();
// Share of the tolerance the expected drift may reach before the next calibration
// ("/settings/calibration/driftSharePercent", default 50).
double driftSharePercent();

// The certificate number of a run: "CAL-<serial>-<yyyyMMdd-hhmmss>" of its start, unique per
// module and run.
QString certificateNumber(const QCalibrationRun &run);

// The reference instruments on record ("instruments.json" in the history directory), by
// serial number. saveInstrument() replaces the record of the same serial.
QList<QCalibrationRun::Instrument> instruments();
bool saveInstrument(const QCalibrationRun::Instrument &instrument, QString *error = nullptr);
// Past its certificate's due date on the day (an instrument without one counts as overdue).
bool instrumentOverdue(
    const QCalibrationRun::Instrument &instrument, const QDate &today = QDate::currentDate());

// When a module is next due: the date of its last run that counts (completed or found-left)
// plus the interval; invalid when it has none. Cancelled and failed runs never move it.
QDate dueDate(const QString &serialNumber);
// Due date passed (today after the due date). False for a module without history.
bool isOverdue(const QString &serialNumber, const QDate &today = QDate::currentDate());

// The reference instrument used last ("/settings/calibration/instrument/...").
QCalibrationRun::Instrument lastInstrument();
void rememberInstrument(const QCalibrationRun::Instrument &instrument);

} // namespace CalibrationHistory

#endif // QCALIBRATIONHISTORY_H
