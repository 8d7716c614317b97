/*
 * Builds the modal dialogs of calibration import, export and comparison, with one PromptState, a
 * function-local static, shared by every prompt and every test setter. Each public prompt first
 * checks testMode. In test mode the question or message is noted as "Title: text", questions are
 * answered from serialAnswer or the chooser, and showDifferences keeps its rows; outside it a
 * dialog is built and run with exec(). Strings that come from a file or a module reach the screen
 * through the QOutsideText and QOutsideTextView helpers (plainLabel, item, toolTip).
 * clearMessages() empties the notes and the kept rows, while the setters only change the answers.
 */
#include "deviceui/ui/qcalibrationprompts.h"

#include "deviceui/qcalibrationvalues.h"
#include "deviceui/ui/qoutsidetextview.h"
#include "deviceui/ui/uilogging.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// What test mode answers and records, kept between calls until changed or cleared.
struct PromptState
{
    // While true, no dialog is built at all.
    bool testMode = false;
    // What confirmOtherSerial() returns in test mode; false until a test sets it.
    bool serialAnswer = false;
    // When empty, chooseModules() in test mode accepts the proposed choices unchanged.
    std::function<bool(QVector<QCalibrationPrompts::ModuleChoice> *)> chooser;
    // One "Title: text" entry per noted prompt, oldest first; it only grows until clearMessages().
    QStringList messages;
    // Replaced, not appended, by each showDifferences() in test mode.
    QVector<QCalibrationPrompts::Difference> differences;
};

// Created on first call; every prompt and test setter works on this one instance.
PromptState &state()
{
    static PromptState s;
    return s;
}

// The same context as the QT_TRANSLATE_NOOP entries below, so the labels marked there are found
// when translated here.
QString tr(const char *text)
{
    return QCoreApplication::translate("QCalibrationPrompts", text);
}

