#include "calibration/qcalibrationcertificate.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

QString milliampere(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    QString text = QString::number(value, 'f', 4);
    // A tiny negative error rounds to "-0.0000": shown without the sign.
    if (text == QLatin1String("-0.0000"))
        text.remove(0, 1);
    return text;
}

QString id(const QCalibrationRun &run, const char *key)
{
    return run.identity.value(QLatin1String(key)).toString().trimmed();
}

} // namespace

QString QCalibrationCertificate::title()
{
    return tr("Calibration certificate");
}

QVector<QCalibrationCertificate::Field> QCalibrationCertificate::fields(const QCalibrationRun &run)
{
    const QString due = run.instrument.certificateDue.isValid()
        ? run.instrument.certificateDue.toString(Qt::ISODate)
        : QStringLiteral("-");
    return {
        {tr("Product code"), id(run, "productCode")},
        {tr("Module name"), id(run, "deviceName")},
        {tr("Serial number"), id(run, "serialNumber")},
        {tr("Firmware version"), id(run, "firmwareVersion")},
        {tr("Checksum"), id(run, "checksum")},
        {tr("Node"), id(run, "node")},
        {tr("Site"), id(run, "site")},
        {tr("Module kind"), QCalibrationRun::kindText(run.kind)},
        {tr("Date and time"), run.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {tr("Technician"), run.technician},
        {tr("Reference instrument"), run.instrument.name},
        {tr("Instrument serial number"), run.instrument.serial},
        {tr("Instrument certificate due"), due},
        {tr("Tolerance"),
            tr("±%1 % of span (±%2 mA)")
                .arg(QString::number(run.tolerancePercent, 'g', 6), milliampere(run.tolerance()))},
        {tr("Result"), QCalibrationRun::outcomeText(run.outcome)},
    };
}

QStringList QCalibrationCertificate::columns()
{
    return {tr("Channel"), tr("Nominal, mA"), tr("As found, mA"), tr("Error as found, mA"),
        tr("As found"), tr("As left, mA"), tr("Error as left, mA"), tr("As left")};
}

QVector<QStringList> QCalibrationCertificate::rows(const QCalibrationRun &run)
{
    QVector<QStringList> result;
    for (const QCalibrationRun::Channel &c : run.channels) {
        for (const QCalibrationRun::Point &p : c.points) {
            result.append({QString::number(c.channel), milliampere(p.nominal),
                milliampere(p.asFound), milliampere(p.asFoundError()),
                run.verdict(p.asFoundError()), milliampere(p.asLeft), milliampere(p.asLeftError()),
                run.verdict(p.asLeftError())});
        }
    }
    return result;
}

QString QCalibrationCertificate::summary(const QCalibrationRun &run)
{
    const QString found = run.asFoundPasses() ? tr("pass") : tr("fail");
    const QString left = !run.hasAsLeft() ? QStringLiteral("-")
        : run.asLeftPasses()              ? tr("pass")
                                          : tr("fail");
    return tr("As found: %1. As left: %2.").arg(found, left);
}

QString QCalibrationCertificate::html(const QCalibrationRun &run)
{
    QString out;
    out += QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>")
               .arg(title().toHtmlEscaped());
    out += QStringLiteral("<h2>%1</h2>").arg(title().toHtmlEscaped());
    // The header fields two by two, so that the table below fits on the page.
    out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    const QVector<Field> header = fields(run);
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
    out += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>");
    for (const QString &c : columns())
        out += QStringLiteral("<th>%1</th>").arg(c.toHtmlEscaped());
    out += QStringLiteral("</tr>");
    for (const QStringList &row : rows(run)) {
        out += QStringLiteral("<tr>");
        for (int i = 0; i < row.size(); ++i) {
            const bool failed = (i == 4 || i == 7) && row.at(i) == QCalibrationRun::tr("fail");
            out += QStringLiteral("<td align=\"%1\">%2%3%4</td>")
                       .arg(i == 0 || i == 4 || i == 7 ? QStringLiteral("center")
                                                       : QStringLiteral("right"),
                           failed ? QStringLiteral("<b><font color=\"#b00000\">") : QString(),
                           row.at(i).toHtmlEscaped(),
                           failed ? QStringLiteral("</font></b>") : QString());
        }
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table>");
    out += QStringLiteral("<p><b>%1</b></p>").arg(summary(run).toHtmlEscaped());
    out += QStringLiteral("<p>%1 ____________________</p>")
               .arg(tr("Signature of the technician:").toHtmlEscaped());
    out += QStringLiteral("</body></html>");
    return out;
}

QString QCalibrationCertificate::baseFileName(const QCalibrationRun &run)
{
    QString name = QStringLiteral("calibration-%1-%2-%3")
                       .arg(id(run, "productCode"), run.serialNumber(),
                           run.finished.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    name.replace(unsafe, QStringLiteral("_"));
    return name;
}
