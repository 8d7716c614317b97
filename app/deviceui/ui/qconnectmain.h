#ifndef QCONNECTMAIN_H
#define QCONNECTMAIN_H

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QCalibrationMenu;
class QDateTime;
class QDeviceWidget;
class QLabel;
class QConnectMainForm;
class QDeviceStatusBar;
class QSessionLog;

// The main window of a connected PLC: one tab per module page, the identity of
// the module in the current tab, and the Data menu and tool bar that write
// pending changes, request updates and export or import calibration files.
//
// Whoever creates it hands in the credentials of the session it is opened for
// (setSessionCredentials); until then Write and Write all are withheld. The
// session engine adds the pages to the tab widget ("tabWidget"), connects
// updated(int) / updated(int, int) to its update slots, each page's
// valueChanged(bool) to valueChange(bool), and calls startUpdateData(),
// stopTimerEvent() and notUpdate().
class QConnectMain : public QMainWindow
{
    Q_OBJECT
public:
    // Moved to (x, y) when both are positive.
    explicit QConnectMain(QWidget *parent = nullptr, int x = 0, int y = 0);
    ~QConnectMain() override;

    // The session's user name and password. Write and Write all are offered to the
    // user "user" and to any user with the service password (the setting
    // "/settings/service/password"); everybody else gets neither, on any path.
    void setSessionCredentials(const QString &username, const QString &password);
    bool isWriteAllowed() const;

    // The page in the current tab, or in tab `index` (null when there is none).
    QDeviceWidget *currentPage() const;
    QDeviceWidget *page(int index) const;
    int pageCount() const;

    // Puts a module's page in a scrolling tab, tabs ordered by node id. While the session is
    // busy (the first scan) the first tab becomes current; later the current tab and the focus
    // stay where the user left them.
    void insertPage(QDeviceWidget *page, int node, const QString &label);
    // Puts another page of a module (its object dictionary) in a tab after the module's pages; it
    // goes with its widget.
    void insertModuleTab(QWidget *page, int node, const QString &label);
    // Takes the page's tab out at once; the page and its tab go by deferred deletion. The
    // current tab and the focus stay unless the page is the current one: then the focus goes
    // to the tab bar, never into another page's editor.
    void removePage(QDeviceWidget *page);
    void setCurrentPage(QDeviceWidget *page);

    // How a status entry is drawn: as it is, as a warning (orange) or as an alarm (red).
    enum StatusLevel { StatusNormal, StatusWarning, StatusAlarm };
    // The status bar: the state of the link to the bridge (kept), and a time-stamped event that
    // also goes to the session log.
    // announce: the change also goes to the session log (when the text changed).
    void setLinkStatus(const QString &text, StatusLevel level = StatusNormal, bool announce = true);
    // The status bar: which way the session runs (the PLC's bridge or a CAN adapter) and, on an
    // adapter, its bus errors (error frames, error-passive, bus-off; empty when none), in the
    // alarm colour when critical.
    void setSessionRoute(const QString &route, const QString &busErrors, bool critical);
    void showStatusEvent(const QString &text);
    QString linkStatus() const;
    // Every event shown so far, oldest first, each line starting with its time.
    QStringList sessionLog() const;

    // "Import for all" with the files chosen: checks every page first, lists the
    // modules it will change (calibration points go to other units only where the
    // user ticks them), shows a preview, then loads the values. False when nothing
    // was loaded.
    bool importForAll(const QStringList &files);
    // "Compare with file…" with the file chosen: asks the engine for a fresh read of
    // the current page and, once it is shown (or after a bounded wait, with the
    // values last read), lists the parameters whose file value differs.
    void compareWithFile(const QString &fileName);
    // Number of values changed on the pages and not written yet.
    int pendingCount() const;
    // Asks what to do with pending changes before the window closes: write them (true once
    // all are written), discard them (true) or cancel (false). True at once without pending
    // changes. May write, which spins the event loop.
    bool confirmClose();
    enum CloseAnswer { WritePending, DiscardPending, CancelClose };
    // For tests: when set, confirmClose() takes this answer without asking.
    static void setCloseAnswerForTest(std::optional<CloseAnswer> answer);
    // Status bar entries of the session's health, each a label of its own: bus traffic of the
    // last second ("busTraffic"), counters ("sessionCounters"), the age of the last good update
    // of the current page in ms, negative when there was none ("pageAge").
    void setBusStatistics(int framesPerSecond, double load);
    void setSessionCounters(
        quint64 timeouts, quint64 aborts, quint64 droppedLines, quint64 unexpected = 0);
    void setPageAge(qint64 ms);
    // The scan at module k of n ("scanProgress"); k 0 hides it.
    void setScanProgress(int k, int n, const QString &productName);
    // A module without description ("noDescription" entry and a session log line).
    void showNoDescription(int node, quint32 productCode);
    // The tab of a page whose module stopped answering: greyed, "not responding since", with a
    // close button (pageCloseRequested()). Neither the current tab nor the focus moves.
    // announce: say so in the session log (not when the whole link is gone).
    void setPageNotResponding(QDeviceWidget *page, const QDateTime &since, bool announce = true);
    void setPageResponding(QDeviceWidget *page, bool announce = true);
    bool isPageNotResponding(QDeviceWidget *page) const;

