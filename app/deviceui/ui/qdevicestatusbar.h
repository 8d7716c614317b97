#ifndef QDEVICESTATUSBAR_H
#define QDEVICESTATUSBAR_H

#include <QList>
#include <QPointer>
#include <QStatusBar>

class QLabel;
class QToolButton;

// The device window's status bar: named entries on the right, the latest event on the left.
//
// Every entry has a priority. Essential entries (the link state, the count of unwritten
// changes) are always shown whole; the others give way, the least important first, when the
// bar is too narrow for them and the latest event: what they say then shows in the tooltip of
// the "more" entry ("statusMore"). While the session log holds lines not read yet, the
// "logUnread" button says how many and opens the log.
//
// To add an entry: entry(objectName, priority) creates the label on first use (or
// addEntry(widget, priority) for a widget of your own); set its text as usual, show or hide it
// with setEntryVisible() (not QWidget::setVisible(), which the bar uses to make room).
class QDeviceStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    enum Priority {
        Essential = 0, // never hidden
        High = 10, // the scan progress, modules without description
        Normal = 20, // the age of the page shown
        Low = 30, // traffic and counters
    };

    explicit QDeviceStatusBar(QWidget *parent = nullptr);
    ~QDeviceStatusBar() override;

    QLabel *entry(const QString &name, int priority = Normal);
    void addEntry(QWidget *widget, int priority);
    // Whether the owner wants the entry shown (it still gives way when there is no room).
    void setEntryVisible(QWidget *widget, bool visible);
    // The texts of the entries hidden to make room, in priority order.
    QStringList collapsedTexts() const;
    // The number of unread lines of the session log (0 hides the button).
    void setUnreadCount(int count);

signals:
    // The user asked for the session log.
    void sessionLogRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        int priority = Normal;
        bool wanted = true;
    };
    void arrangeLater();
    void arrange();
    static QString textOf(const QWidget *widget);

    QList<Entry> m_entries;
    QLabel *m_more = nullptr;
    QToolButton *m_unread = nullptr;
    bool m_arranging = false;
    bool m_arrangeQueued = false;
};

#endif // QDEVICESTATUSBAR_H
