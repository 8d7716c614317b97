#ifndef QCHANGEPREVIEW_H
#define QCHANGEPREVIEW_H

#include <QDialog>
#include <QString>
#include <QVector>

#include <optional>

// One value about to be written: where it goes, what the module holds now, what replaces it.
struct QChangePreviewRow
{
    QString module;
    QString parameter;
    QString current;
    QString proposed;
};
Q_DECLARE_TYPEINFO(QChangePreviewRow, Q_MOVABLE_TYPE);

class QTableWidget;

// Lists values about to be written (module, parameter, value on the module, new value) and asks
// the user to go ahead or cancel.
class QChangePreviewDialog : public QDialog
{
    Q_OBJECT
public:
    // acceptText: what the accepting button does ("Write" when empty).
    QChangePreviewDialog(const QString &title, const QString &text,
        const QVector<QChangePreviewRow> &rows, QWidget *parent = nullptr,
        const QString &acceptText = QString());
    ~QChangePreviewDialog() override;

    QTableWidget *table() const;

    // Shows the rows modally; true when the user accepts. Tests replace the answer with
    // setTestAnswer().
    static bool confirm(QWidget *parent, const QString &title, const QString &text,
        const QVector<QChangePreviewRow> &rows, const QString &acceptText = QString());
    // The text of the accepting button of the last preview confirm() was asked for.
    static QString lastAcceptText();
    // For tests: when set, confirm() records the rows (lastRows()) and returns the answer without
    // showing anything.
    static void setTestAnswer(std::optional<bool> answer);
    static QVector<QChangePreviewRow> lastRows();

private:
    QTableWidget *m_table = nullptr;
};

#endif // QCHANGEPREVIEW_H
