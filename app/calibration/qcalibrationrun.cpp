/*
 * Stores runs as JSON objects and reads them back, rejecting objects that lack a kind, outcome,
 * finish time, identity, channels or a positive tolerance. It also judges point errors against the
 * tolerance under the run's decision rule and gives the user texts for kinds, outcomes, verdicts
 * and rules. QStabilityMonitor keeps the recent samples that stayed within a threshold and reports
 * their spread, mean, sample deviation and how long they have held still. addSample() both appends
 * and trims, so the statistics always describe the samples kept at that moment.
 */
#include "calibration/qcalibrationrun.h"

#include "deviceui/qcalibrationmath.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// NaN is kept out of JSON (which has no such number) as null.
QJsonValue number(double value)
{
    // number(QJsonValue) reads null back as NaN, so NaN survives a save and load.
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

double number(const QJsonValue &value)
{
    // Null, missing, text or any other non-number reads as NaN.
    return value.isDouble() ? value.toDouble() : qQNaN();
}

QString kindKey(QCalibrationRun::Kind kind)
{
    // fromJson accepts only these two keys.
    return kind == QCalibrationRun::Output ? QStringLiteral("output") : QStringLiteral("input");
}

QString outcomeKey(QCalibrationRun::Outcome outcome)
{
    // Cancelled and any value outside the cases end up as "cancelled".
    switch (outcome) {
    case QCalibrationRun::Completed:
        return QStringLiteral("completed");
    case QCalibrationRun::WriteFailed:
        return QStringLiteral("writeFailed");
    case QCalibrationRun::FoundLeft:
        return QStringLiteral("foundLeft");
    case QCalibrationRun::Cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}

} // namespace

QJsonObject QCalibrationRun::instrumentToJson(const QCalibrationRun::Instrument &i)
{
    // An invalid due date becomes an empty string, which reads back as an invalid date.
    return QJsonObject {{QStringLiteral("name"), i.name}, {QStringLiteral("model"), i.model},
        {QStringLiteral("serial"), i.serial},
        {QStringLiteral("certificateNumber"), i.certificateNumber},
        {QStringLiteral("certificateDue"), i.certificateDue.toString(Qt::ISODate)},
        {QStringLiteral("accuracyPercent"), i.accuracyPercent},
        {QStringLiteral("accuracyFloor"), i.accuracyFloor},
        {QStringLiteral("overdueReason"), i.overdueReason}};
}

QCalibrationRun::Instrument QCalibrationRun::instrumentFromJson(const QJsonObject &o)
{
    QCalibrationRun::Instrument i;
    i.name = o.value(QLatin1String("name")).toString();
    i.model = o.value(QLatin1String("model")).toString();
    i.serial = o.value(QLatin1String("serial")).toString();
    i.certificateNumber = o.value(QLatin1String("certificateNumber")).toString();
    i.certificateDue
        = QDate::fromString(o.value(QLatin1String("certificateDue")).toString(), Qt::ISODate);
    // Missing accuracy values read as 0.
    i.accuracyPercent = o.value(QLatin1String("accuracyPercent")).toDouble();
    i.accuracyFloor = o.value(QLatin1String("accuracyFloor")).toDouble();
    i.overdueReason = o.value(QLatin1String("overdueReason")).toString();
    return i;
}

double QCalibrationRun::tolerance() const
{
    // E.g. 0.1 percent is 0.001 times the span in mA.
    return tolerancePercent / 100.0 * CalibrationMath::SpanMilliampere;
}

bool QCalibrationRun::passes(double error) const
{
    // A hair of slack so that an error exactly at the tolerance passes despite rounding.
    return std::isfinite(error) && std::fabs(error) <= tolerance() * (1 + 1e-9);
}

bool QCalibrationRun::asFoundPasses() const
{
    for (const Channel &c : channels) {
        for (const Point &p : c.points) {
            // Conditional, fail and not measured all count against the run; one such point is
            // enough.
            if (decide(p.asFoundError(), p.asFoundUncertainty)
                != CalibrationUncertainty::Verdict::Pass)
                return false;
        }
    }
    // A run without channels never passes.
    return !channels.isEmpty();
}

bool QCalibrationRun::asLeftPasses() const
{
    for (const Channel &c : channels) {
        for (const Point &p : c.points) {
            if (decide(p.asLeftError(), p.asLeftUncertainty)
                != CalibrationUncertainty::Verdict::Pass)
                return false;
        }
    }
    return !channels.isEmpty();
}

bool QCalibrationRun::asLeftComplete() const
{
    for (const Channel &c : channels) {
        for (const Point &p : c.points) {
            // Every point of every channel needs an as-left reading.
            if (!std::isfinite(p.asLeft))
                return false;
        }
    }
    return !channels.isEmpty();
}

CalibrationUncertainty::Verdict QCalibrationRun::decide(double error, double expanded) const
{
    return CalibrationUncertainty::decide(error, tolerance(), expanded, decisionRule);
}

QString QCalibrationRun::verdictText(CalibrationUncertainty::Verdict verdict)
{
    switch (verdict) {
    case CalibrationUncertainty::Verdict::Pass:
        return tr("pass");
    case CalibrationUncertainty::Verdict::Fail:
        return tr("fail");
    case CalibrationUncertainty::Verdict::Conditional:
        return tr("conditional");
    case CalibrationUncertainty::Verdict::NotMeasured:
        break;
    }
    // Not measured, and any value outside the cases, shows as "-".
    return QStringLiteral("-");
}

QString QCalibrationRun::ruleText(CalibrationUncertainty::Rule rule)
{
    return rule == CalibrationUncertainty::Rule::GuardBand
        ? tr("guarded acceptance, guard band w = U (k = 2): pass when |error| <= tolerance - U, "
             "fail when |error| > tolerance + U, conditional between")
        : tr("simple acceptance (shared risk): pass when |error| <= tolerance, measurement "
             "uncertainty not taken into account");
}

bool QCalibrationRun::hasAsLeft() const
{
    for (const Channel &c : channels) {
        for (const Point &p : c.points) {
            if (std::isfinite(p.asLeft))
                return true;
        }
    }
    return false;
}

QString QCalibrationRun::serialNumber() const
{
    return identity.value(QStringLiteral("serialNumber")).toString().trimmed();
}

QString QCalibrationRun::kindText(Kind kind)
{
    return kind == Output ? tr("current output") : tr("current input");
}

QString QCalibrationRun::outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Completed:
        return tr("completed");
    case WriteFailed:
        return tr("write failed");
    case FoundLeft:
        return tr("found within tolerance, left unadjusted");
    case Cancelled:
        break;
    }
    return tr("cancelled");
}

