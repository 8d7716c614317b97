#ifndef QBUSTRACEWINDOW_H
#define QBUSTRACEWINDOW_H

#include "trace/qbustraceline.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QWidget>

class QBusTraceModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

// The bus trace of a session: every bus line heard and every request sent, time-stamped and
// decoded, in a bounded ring (the oldest lines go once it is full). Filters by node and by
// kind, pause, search, and "Save as…" in candump -l layout. The view follows the newest line
// while it is scrolled to the end.
class QBusTraceWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QBusTraceWindow(QWidget *parent = nullptr);
    ~QBusTraceWindow() override;

    QBusTraceModel *model() const;
    QTableView *view() const;

    // Interface name written into saved logs ("can0" unless set).
    void setInterfaceName(const QByteArray &name);
    QByteArray interfaceName() const;

    // Writes the received lines shown to fileName in candump -l layout; false with *error set
    // when the file cannot be written.
    bool saveLog(const QString &fileName, QString *error = nullptr);

public Q_SLOTS:
    void appendLines(const QVector<QBusTraceLine> &lines);
    // Selects the next (previous) row that matches the search text; false when none does.
    bool findNext(bool backwards = false);
    // Asks for a file name and saves the log there.
    void saveAs();

private:
    void fillNodeFilter();
    void updateStatus();

    QBusTraceModel *m_model;
    QTableView *m_view;
    QComboBox *m_nodeFilter;
    QToolButton *m_kindButton;
    QMenu *m_kindMenu;
    QPushButton *m_pause;
    QLineEdit *m_search;
    QLabel *m_status;
    QByteArray m_iface = QByteArrayLiteral("can0");
    QString m_lastDir;
    bool m_follow = true;
};

#endif // QBUSTRACEWINDOW_H
