/*
 * Stores calibration runs on disk and reads calibration settings from the property service. Each
 * module's runs go to a JSON-lines file named after its serial in one directory: append rewrites
 * the file with one more line, and runs reads it back, skipping damaged lines and sorting by
 * finish time. Due date, overdue state and certificate number are derived from these runs and
 * settings. Reference instruments are kept as a JSON array in the same directory. Each setting is
 * read on every call, with a fallback when missing or out of range.
 */
#include "calibration/qcalibrationhistory.h"

#include "qpropertyservice.h"
#include "shell/baselogging.h"
#include "shell/qcheckedsavefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace CalibrationHistory {

namespace {

// Empty means directory() uses the application data location; a path set here also moves the
// instruments file.
QString &directoryOverride()
{
    static QString path;
    return path;
}

// Every setting lives under /settings/calibration/ in the property service; nothing is cached
// here.
QVariant setting(const QString &key)
{
    return QPropertyService::instance()->readProperty(
        QStringLiteral("/settings/calibration/") + key);
}

void setSetting(const QString &key, const QVariant &value)
{
    QPropertyService::instance()->writeProperty(
        QStringLiteral("/settings/calibration/") + key, value);
}

// History files are small; a file beyond this is no history and is not read.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

} // namespace

QString directory()
{
    if (!directoryOverride().isEmpty())
        return directoryOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/calibration-history");
}

void setDirectory(const QString &path)
{
    directoryOverride() = path;
}

// ASCII letters, digits, '-' and '_' of the trimmed serial are kept. Every other character becomes
// '%' plus the uppercase hex of its UTF-8 bytes, e.g. "AB/1 é" gives "AB%2F1%20%C3%A9". '%' itself
// becomes %25, so two different trimmed serials never share a file.
QString fileName(const QString &serialNumber)
{
    const QString serial = serialNumber.trimmed();
    // An empty path makes append refuse and runs find nothing.
    if (serial.isEmpty())
        return QString();
    QString name;
    for (const QChar c : serial) {
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_') {
            name += c;
        } else {
            for (const char byte : QString(c).toUtf8())
                name += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return directory() + QLatin1Char('/') + name + QStringLiteral(".jsonl");
}

bool append(const QCalibrationRun &run, QString *error)
{
    // Logs, fills *error and returns false, so each failure below is a single return.
    auto fail = [&](const QString &message) {
        qCWarning(lcBase) << "calibration history:" << message;
        if (error)
            *error = message;
        return false;
    };
    const QString path = fileName(run.serialNumber());
    if (path.isEmpty())
        return fail(QCalibrationRun::tr("The module has no serial number."));
    if (!QDir().mkpath(directory()))
        return fail(QCalibrationRun::tr("Cannot create the folder %1.").arg(directory()));
    QByteArray content;
    QString notice;
    QFile old(path);
    // A readable file of normal size is extended. An oversized one is set aside and replaced by a
    // history holding only this run. A file that cannot be opened stops the append rather than
    // being overwritten.
    if (old.exists()) {
        if (old.size() <= MaxFileSize && old.open(QIODevice::ReadOnly)) {
            content = old.readAll();
            if (old.error() != QFileDevice::NoError)
                return fail(QCalibrationRun::tr("Cannot read %1: %2").arg(path, old.errorString()));
            old.close();
            if (!content.isEmpty() && !content.endsWith('\n'))
                content += '\n'; // a cut last line stays on a line of its own
        } else if (old.size() > MaxFileSize) {
            // No history is this long: the file is kept for a look and a new one begins.
            const qint64 size = old.size();
            QString reason;
            const QString aside = QCheckedSaveFile::keepAside(path, &reason);
            if (aside.isEmpty())
                return fail(QCalibrationRun::tr("Cannot read %1: %2").arg(path, reason));
            notice = QCalibrationRun::tr("%1 is no calibration history (%2 bytes); it was kept "
                                         "as %3 and the history begins anew.")
                         .arg(path)
                         .arg(size)
                         .arg(aside);
            qCWarning(lcBase).noquote() << "calibration history:" << notice;
        } else {
            return fail(QCalibrationRun::tr("Cannot read %1: %2").arg(path, old.errorString()));
        }
    }
    content += QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact) + '\n';
    // The whole file is written anew and replaces the old one only when complete: a full disk
    // keeps every earlier run.
    QString message;
    if (!QCheckedSaveFile::writeFile(path, content, QCheckedSaveFile::Private, &message))
        return fail(notice.isEmpty() ? message : notice + QLatin1Char('\n') + message);
    // On success *error carries the set-aside notice, empty otherwise, so a caller can warn
    // although true is returned.
    if (error)
        *error = notice;
    qCDebug(lcBase) << "calibration history: run of" << run.serialNumber() << "saved to" << path;
    return true;
}

