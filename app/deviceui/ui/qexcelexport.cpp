/*
 * Builds a one-sheet .xlsx report of a device page with libxlsxwriter. exportToExcel opens a
 * QCheckedSaveFile and has Sheet write the workbook into that file's temporary file. It fills an
 * identity block (writeIdentity), a blank row, then a header row and one row per parameter
 * (writeParameters), sets the column widths, closes the workbook and commits the checked file.
 * Values come from the page's editors first and fall back to the property store below the page's
 * "devicePath" (rawValue, moduleIdentity). Each failure is logged and its reason is passed out
 * through errorString.
 */
#include "deviceui/ui/qexcelexport.h"

#include "deviceui/qparamdata.h"
#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qinputwidget.h"
#include "qpropertyservice.h"

#include "deviceui/ui/uilogging.h"
#include "shell/qcheckedsavefile.h"
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <xlsxwriter.h>

#include <cmath>

namespace {

// Translation context of the report's texts.
struct QExcelExport
{
    // Gives the free functions of this file tr() with "QExcelExport" as the translation context.
    Q_DECLARE_TR_FUNCTIONS(QExcelExport)
};

// The three known categories get translated names; any other number is written as itself, e.g.
// category 7 gives "7".
QString categoryName(int category)
{
    switch (category) {
    case CalibrationParams:
        return QExcelExport::tr("Calibration");
    case LiveParams:
        return QExcelExport::tr("Live");
    case ServiceParams:
        return QExcelExport::tr("Service");
    default:
        return QString::number(category);
    }
}

// Tries three sources in turn: the explicit label, then the row and column labels joined by a
// space ("_" counts as no label), then the last path component of the name. For example, name
// "cfg/gain" with no labels gives "gain"; a name with no non-empty component is returned
// unchanged.
QString recordLabel(const ParamType &record)
{
    if (!record.label.isEmpty())
        return record.label;
    QStringList parts;
    for (const QString &part : {record.rowLabel, record.columnLabel}) {
        if (!part.isEmpty() && part != QLatin1String("_"))
            parts << part;
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    const QStringList components = record.name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.isEmpty() ? record.name : components.last();
}

// The value the page shows for a record: its editor's user property, the bare
// input of a wrapper that was never given a value, else what the store holds.
QVariant rawValue(const QWidget *page, const ParamType &record)
{
    // A wrapper's own editor value can be invalid when it was never given one, so its inner input
    // is asked next.
    QVariant value = QCalibrationFile::editorValue(record.widget.data());
    if (!value.isValid()) {
        if (auto *wrapper = qobject_cast<QInputWidget *>(record.widget.data()))
            value = QCalibrationFile::editorValue(wrapper->input());
    }
    if (!value.isValid()) {
        // The store path drops empty segments of the name: devicePath "/dev/a" and name
        // "/cfg//gain" read "/dev/a/cfg/gain". A page without a devicePath leaves the value
        // invalid.
        const QString devicePath = page->property("devicePath").toString();
        if (!devicePath.isEmpty())
            value = QPropertyService::instance()->readProperty(devicePath + QLatin1Char('/')
                + record.name.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/')));
    }
    return value;
}

// Check boxes show as "yes" or "no" instead of their check state.
bool isCheckBox(const ParamType &record)
{
    // A wrapped check box counts as well, so a QInputWidget around a QCheckBox is unwrapped before
    // the test.
    QObject *editor = record.widget.data();
    if (auto *wrapper = qobject_cast<QInputWidget *>(editor))
        editor = wrapper->input();
    return qobject_cast<QCheckBox *>(editor) != nullptr;
}

QString yesNo(const QVariant &value)
{
    // A non-zero number or a true boolean gives "yes": 2 and "true" both do, while 0 and "false"
    // give "no".
    return value.toInt() != 0 || value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
}

QVariant realValue(const ParamType &record)
{
    // Only a wrapper with a real box has a real value; otherwise the result is invalid and the
    // caller writes the raw value twice.
    auto *wrapper = qobject_cast<QInputWidget *>(record.widget.data());
    if (wrapper && wrapper->realBox())
        return wrapper->realBox()->value();
    return QVariant();
}

// Thin owner of an open workbook with the cell writers the report needs.
class Sheet
{
public:
    // The file name is passed in the local 8-bit encoding. If the workbook cannot be created,
    // m_book stays null and isValid() is false.
    Sheet(const QString &fileName, const QString &sheetName)
        : m_book(workbook_new(QFile::encodeName(fileName).constData()))
    {
        if (!m_book)
            return;
        // A sheet name has at most 31 characters and none of []:*?/\ .
        QString name = sheetName;
        // For example, "Pump [A]/1" becomes "Pump _A__1".
        name.replace(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")), QStringLiteral("_"));
        // The name is cut to 31 characters and then trimmed. A name that ends up empty is passed
        // as null, which makes the library choose its default sheet name.
        name = name.left(31).trimmed();
        const QByteArray utf8 = name.toUtf8();
        m_sheet = workbook_add_worksheet(m_book, name.isEmpty() ? nullptr : utf8.constData());
        // If the library rejects the cleaned name, a second sheet is added under the default name,
        // so a usable sheet is still created.
        if (!m_sheet)
            m_sheet = workbook_add_worksheet(m_book, nullptr);
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
    }
    // Closes the workbook here only when close() was never called, so the early returns of
    // exportToExcel still release it.
    ~Sheet()
    {
        if (m_book)
            workbook_close(m_book);
    }

    bool isValid() const { return m_book && m_sheet; }

    // Takes the book out before closing it, so the destructor does not close it a second time.
    // Returns the library's status, which the caller needs to know whether the file is complete.
    lxw_error close()
    {
        lxw_workbook *book = m_book;
        m_book = nullptr;
        return workbook_close(book);
    }

    void setWidth(int column, double width)
    {
        worksheet_set_column(m_sheet, column, column, width, nullptr);
    }

    // An empty text leaves the cell blank instead of writing an empty string cell.
    void text(int row, int column, const QString &value, bool bold = false)
    {
        if (value.isEmpty())
            return;
        worksheet_write_string(
            m_sheet, row, column, value.toUtf8().constData(), bold ? m_bold : nullptr);
    }

    // Writes booleans as boolean cells and every integer or floating type as a numeric cell. Any
    // other type that converts to a string is written as text; the rest leave the cell blank.
    void value(int row, int column, const QVariant &value)
    {
        switch (value.userType()) {
        case QMetaType::Bool:
            worksheet_write_boolean(m_sheet, row, column, value.toBool(), nullptr);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Float:
        case QMetaType::Double:
            // A workbook has no cell for NaN or infinity: they go in as text.
            if (!std::isfinite(value.toDouble()))
                text(row, column, QString::number(value.toDouble()));
            else
                worksheet_write_number(m_sheet, row, column, value.toDouble(), nullptr);
            break;
        default:
            if (value.canConvert<QString>())
                text(row, column, value.toString());
            break;
        }
    }

private:
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
};

} // namespace

QVariant moduleIdentity(const QWidget *page, const QString &key)
{
    if (!page)
        return QVariant();
    QAbstractPropertyService *store = QPropertyService::instance();
    const QString devicePath = page->property("devicePath").toString();
    if (!devicePath.isEmpty())
        return store->readProperty(devicePath + QLatin1Char('/') + key);
    const QVariant id = page->property("id");
    if (!id.isValid())
        return QVariant();
    const QStringList found
        = store->findPropertys(QStringLiteral("/devices/*/%1/%2").arg(id.toString(), key));
    return found.isEmpty() ? QVariant() : store->readProperty(found.first());
}

namespace {

// The identity block of the calibration files, as text as stored; the row after it.
int writeIdentity(Sheet &sheet, const QDeviceWidget *page)
{
    // Writes ten label/value rows starting at row 0, so the returned row is 10.
    const QVariantMap block = page->identity();
    auto field = [&block](const char *key) { return block.value(QLatin1String(key)); };
    // An unparsable "dateTime" gives an invalid QDateTime whose text is empty, so its cell stays
    // blank.
    const QList<QPair<QString, QVariant>> identity {
        {QExcelExport::tr("Type"), page->property("type")},
        {QExcelExport::tr("Module id"), field("node")},
        {QExcelExport::tr("Product code"), field("productCode")},
        {QExcelExport::tr("Name"), field("deviceName")},
        {QExcelExport::tr("Software version"), field("firmwareVersion")},
        {QExcelExport::tr("Serial number"), field("serialNumber")},
        {QExcelExport::tr("Checksum"), field("checksum")},
        {QExcelExport::tr("Site"), field("site")},
        {QExcelExport::tr("Date"),
            QDateTime::fromString(field("dateTime").toString(), Qt::ISODate)
                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
        {QExcelExport::tr("Tool version"), field("toolVersion")},
    };
    int row = 0;
    for (const auto &entry : identity) {
        sheet.text(row, 0, entry.first, true);
        sheet.value(row, 1, entry.second);
        ++row;
    }

    return row;
}

// One row per parameter of the page from row on, under a header row.
void writeParameters(Sheet &sheet, const QDeviceWidget *page, int row)
{
    // These seven headers match the seven column widths that exportToExcel sets.
    const QStringList headers {QExcelExport::tr("Path"), QExcelExport::tr("Label"),
        QExcelExport::tr("Category"), QExcelExport::tr("Index"), QExcelExport::tr("Subindex"),
        QExcelExport::tr("Raw value"), QExcelExport::tr("Real value")};
    for (int column = 0; column < headers.size(); ++column)
        sheet.text(row, column, headers.at(column), true);
    ++row;

    for (const ParamType &record : page->params()) {
        // A non-zero showType overrides the stored type. Buttons are commands with no value, so
        // they get no row.
        const int type = record.showType ? record.showType : record.type;
        if (type == QParamData::ButtonType)
            continue;
        sheet.text(row, 0, record.name);
        sheet.text(row, 1, recordLabel(record));
        sheet.text(row, 2, categoryName(record.dataType));
        // A negative index or subindex means there is none and leaves the cell blank. The index is
        // written as four hex digits, e.g. 4096 gives "0x1000".
        if (record.index >= 0)
            sheet.text(row, 3, QStringLiteral("0x%1").arg(record.index, 4, 16, QLatin1Char('0')));
        if (record.subindex >= 0)
            sheet.value(row, 4, record.subindex);
        const QVariant raw = rawValue(page, record);
        // A check box writes "yes" or "no" in both the raw and the real column. With an invalid
        // value, it falls through to the plain path instead.
        if (isCheckBox(record) && raw.isValid()) {
            sheet.text(row, 5, yesNo(raw));
            sheet.text(row, 6, yesNo(raw));
            ++row;
            continue;
        }
        sheet.value(row, 5, raw);
        const QVariant real = realValue(record);
        // Without a real box, the raw value is repeated in the real column.
        sheet.value(row, 6, real.isValid() ? real : raw);
        ++row;
    }
}

} // namespace

bool exportToExcel(const QDeviceWidget *page, const QString &fileName, QString *errorString)
{
    // Logs the failure, hands the message to the caller when errorString is given, and returns
    // false, so that each early exit is a single statement.
    auto fail = [&](const QString &message) {
        qCWarning(lcUi) << "export of" << fileName << "failed:" << message;
        if (errorString)
            *errorString = message;
        return false;
    };
    if (!page)
        return fail(QExcelExport::tr("There is no module page to export."));
    if (fileName.isEmpty())
        return fail(QExcelExport::tr("No file name was given."));

    // libxlsxwriter writes by name: into the checked file's temporary file, which must then
    // be a whole zip before it replaces the target.
    QCheckedSaveFile out(fileName);
    if (!out.open())
        return fail(out.message());
    // The workbook is written to the checked file's temporary name, never directly to fileName.
    Sheet sheet(out.temporaryFileName(), page->moduleLabel());
    if (!sheet.isValid())
        return fail(QExcelExport::tr("Cannot create the workbook \"%1\".")
                        .arg(QFileInfo(fileName).fileName()));

    // The identity takes rows 0 to 9, row 10 stays blank, and the parameter header goes on row 11.
    int row = writeIdentity(sheet, page);
    ++row;
    writeParameters(sheet, page, row);

    // One width per report column, in the order of the headers written by writeParameters.
    const double widths[] = {36, 28, 12, 10, 10, 14, 14};
    for (int column = 0; column < 7; ++column)
        sheet.setWidth(column, widths[column]);

    // The workbook must be closed before the commit, because only then is its zip written out in
    // full. A close error aborts the checked file with the library's message, so the target is not
    // replaced.
    const lxw_error result = sheet.close();
    if (result != LXW_NO_ERROR) {
        out.abort(QString::fromUtf8(lxw_strerror(result)));
        return fail(out.message());
    }
    // The commit's own reason for failing is available through out.message().
    if (!out.commit(QCheckedSaveFile::Zip))
        return fail(out.message());
    return true;
}
