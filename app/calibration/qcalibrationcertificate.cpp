/*
 * Turns one calibration run and the issuer settings into the translated texts of a certificate:
 * header fields, a results table, a verdict summary, statements and a signature block. html()
 * assembles them into one HTML document, escaping each text. Its cell styling depends on the
 * column order of columns() and rows(), so those must stay in step. The helpers in the anonymous
 * namespace format currents, TUR, environment and identity values, putting "-" in place of missing
 * or non-finite values.
 */
#include "calibration/qcalibrationcertificate.h"

#include "calibration/qcalibrationuncertainty.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// Non-finite values, such as unmeasured points, show as "-". With 4 decimals, -0.00003 formats as
// "-0.0000" and is printed "0.0000".
QString milliampere(double value, int decimals = 4)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    QString text = QString::number(value, 'f', decimals);
    // A tiny negative error rounds to "-0.0000": shown without the sign.
    if (text == QLatin1String("-") + QString::number(0.0, 'f', decimals))
        text.remove(0, 1);
    return text;
}

// A NaN ratio prints "-", an infinite one ">99:1". Otherwise one decimal, e.g. 2.96 gives "3.0:1",
// with "<4:1 " in front when the unrounded ratio is below MinimumTur.
QString turText(double tolerance, double expanded)
{
    const double tur = CalibrationUncertainty::testUncertaintyRatio(tolerance, expanded);
    if (std::isnan(tur))
        return QStringLiteral("-");
    if (std::isinf(tur))
        return QStringLiteral(">99:1");
    const QString text = QString::number(tur, 'f', 1) + QStringLiteral(":1");
    return tur < CalibrationUncertainty::MinimumTur ? QStringLiteral("<4:1 ") + text : text;
}

// Identity values are trimmed; a missing key gives an empty string, which fields() shows as is,
// not as "-".
QString id(const QCalibrationRun &run, const char *key)
{
    return run.identity.value(QLatin1String(key)).toString().trimmed();
}

QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Temperature with one decimal, humidity with none; a non-finite reading stands as "-", e.g.
// "temperature 21.5 °C, humidity -".
QString environment(const QCalibrationRun &run)
{
    const QString t = std::isfinite(run.temperature)
        ? QCalibrationCertificate::tr("%1 °C").arg(run.temperature, 0, 'f', 1)
        : QStringLiteral("-");
    const QString h = std::isfinite(run.humidity)
        ? QCalibrationCertificate::tr("%1 % RH").arg(run.humidity, 0, 'f', 0)
        : QStringLiteral("-");
    return QCalibrationCertificate::tr("temperature %1, humidity %2").arg(t, h);
}

QString condition(const QCalibrationRun &run)
{
    return QCalibrationCertificate::tr("received in working order; as found %1")
        .arg(run.asFoundPasses() ? QCalibrationCertificate::tr("within tolerance")
                                 : QCalibrationCertificate::tr("out of tolerance"));
}

} // namespace

QString QCalibrationCertificate::title()
{
    return tr("Calibration certificate");
}

// A number stored on the run wins; otherwise CalibrationHistory::certificateNumber derives it from
// the run's serial and start time.
QString QCalibrationCertificate::numberLine(const QCalibrationRun &run)
{
    return tr("Certificate No. %1")
        .arg(run.certificateNumber.isEmpty() ? CalibrationHistory::certificateNumber(run)
                                             : run.certificateNumber);
}

QString QCalibrationCertificate::pageLine(int page, int pages)
{
    return tr("Page %1 of %2").arg(page).arg(pages);
}

