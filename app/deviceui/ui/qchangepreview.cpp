/*
 * Shows a modal table of values about to be written and returns whether the user goes ahead.
 * confirm() is the entry point and builds a QChangePreviewDialog only when no test answer is set.
 * The three file-scope variables are test state that lasts across calls: s_testAnswer replaces the
 * dialog, and s_lastRows and s_lastAcceptText record what the last confirm() was asked to show so
 * tests can read it.
 */
#include "deviceui/ui/qchangepreview.h"

#include "deviceui/ui/uilogging.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Unset by default, so confirm() shows the dialog.
std::optional<bool> s_testAnswer;
// Set by every confirm(), test or not; cleared only when the test answer is unset.
QVector<QChangePreviewRow> s_lastRows;
QString s_lastAcceptText;

} // namespace

QChangePreviewDialog::QChangePreviewDialog(const QString &title, const QString &text,
    const QVector<QChangePreviewRow> &rows, QWidget *parent, const QString &acceptText)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("changePreview"));
    setWindowTitle(title);

    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("changePreviewText"));
    label->setWordWrap(true);
    layout->addWidget(label);

    // One row per QChangePreviewRow and four columns in the order of its fields.
    m_table = new QTableWidget(rows.size(), 4, this);
    m_table->setObjectName(QStringLiteral("changePreviewTable"));
    m_table->setHorizontalHeaderLabels(
        {tr("Module"), tr("Parameter"), tr("Value on the module"), tr("New value")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    for (int i = 0; i < rows.size(); ++i) {
        const QChangePreviewRow &row = rows.at(i);
        const QStringList cells {row.module, row.parameter, row.current, row.proposed};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            // Each cell's whole text is also its tooltip, for cells cut short by the column width.
            item->setToolTip(cells.at(column));
            m_table->setItem(i, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    // Stretch is set after the resize: the first columns fit their contents and the last takes
    // what is left.
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // An empty acceptText gives the button the text "Write".
    buttons->button(QDialogButtonBox::Ok)->setText(acceptText.isEmpty() ? tr("Write") : acceptText);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 400);
}

QChangePreviewDialog::~QChangePreviewDialog() = default;

QTableWidget *QChangePreviewDialog::table() const
{
    return m_table;
}

bool QChangePreviewDialog::confirm(QWidget *parent, const QString &title, const QString &text,
    const QVector<QChangePreviewRow> &rows, const QString &acceptText)
{
    // Recorded before the test check, so real runs update them as well.
    s_lastRows = rows;
    s_lastAcceptText = acceptText.isEmpty() ? tr("Write") : acceptText;
    if (s_testAnswer) {
        qCDebug(lcUi) << "change preview of" << rows.size()
                      << "values answered by the test:" << *s_testAnswer;
        return *s_testAnswer;
    }
    // On the stack, destroyed when confirm() returns.
    QChangePreviewDialog dialog(title, text, rows, parent, acceptText);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    qCDebug(lcUi) << "change preview of" << rows.size() << "values"
                  << (accepted ? "accepted" : "cancelled");
    return accepted;
}

void QChangePreviewDialog::setTestAnswer(std::optional<bool> answer)
{
    s_testAnswer = answer;
    // Unsetting clears the recorded rows; the last accept text is kept.
    if (!answer)
        s_lastRows.clear();
}

QString QChangePreviewDialog::lastAcceptText()
{
    return s_lastAcceptText;
}

QVector<QChangePreviewRow> QChangePreviewDialog::lastRows()
{
    return s_lastRows;
}
