/*
 * Writes a run's certificate as PDF or XLSX, each through a QCheckedSaveFile that is opened first
 * and committed only once the content is complete; every failure goes through fail, which logs it
 * and hands the message to the caller. The PDF lays out the certificate HTML in a QTextDocument
 * and paints it slice by slice between a header and a footer. The workbook puts the title, fields,
 * table, summary, statements and signatory in rows of one sheet.
 */
#include "calibration/ui/qcalibrationcertificatewriter.h"

#include "calibration/qcalibrationcertificate.h"
#include "calibration/qcalibrationhistory.h"
#include "deviceui/ui/uilogging.h"
#include "shell/qcheckedsavefile.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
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

// Every page: the certificate number at the top, "page x of y" at the bottom, the document's
// slice of the page between them.
void printPages(QTextDocument *document, QPdfWriter *writer, const QCalibrationRun &run)
{
    QPainter painter(writer);
    const QRectF page = writer->pageLayout().paintRectPixels(writer->resolution());
    QFont small = document->defaultFont();
    painter.setFont(small);
    // One line is 1.8 font heights, and a line is taken off the body at the top and at the bottom
    // for the header and the footer.
    const qreal line = QFontMetricsF(small, writer).height() * 1.8;
    const QSizeF body(page.width(), page.height() - 2 * line);
    // The layout measures in the writer's resolution before the page size splits it, so pageCount
    // matches what is painted.
    document->documentLayout()->setPaintDevice(writer);
    document->setPageSize(body);
    const int pages = document->pageCount();
    const QString number = QCalibrationCertificate::numberLine(run);
    for (int i = 0; i < pages; ++i) {
        // The painter starts on the first page, so a new page is opened only before the second and
        // later ones.
        if (i > 0)
            writer->newPage();
        painter.setFont(small);
        painter.drawText(QRectF(0, 0, body.width(), line), Qt::AlignLeft | Qt::AlignTop, number);
        painter.drawText(QRectF(0, 0, body.width(), line), Qt::AlignRight | Qt::AlignTop,
            QCalibrationCertificate::pageLine(i + 1, pages));
        painter.drawText(QRectF(0, page.height() - line, body.width(), line),
            Qt::AlignHCenter | Qt::AlignBottom,
            number + QStringLiteral(" - ") + QCalibrationCertificate::pageLine(i + 1, pages));
        painter.save();
        // Slice i starts at y = i × body height; with a body of 1000 and a line of 30, page 2
        // shifts by 30 − 1000 = −970, so document y 1000 lands just under the header.
        painter.translate(0, line - i * body.height());
        document->drawContents(&painter, QRectF(0, i * body.height(), body.width(), body.height()));
        painter.restore();
    }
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
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setTitle(QCalibrationCertificate::title() + QStringLiteral(" ")
            + QCalibrationCertificate::numberLine(run));
        writer.setCreator(QStringLiteral("Ortelia-500"));
        QTextDocument document;
        QFont font = document.defaultFont();
        // 8.5 pt is the base size that the certificate HTML is laid out in.
        font.setPointSizeF(8.5);
        document.setDefaultFont(font);
        document.setHtml(QCalibrationCertificate::html(run));
        printPages(&document, &writer, run);
    }
    if (!file.commit(QCheckedSaveFile::Pdf))
        return fail(fileName, file.message(), error);
    qCInfo(lcUi) << "certificate written to" << fileName;
    return true;
}

namespace {

// Width of a column in characters: its longest word (headers wrap between words) or cell.
double columnWidth(const QString &header, const QVector<QStringList> &rows, int column)
{
    // A column is at least 6 characters wide plus 2 of padding; a header "As found" and a longest
    // cell "20.0012" give 7 + 2 = 9. A row without the column counts as empty.
    int width = 6;
    for (const QString &word : header.split(QLatin1Char(' ')))
        width = qMax(width, word.size());
    for (const QStringList &row : rows)
        width = qMax(width, row.value(column).size());
    return width + 2;
}

// "&" is the header/footer escape of the format; text is kept as it stands.
QByteArray headerText(const QString &left, const QString &right)
{
    QString l = left;
    // Only the left text is escaped; the right part keeps its codes, such as &P and &N, active.
    l.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&L%1&R%2").arg(l, right).toUtf8();
}

void writeTable(lxw_worksheet *sheet, int *row, lxw_format *header)
{
    const QStringList columns = QCalibrationCertificate::columns();
    for (int c = 0; c < columns.size(); ++c)
        worksheet_write_string(sheet, *row, c, columns.at(c).toUtf8().constData(), header);
    // A height of 45 leaves room for a header that wraps onto three lines.
    worksheet_set_row(sheet, *row, 45, nullptr); // three lines of words
    ++*row;
}

} // namespace

