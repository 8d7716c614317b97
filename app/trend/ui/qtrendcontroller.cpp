/*
 * Puts live values of device pages on a lazily created trend window and feeds it the values read.
 * Each plotted value is a series keyed by the page's "id" property and the parameter name.
 * attachPage tags every widget of a page's live editors with the parameter name and filters their
 * events, so a right click offers adding, showing or removing the value; the "Plot" action adds a
 * whole page at once. valueRead must be called with each value read; it only adds samples for
 * series already on the plot and never creates the window.
 */
#include "trend/ui/qtrendcontroller.h"

#include "deviceui/ui/qscreenfit.h"

#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qinputwidget.h"
#include "deviceui/ui/uilogging.h"
#include "shell/calc.h"
#include "trend/ui/qtrendwindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>

#include <cmath>

namespace {

// Dynamic property on every widget of a live editor: the parameter name.
const char TrendNameProperty[] = "trendParameter";

QDeviceWidget *pageOf(QWidget *widget)
{
    // Walks up the parent chain to the nearest device page, so a click on a widget nested inside
    // an editor still finds its page.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<QDeviceWidget *>(w))
            return page;
    }
    return nullptr;
}

bool isLive(QDeviceWidget *page, const QString &name)
{
    return page->names(2).contains(name);
}

// A packed record shows one bit of the value read (as 2 or 0 once shown: asShown); other values
// must be numbers.
bool plotValue(QDeviceWidget *page, const QString &name, const QVariant &value, double *raw,
    bool asShown = false)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    // A string is refused even when it converts to a number, so text values are never plotted.
    if (!ok || value.userType() == QMetaType::QString)
        return false;
    // The first record whose widget has this name and is packed decides; a value with no such
    // record is plotted as its number.
    for (const ParamType &record : page->params()) {
        if (record.widget && record.widget->objectName() == name && record.pack) {
            // The shown value is already the bit; otherwise bit record.row of the value read is
            // taken, so 4 with row 2 gives 1.0, with row 1 gives 0.0, and a row outside 0 to 31
            // always gives 0.0.
            if (asShown)
                *raw = value.toInt() != 0 ? 1.0 : 0.0;
            else
                *raw = (record.row >= 0 && record.row < 32
                           && ((value.toULongLong() >> record.row) & 1u))
                    ? 1.0
                    : 0.0;
            return true;
        }
    }
    *raw = v;
    return true;
}

} // namespace

QTrendController::QTrendController(QConnectMain *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("trendController"));
    m_showAction = new QAction(tr("&Trend plot…"), this);
    m_showAction->setObjectName(QStringLiteral("actionTrendPlot"));
    m_showAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    m_showAction->setToolTip(tr("Show the values put on the trend plot"));
    connect(m_showAction, &QAction::triggered, this, &QTrendController::showTrendWindow);
    m_plotPageAction = new QAction(tr("&Plot"), this);
    m_plotPageAction->setObjectName(QStringLiteral("actionPlotPage"));
    m_plotPageAction->setToolTip(tr("Put every live value of the current page on the trend plot"));
    // The current page is checked each time the action fires, since the window may have no page
    // open.
    connect(m_plotPageAction, &QAction::triggered, this, [this] {
        if (m_window && m_window->currentPage())
            addPage(m_window->currentPage());
    });
    if (auto *view = window->findChild<QMenu *>(QStringLiteral("menuView"))) {
        view->addSeparator();
        view->addAction(m_showAction);
        view->addAction(m_plotPageAction);
    }
    // Shortcuts work while the menu is closed, too.
    window->addAction(m_showAction);
}

QTrendController::~QTrendController() = default;

QTrendWindow *QTrendController::trendWindow()
{
    // The window is only made on first need, parented to the main window, and its title drops the
    // "[*]" modified marker of the main title.
    if (!m_trend) {
        m_trend = new QTrendWindow(m_window);
        if (m_window) {
            m_trend->setWindowTitle(
                tr("Trend plot – %1").arg(m_window->windowTitle()).remove(QLatin1String("[*]")));
        }
    }
    return m_trend;
}

bool QTrendController::hasTrendWindow() const
{
    // Reports whether the window exists without creating it, unlike trendWindow().
    return m_trend;
}

void QTrendController::showTrendWindow()
{
    QTrendWindow *trend = trendWindow();
    // Centring happens only while hidden, so a window already shown keeps the place it was moved
    // to.
    if (!trend->isVisible())
        ScreenFit::placeCentred(trend, trend->size());
    trend->show();
    trend->raise();
    trend->activateWindow();
}

QString QTrendController::seriesKey(const QDeviceWidget *page, const QString &name)
{
    // Including the page id keeps the same parameter on two pages apart: id "3" and name "speed"
    // give "3/speed".
    return page->property("id").toString() + QLatin1Char('/') + name;
}

double QTrendController::physicalValue(QDeviceWidget *page, const QString &name, double raw)
{
    const auto *input = qobject_cast<QInputWidget *>(page->editor(name));
    // Values whose editor is not an input widget with a real value have the raw value as their
    // physical one.
    if (!input || !input->realValue())
        return raw;
    // The formula the editor's second box shows the value with.
    static const QRegularExpression pattern(QStringLiteral("calc\\((.+)\\)"));
    const QVariant ac = input->ac();
    const QRegularExpressionMatch m = ac.userType() == QMetaType::QString
        ? pattern.match(ac.toString())
        : QRegularExpressionMatch();
    if (!m.hasMatch())
        return raw;
    bool ok = false;
    // The text inside calc(...) is evaluated with ${DC} bound to the raw value; a result that is
    // not a number gives NaN, which the buffer treats as no physical value.
    const double v = calc(m.captured(1), {{QStringLiteral("${DC}"), raw}}).toDouble(&ok);
    return ok ? v : std::nan("");
}