    // A note above the pages while the session is busy with them (the initial scan, a full
    // update): the pages, Update, Write and the imports are disabled meanwhile; menus, the
    // status bar and the session log stay usable. An empty text takes the note down.
    void setBusyNote(const QString &text);
    QWidget *busyNote() const;

    // Size, position and splitter of the window, kept per site.
    void restoreWindowState(const QString &site);

    // Guided calibration: the wizard and history entries and the overdue tab marks.
    QCalibrationMenu *calibrationMenu() const;
    void saveWindowState() const;

signals:
    void updated(int id);
    void updated(int id, int type);
    void changePos(const QPoint &pos);
    // The user closed the tab of a module that does not respond.
    void pageCloseRequested(int node);
    // View > Bus trace (Ctrl+T): whoever holds the session opens its trace window.
    void busTraceRequested();

public slots:
    // Shows the session log (time-stamped, selectable for copying).
    void showSessionLog();
    // Shows the site inventory with this session's site chosen.
    void showInventory();
    void notUpdate();
    // The link is back: Update and the periodic update run again.
    void resumeUpdate();
    void valueChange(bool change);
    // Starts (again) the periodic live update of the current page / stops it.
    void startUpdateData();
    void stopTimerEvent();

private slots:
    void on_actionExport_triggered();
    void on_actionImport_triggered();
    void on_actionImportAll_triggered();
    void on_actionWrite_triggered();
    void on_actionWriteAll_triggered();
    void on_tabWidget_currentChanged(int index);
    void on_actionUpdate_triggered();
    void on_actionExport_to_excel_triggered();
    void on_actionCompare_triggered();
    // Data > Export EDS: the current page's module description as a device description.
    void exportEds();

protected:
    void timerEvent(QTimerEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fillDataMenuAndToolBar();
    void enforceWriteAccess();
    int writePage(QDeviceWidget *page);
    void showComparison(bool fresh);

    // A comparison waiting for the fresh read of its page.
    struct PendingCompare
    {
        QPointer<QDeviceWidget> page;
        QString fileName;
        QMetaObject::Connection readConnection;
        int serial = 0;
    };
    PendingCompare m_compare;
    // Pending marks of the tabs, the "pendingStatus" label and Write / Write all.
    void updatePendingState();
    // Shows every value about to be written unless it is only the user's last edit; true to
    // go ahead.
    bool previewWrite(const QList<QDeviceWidget *> &pages);
    QString moduleLabel(QDeviceWidget *page) const;
    bool writePages(const QList<QDeviceWidget *> &pages);
    int tabIndexOf(QDeviceWidget *page) const;
    QLabel *statusLabel(const char *name);

    std::unique_ptr<QConnectMainForm> const m_ui;
    QList<QPointer<QWidget>> m_changedPages;
    int m_timerId = 0;
    bool m_updatesStopped = false;
    QString m_username;
    QDeviceStatusBar *m_status = nullptr;
    QSessionLog *m_log = nullptr;
    bool m_writeAllowed = false;
    // Set while confirmClose() asks or writes (it spins the event loop).
    bool m_confirmingClose = false;
    QString m_site;
    // Actions disabled by the busy note, with the state they had before.
    QList<QPair<QPointer<QAction>, bool>> m_busyActions;
    QCalibrationMenu *m_calibration = nullptr;
    QAction *m_exportEds = nullptr;

    Q_DISABLE_COPY(QConnectMain)
};

#endif // QCONNECTMAIN_H