QString identityLabel(const QString &key)
{
    // Identity key and untranslated label side by side; the labels are only marked for extraction
    // and are translated at lookup.
    static const char *const labels[][2] = {
        {"productCode", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Product code")},
        {"deviceName", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Device name")},
        {"serialNumber", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Serial number")},
        {"firmwareVersion", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Firmware version")},
        {"checksum", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Checksum")},
        {"node", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Node")},
        {"site", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Site")},
        {"dateTime", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Saved")},
        {"toolVersion", QT_TRANSLATE_NOOP("QCalibrationPrompts", "Tool version")},
    };
    // A linear search over nine entries, comparing the key with the first element.
    for (const auto &label : labels) {
        if (key == QLatin1String(label[0]))
            return tr(label[1]);
    }
    // An unknown key is shown as it is, so a new identity key still gets a readable row.
    return key;
}

QTableWidgetItem *item(const QString &text)
{
    // Every table cell of these prompts is created through this one helper.
    return QOutsideTextView::item(text);
}

// A label of a prompt whose text carries strings from a file or a module.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    // The caller's layout or dialog owns the label through parent.
    auto *label = new QLabel(parent);
    // Plain text: markup in a file's or module's strings is shown literally, not rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(QOutsideText::visible(text, true));
    return label;
}

QTableWidget *newTable(QWidget *parent, const QStringList &headers, int rows)
{
    // rows rows and one column per header, with no vertical header, a stretched last column,
    // whole-row selection and no editing.
    auto *table = new QTableWidget(rows, headers.size(), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

void note(const QString &title, const QString &text)
{
    // Example: note("Error", "x") adds "Error: x".
    state().messages << title + QLatin1String(": ") + text;
}

} // namespace

namespace {

// One sentence serves both the test note and the dialog's label, so tests see the text the user
// would.
QString otherSerialQuestion(
    const QString &module, const QVariantMap &fileIdentity, const QVariantMap &moduleIdentity)
{
    // Serial numbers and the module's name come from the file and the module: cut, so that
    // the sentence stays readable whatever they hold (the table below has them whole).
    const auto serial = [](const QVariantMap &identity) {
        // Each serial number is cut to 24 characters and the module name to 40 before they enter
        // the sentence.
        return QOutsideText::elided(
            identity.value(QCalibrationValues::serialNumberKey()).toString(), 24);
    };
    return tr("The file was saved from another unit (serial number %1) than module %2 (serial "
              "number %3). Load its calibration into this module?")
        .arg(serial(fileIdentity), QOutsideText::elided(module, 40), serial(moduleIdentity));
}

} // namespace

bool QCalibrationPrompts::confirmOtherSerial(QWidget *parent, const QString &module,
    const QVariantMap &fileIdentity, const QVariantMap &moduleIdentity)
{
    // Test mode: the question is noted and the preset answer returned without a dialog.
    if (state().testMode) {
        note(tr("Confirm"), otherSerialQuestion(module, fileIdentity, moduleIdentity));
        return state().serialAnswer;
    }
    // unique_ptr deletes the dialog when this returns, accepted or not; otherSerialDialog() hands
    // ownership to its caller.
    std::unique_ptr<QDialog> dialog(
        otherSerialDialog(parent, module, fileIdentity, moduleIdentity));
    // Only Yes accepts; No, Escape and closing the window all reject.
    return dialog->exec() == QDialog::Accepted;
}

QDialog *QCalibrationPrompts::otherSerialDialog(QWidget *parent, const QString &module,
    const QVariantMap &fileIdentity, const QVariantMap &moduleIdentity)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("otherSerialPrompt"));
    dialog->setWindowTitle(tr("Confirm"));
    auto *layout = new QVBoxLayout(dialog);
    QLabel *label = plainLabel(otherSerialQuestion(module, fileIdentity, moduleIdentity), dialog);
    label->setObjectName(QStringLiteral("question"));
    layout->addWidget(label);
    // One row per identity key, in the order identityKeys() gives.
    const QStringList keys = QCalibrationValues::identityKeys();
    QTableWidget *table = newTable(dialog, {tr("Identity"), tr("File"), tr("Module")}, keys.size());
    table->setObjectName(QStringLiteral("identities"));
    for (int row = 0; row < keys.size(); ++row) {
        const QString &key = keys.at(row);
        table->setItem(row, 0, item(identityLabel(key)));
        // The file and the module side by side, whatever either holds: the columns share
        // the width, a cell cut short by it has its whole text in the tooltip.
        for (int column : {1, 2}) {
            // A key missing from either map gives an invalid QVariant and so an empty cell.
            const QString text
                = (column == 1 ? fileIdentity : moduleIdentity).value(key).toString();
            QTableWidgetItem *cell = item(text);
            // Empty cells get no tooltip.
            if (!text.isEmpty())
                cell->setToolTip(QOutsideTextView::toolTip(text));
            table->setItem(row, column, cell);
        }
    }
    // Columns first fit their contents, then the file and module columns stretch so that they
    // share the remaining width.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, dialog);
    // No is the default: Enter declines loading calibration from another unit.
    buttons->button(QDialogButtonBox::No)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // A fixed starting size; the table scrolls if there are more rows than fit.
    dialog->resize(600, 470);
    return dialog;
}

bool QCalibrationPrompts::chooseModules(QWidget *parent, QVector<ModuleChoice> *choices)
{
    const QString title = tr("Import for all");
    // The test note lists each choice as "module - status", one per line.
    if (state().testMode) {
        QStringList lines;
        for (const ModuleChoice &choice : qAsConst(*choices))
            lines << choice.module + QLatin1String(" - ") + choice.status;
        note(title, lines.join(QLatin1Char('\n')));
        // The chooser may edit the choices in place and cancel by returning false.
        return state().chooser ? state().chooser(choices) : true;
    }

    // On the stack: the dialog and its children, the check boxes included, live until this
    // function returns, long enough to read them below.
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(tr("The import will change these modules. Calibration points are "
                                "copied to another unit only where ticked."),
        &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    QTableWidget *table = newTable(&dialog,
        {tr("Module"), tr("Serial number"), tr("Calibration points"), tr("What is loaded")},
        choices->size());
    QVector<QCheckBox *> boxes;
    for (int row = 0; row < choices->size(); ++row) {
        const ModuleChoice &choice = choices->at(row);
        table->setItem(row, 0, item(choice.module));
        table->setItem(row, 1, item(choice.serialNumber));
        // Parented to the table; setCellWidget() places it in the calibration column.
        auto *box = new QCheckBox(table);
        box->setChecked(choice.withCalibration);
        // The box shows withCalibration as proposed but can be changed only for a module of
        // another unit that is not refused.
        box->setEnabled(choice.otherUnit && !choice.refused);
        table->setCellWidget(row, 2, box);
        boxes.append(box);
        table->setItem(row, 3, item(choice.status));
    }
    table->resizeColumnsToContents();
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // At least 640 wide, wider when the columns need it: a 700 px header gives 740.
    dialog.resize(qMax(640, table->horizontalHeader()->length() + 40), 360);
    // A cancel leaves *choices exactly as passed in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // boxes is indexed like choices; a disabled box still reports its initial state, so locked
    // rows keep what was proposed.
    for (int row = 0; row < choices->size(); ++row)
        (*choices)[row].withCalibration = boxes.at(row)->isChecked();
    return true;
}

void QCalibrationPrompts::showDifferences(
    QWidget *parent, const QString &title, const QString &text, const QVector<Difference> &rows)
{
    // Test mode notes the text and keeps the rows for lastDifferences().
    if (state().testMode) {
        note(title, text);
        state().differences = rows;
        return;
    }
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(plainLabel(text, &dialog));
    // Without rows only the text is shown, in a shorter dialog.
    if (!rows.isEmpty()) {
        QTableWidget *table
            = newTable(&dialog, {tr("Parameter"), tr("Module"), tr("File")}, rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            table->setItem(row, 0, item(rows.at(row).parameter));
            table->setItem(row, 1, item(rows.at(row).module));
            table->setItem(row, 2, item(rows.at(row).file));
        }
        table->resizeColumnsToContents();
        layout->addWidget(table);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so it ends the dialog through rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(560, rows.isEmpty() ? 120 : 420);
    // The result is not used: the dialog only shows.
    dialog.exec();
}

void QCalibrationPrompts::information(QWidget *parent, const QString &text)
{
    // Logged before the test mode check, so the log has every message in both modes.
    qCInfo(lcUi, "%s", qPrintable(text));
    if (state().testMode)
        return note(tr("Information"), text);
    QOutsideTextView::message(parent, QMessageBox::Information, tr("Information"), text);
}

void QCalibrationPrompts::error(QWidget *parent, const QString &text)
{
    qCWarning(lcUi, "%s", qPrintable(text));
    // note() returns void, so returning it ends the function after noting.
    if (state().testMode)
        return note(tr("Error"), text);
    QOutsideTextView::message(parent, QMessageBox::Critical, tr("Error"), text);
}

void QCalibrationPrompts::setTestMode(bool on)
{
    state().testMode = on;
}

bool QCalibrationPrompts::isTestMode()
{
    return state().testMode;
}

void QCalibrationPrompts::setSerialAnswer(bool answer)
{
    state().serialAnswer = answer;
}

void QCalibrationPrompts::setModuleChooser(std::function<bool(QVector<ModuleChoice> *)> chooser)
{
    state().chooser = std::move(chooser);
}

QStringList QCalibrationPrompts::messages()
{
    return state().messages;
}

// The kept rows are cleared as well, so lastDifferences() reports only what came after.
void QCalibrationPrompts::clearMessages()
{
    state().messages.clear();
    state().differences.clear();
}

QVector<QCalibrationPrompts::Difference> QCalibrationPrompts::lastDifferences()
{
    // A copy: later prompts do not change what the caller holds.
    return state().differences;
}