QString QCalibrationRun::verdict(double error, double expanded) const
{
    return verdictText(decide(error, expanded));
}

QJsonObject QCalibrationRun::toJson() const
{
    QJsonArray channelArray;
    for (const Channel &c : channels) {
        QJsonArray pointArray;
        for (const Point &p : c.points) {
            // The nominal is stored as a plain number; fromJson refuses a point without it.
            pointArray.append(QJsonObject {{QStringLiteral("nominal"), p.nominal},
                {QStringLiteral("asFound"), number(p.asFound)},
                {QStringLiteral("asLeft"), number(p.asLeft)},
                {QStringLiteral("asFoundCode"), number(p.asFoundCode)},
                {QStringLiteral("asLeftCode"), number(p.asLeftCode)},
                {QStringLiteral("asFoundU"), number(p.asFoundUncertainty)},
                {QStringLiteral("asLeftU"), number(p.asLeftUncertainty)}});
        }
        channelArray.append(QJsonObject {{QStringLiteral("channel"), c.channel},
            {QStringLiteral("points"), pointArray},
            {QStringLiteral("oldValues"), QJsonObject::fromVariantMap(c.oldValues)},
            {QStringLiteral("newValues"), QJsonObject::fromVariantMap(c.newValues)}});
    }
    QJsonArray audit;
    for (qint64 record : auditRecords)
        audit.append(record);
    return QJsonObject {{QStringLiteral("kind"), kindKey(kind)},
        {QStringLiteral("outcome"), outcomeKey(outcome)}, {QStringLiteral("written"), written},
        {QStringLiteral("notes"), QJsonArray::fromStringList(notes)},
        {QStringLiteral("certificateNumber"), certificateNumber},
        {QStringLiteral("siteName"), siteName}, {QStringLiteral("customer"), customer},
        {QStringLiteral("temperature"), number(temperature)},
        {QStringLiteral("humidity"), number(humidity)},
        {QStringLiteral("decisionRule"), CalibrationUncertainty::ruleKey(decisionRule)},
        {QStringLiteral("audit"), audit},
        {QStringLiteral("identity"), QJsonObject::fromVariantMap(identity)},
        {QStringLiteral("started"), started.toString(Qt::ISODateWithMs)},
        {QStringLiteral("finished"), finished.toString(Qt::ISODateWithMs)},
        {QStringLiteral("technician"), technician},
        {QStringLiteral("instrument"), instrumentToJson(instrument)},
        {QStringLiteral("tolerancePercent"), tolerancePercent},
        {QStringLiteral("channels"), channelArray}};
}

