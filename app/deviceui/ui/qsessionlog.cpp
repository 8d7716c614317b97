/*
 * Keeps a capped, time-stamped list of session lines and a lazily built dialog that shows them.
 * append stamps and stores each line, feeds it to the dialog's view when one exists, and counts it
 * unread unless the dialog is visible; show builds the dialog once from the stored lines and
 * resets the count.
 */
#include "deviceui/ui/qsessionlog.h"

#include "deviceui/qoutsidetext.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QTime>
#include <QVBoxLayout>

namespace {
// The log is for reading, not for keeping everything: the oldest lines go first.
const int MaxLines = 10000;
} // namespace

// Parented to the window, so the log goes with it.
QSessionLog::QSessionLog(QWidget *window)
    : QObject(window)
    , m_window(window)
{ }

QSessionLog::~QSessionLog() = default;

QString QSessionLog::append(const QString &text)
{
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
        + QLatin1Char(' ') + QOutsideText::visible(text);
    m_lines.append(line);
    // Past 10000 the oldest stored lines are dropped; the open view keeps what it was given.
    while (m_lines.size() > MaxLines)
        m_lines.removeFirst();
    // m_dialog is a QPointer, so it is null here once the dialog has gone with its parent.
    if (m_dialog) {
        if (auto *view = m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("sessionLogView")))
            view->appendPlainText(line);
    }
    // Read as it comes while the log is open.
    if (!m_dialog || !m_dialog->isVisible())
        setUnread(m_unread + 1);
    return line;
}

QStringList QSessionLog::lines() const
{
    return m_lines;
}

int QSessionLog::unreadCount() const
{
    return m_unread;
}

void QSessionLog::show()
{
    // Built on first show only; its text comes from all stored lines, later ones arrive through
    // append.
    if (!m_dialog) {
        m_dialog = new QDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("sessionLog"));
        m_dialog->setWindowTitle(tr("Session log"));
        auto *view = new QPlainTextEdit(m_dialog);
        view->setObjectName(QStringLiteral("sessionLogView"));
        view->setReadOnly(true);
        view->setPlainText(m_lines.join(QLatin1Char('\n')));
        auto *layout = new QVBoxLayout(m_dialog);
        layout->addWidget(view);
        m_dialog->resize(640, 360);
    }
    m_dialog->show();
    m_dialog->raise();
    setUnread(0);
}

void QSessionLog::setUnread(int count)
{
    // Emits only on a real change, so repeated shows with nothing unread stay quiet.
    if (count == m_unread)
        return;
    m_unread = count;
    emit unreadChanged(count);
}