QList<QCalibrationRun> runs(const QString &serialNumber, int *skipped)
{
    QList<QCalibrationRun> result;
    int bad = 0;
    // For an empty serial the name is empty and reading is skipped. A missing file reports size 0
    // but fails to open, giving an empty list.
    QFile file(fileName(serialNumber));
    if (!file.fileName().isEmpty() && file.size() <= MaxFileSize
        && file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
            QCalibrationRun run;
            // A line that does not parse, is no object or is rejected by QCalibrationRun::fromJson
            // is counted and skipped, so one damaged line keeps the others.
            if (parseError.error != QJsonParseError::NoError || !doc.isObject()
                || !QCalibrationRun::fromJson(doc.object(), &run)) {
                ++bad;
                continue;
            }
            result.append(run);
        }
    }
    if (bad > 0)
        qCWarning(lcBase) << "calibration history of" << serialNumber << ":" << bad
                          << "damaged lines skipped";
    // stable_sort keeps the file order of runs with equal finish times.
    std::stable_sort(result.begin(), result.end(),
        [](const QCalibrationRun &a, const QCalibrationRun &b) { return a.finished < b.finished; });
    if (skipped)
        *skipped = bad;
    return result;
}

int intervalDays()
{
    bool ok = false;
    const int days = setting(QStringLiteral("intervalDays")).toInt(&ok);
    // Non-numbers, zero and negatives fall back to DefaultIntervalDays.
    return ok && days > 0 ? days : DefaultIntervalDays;
}

double tolerancePercent()
{
    bool ok = false;
    const double percent = setting(QStringLiteral("tolerancePercent")).toDouble(&ok);
    // Only 0 < percent < 100 is accepted; 0 and 100 themselves take the default.
    return ok && percent > 0 && percent < 100 ? percent : QCalibrationRun::DefaultTolerancePercent;
}

QDate dueDate(const QString &serialNumber)
{
    const QList<QCalibrationRun> all = runs(serialNumber);
    // Runs are sorted oldest first, so walking backwards finds the newest run that counts. One
    // finished on day D with a 365-day interval is due on D + 365; no counting run gives an
    // invalid date.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->counts())
            return it->finished.date().addDays(intervalDays());
    }
    return QDate();
}

bool isOverdue(const QString &serialNumber, const QDate &today)
{
    const QDate due = dueDate(serialNumber);
    // The due day itself is not overdue, and a module without a counting run never is.
    return due.isValid() && today > due;
}

// The remembered serial is looked up in the instruments file for the full record; an empty one
// never matches, since instruments() drops entries without a serial. Otherwise name, serial and
// due date come from the settings and other fields stay default.
QCalibrationRun::Instrument lastInstrument()
{
    const QString serial = setting(QStringLiteral("instrument/serial")).toString();
    for (const QCalibrationRun::Instrument &i : instruments()) {
        if (i.serial == serial)
            return i;
    }
    QCalibrationRun::Instrument instrument;
    instrument.name = setting(QStringLiteral("instrument/name")).toString();
    instrument.serial = serial;
    instrument.certificateDue = QDate::fromString(
        setting(QStringLiteral("instrument/certificateDue")).toString(), Qt::ISODate);
    return instrument;
}

// Only name, serial and due date are stored; lastInstrument recovers the rest by serial.
void rememberInstrument(const QCalibrationRun::Instrument &instrument)
{
    setSetting(QStringLiteral("instrument/name"), instrument.name);
    setSetting(QStringLiteral("instrument/serial"), instrument.serial);
    setSetting(QStringLiteral("instrument/certificateDue"),
        instrument.certificateDue.toString(Qt::ISODate));
}

double captureWindow()
{
    bool ok = false;
    const double window = setting(QStringLiteral("captureWindowMilliampere")).toDouble(&ok);
    // A non-positive or unreadable window becomes 1.0 mA.
    return ok && window > 0 ? window : 1.0;
}