// Built in a local copy and handed to *run only at the end, so a rejected object leaves *run as it
// was.
bool QCalibrationRun::fromJson(const QJsonObject &object, QCalibrationRun *run)
{
    QCalibrationRun r;
    const QString kind = object.value(QLatin1String("kind")).toString();
    // A missing or unknown kind reads as an empty or other string and is refused.
    if (kind == QLatin1String("output"))
        r.kind = Output;
    else if (kind != QLatin1String("input"))
        return false;
    const QString outcome = object.value(QLatin1String("outcome")).toString();
    if (outcome == QLatin1String("completed"))
        r.outcome = Completed;
    else if (outcome == QLatin1String("writeFailed"))
        r.outcome = WriteFailed;
    else if (outcome == QLatin1String("cancelled"))
        r.outcome = Cancelled;
    else if (outcome == QLatin1String("foundLeft"))
        r.outcome = FoundLeft;
    else
        return false;
    r.finished = QDateTime::fromString(
        object.value(QLatin1String("finished")).toString(), Qt::ISODateWithMs);
    // A finish time, an identity object and a channel array are required; the start time may be
    // invalid.
    if (!r.finished.isValid() || !object.value(QLatin1String("identity")).isObject()
        || !object.value(QLatin1String("channels")).isArray())
        return false;
    r.started = QDateTime::fromString(
        object.value(QLatin1String("started")).toString(), Qt::ISODateWithMs);
    r.identity = object.value(QLatin1String("identity")).toObject().toVariantMap();
    r.technician = object.value(QLatin1String("technician")).toString();
    r.instrument = instrumentFromJson(object.value(QLatin1String("instrument")).toObject());
    r.written = object.value(QLatin1String("written")).toBool();
    for (const QJsonValue &note : object.value(QLatin1String("notes")).toArray())
        r.notes << note.toString();
    r.certificateNumber = object.value(QLatin1String("certificateNumber")).toString();
    r.siteName = object.value(QLatin1String("siteName")).toString();
    r.customer = object.value(QLatin1String("customer")).toString();
    r.temperature = number(object.value(QLatin1String("temperature")));
    r.humidity = number(object.value(QLatin1String("humidity")));
    r.decisionRule = CalibrationUncertainty::ruleFromKey(
        object.value(QLatin1String("decisionRule")).toString());
    for (const QJsonValue &record : object.value(QLatin1String("audit")).toArray())
        r.auditRecords << qint64(record.toDouble());
    const QJsonValue tolerance = object.value(QLatin1String("tolerancePercent"));
    // A missing, non-number, zero or negative tolerance is refused, since tolerance() and every
    // verdict rest on it.
    if (!tolerance.isDouble() || !(tolerance.toDouble() > 0))
        return false;
    r.tolerancePercent = tolerance.toDouble();
    const QJsonArray channels = object.value(QLatin1String("channels")).toArray();
    for (const QJsonValue &channelValue : channels) {
        const QJsonObject co = channelValue.toObject();
        Channel c;
        c.channel = co.value(QLatin1String("channel")).toInt(0);
        // Channel numbers must be positive; a missing one reads as 0 and is refused.
        if (c.channel <= 0 || !co.value(QLatin1String("points")).isArray())
            return false;
        const QJsonArray points = co.value(QLatin1String("points")).toArray();
        for (const QJsonValue &pointValue : points) {
            const QJsonObject po = pointValue.toObject();
            // A point without a numeric nominal is refused; its other numbers may be null and then
            // read as NaN.
            if (!po.value(QLatin1String("nominal")).isDouble())
                return false;
            Point p;
            p.nominal = po.value(QLatin1String("nominal")).toDouble();
            p.asFound = number(po.value(QLatin1String("asFound")));
            p.asLeft = number(po.value(QLatin1String("asLeft")));
            p.asFoundCode = number(po.value(QLatin1String("asFoundCode")));
            p.asLeftCode = number(po.value(QLatin1String("asLeftCode")));
            p.asFoundUncertainty = number(po.value(QLatin1String("asFoundU")));
            p.asLeftUncertainty = number(po.value(QLatin1String("asLeftU")));
            c.points.append(p);
        }
        c.oldValues = co.value(QLatin1String("oldValues")).toObject().toVariantMap();
        c.newValues = co.value(QLatin1String("newValues")).toObject().toVariantMap();
        r.channels.append(c);
    }
    *run = r;
    return true;
}

