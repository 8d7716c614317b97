#ifndef QHEADLESSSESSIONDELEGATE_H
#define QHEADLESSSESSIONDELEGATE_H

#include "deviceui/qparamdata.h"
#include "plclink/qsessionuidelegate.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

// The session engine's screen for the command line: no window, no widgets. It opens the bridge
// link directly, keeps each module's page as the parameter records of its description with
// the values read, and reports what the window would show as signals.
class QHeadlessSessionDelegate : public QObject, public QSessionUiDelegate
{
    Q_OBJECT
public:
    // One module's page: its setup, its records and the values read (by parameter name).
    struct Page
    {
        PageSetup setup;
        QList<ParamType> params;
        QMap<QString, int> byName; // parameter name -> record index
        QVariantMap values;
        QMap<QString, quint32> failedReads; // parameter name -> abort code (0: no answer)
        bool filling = false;
        bool filled = false;
    };

    explicit QHeadlessSessionDelegate(QObject *parent = nullptr);
    ~QHeadlessSessionDelegate() override;

    // Time the bridge link may take to open (ms).
    void setLinkTimeout(int ms) { m_linkTimeoutMs = ms; }
    // Refuses the bridge link: a wait for it ends now, later ones at once.
    void cancelLink();

    const QMap<int, Page> &pages() const { return m_pages; }
    // Nodes whose module answered with a product code no description matches.
    QMap<int, quint32> undescribed() const { return m_undescribed; }
    QSet<int> silentNodes() const { return m_silent; }
    bool isLinkLost() const { return m_linkLost; }
    // Milliseconds since the last page was made or the last scan pass ended: modules heard
    // late get a pass of their own, so the bus is known once this stays quiet a while.
    qint64 quietMs() const { return m_lastChange.elapsed(); }
    // The parameter name of a record (the last word of its path), as the engine asks for it.
    static QString parameterName(const ParamType &record);

    void showStackWait(const QString &text, const QRect &area) override;
    void hideStackWait() override;
    bool openLink(QTcpSocket **tcp, QVariantMap *session, const QString &localAddress,
        const QString &title) override;
    void openDeviceWindow(const QString &title, const QPoint &position, const QString &username,
        const QString &password) override;
    void closeDeviceWindow() override;
    bool hasDeviceWindow() const override { return m_window; }
    bool isDeviceWindowShown() const override { return m_window; }
    void raiseDeviceWindow() override { }
    void startPeriodicUpdates() override;
    void stopPeriodicUpdates() override { }
    void linkLost() override;
    void linkRestored() override;
    bool createPage(const PageSetup &setup) override;
    void pageReady(int node) override;
    void removePages(int node) override;
    bool hasPage(int node) const override { return m_pages.contains(node); }
    QList<int> pageNodes() const override { return m_pages.keys(); }
    int pageNode(const QObject *) const override { return 0; }
    QString pageType(int node) const override;
    QString pageDescriptionPath(int node) const override;
    QStringList parameterNames(int node, int category) override;
    Parameter parameter(int node, const QString &name) const override;
    void setParameterValue(int node, const QString &name, const QVariant &value) override;
    void setPageFilling(int node, bool filling) override;
    void armPage(int) override { }
    bool showProgress(const QString &text) override;
    bool hideProgress() override;
    void showError(const QString &text) override;
    void stackWaitRemaining(int seconds) override;
    void parameterReadFailed(int node, const QString &name, bool timedOut, quint32 code) override;
    void moduleSilent(int node, qint64 since) override;
    void moduleReturned(int node) override;
    void noDescription(int node, quint32 productCode) override;
    void sessionEvent(const QString &text) override;

Q_SIGNALS:
    // A note for standard error (hand-over, progress).
    void note(const QString &text);
    void errorShown(const QString &text);
    // Every described module found so far has its page filled (first pass of the scan).
    void pagesFilled();
    void pageFilled(int node);

private:
    QMap<int, Page> m_pages;
    QMap<int, quint32> m_undescribed;
    QSet<int> m_silent;
    int m_progress = 0;
    int m_linkTimeoutMs = 10000;
    bool m_window = false;
    bool m_linkLost = false;
    QElapsedTimer m_lastChange;
    bool m_linkCancelled = false;
    QPointer<QEventLoop> m_linkWait;
};

#endif // QHEADLESSSESSIONDELEGATE_H