CalibrationUncertainty::Rule decisionRule()
{
    return CalibrationUncertainty::ruleFromKey(setting(QStringLiteral("decisionRule")).toString());
}

Issuer issuer()
{
    Issuer i;
    i.organisation = setting(QStringLiteral("organisation")).toString();
    i.address = setting(QStringLiteral("organisationAddress")).toString();
    i.signatoryName = setting(QStringLiteral("signatoryName")).toString();
    i.signatoryFunction = setting(QStringLiteral("signatoryFunction")).toString();
    i.procedureName = setting(QStringLiteral("procedureName")).toString();
    if (i.procedureName.isEmpty())
        i.procedureName = QCalibrationRun::tr("Two-point calibration of 4-20 mA channels");
    i.procedureVersion = setting(QStringLiteral("procedureVersion")).toString();
    if (i.procedureVersion.isEmpty())
        i.procedureVersion = QStringLiteral("1.0");
    return i;
}

double driftSharePercent()
{
    bool ok = false;
    const double share = setting(QStringLiteral("driftSharePercent")).toDouble(&ok);
    // Accepts (0, 100], so unlike tolerancePercent 100 itself is kept; otherwise 50.
    return ok && share > 0 && share <= 100 ? share : 50.0;
}

// Uses the start time when valid, else the finish time. Every non-alphanumeric serial character
// becomes '_', '-' included, so "AB-12" gives "CAL-AB_12-" plus the yyyyMMdd-hhmmss time.
QString certificateNumber(const QCalibrationRun &run)
{
    const QDateTime at = run.started.isValid() ? run.started : run.finished;
    QString serial = run.serialNumber();
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9]"));
    serial.replace(unsafe, QStringLiteral("_"));
    return QStringLiteral("CAL-%1-%2").arg(serial, at.toString(QStringLiteral("yyyyMMdd-hhmmss")));
}

namespace {

QString instrumentsFile()
{
    return directory() + QStringLiteral("/instruments.json");
}

} // namespace

QList<QCalibrationRun::Instrument> instruments()
{
    QList<QCalibrationRun::Instrument> result;
    QFile file(instrumentsFile());
    // A missing file reports size 0 and fails to open, and an unparsable file yields an empty
    // array; either way no instruments are returned.
    if (file.size() > MaxFileSize || !file.open(QIODevice::ReadOnly))
        return result;
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &record : records) {
        const QCalibrationRun::Instrument i
            = QCalibrationRun::instrumentFromJson(record.toObject());
        if (!i.serial.isEmpty())
            result.append(i);
    }
    return result;
}

bool saveInstrument(const QCalibrationRun::Instrument &instrument, QString *error)
{
    // The check uses the trimmed serial, but the serial is stored and compared untrimmed.
    if (instrument.serial.trimmed().isEmpty()) {
        if (error)
            *error = QCalibrationRun::tr("A reference instrument needs a serial number.");
        return false;
    }
    QJsonArray records;
    // An entry with the same serial is dropped and the new one appended, so saving updates a
    // record and moves it to the end.
    for (const QCalibrationRun::Instrument &i : instruments()) {
        if (i.serial == instrument.serial)
            continue;
        records.append(QCalibrationRun::instrumentToJson(i));
    }
    QCalibrationRun::Instrument kept = instrument;
    kept.overdueReason.clear(); // a reason belongs to a run, not to the record
    records.append(QCalibrationRun::instrumentToJson(kept));
    if (!QDir().mkpath(directory())) {
        if (error)
            *error = QCalibrationRun::tr("Cannot create the folder %1.").arg(directory());
        return false;
    }
    QString message;
    // toJson without an argument writes indented JSON; the whole array replaces the file.
    if (!QCheckedSaveFile::writeFile(instrumentsFile(), QJsonDocument(records).toJson(),
            QCheckedSaveFile::Private, &message)) {
        if (error)
            *error = message;
        return false;
    }
    return true;
}

// A missing due date counts as overdue; the due day itself does not.
bool instrumentOverdue(const QCalibrationRun::Instrument &instrument, const QDate &today)
{
    return !instrument.certificateDue.isValid() || today > instrument.certificateDue;
}

} // namespace CalibrationHistory
