#ifndef QTRENDCONTROLLER_H
#define QTRENDCONTROLLER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QAction;
class QConnectMain;
class QDeviceWidget;
class QMenu;
class QTrendWindow;

// Brings live values of a device window's pages onto its trend plot. The live editors of every
// page it is given (attachPage()) get "Add to trend plot" in their context menu; the View menu
// gets "Trend plot…" and "Plot page values" (all live values of the current page). Values are
// taken as the session already reads them (valueRead()): plotting sends nothing to the bus,
// so a value is recorded as often as its page is read. Lives as a child of the window.
class QTrendController : public QObject
{
    Q_OBJECT
public:
    explicit QTrendController(QConnectMain *window);
    ~QTrendController() override;

    // The plot; created on first use, a window of its own owned by the device window.
    QTrendWindow *trendWindow();
    bool hasTrendWindow() const;

    // Gives the page's live editors the plot entry of their context menu.
    void attachPage(QDeviceWidget *page);
    // A value of a page as read from its module: recorded when the value is on the plot.
    void valueRead(QDeviceWidget *page, const QString &name, const QVariant &value);
    // Puts a value of a page on the plot; false when it is not a live numeric value of the page
    // or the plot is full.
    bool addValue(QDeviceWidget *page, const QString &name);
    // Puts every live value of the page on the plot and shows it; the number added.
    int addPage(QDeviceWidget *page);

    // The key of a value on the plot: node and parameter name.
    static QString seriesKey(const QDeviceWidget *page, const QString &name);
    // The value in physical units as the page shows it (its "ac" formula); NaN when it has no
    // such form.
    static double physicalValue(QDeviceWidget *page, const QString &name, double raw);

    QAction *showAction() const { return m_showAction; }
    QAction *plotPageAction() const { return m_plotPageAction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTrendWindow();
    QMenu *contextMenu(QWidget *widget, QDeviceWidget *page, const QString &name);

    QPointer<QConnectMain> m_window;
    QPointer<QTrendWindow> m_trend;
    QAction *m_showAction = nullptr;
    QAction *m_plotPageAction = nullptr;

    Q_DISABLE_COPY(QTrendController)
};

#endif // QTRENDCONTROLLER_H