// The order is the printed order: html() places two fields per table row, so the 19 fields fill
// nine full rows and a tenth with one. Site falls back to the identity's "site" value. Issuer,
// customer and technician show "-" when empty; identity fields do not.
QVector<QCalibrationCertificate::Field> QCalibrationCertificate::fields(
    const QCalibrationRun &run, const CalibrationHistory::Issuer &issuer, const QDate &issued)
{
    const QString site = run.siteName.isEmpty() ? id(run, "site") : run.siteName;
    return {
        {tr("Issued by"), orDash(issuer.organisation)},
        {tr("Address"), orDash(issuer.address)},
        {tr("Customer"), orDash(run.customer)},
        {tr("Site"), orDash(site)},
        {tr("Module name"), id(run, "deviceName")},
        {tr("Product code"), id(run, "productCode")},
        {tr("Serial number"), id(run, "serialNumber")},
        {tr("Firmware version"), id(run, "firmwareVersion")},
        {tr("Checksum"), id(run, "checksum")},
        {tr("Node"), id(run, "node")},
        {tr("Module kind"), QCalibrationRun::kindText(run.kind)},
        {tr("Condition"), condition(run)},
        {tr("Date of calibration"), run.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {tr("Date of issue"), issued.toString(Qt::ISODate)},
        {tr("Procedure"), tr("%1, version %2").arg(issuer.procedureName, issuer.procedureVersion)},
        {tr("Environment"), environment(run)},
        {tr("Technician"), orDash(run.technician)},
        {tr("Tolerance"),
            tr("±%1 % of span (±%2 mA)")
                .arg(QString::number(run.tolerancePercent, 'g', 6), milliampere(run.tolerance()))},
        {tr("Result"), QCalibrationRun::outcomeText(run.outcome)},
    };
}

// Twelve columns, the as-found half then the as-left half; html() relies on the verdicts being at
// indexes 6 and 11.
QStringList QCalibrationCertificate::columns()
{
    return {tr("Channel"), tr("Nominal, mA"), tr("As found, mA"), tr("Error, mA"), tr("U, mA"),
        tr("TUR"), tr("Verdict as found"), tr("As left, mA"), tr("Error, mA"), tr("U, mA"),
        tr("TUR"), tr("Verdict as left")};
}

QVector<QStringList> QCalibrationCertificate::rows(const QCalibrationRun &run)
{
    QVector<QStringList> result;
    const double t = run.tolerance();
    // One row per point, channels and points in run order. Output-kind nominals get a fifth
    // decimal. A TUR is shown only beside a finite reading. Both verdicts come from the run's
    // decision rule, given the error and its expanded uncertainty.
    for (const QCalibrationRun::Channel &c : run.channels) {
        for (const QCalibrationRun::Point &p : c.points) {
            const bool left = std::isfinite(p.asLeft);
            result.append({QString::number(c.channel),
                milliampere(p.nominal, run.kind == QCalibrationRun::Output ? 5 : 4),
                milliampere(p.asFound), milliampere(p.asFoundError()),
                milliampere(p.asFoundUncertainty),
                std::isfinite(p.asFound) ? turText(t, p.asFoundUncertainty) : QStringLiteral("-"),
                run.verdict(p.asFoundError(), p.asFoundUncertainty), milliampere(p.asLeft),
                milliampere(p.asLeftError()), milliampere(p.asLeftUncertainty),
                left ? turText(t, p.asLeftUncertainty) : QStringLiteral("-"),
                run.verdict(p.asLeftError(), p.asLeftUncertainty)});
        }
    }
    return result;
}

// As left reads "left as found" for a FoundLeft outcome, and "incomplete" when as-left data exists
// but asLeftComplete() is false. Otherwise it is pass or fail, or "-" when there is no as-left
// data.
QString QCalibrationCertificate::summary(const QCalibrationRun &run)
{
    const QString found = run.asFoundPasses() ? tr("pass") : tr("fail");
    QString left = QStringLiteral("-");
    if (run.outcome == QCalibrationRun::FoundLeft)
        left = tr("left as found");
    else if (run.hasAsLeft() && !run.asLeftComplete())
        left = tr("incomplete");
    else if (run.hasAsLeft())
        left = run.asLeftPasses() ? tr("pass") : tr("fail");
    return tr("As found: %1. As left: %2.").arg(found, left);
}

// Only as-found uncertainties are checked; NaN and infinite ratios never warn, matching turText's
// "-" and ">99:1".
QStringList QCalibrationCertificate::turWarnings(const QCalibrationRun &run)
{
    QStringList lines;
    for (const QCalibrationRun::Channel &c : run.channels) {
        for (const QCalibrationRun::Point &p : c.points) {
            const double tur = CalibrationUncertainty::testUncertaintyRatio(
                run.tolerance(), p.asFoundUncertainty);
            if (std::isfinite(tur) && tur < CalibrationUncertainty::MinimumTur)
                lines << tr("Channel %1 at %2 mA: the test uncertainty ratio is %3:1, under 4:1.")
                             .arg(c.channel)
                             .arg(p.nominal, 0, 'f', 3)
                             .arg(tur, 0, 'f', 1);
        }
    }
    return lines;
}

// The order is rule, uncertainty explanation, TUR warnings, traceability, overdue reason, audit
// record numbers, the run's notes, then scope.
QStringList QCalibrationCertificate::statements(const QCalibrationRun &run)
{
    QStringList lines;
    lines << tr("Decision rule: %1.").arg(QCalibrationRun::ruleText(run.decisionRule));
    lines << tr("The expanded uncertainty U is stated for a coverage factor k = 2 (about 95 % "
                "coverage); it combines the reference instrument's stated accuracy, the module's "
                "resolution (one code step) and the spread of the captured samples.");
    lines << turWarnings(run);
    const QCalibrationRun::Instrument &i = run.instrument;
    // The five-string arg fills %1 to %5; the two numeric args after it take the lowest markers
    // left, %6 and %7. The model is printed as is, even when empty.
    lines << tr("Traceability: the measurements are traceable to national measurement standards "
                "through the reference instrument %1 %2, serial number %3, calibration "
                "certificate %4, valid until %5 (accuracy ±(%6 % of reading + %7 mA)).")
                 .arg(orDash(i.name), i.model, orDash(i.serial), orDash(i.certificateNumber),
                     i.certificateDue.isValid() ? i.certificateDue.toString(Qt::ISODate)
                                                : QStringLiteral("-"))
                 .arg(i.accuracyPercent, 0, 'g', 4)
                 .arg(i.accuracyFloor, 0, 'g', 4);
    if (!i.overdueReason.isEmpty())
        lines << tr("The reference instrument was past its due date; reason recorded: %1")
                     .arg(i.overdueReason);
    // Record numbers are joined with commas, e.g. "12, 13" for two writes.
    if (!run.auditRecords.isEmpty()) {
        QStringList numbers;
        for (qint64 n : run.auditRecords)
            numbers << QString::number(n);
        lines << tr("Writes into the module: audit trail records %1.")
                     .arg(numbers.join(QStringLiteral(", ")));
    }
    lines << run.notes;
    lines << tr("The results relate only to the item calibrated. This certificate shall not be "
                "reproduced except in full without the written approval of the issuer.");
    // QString() compares equal to any empty string, so this drops blank notes and any other empty
    // line.
    lines.removeAll(QString());
    return lines;
}

QStringList QCalibrationCertificate::signatory(const CalibrationHistory::Issuer &issuer)
{
    return {tr("Authorised signatory: %1, %2")
                .arg(orDash(issuer.signatoryName), orDash(issuer.signatoryFunction)),
        tr("Signature:") + QStringLiteral(" ____________________")};
}

QString QCalibrationCertificate::html(
    const QCalibrationRun &run, const CalibrationHistory::Issuer &issuer, const QDate &issued)
{
    QString out;
    out += QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>")
               .arg(title().toHtmlEscaped());
    out += QStringLiteral("<h2>%1</h2><p><b>%2</b></p>")
               .arg(title().toHtmlEscaped(), numberLine(run).toHtmlEscaped());
    // The header fields two by two, so that the table below fits on the page.
    out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    const QVector<Field> header = fields(run, issuer, issued);
    // i steps by two and qMin stops at the last field, so an odd count leaves one pair in the
    // final row; the empty 24-pixel cell separates the two pairs.
    for (int i = 0; i < header.size(); i += 2) {
        out += QStringLiteral("<tr>");
        for (int j = i; j < qMin(i + 2, header.size()); ++j) {
            out += QStringLiteral("<td><b>%1</b></td><td>%2</td><td width=\"24\"></td>")
                       .arg(
                           header.at(j).first.toHtmlEscaped(), header.at(j).second.toHtmlEscaped());
        }
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table><p></p>");
    // The results in a smaller type, so that the widest language still fits the page.
    out += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                          "style=\"font-size: 7pt\"><tr>");
    // Headers break between words only: one word per line, never inside a word.
    for (const QString &c : columns())
        out += QStringLiteral("<th nowrap>%1</th>")
                   .arg(c.toHtmlEscaped().split(QLatin1Char(' ')).join(QStringLiteral("<br>")));
    out += QStringLiteral("</tr>");
    // A failed cell is recognised by the same translated verdict text that rows() puts in it.
    const QString fail = QCalibrationRun::verdictText(CalibrationUncertainty::Verdict::Fail);
    for (const QStringList &row : rows(run)) {
        out += QStringLiteral("<tr>");
        for (int i = 0; i < row.size(); ++i) {
            // Only the two verdict columns can turn red. They and the channel column are centred;
            // the currents are right-aligned.
            const bool failed = (i == 6 || i == 11) && row.at(i) == fail;
            out += QStringLiteral("<td nowrap align=\"%1\">%2%3%4</td>")
                       .arg(i == 0 || i == 6 || i == 11 ? QStringLiteral("center")
                                                        : QStringLiteral("right"),
                           failed ? QStringLiteral("<b><font color=\"#b00000\">") : QString(),
                           row.at(i).toHtmlEscaped(),
                           failed ? QStringLiteral("</font></b>") : QString());
        }
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table>");
    out += QStringLiteral("<p><b>%1</b></p>").arg(summary(run).toHtmlEscaped());
    for (const QString &line : statements(run))
        out += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    // The signatory and the signature line stay together.
    QStringList block;
    // Each signatory line is escaped on its own and joined with an empty line between.
    for (const QString &line : signatory(issuer))
        block << line.toHtmlEscaped();
    out += QStringLiteral("<p style=\"page-break-inside: avoid\"><br>%1</p>")
               .arg(block.join(QStringLiteral("<br><br>")));
    out += QStringLiteral("</body></html>");
    return out;
}

// Product code, serial and finish time. Any character outside letters, digits, '_', '.' and '-'
// becomes '_', e.g. serial "AB 12/3" gives "AB_12_3". An empty product code leaves
// "calibration--".
QString QCalibrationCertificate::baseFileName(const QCalibrationRun &run)
{
    QString name = QStringLiteral("calibration-%1-%2-%3")
                       .arg(id(run, "productCode"), run.serialNumber(),
                           run.finished.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    name.replace(unsafe, QStringLiteral("_"));
    return name;
}