bool writeXlsx(const QCalibrationRun &run, const QString &fileName, QString *error)
{
    // libxlsxwriter writes by name: into the checked file's temporary file, which must then
    // be a whole zip.
    QCheckedSaveFile file(fileName);
    if (!file.open())
        return fail(fileName, file.message(), error);
    // The workbook is written to the temporary file only when it is closed.
    lxw_workbook *book = workbook_new(QFile::encodeName(file.temporaryFileName()).constData());
    if (!book) {
        // Abort records the message, so file.message() passes it on to fail.
        file.abort(QCalibrationCertificate::tr("no workbook"));
        return fail(fileName, file.message(), error);
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *header = workbook_add_format(book);
    format_set_bold(header);
    format_set_text_wrap(header);
    worksheet_set_landscape(sheet);
    // The sheet prints one page wide, with no limit on the number of pages tall.
    worksheet_fit_to_pages(sheet, 1, 0);
    // "Page x of y" and the certificate number on every printed page.
    const QByteArray pageHeader = headerText(QCalibrationCertificate::numberLine(run),
        QCalibrationCertificate::tr("Page %1 of %2").arg(QLatin1String("&P"), QLatin1String("&N")));
    worksheet_set_header(sheet, pageHeader.constData());
    worksheet_set_footer(sheet, pageHeader.constData());
    auto text = [&](int row, int column, const QString &value, lxw_format *format = nullptr) {
        // Empty values leave the cell blank rather than writing an empty string.
        if (!value.isEmpty())
            worksheet_write_string(sheet, row, column, value.toUtf8().constData(), format);
    };
    int row = 0;
    text(row++, 0, QCalibrationCertificate::title(), bold);
    text(row++, 0, QCalibrationCertificate::numberLine(run), bold);
    for (const QCalibrationCertificate::Field &f : QCalibrationCertificate::fields(run)) {
        text(row, 0, f.first, bold);
        text(row++, 2, f.second);
    }
    ++row;
    const QVector<QStringList> rows = QCalibrationCertificate::rows(run);
    const QStringList columns = QCalibrationCertificate::columns();
    for (int c = 0; c < columns.size(); ++c)
        worksheet_set_column(sheet, c, c, columnWidth(columns.at(c), rows, c), nullptr);
    writeTable(sheet, &row, header);
    for (const QStringList &cells : rows) {
        for (int c = 0; c < cells.size(); ++c) {
            bool number = false;
            // Cells that parse as numbers are stored as numbers so the spreadsheet can calculate
            // with them; the rest go in as text.
            const double value = cells.at(c).toDouble(&number);
            if (number)
                worksheet_write_number(sheet, row, c, value, nullptr);
            else
                text(row, c, cells.at(c));
        }
        ++row;
    }
    ++row;
    text(row++, 0, QCalibrationCertificate::summary(run), bold);
    for (const QString &line : QCalibrationCertificate::statements(run))
        text(row++, 0, line);
    ++row;
    for (const QString &line : QCalibrationCertificate::signatory(CalibrationHistory::issuer()))
        text(row++, 0, line);
    // Closing writes the zip and frees the workbook, so an error here means the temporary file is
    // incomplete and is aborted.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        file.abort(QString::fromUtf8(lxw_strerror(result)));
        return fail(fileName, file.message(), error);
    }
    // Commit checks that the temporary file is a whole zip before it takes the final name.
    if (!file.commit(QCheckedSaveFile::Zip))
        return fail(fileName, file.message(), error);
    qCInfo(lcUi) << "certificate written to" << fileName;
    return true;
}

} // namespace CalibrationCertificateWriter
