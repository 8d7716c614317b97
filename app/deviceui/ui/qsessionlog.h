#ifndef QSESSIONLOG_H
#define QSESSIONLOG_H

#include <QObject>
#include <QPointer>
#include <QStringList>

class QDialog;
class QWidget;

// What happened in a session, time-stamped and kept for reading (the newest 10000 lines): the
// device window's status bar shows the latest line for a while, this keeps them all. Lines
// added while the log is not open count as unread until it is.
class QSessionLog : public QObject
{
    Q_OBJECT
public:
    // The log's dialog ("sessionLog", its view "sessionLogView") is a child of window.
    explicit QSessionLog(QWidget *window);
    ~QSessionLog() override;

    // Adds "HH:mm:ss text" (text as plain, visible characters) and returns the line.
    QString append(const QString &text);
    QStringList lines() const;
    int unreadCount() const;
    // Opens (or raises) the log; every line counts as read.
    void show();

signals:
    void unreadChanged(int count);

private:
    void setUnread(int count);

    QWidget *m_window;
    QStringList m_lines;
    int m_unread = 0;
    QPointer<QDialog> m_dialog;
};

#endif // QSESSIONLOG_H