void QTrendController::attachPage(QDeviceWidget *page)
{
    if (!page)
        return;
    const QStringList live = page->names(2);
    for (const QString &name : live) {
        QWidget *editor = page->editor(name);
        if (!editor)
            continue;
        // The editor and all its descendants are tagged, since a right click lands on the
        // innermost widget, such as a spin box's line edit.
        QList<QWidget *> widgets = editor->findChildren<QWidget *>();
        widgets.prepend(editor);
        for (QWidget *w : qAsConst(widgets)) {
            // Widgets already tagged are skipped, so attaching the same page again does not tag or
            // filter them twice.
            if (w->property(TrendNameProperty).isValid())
                continue;
            w->setProperty(TrendNameProperty, name);
            w->installEventFilter(this);
        }
    }
}

bool QTrendController::addValue(QDeviceWidget *page, const QString &name)
{
    if (!page || !isLive(page, name))
        return false;
    QTrendWindow *trend = trendWindow();
    const QString key = seriesKey(page, name);
    // A value already plotted counts as success, so callers can add it again to show it.
    if (trend->hasSeries(key))
        return true;
    const QString label = page->moduleLabel() + QStringLiteral(": ") + page->parameterLabel(name);
    if (!trend->addSeries(key, label)) {
        if (m_window) {
            m_window->showStatusEvent(
                tr("The trend plot holds %1 values already").arg(QTrendWindow::MaxSeries));
        }
        return false;
    }
    // The value shown now is the last one read: the line starts with it.
    const QWidget *editor = page->editor(name);
    const QVariant shown = editor ? editor->property("oldValue") : QVariant();
    double raw = 0.0;
    // The series is seeded with the value shown now, unless the editor marks it stale or it is not
    // plottable; the shown form is used, so a packed bit is read as nonzero rather than by its
    // row.
    if (shown.isValid() && !QInputWidget::isStale(editor)
        && plotValue(page, name, shown, &raw, true))
        trend->addSample(
            key, QDateTime::currentMSecsSinceEpoch(), raw, physicalValue(page, name, raw));
    return true;
}

int QTrendController::addPage(QDeviceWidget *page)
{
    if (!page)
        return 0;
    int added = 0;
    const QStringList live = page->names(2);
    for (const QString &name : live) {
        if (trendWindow()->hasSeries(seriesKey(page, name)))
            continue;
        // Adding stops at the first failure, which here means the window is full; the count covers
        // only values added by this call.
        if (!addValue(page, name))
            break;
        ++added;
    }
    // The window is shown even when nothing new was added.
    showTrendWindow();
    return added;
}

void QTrendController::valueRead(QDeviceWidget *page, const QString &name, const QVariant &value)
{
    // Values read before any window exists are dropped without creating one.
    if (!m_trend || !page)
        return;
    const QString key = seriesKey(page, name);
    if (!m_trend->hasSeries(key))
        return;
    double raw = 0.0;
    if (!plotValue(page, name, value, &raw))
        return;
    m_trend->addSample(
        key, QDateTime::currentMSecsSinceEpoch(), raw, physicalValue(page, name, raw));
}

QMenu *QTrendController::contextMenu(QWidget *widget, QDeviceWidget *page, const QString &name)
{
    // The editor's own menu first (copy, select all), then the plot entry.
    QMenu *menu = nullptr;
    auto *line = qobject_cast<QLineEdit *>(widget);
    // A spin box's inner line edit supplies the standard editing menu; other widgets get an empty
    // menu parented to them.
    if (!line && qobject_cast<QAbstractSpinBox *>(widget))
        line = widget->findChild<QLineEdit *>();
    if (line) {
        menu = line->createStandardContextMenu();
        menu->addSeparator();
    } else {
        menu = new QMenu(widget);
    }
    const QString key = seriesKey(page, name);
    const bool plotted = m_trend && m_trend->hasSeries(key);
    QAction *plot = menu->addAction(plotted ? tr("Show in trend plot") : tr("Add to trend plot"));
    plot->setObjectName(QStringLiteral("actionAddToTrend"));
    // The page may be destroyed while the menu is open, so the action checks the guarded pointer
    // before adding.
    const QPointer<QDeviceWidget> guarded(page);
    connect(plot, &QAction::triggered, this, [this, guarded, name] {
        if (guarded && addValue(guarded, name))
            showTrendWindow();
    });
    // Removal is only offered for a value already plotted, and its action captures the key rather
    // than the page.
    if (plotted) {
        QAction *remove = menu->addAction(tr("Remove from trend plot"));
        remove->setObjectName(QStringLiteral("actionRemoveFromTrend"));
        connect(remove, &QAction::triggered, this, [this, key] {
            if (m_trend)
                m_trend->removeSeries(key);
        });
    }
    return menu;
}

bool QTrendController::eventFilter(QObject *watched, QEvent *event)
{
    // Only context menu events are handled; all others pass on to the widget unchanged.
    if (event->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    QDeviceWidget *page = widget ? pageOf(widget) : nullptr;
    if (!page)
        return QObject::eventFilter(watched, event);
    const QString name = widget->property(TrendNameProperty).toString();
    QMenu *menu = contextMenu(widget, page, name);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
    // The event is consumed so the widget's own menu does not open as well; the standard entries
    // are already in this menu, which deletes itself when closed.
    return true;
}