// A negative window is clamped to 0, so any two samples are then enough for isStable().
QStabilityMonitor::QStabilityMonitor(double threshold, qint64 windowMs)
    : m_threshold(threshold)
    , m_windowMs(qMax<qint64>(0, windowMs))
{ }

void QStabilityMonitor::setThreshold(double threshold)
{
    // The kept samples were trimmed under the old limits, so they are dropped.
    m_threshold = threshold;
    m_samples.clear();
}

void QStabilityMonitor::setWindow(qint64 ms)
{
    m_windowMs = qMax<qint64>(0, ms);
    m_samples.clear();
}

void QStabilityMonitor::clear()
{
    m_samples.clear();
}

void QStabilityMonitor::addSample(qint64 atMs, double value)
{
    // A non-finite value or a time going backwards starts over with no samples.
    if (!std::isfinite(value) || (!m_samples.isEmpty() && atMs < m_samples.last().atMs)) {
        m_samples.clear();
        return;
    }
    m_samples.append({atMs, value});
    // Keep the longest run of recent samples that holds still...
    double low = value;
    double high = value;
    // Walks back from the newest sample while the range stays within the threshold. E.g. threshold
    // 0.01 and values 5.00, 5.02, 5.015 and then 5.012: 5.015 and 5.02 widen the range to 0.008
    // and stay, while 5.00 would make 0.02, so it is cut.
    int first = m_samples.size() - 1;
    while (first > 0) {
        const double v = m_samples.at(first - 1).value;
        if (std::max(high, v) - std::min(low, v) > m_threshold)
            break;
        low = std::min(low, v);
        high = std::max(high, v);
        --first;
    }
    // The trim that follows drops the oldest sample while the second oldest still reaches back a
    // whole window. E.g. window 1000 ms and samples at 0, 400, 1200 and 1500 ms: 1500 - 400 ≥ 1000
    // drops 0, and 1500 - 1200 < 1000 keeps the rest.
    m_samples.remove(0, first);
    // ...and of it only what is needed to cover the window.
    while (m_samples.size() >= 2 && atMs - m_samples.at(1).atMs >= m_windowMs)
        m_samples.removeFirst();
}

double QStabilityMonitor::spread() const
{
    if (m_samples.isEmpty())
        return qQNaN();
    // One pass finds both iterators; the early return above keeps them valid.
    const auto [low, high] = std::minmax_element(m_samples.cbegin(), m_samples.cend(),
        [](const Sample &a, const Sample &b) { return a.value < b.value; });
    return high->value - low->value;
}

double QStabilityMonitor::deviation() const
{
    // Sample standard deviation, divided by n - 1; fewer than two samples give 0.
    if (m_samples.size() < 2)
        return 0;
    const double m = mean();
    double sum = 0;
    for (const Sample &s : m_samples)
        sum += (s.value - m) * (s.value - m);
    return std::sqrt(sum / (m_samples.size() - 1));
}

double QStabilityMonitor::mean() const
{
    if (m_samples.isEmpty())
        return qQNaN();
    double sum = 0;
    for (const Sample &s : m_samples)
        sum += s.value;
    return sum / m_samples.size();
}

qint64 QStabilityMonitor::stableFor() const
{
    if (m_samples.size() < 2)
        return 0;
    // Capped at the window, since the kept samples may span a little more than it.
    return qMin(m_windowMs, m_samples.last().atMs - m_samples.first().atMs);
}

bool QStabilityMonitor::isStable() const
{
    // E.g. window 1000 ms and kept samples from 400 to 1500 ms: 1100 ≥ 1000, so stable.
    return m_samples.size() >= 2 && m_samples.last().atMs - m_samples.first().atMs >= m_windowMs;
}
