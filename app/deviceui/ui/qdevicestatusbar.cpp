/*
 * Keeps permanent status entries, each with a priority, and hides those that do not fit the bar's
 * width; their texts show in the tooltip of a "more" mark. Entries come in through entry() or
 * addEntry(), and setEntryVisible() records whether the caller wants one shown. arrange() sorts
 * the entries by priority, takes off the room used by the current message and the unread-log
 * button, then shows each wanted entry while it fits. Text changes, messages and layout requests
 * go through arrangeLater(), which folds them into one arrange() on the next event-loop pass.
 */
#include "deviceui/ui/qdevicestatusbar.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <limits>

namespace {
// Room a permanent entry takes beside its own width (the bar's spacing and frame).
const int EntrySpacing = 8;
// Room the size grip and the margins take.
const int BarMargin = 24;
} // namespace

QDeviceStatusBar::QDeviceStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    setObjectName(QStringLiteral("deviceStatusBar"));
    m_more = new QLabel(QStringLiteral("\u22ef"), this);
    m_more->setObjectName(QStringLiteral("statusMore"));
    m_more->installEventFilter(this);
    m_more->hide();
    addPermanentWidget(m_more);
    m_unread = new QToolButton(this);
    m_unread->setObjectName(QStringLiteral("logUnread"));
    m_unread->setAutoRaise(true);
    m_unread->setFocusPolicy(Qt::NoFocus);
    m_unread->setToolTip(tr("Lines of the session log you have not read yet (Ctrl+L)"));
    m_unread->hide();
    connect(m_unread, &QToolButton::clicked, this, &QDeviceStatusBar::sessionLogRequested);
    addPermanentWidget(m_unread);
    connect(this, &QStatusBar::messageChanged, this, &QDeviceStatusBar::arrangeLater);
}

QDeviceStatusBar::~QDeviceStatusBar() = default;

// A second call with the same name returns the existing direct child label and ignores the new
// priority.
QLabel *QDeviceStatusBar::entry(const QString &name, int priority)
{
    auto *label = findChild<QLabel *>(name, Qt::FindDirectChildrenOnly);
    if (label)
        return label;
    label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    addEntry(label, priority);
    return label;
}

void QDeviceStatusBar::addEntry(QWidget *widget, int priority)
{
    Entry entry;
    entry.widget = widget;
    entry.priority = priority;
    m_entries.append(entry);
    addPermanentWidget(widget);
    arrangeLater();
}

// Only a hide takes effect at once; a wanted entry is shown or collapsed by arrange().
void QDeviceStatusBar::setEntryVisible(QWidget *widget, bool visible)
{
    for (Entry &entry : m_entries) {
        if (entry.widget == widget) {
            entry.wanted = visible;
            if (!visible)
                widget->hide();
        }
    }
    arrange();
}

// A compound widget yields the non-empty texts of all its child labels, joined by spaces, for the
// "more" tooltip.
QString QDeviceStatusBar::textOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    QStringList parts;
    for (const QLabel *label : widget->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            parts << label->text();
    }
    return parts.join(QLatin1Char(' '));
}

QStringList QDeviceStatusBar::collapsedTexts() const
{
    QList<Entry> order = m_entries;
    std::stable_sort(order.begin(), order.end(),
        [](const Entry &a, const Entry &b) { return a.priority < b.priority; });
    QStringList texts;
    for (const Entry &entry : qAsConst(order)) {
        // Wanted but hidden means arrange() collapsed it for lack of room.
        if (entry.widget && entry.wanted && entry.widget->isHidden()) {
            const QString text = textOf(entry.widget);
            if (!text.isEmpty())
                texts << text;
        }
    }
    return texts;
}

void QDeviceStatusBar::setUnreadCount(int count)
{
    // %n picks the plural form from count; zero hides the button, so it takes no room in
    // arrange().
    m_unread->setText(tr("Log: %n new", nullptr, count));
    m_unread->setVisible(count > 0);
    arrange();
}

void QDeviceStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    arrange();
}

bool QDeviceStatusBar::event(QEvent *event)
{
    // An entry's text changed its width.
    if (event->type() == QEvent::LayoutRequest)
        arrangeLater();
    return QStatusBar::event(event);
}

bool QDeviceStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_more && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // The text is built when the tooltip is asked for, so it lists the entries collapsed at
        // that moment; true stops the default tooltip.
        QToolTip::showText(help->globalPos(), collapsedTexts().join(QLatin1Char('\n')), m_more);
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

void QDeviceStatusBar::arrangeLater()
{
    // Any number of requests before the queued pass runs cost a single arrange().
    if (m_arrangeQueued)
        return;
    m_arrangeQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before arranging, so a request made during arrange() queues another pass.
        m_arrangeQueued = false;
        arrange();
    });
}

void QDeviceStatusBar::arrange()
{
    // Showing or hiding entries can raise layout requests and resizes that call back here; the
    // flag stops the recursion.
    if (m_arranging)
        return;
    m_arranging = true;
    // The latest event is read whole where the bar allows: the entries that matter least make
    // room for it first.
    // Before the bar is shown its width means nothing: everything stays until then.
    int room = isVisible() ? width() - BarMargin : std::numeric_limits<int>::max() / 2;
    const QString message = currentMessage();
    if (!message.isEmpty())
        room -= fontMetrics().horizontalAdvance(message) + EntrySpacing * 2;
    if (!m_unread->isHidden())
        room -= m_unread->sizeHint().width() + EntrySpacing;
    // The mark's width is reserved in every fit test so that it still fits once something
    // collapses.
    const int moreWidth = m_more->sizeHint().width() + EntrySpacing;

    QList<Entry> order = m_entries;
    std::stable_sort(order.begin(), order.end(),
        [](const Entry &a, const Entry &b) { return a.priority < b.priority; });
    int used = 0;
    bool collapsed = false;
    for (const Entry &entry : qAsConst(order)) {
        if (!entry.widget)
            continue;
        if (!entry.wanted) {
            entry.widget->hide();
            continue;
        }
        const int width = entry.widget->sizeHint().width() + EntrySpacing;
        // Example: room 260, moreWidth 20, three entries 100 wide: 0+100+20 fits, 100+100+20 fits,
        // 200+100+20 = 320 does not. A later, narrower entry can still fit, and Essential entries
        // show even past the room.
        const bool fits = entry.priority == Essential || used + width + moreWidth <= room;
        entry.widget->setVisible(fits);
        if (fits)
            used += width;
        else
            collapsed = true;
    }
    m_more->setVisible(collapsed);
    m_arranging = false;
}
