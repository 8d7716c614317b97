#include "calibration/ui/qcalibrationcertificatewriter.h"

#include "calibration/qcalibrationcertificate.h"
#include "deviceui/ui/uilogging.h"
#include "shell/qcheckedsavefile.h"

#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <xlsxwriter.h>

namespace CalibrationCertificateWriter {

namespace {

bool fail(const QString &fileName, const QString &message, QString *error)
{
    qCWarning(lcUi) << "certificate" << fileName << "not written:" << message;
    if (error)
        *error = message;
    return false;
}

} // namespace

bool writePdf(const QCalibrationRun &run, const QString &fileName, QString *error)
{
    // QPdfWriter reports no error of its own: it writes through the checked file, which keeps
    // the first failure, and the document must end with its trailer.
    QCheckedSaveFile file(fileName);
    if (!file.open())
        return fail(fileName, file.message(), error);
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setTitle(QCalibrationCertificate::title());
        writer.setCreator(QStringLiteral("Ortelia-500"));
        QTextDocument document;
        QFont font = document.defaultFont();
        font.setPointSizeF(8.5);
        document.setDefaultFont(font);
        document.setHtml(QCalibrationCertificate::html(run));
        document.print(&writer);
    }
    if (!file.commit(QCheckedSaveFile::Pdf))
        return fail(fileName, file.message(), error);
    qCInfo(lcUi) << "certificate written to" << fileName;
    return true;
}

bool writeXlsx(const QCalibrationRun &run, const QString &fileName, QString *error)
{
    // libxlsxwriter writes by name: into the checked file's temporary file, which must then
    // be a whole zip.
    QCheckedSaveFile file(fileName);
    if (!file.open())
        return fail(fileName, file.message(), error);
    lxw_workbook *book = workbook_new(QFile::encodeName(file.temporaryFileName()).constData());
    if (!book) {
        file.abort(QCalibrationCertificate::tr("no workbook"));
        return fail(fileName, file.message(), error);
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    auto text = [&](int row, int column, const QString &value, lxw_format *format = nullptr) {
        if (!value.isEmpty())
            worksheet_write_string(sheet, row, column, value.toUtf8().constData(), format);
    };
    int row = 0;
    text(row++, 0, QCalibrationCertificate::title(), bold);
    for (const QCalibrationCertificate::Field &f : QCalibrationCertificate::fields(run)) {
        text(row, 0, f.first, bold);
        text(row++, 1, f.second);
    }
    ++row;
    const QStringList columns = QCalibrationCertificate::columns();
    for (int c = 0; c < columns.size(); ++c) {
        text(row, c, columns.at(c), bold);
        worksheet_set_column(sheet, c, c, c == 0 ? 28 : 18, nullptr);
    }
    ++row;
    for (const QStringList &cells : QCalibrationCertificate::rows(run)) {
        for (int c = 0; c < cells.size(); ++c) {
            bool number = false;
            const double value = cells.at(c).toDouble(&number);
            if (number)
                worksheet_write_number(sheet, row, c, value, nullptr);
            else
                text(row, c, cells.at(c));
        }
        ++row;
    }
    ++row;
    text(row, 0, QCalibrationCertificate::summary(run), bold);
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        file.abort(QString::fromUtf8(lxw_strerror(result)));
        return fail(fileName, file.message(), error);
    }
    if (!file.commit(QCheckedSaveFile::Zip))
        return fail(fileName, file.message(), error);
    qCInfo(lcUi) << "certificate written to" << fileName;
    return true;
}

} // namespace CalibrationCertificateWriter
