#ifndef QBUSTRACEWINDOW_H
#define QBUSTRACEWINDOW_H

#include "trace/qbustraceformat.h"
#include "trace/qbustraceline.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class QBusTraceModel;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;

// The bus trace of a session: every bus line heard and every request sent, time-stamped and
// decoded, in a bounded ring (the oldest lines go once it is full). Filters by node and by
// kind, pause, search, "Save as…" in candump -l, ASC or TRC format, "Open…" of a saved trace
// in any of them (the window then shows the file, not the live bus, until "Live bus"), and
// "Record to file…" of the bus straight to a file, for as long as it runs, while the view
// keeps its bound. The view follows the newest line while it is scrolled to the end.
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

    // Writes the lines shown to fileName in format (the received ones of a live trace: each
    // request sent is in it as the bus echoed it); false with *error set when the file cannot
    // be written. Without a format, the file name's suffix says it (candump -l for others).
    bool saveLog(const QString &fileName, QBusTraceFormat::Format format, QString *error = nullptr);
    bool saveLog(const QString &fileName, QString *error = nullptr);

    // Shows the trace in fileName (its format read from its lines, else from its suffix) in
    // place of the live bus; false with *error set when it cannot be read.
    bool openLog(const QString &fileName, QString *error = nullptr);
    // The file shown, empty while the window shows the live bus.
    QString shownFile() const { return m_shownFile; }

    // Records every received line from now on to fileName in format, until stopRecording();
    // false with *error set when the file cannot be created.
    bool startRecording(
        const QString &fileName, QBusTraceFormat::Format format, QString *error = nullptr);
    // Closes the recording and puts the file in place; false with *error when it failed.
    bool stopRecording(QString *error = nullptr);
    bool isRecording() const;
    // The file being recorded (for its writer's figures); null when none.
    const QBusTraceFile *recording() const { return m_recording.get(); }

public Q_SLOTS:
    void appendLines(const QVector<QBusTraceLine> &lines);
    // Selects the next (previous) row that matches the search text; false when none does.
    bool findNext(bool backwards = false);
    // Asks for a file name and saves the log there.
    void saveAs();
    // Asks for a trace file and shows it.
    void open();
    // Goes back from a file shown to the live bus (an empty trace until lines come).
    void showLive();

private:
    void setupFilters(QHBoxLayout *bar);
    void setupFileButtons(QHBoxLayout *bar);
    void setupView();
    void connectView();
    void fillNodeFilter();
    void updateStatus();
    void setRecordingChecked(bool on);
    void reportRecordingFailure(const QString &error);
    QString askFileName(const QString &title, QBusTraceFormat::Format *format);

    QBusTraceModel *m_model;
    QTableView *m_view;
    QComboBox *m_nodeFilter;
    QToolButton *m_kindButton;
    QMenu *m_kindMenu;
    QPushButton *m_pause;
    QPushButton *m_live;
    QPushButton *m_record;
    QLabel *m_source;
    QLineEdit *m_search;
    QLabel *m_status;
    QByteArray m_iface = QByteArrayLiteral("can0");
    QString m_lastDir;
    QString m_shownFile;
    std::unique_ptr<QBusTraceFile> m_recording;
    QTimer *m_recordFlush;
    bool m_follow = true;
};

#endif // QBUSTRACEWINDOW_H
