#ifndef QDEVICEWINDOWDELEGATE_H
#define QDEVICEWINDOWDELEGATE_H

#include "plclink/qconnectionobject.h"
#include "plclink/qsessionuidelegate.h"

#include <QBasicTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <memory>

class QBusTraceWindow;
class QCheckBox;
class QMessageBox;
class QConnectMain;
class QConnectionObject;
class QDeviceWidget;
class QProccessLabel;
class QTrendController;

// The screen of one session: the stack hand-over note, the connection dialog, the device
// window (QConnectMain) with one QDeviceWidget per module, its busy note and error boxes.
// Owned by the engine it draws for (created with it as parent); closing the window ends the
// session through the engine's close().
class QAuditTrailSink;

class QDeviceWindowDelegate : public QObject, public QSessionUiDelegate
{
    Q_OBJECT
public:
    explicit QDeviceWindowDelegate(QConnectionObject *engine);
    ~QDeviceWindowDelegate() override;

    // The device window (null before openDeviceWindow() and once it is closed).
    QConnectMain *window() const;
    // The pages of a node (normally one).
    QList<QDeviceWidget *> pages(int node) const;

    void showStackWait(const QString &text, const QRect &area) override;
    void hideStackWait() override;
    bool openLink(QTcpSocket **tcp, QVariantMap *session, const QString &localAddress,
        const QString &title) override;
    void openDeviceWindow(const QString &title, const QPoint &position, const QString &username,
        const QString &password) override;
    void closeDeviceWindow() override;
    bool hasDeviceWindow() const override;
    bool isDeviceWindowShown() const override;
    void raiseDeviceWindow() override;
    void startPeriodicUpdates() override;
    void stopPeriodicUpdates() override;
    void linkLost() override;
    void linkRestored() override;
    bool createPage(const PageSetup &setup) override;
    void pageReady(int node) override;
    void removePages(int node) override;
    bool hasPage(int node) const override;
    QList<int> pageNodes() const override;
    int pageNode(const QObject *sender) const override;
    QString pageType(int node) const override;
    QString pageDescriptionPath(int node) const override;
    QStringList parameterNames(int node, int category) override;
    Parameter parameter(int node, const QString &name) const override;
    void setParameterValue(int node, const QString &name, const QVariant &value) override;
    void setPageFilling(int node, bool filling) override;
    void armPage(int node) override;
    bool showProgress(const QString &text) override;
    bool hideProgress() override;
    void showError(const QString &text) override;
    void stackWaitRemaining(int seconds) override;
    void parameterReadFailed(
        int node, const QString &name, bool timedOut, quint32 abortCode) override;
    void moduleSilent(int node, qint64 since) override;
    void moduleReturned(int node) override;
    bool hasUnwrittenEdits(int node) const override;
    void moduleKeptForEdits(int node) override;
    void sessionEvent(const QString &text) override;
    void noDescription(int node, quint32 productCode) override;

    // A live value not read again within this time is marked stale.
    static constexpr int StaleAfterMs = 3000;
    // The shortest time between two repaints of the values shown.
    static constexpr int RepaintIntervalMs = 50;
    // The link shows as poor (orange, with the share) once this share of the requests of the
    // last LinkQualitySeconds timed out, counted over at least LinkQualityMinRequests.
    static constexpr int PoorLinkPercent = 10;
    static constexpr int LinkQualitySeconds = 10;
    static constexpr int LinkQualityMinRequests = 10;
    // Marks the values of every page by their age now (also done every second), and shows
    // the session's health in the status bar.
    void refreshStatus();

    // Opens (or raises) the session's bus trace window; the engine traces while it is open.
    void showBusTrace();
    QBusTraceWindow *busTraceWindow() const;

Q_SIGNALS:
    // The device window moved (its new position).
    void deviceWindowMoved(const QPoint &position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void showLinkState(QConnectionObject::LinkState state);
    // The share of requests that timed out over the last LinkQualitySeconds, in %; -1 while
    // there were too few to tell.
    int timeoutPercent() const;
    // Which way the session runs, and the adapter's bus errors.
    void showSessionRoute();
    // Marks the written fields of node's pages.
    void showWriteResult(int node, int index, int subindex, QConnectionObject::WriteOutcome outcome,
        quint32 abortCode, const QString &reason);
    QDeviceWidget *firstPage(int node) const;
    // Adds the object-dictionary page of node when a device description is found for the
    // product; false when there is none.
    bool addDictionaryPage(int node, quint32 productCode, const QString &label);
    // Lets the user pick a device description for an undescribed module (from the status-bar
    // entry); it is remembered for the product code.
    void attachDescription();
    // The non-modal notice of failed writes ("writeFailureNotice"): module, parameter, reason.
    void showWriteFailure(QDeviceWidget *page, int index, int subindex, const QString &reason);
    // The freshness marks of a page's values (see refreshStatus()).
    void markValueRead(QDeviceWidget *page, QWidget *editor);
    void markValues(QDeviceWidget *page, qint64 now);

    QPointer<QConnectionObject> m_engine;
    QPointer<QConnectMain> m_window;
    QPointer<QConnectMain> m_closing;
    // Every write of the session goes to the audit trail.
    std::unique_ptr<QAuditTrailSink> m_audit;
    QPointer<QProccessLabel> m_stackLabel;
    // Callers that want the busy note up.
    int m_busyCount = 0;
    // The device window's trend plot (its child).
    QPointer<QTrendController> m_trend;
    QPointer<QBusTraceWindow> m_trace;
    QPointer<QMessageBox> m_writeNotice;
    QStringList m_writeNoticeLines;
    QMap<int, QPointer<QCheckBox>> m_modeBoxes;
    // Object-dictionary pages by node.
    QMultiMap<int, QPointer<QWidget>> m_dictionaries;
    // Modules without any description: node -> product code.
    QMap<int, quint32> m_undescribed;
    // The node whose current page is being rebuilt (0: none): its new page becomes current
    // again.
    int m_rebuildingCurrent = 0;
    qint64 m_rebuildingSince = 0;
    // Pages whose edit tracking is cut while they are filled.
    QSet<int> m_filling;
    QString m_stackText;
    int m_statusTimer = 0;
    bool m_linkDown = false;
    // Request counters of the engine, sampled once a second (ended, timed out).
    QVector<QPair<quint64, quint64>> m_requestSamples;
    QConnectionObject::LinkState m_shownLinkState = QConnectionObject::Unconnected;
    bool m_poorLinkShown = false;
    // Silent modules whose silence was not announced (the whole link was gone).
    QSet<int> m_quietSilent;
    // The freshness of every value and the mark it shows, kept here so that the
    // status refresh compares numbers instead of reading widget properties and
    // formatting times for every value of every page each second.
    struct ValueMark
    {
        qint64 lastRead = -1; // ms since the epoch; -1: never read
        QString failure; // why the last read failed; empty when it did not
        int shown = -1; // the reason the mark shows (see markValues()); -1: none set yet
        qint64 shownFor = -2; // lastRead when the mark was set
        QString shownFailure;
    };
    QHash<const QWidget *, ValueMark> m_marks;
    // Values shown since the last repaint: their editors repaint together, at
    // most once every RepaintIntervalMs.
    QVector<QPointer<QWidget>> m_heldRepaints;
    QBasicTimer m_repaintTimer;
    void releaseRepaints();

    Q_DISABLE_COPY(QDeviceWindowDelegate)
};

#endif // QDEVICEWINDOWDELEGATE_H
