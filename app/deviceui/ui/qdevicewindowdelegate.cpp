/*
 * Connects one session engine to its device window and keeps that window in step with the session.
 * The constructor registers with the engine and routes its signals (link state, errors, write
 * results, progress) to the window, while the engine calls back through the delegate's methods to
 * open the link dialog, build and remove per-node pages, feed read values and report failures.
 * Pages are found by their "id" property. Each value editor's freshness is tracked in m_marks and
 * redrawn by markValues, which refreshStatus runs for every page on a one-second timer together
 * with the link-quality samples. openDeviceWindow has to run before any page call, since every
 * page method does nothing while no window exists.
 */
#include "deviceui/ui/qdevicewindowdelegate.h"

#include "calibration/ui/qaudittrailsink.h"
#include "deviceui/ui/qscreenfit.h"

#include "deviceui/ui/qoutsidetextview.h"

#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/uilogging.h"
#include "plclink/qconnectionobject.h"
#include "plclink/ui/qconnectionwidget.h"
#include "plclink/ui/qproccesslabel.h"
#include "trace/ui/qbustracewindow.h"
#include "trend/ui/qtrendcontroller.h"

#include "deviceui/qparamdata.h"
#include "deviceui/qsdoabort.h"
#include "deviceui/ui/qinputwidget.h"
#include "eds/qedsfile.h"
#include "eds/qedslibrary.h"
#include "eds/ui/qobjectdictionarypage.h"
#include "inventory/ui/qsessioninventory.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimerEvent>

#include <utility>

namespace {
// A page built again for its node within this time after its removal is a rebuild (the mode
// selector), not a module that came back.
const qint64 RebuildWindowMs = 10000;
} // namespace

// The delegate is a child of the engine, so it is deleted with it. The engine is held in a
// QPointer, and every later use checks it.
QDeviceWindowDelegate::QDeviceWindowDelegate(QConnectionObject *engine)
    : QObject(engine)
    , m_engine(engine)
{
    // With no engine the delegate registers nowhere, connects nothing and creates no audit sink.
    if (!engine)
        return;
    engine->setUiDelegate(this);
    m_audit.reset(new QAuditTrailSink(engine));
    // What happens to the session shows in the window's status bar and session log.
    connect(engine, &QConnectionObject::linkStateChanged, this,
        [this](QConnectionObject::LinkState state) { showLinkState(state); });
    // The status bar shows the engine's own error text. The refresh that follows also updates the
    // link state and the counters at once, instead of on the next one-second tick.
    connect(engine, &QConnectionObject::errorOccurred, this, [this] {
        if (m_window && m_engine) {
            m_window->showStatusEvent(m_engine->errorString());
            refreshStatus();
        }
    });
    connect(
        engine, &QConnectionObject::writeFinished, this, &QDeviceWindowDelegate::showWriteResult);
    // The modules found are kept per site; differences to the visit before show here too.
    new QSessionInventory(engine, this);
    connect(engine, &QConnectionObject::adapterStatusChanged, this,
        &QDeviceWindowDelegate::showSessionRoute);
    // Progress is "k of n" with the product being scanned. It is dropped while no window exists,
    // so a window opened mid-scan shows only the steps that follow.
    connect(engine, &QConnectionObject::progress, this,
        [this](int k, int n, const QString &productName) {
            if (m_window)
                m_window->setScanProgress(k, n, productName);
        });
}

// The delegate unregisters only if it is still the engine's delegate, so a delegate registered
// later is not cleared.
QDeviceWindowDelegate::~QDeviceWindowDelegate()
{
    if (m_engine && m_engine->uiDelegate() == this)
        m_engine->setUiDelegate(nullptr);
    // Without this, the window's own destruction below would still deliver events to this
    // half-destroyed filter.
    if (m_window)
        m_window->removeEventFilter(this);
    // A window closed with the session goes with it, even when its deferred deletion has not
    // run yet.
    delete m_window.data();
    // m_closing is a window handed to deleteLater by closeDeviceWindow. If it has already gone,
    // the QPointer is null and deleting null does nothing.
    delete m_closing.data();
    // The stack-wait label has no parent, so the delegate alone owns it.
    delete m_stackLabel.data();
}

// Each sample is a pair of cumulative counters (requests, request timeouts) taken once per
// refreshStatus. The first and last samples give the counts over the window. Example: (1000, 10)
// then (1200, 40) gives 30 of 200, which is 15. The result is -1 with fewer than two samples, or
// when fewer than LinkQualityMinRequests requests ended in the window.
int QDeviceWindowDelegate::timeoutPercent() const
{
    if (m_requestSamples.size() < 2)
        return -1;
    const quint64 ended = m_requestSamples.last().first - m_requestSamples.first().first;
    const quint64 timedOut = m_requestSamples.last().second - m_requestSamples.first().second;
    if (ended < quint64(LinkQualityMinRequests))
        return -1;
    return int(qRound(100.0 * double(timedOut) / double(ended)));
}

// Connected maps to normal, Lost and Unconnected map to alarm, and every other state maps to
// warning. A poor connected link is lowered to warning.
void QDeviceWindowDelegate::showLinkState(QConnectionObject::LinkState state)
{
    if (!m_window)
        return;
    QConnectMain::StatusLevel level = QConnectMain::StatusWarning;
    if (state == QConnectionObject::Connected)
        level = QConnectMain::StatusNormal;
    else if (state == QConnectionObject::Lost || state == QConnectionObject::Unconnected)
        level = QConnectMain::StatusAlarm;
    QString text = QConnectionObject::linkStateText(state);
    // Connected, but many requests go unanswered: the link is there and poor.
    const int lost = state == QConnectionObject::Connected ? timeoutPercent() : -1;
    const bool poor = lost >= PoorLinkPercent;
    if (poor) {
        text = tr("poor link (%1 % of requests time out)").arg(lost);
        level = QConnectMain::StatusWarning;
    }
    // Into the session log when the state changes, not with every new percentage.
    const bool announce = state != m_shownLinkState || poor != m_poorLinkShown;
    m_shownLinkState = state;
    m_poorLinkShown = poor;
    m_window->setLinkStatus(text, level, announce);
}

// adapterStatusText reports through its out-parameter whether the bus errors are critical.
void QDeviceWindowDelegate::showSessionRoute()
{
    if (!m_window || !m_engine)
        return;
    bool critical = false;
    const QString busErrors = m_engine->adapterStatusText(&critical);
    m_window->setSessionRoute(m_engine->routeText(), busErrors, critical);
}

QConnectMain *QDeviceWindowDelegate::window() const
{
    return m_window.data();
}

// Matches the "id" property, which removePages clears before a page is deleted, so removed pages
// drop out at once. A node can have several pages, and all of them are returned in tab order.
QList<QDeviceWidget *> QDeviceWindowDelegate::pages(int node) const
{
    QList<QDeviceWidget *> found;
    if (!m_window)
        return found;
    // Through the tabs: a search of the whole window walks every editor of every page, and this
    // runs for each value read.
    for (int i = 0; i < m_window->pageCount(); ++i) {
        QDeviceWidget *page = m_window->page(i);
        const QVariant id = page ? page->property("id") : QVariant();
        if (id.isValid() && id.toInt() == node)
            found.append(page);
    }
    return found;
}

QDeviceWidget *QDeviceWindowDelegate::firstPage(int node) const
{
    const QList<QDeviceWidget *> found = pages(node);
    return found.isEmpty() ? nullptr : found.first();
}

// The label is created once, without a parent, and reused. It is centred on area only when area is
// valid; otherwise it keeps its last position. The text is kept so stackWaitRemaining can append
// the countdown to it.
void QDeviceWindowDelegate::showStackWait(const QString &text, const QRect &area)
{
    if (!m_stackLabel)
        m_stackLabel = new QProccessLabel;
    m_stackLabel->setWindowModality(Qt::ApplicationModal);
    m_stackText = text;
    m_stackLabel->setText(text);
    if (area.isValid())
        m_stackLabel->move(area.center().x() - m_stackLabel->width() / 2,
            area.center().y() - m_stackLabel->height() / 2);
    m_stackLabel->show();
}

void QDeviceWindowDelegate::hideStackWait()
{
    if (m_stackLabel)
        m_stackLabel->hide();
}

// The dialog runs its own event loop, in which the engine (and this delegate with it) can be
// destroyed. The QPointer catches that, and the call then reports failure. session must not be
// null, since it is dereferenced unconditionally.
bool QDeviceWindowDelegate::openLink(
    QTcpSocket **tcp, QVariantMap *session, const QString &localAddress, const QString &title)
{
    QPointer<QDeviceWindowDelegate> self(this);
    QPointer<QConnectionWidget> dialog = new QConnectionWidget(tcp, *session, localAddress,
        m_engine ? qobject_cast<QWidget *>(m_engine->parent()) : nullptr);
    dialog->setWindowTitle(title);
    const int result = dialog->exec();
    // Gone at once, not deferred: it listens to the link, and a deferred deletion may wait
    // (connect() called outside any event handler) until a later link error reaches it, whose
    // message box would then run the deletion under its own feet.
    delete dialog.data();
    return self && result == QDialog::Accepted;
}

// One window per delegate; a second call while one exists does nothing. The window has no parent
// and is deleted by closeDeviceWindow or the destructor.
void QDeviceWindowDelegate::openDeviceWindow(
    const QString &title, const QPoint &position, const QString &username, const QString &password)
{
    if (m_window)
        return;
    m_audit->setUser(username);
    m_window = new QConnectMain(nullptr, position.x(), position.y());
    m_window->setSessionCredentials(username, password);
    m_window->installEventFilter(this);
    m_window->setWindowTitle(title);
    m_trend = new QTrendController(m_window);
    if (m_engine) {
        // Queued, so the engine's updateDeviceData runs from the event loop and not inside the
        // window's emitting code.
        connect(m_window.data(), qOverload<int>(&QConnectMain::updated), m_engine.data(),
            qOverload<int>(&QConnectionObject::updateDeviceData), Qt::QueuedConnection);
        connect(m_window.data(), qOverload<int, int>(&QConnectMain::updated), m_engine.data(),
            qOverload<int, int>(&QConnectionObject::updateDeviceData), Qt::QueuedConnection);
    }
    connect(
        m_window.data(), &QConnectMain::changePos, this, &QDeviceWindowDelegate::deviceWindowMoved);
    // A position is applied only when both coordinates are positive; anything else leaves the
    // placement to the window system.
    if (position.x() > 0 && position.y() > 0)
        m_window->move(position);
    if (m_engine) {
        showLinkState(m_engine->linkState());
        showSessionRoute();
        m_window->restoreWindowState(m_engine->sessionName());
        // The engine is the context object, so this connection ends when the engine is destroyed.
        // Unwritten changes are summed over all pages of the node before the engine removes the
        // device.
        connect(
            m_window.data(), &QConnectMain::pageCloseRequested, m_engine.data(), [this](int node) {
                int unwritten = 0;
                for (QDeviceWidget *page : pages(node))
                    unwritten += page->pendingChanges().size();
                if (unwritten > 0 && m_window) {
                    QDeviceWidget *page = firstPage(node);
                    m_window->showStatusEvent(
                        tr("%1: page closed, %n unwritten change(s) discarded", nullptr, unwritten)
                            .arg(page ? page->moduleLabel() : QString::number(node)));
                }
                if (m_engine)
                    m_engine->removeDevice({node});
            });
        connect(m_window.data(), &QConnectMain::busTraceRequested, this,
            &QDeviceWindowDelegate::showBusTrace);
    }
    refreshStatus();
    // The status timer is started only once per delegate, on the first window. It drives
    // refreshStatus every second through timerEvent.
    if (!m_statusTimer)
        m_statusTimer = startTimer(1000, Qt::CoarseTimer);
    m_window->show();
}

// Later calls reuse the open trace window and only raise it. Because of WA_DeleteOnClose, m_trace
// is null after the window closes, so the next call builds a new one and enables tracing again.
void QDeviceWindowDelegate::showBusTrace()
{
    if (!m_window || !m_engine)
        return;
    if (!m_trace) {
        // A window of its own, gone with the device window; tracing stops when it closes.
        m_trace = new QBusTraceWindow(m_window);
        m_trace->setAttribute(Qt::WA_DeleteOnClose);
        m_trace->setWindowTitle(tr("Bus trace: %1").arg(m_engine->sessionName()));
        // The interface name is "can" followed by the engine's bus number, for example "can0".
        m_trace->setInterfaceName(
            QByteArrayLiteral("can") + QByteArray::number(m_engine->busNumber()));
        connect(m_engine.data(), &QConnectionObject::busTraced, m_trace.data(),
            &QBusTraceWindow::appendLines);
        connect(m_trace.data(), &QObject::destroyed, this, [this] {
            if (m_engine)
                m_engine->setBusTraceEnabled(false);
        });
        m_engine->setBusTraceEnabled(true);
        ScreenFit::placeCentred(m_trace, m_trace->size());
    }
    m_trace->show();
    m_trace->raise();
    m_trace->activateWindow();
}

QBusTraceWindow *QDeviceWindowDelegate::busTraceWindow() const
{
    return m_trace;
}

// A click on the status bar's "noDescription" label is consumed, and attachDescription is queued.
// Its file and item dialogs then run from the event loop, not inside this mouse event.
bool QDeviceWindowDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the window also sends events while it is being destroyed, when it is no
    // longer a QConnectMain to compare with.
    if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QLabel *>(watched)
        && watched->objectName() == QLatin1String("noDescription")) {
        QMetaObject::invokeMethod(
            this, [this] { attachDescription(); }, Qt::QueuedConnection);
        return true;
    }
    // The Close is ignored when the user keeps the window. Otherwise the base filter returns
    // false, so the close goes on, and the engine's close is queued to run after it.
    if (event->type() == QEvent::Close && watched == m_window) {
        // Unwritten changes: the user may keep the window (and the session) open.
        if (!m_window->confirmClose()) {
            event->ignore();
            return true;
        }
        // The window's connections to the session (updates, position); its own internal ones,
        // destroyed() included, stay.
        m_window->removeEventFilter(this);
        QObject::disconnect(m_window, nullptr, this, nullptr);
        if (m_engine) {
            QObject::disconnect(m_window, nullptr, m_engine, nullptr);
            QMetaObject::invokeMethod(m_engine, "close", Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Deferred deletion, but the pointer is kept in m_closing so the destructor can still delete it if
// the delegate goes first. The marks are keyed by that window's editors, so they are cleared. With
// m_window null, every page and status method does nothing.
void QDeviceWindowDelegate::closeDeviceWindow()
{
    if (!m_window)
        return;
    m_window->removeEventFilter(this);
    m_window->deleteLater();
    m_marks.clear();
    m_closing = m_window;
    m_window = nullptr;
}

bool QDeviceWindowDelegate::hasDeviceWindow() const
{
    return m_window;
}

bool QDeviceWindowDelegate::isDeviceWindowShown() const
{
    return m_window && !m_window->isHidden();
}

void QDeviceWindowDelegate::raiseDeviceWindow()
{
    if (m_window && m_window->isHidden())
        m_window->showNormal();
}

// The window's timer runs in its own slots; these are queued so that a call from inside an
// update does not restart the timer under it.
void QDeviceWindowDelegate::startPeriodicUpdates()
{
    // Captured as a QPointer, so a window closed before the queued call runs is skipped.
    QPointer<QConnectMain> window = m_window;
    QMetaObject::invokeMethod(
        this,
        [window] {
            if (window)
                window->startUpdateData();
        },
        Qt::QueuedConnection);
}

void QDeviceWindowDelegate::stopPeriodicUpdates()
{
    QPointer<QConnectMain> window = m_window;
    QMetaObject::invokeMethod(
        this,
        [window] {
            if (window)
                window->stopTimerEvent();
        },
        Qt::QueuedConnection);
}

void QDeviceWindowDelegate::sessionEvent(const QString &text)
{
    if (m_window)
        m_window->showStatusEvent(text);
}

// m_linkDown makes markValues choose LinkDown for every editor. The refresh applies that right
// away.
void QDeviceWindowDelegate::linkLost()
{
    // Nothing shown is live any more.
    m_linkDown = true;
    refreshStatus();
    QPointer<QConnectMain> window = m_window;
    QMetaObject::invokeMethod(
        this,
        [window] {
            if (window)
                window->notUpdate();
        },
        Qt::QueuedConnection);
}

// The marks are not redrawn here. The next refreshStatus, at the latest on the one-second tick,
// clears LinkDown from the editors.
void QDeviceWindowDelegate::linkRestored()
{
    m_linkDown = false;
    QPointer<QConnectMain> window = m_window;
    QMetaObject::invokeMethod(
        this,
        [window] {
            if (window)
                window->resumeUpdate();
        },
        Qt::QueuedConnection);
}

// Fails only without a window. The check box returned by setupPage is held until pageReady enables
// it.
bool QDeviceWindowDelegate::createPage(const PageSetup &setup)
{
    if (!m_window)
        return false;
    auto *page = new QDeviceWidget(m_window);
    page->setProperty("type", setup.type);
    page->setProperty("productCode", setup.productCode);
    page->setProperty("id", setup.node);
    page->setProperty("devicePath", setup.devicePath);
    page->setProperty("paramsPath", setup.descriptionPath);
    // The product name the tab shows (after the node line): how the page is named to the user.
    page->setProperty("productName", setup.label.section(QLatin1Char('\n'), 1));
    page->setSessionCredentials(setup.username, setup.password);
    m_modeBoxes.insert(
        setup.node, page->setupPage(m_engine, setup.description, setup.option, setup.mode));
    page->updateGeometry();
    m_window->insertPage(page, setup.node, setup.label);
    // A page rebuilt in place (the mode selector) stays the current one.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // m_rebuildingCurrent is set by removePages when the removed page was the current tab. A new
    // page for the same node within RebuildWindowMs takes the tab back, and the mark is then reset
    // so it is used once.
    if (m_rebuildingCurrent == setup.node && now - m_rebuildingSince < RebuildWindowMs) {
        m_window->setCurrentPage(page);
        m_rebuildingCurrent = 0;
    }
    if (m_trend)
        m_trend->attachPage(page);
    bool ok = false;
    // Base 0 accepts both "0x1234" and "4660". A code that does not parse gives no dictionary
    // page. For node 10 the label reads "id: 10(0xa)\nObject dictionary".
    const quint32 productCode = setup.productCode.toUInt(&ok, 0);
    if (ok)
        addDictionaryPage(setup.node, productCode,
            QStringLiteral("id: %1(0x%2)\n").arg(setup.node).arg(setup.node, 0, 16)
                + tr("Object dictionary"));
    return true;
}

// Returns false when the library has no file for the product code, which is silent, or when the
// file fails to load, which is shown in the status bar. Write permission is copied from the window
// once, when the page is built.
bool QDeviceWindowDelegate::addDictionaryPage(int node, quint32 productCode, const QString &label)
{
    if (!m_window || !m_engine)
        return false;
    const QString file = QEdsLibrary::find(productCode);
    if (file.isEmpty())
        return false;
    QEdsFile eds;
    if (!eds.load(file)) {
        m_window->showStatusEvent(
            tr("Cannot read the device description \"%1\": %2").arg(file, eds.errorString()));
        return false;
    }
    // The module's own name, else the description's.
    QString name = label;
    if (name.isEmpty())
        name = QStringLiteral("id: %1(0x%2)\n%3")
                   .arg(node)
                   .arg(node, 0, 16)
                   .arg(eds.deviceInfo().productName);
    auto *page = new QObjectDictionaryPage(m_engine, node, eds, m_window);
    page->setWriteAllowed(m_window->isWriteAllowed());
    m_window->insertModuleTab(page, node, name);
    m_dictionaries.insert(node, page);
    return true;
}

void QDeviceWindowDelegate::pageReady(int node)
{
    // take removes the entry in every case. The box is enabled only if the node still has a page.
    const QPointer<QCheckBox> box = m_modeBoxes.take(node);
    if (box && hasPage(node))
        box->setEnabled(true);
}

void QDeviceWindowDelegate::removePages(int node)
{
    // The node's dictionary pages are deleted later, and every per-node record is dropped. That
    // includes m_quietSilent, so a rebuilt page starts with announced silence.
    for (const QPointer<QWidget> &page : m_dictionaries.values(node)) {
        if (page)
            page->deleteLater();
    }
    m_dictionaries.remove(node);
    m_modeBoxes.remove(node);
    m_filling.remove(node);
    m_quietSilent.remove(node);
    const QList<QDeviceWidget *> found = pages(node);
    m_rebuildingCurrent = 0;
    for (QDeviceWidget *page : found) {
        // Taken out and built again at once when its mode changes: remembered so that the new
        // page takes the current tab back.
        if (m_window && page == m_window->currentPage()) {
            m_rebuildingCurrent = node;
            m_rebuildingSince = QDateTime::currentMSecsSinceEpoch();
        }
        // Marks are keyed by editor widget, so the entries for this page's editors go with it.
        const QList<ParamType> records = page->params();
        for (const ParamType &record : records)
            m_marks.remove(record.widget);
        // Gone for every lookup at once; the object goes later, because its own signal (a
        // write) may be what is running underneath.
        page->setProperty("id", QVariant());
        if (m_window)
            m_window->removePage(page);
    }
}

bool QDeviceWindowDelegate::hasPage(int node) const
{
    return firstPage(node) != nullptr;
}

// Pages whose id was cleared are skipped. A node with several pages appears once per page.
QList<int> QDeviceWindowDelegate::pageNodes() const
{
    QList<int> nodes;
    for (int i = 0; m_window && i < m_window->pageCount(); ++i) {
        if (QDeviceWidget *page = m_window->page(i)) {
            const QVariant id = page->property("id");
            if (id.isValid())
                nodes.append(id.toInt());
        }
    }
    return nodes;
}

// 0 when the sender is not a device page.
int QDeviceWindowDelegate::pageNode(const QObject *sender) const
{
    const auto *page = qobject_cast<const QDeviceWidget *>(sender);
    return page ? page->property("id").toInt() : 0;
}

QString QDeviceWindowDelegate::pageType(int node) const
{
    QDeviceWidget *page = firstPage(node);
    return page ? page->property("type").toString() : QString();
}

QString QDeviceWindowDelegate::pageDescriptionPath(int node) const
{
    QDeviceWidget *page = firstPage(node);
    return page ? page->property("paramsPath").toString() : QString();
}

QStringList QDeviceWindowDelegate::parameterNames(int node, int category)
{
    QDeviceWidget *page = firstPage(node);
    return page ? page->names(category) : QStringList();
}

// With no page for the node, the default Parameter is returned, with whatever "found" value its
// type gives it.
QSessionUiDelegate::Parameter QDeviceWindowDelegate::parameter(int node, const QString &name) const
{
    Parameter p;
    if (QDeviceWidget *page = firstPage(node)) {
        const QDeviceWidget::Address a = page->address(name);
        p.index = a.index;
        p.subindex = a.subindex;
        p.type = a.type;
        p.found = a.found;
    }
    return p;
}

void QDeviceWindowDelegate::setParameterValue(int node, const QString &name, const QVariant &value)
{
    if (QDeviceWidget *page = firstPage(node)) {
        // Answers arrive one by one: a page's values repaint together, at most once every
        // RepaintIntervalMs, instead of once per answer. The field being edited is left alone.
        QWidget *editor = page->editor(name);
        // Only while the window is shown. The first held editor starts the timer, and later
        // answers join the batch until releaseRepaints enables them all together.
        if (editor && editor->updatesEnabled() && !editor->hasFocus() && isDeviceWindowShown()) {
            editor->setUpdatesEnabled(false);
            m_heldRepaints.append(editor);
            if (!m_repaintTimer.isActive())
                m_repaintTimer.start(RepaintIntervalMs, this);
        }
        page->setParameterValue(name, value);
        // Records the read time only for names that have an editor; the trend still gets every
        // value.
        if (editor)
            markValueRead(page, editor);
        if (m_trend)
            m_trend->valueRead(page, name, value);
    }
}

void QDeviceWindowDelegate::setPageFilling(int node, bool filling)
{
    QDeviceWidget *page = firstPage(node);
    if (!page || !m_window)
        return;
    if (filling) {
        // The value is remembered in m_filling only when a connection was actually removed. That
        // way, ending the fill reconnects only what the fill cut, and only while the window is
        // shown.
        if (QObject::disconnect(
                page, &QDeviceWidget::valueChanged, m_window.data(), &QConnectMain::valueChange))
            m_filling.insert(node);
    } else {
        if (m_filling.remove(node) && isDeviceWindowShown())
            connect(page, &QDeviceWidget::valueChanged, m_window.data(), &QConnectMain::valueChange,
                Qt::UniqueConnection);
        page->markModuleValuesRead();
    }
    if (!filling) {
        // Filled: what did not arrive now is marked as missing, not shown as 0.
        page->setProperty("filled", true);
        markValues(page, QDateTime::currentMSecsSinceEpoch());
    }
}

void QDeviceWindowDelegate::armPage(int node)
{
    if (!m_window)
        return;
    const QList<QDeviceWidget *> found = pages(node);
    // The page's pending changes are cleared on arming. UniqueConnection lets armPage run more
    // than once without doubling the connections. Direct, so the engine's write runs inside the
    // page's emission.
    for (QDeviceWidget *page : found) {
        page->clearPendingChanges();
        connect(page, &QDeviceWidget::valueChanged, m_window.data(), &QConnectMain::valueChange,
            Qt::UniqueConnection);
        if (m_engine)
            connect(page, &QDeviceWidget::writed, m_engine.data(), &QConnectionObject::write,
                static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    }
}

// Calls nest. The first call's text is shown, and later texts are ignored until the count returns
// to zero. Returns false when there is no window, and then nothing is counted.
bool QDeviceWindowDelegate::showProgress(const QString &text)
{
    if (!m_window)
        return false;
    if (m_busyCount++ == 0)
        m_window->setBusyNote(text);
    return true;
}

// Returns true when the note is cleared or was never shown, and false while other callers still
// hold it.
bool QDeviceWindowDelegate::hideProgress()
{
    if (m_busyCount == 0)
        return true;
    if (--m_busyCount > 0)
        return false;
    if (m_window)
        m_window->setBusyNote(QString());
    return true;
}

// Parentless and shown without exec, so it does not block. It deletes itself when finished. Plain
// text, so markup in the message is not interpreted.
void QDeviceWindowDelegate::showError(const QString &text)
{
    qCWarning(lcUi).noquote() << "session error shown:" << text;
    // Shown, not waited for: the engine goes on meanwhile, and the live values with it.
    // A window of its own: it stays to be read when the device window closes with the session.
    auto *box = new QMessageBox(
        QMessageBox::Critical, tr("Error"), QOutsideText::visible(text, true), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
}

// Every page of the node gets the state, but the failure notice names only the first page.
void QDeviceWindowDelegate::showWriteResult(int node, int index, int subindex,
    QConnectionObject::WriteOutcome outcome, quint32 abortCode, const QString &reason)
{
    Q_UNUSED(abortCode)
    QDeviceWidget::WriteState state = QDeviceWidget::WriteAcknowledged;
    if (outcome == QConnectionObject::WriteFailed)
        state = QDeviceWidget::WriteFailed;
    else if (outcome == QConnectionObject::WriteReadBackDiffers)
        state = QDeviceWidget::WriteDiffers;
    const QList<QDeviceWidget *> found = pages(node);
    for (QDeviceWidget *page : found)
        page->setWriteResult(index, subindex, state, reason);
    if (outcome == QConnectionObject::WriteFailed && !found.isEmpty())
        showWriteFailure(found.first(), index, subindex, reason);
    // Failures reach the status bar through errorOccurred(); a value that did not stick has
    // no error of its own.
    if (outcome == QConnectionObject::WriteReadBackDiffers && m_window)
        m_window->showStatusEvent(reason);
}

void QDeviceWindowDelegate::showWriteFailure(
    QDeviceWidget *page, int index, int subindex, const QString &reason)
{
    if (!m_window)
        return;
    // The fallback name is the hexadecimal index, padded to four digits, and the subindex; for
    // example index 0x60 with subindex 3 gives "0x0060/3". A matching record replaces it with the
    // label of the last path segment of its name, so "Motor/Speed" is looked up as "Speed".
    QString parameter = QStringLiteral("0x%1/%2").arg(index, 4, 16, QLatin1Char('0')).arg(subindex);
    const QList<ParamType> records = page->params();
    for (const ParamType &record : records) {
        if (record.index == index && record.subindex == subindex) {
            parameter = page->parameterLabel(
                record.name.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty));
            break;
        }
    }
    const QString line = tr("%1, %2: not written. %3").arg(page->moduleLabel(), parameter, reason);
    // One notice for all failures until the user closes it; it does not block the window.
    if (!m_writeNotice) {
        m_writeNotice = new QMessageBox(
            QMessageBox::Warning, tr("Value not written"), QString(), QMessageBox::Close, m_window);
        m_writeNotice->setObjectName(QStringLiteral("writeFailureNotice"));
        m_writeNotice->setTextFormat(Qt::PlainText);
        m_writeNotice->setAttribute(Qt::WA_DeleteOnClose);
        m_writeNotice->setWindowModality(Qt::NonModal);
        m_writeNoticeLines.clear();
    }
    // A repeated line moves to the end instead of appearing twice. Only the latest ten lines are
    // kept.
    m_writeNoticeLines.removeAll(line);
    m_writeNoticeLines.append(line);
    while (m_writeNoticeLines.size() > 10)
        m_writeNoticeLines.removeFirst();
    m_writeNotice->setText(QOutsideText::visible(m_writeNoticeLines.join(QLatin1Char('\n')), true));
    m_writeNotice->show();
    m_writeNotice->raise();
}

void QDeviceWindowDelegate::stackWaitRemaining(int seconds)
{
    if (!m_stackLabel)
        return;
    // For example, a wait text of "Resetting" and 5 seconds shows "Resetting" with "5 s left"
    // below it.
    m_stackLabel->setText(m_stackText + QLatin1Char('\n') + tr("%n s left", nullptr, seconds));
}

namespace {

// Set on editors and pages as the time of their last read. refreshStatus reads it from the current
// page to compute the page age.
const char LastReadProperty[] = "lastRead";

// What a value's mark shows.
enum MarkReason { Fresh, LinkDown, Silent, Failed, Old, Missing };

// A negative time means the value was never read. Otherwise only the time of day is shown.
QString lastReadText(qint64 at)
{
    if (at < 0)
        return QDeviceWindowDelegate::tr("No value has been read from the module.");
    return QDeviceWindowDelegate::tr("Last good read at %1.")
        .arg(QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("HH:mm:ss")));
}

} // namespace

// Clears any read failure. setStale is called only when the editor showed something other than
// Fresh, which saves a redraw per value. shownFor is set to the same time, so markValues sees
// nothing to change.
void QDeviceWindowDelegate::markValueRead(QDeviceWidget *page, QWidget *editor)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ValueMark &mark = m_marks[editor];
    mark.lastRead = now;
    mark.failure.clear();
    editor->setProperty(LastReadProperty, now);
    if (mark.shown != Fresh) {
        QInputWidget::setStale(editor, false, false, QString());
        mark.shown = Fresh;
    }
    mark.shownFor = now;
    page->setProperty(LastReadProperty, now);
}

// Does nothing for names without an editor. A negative lastRead tells setStale that no value was
// ever read.
void QDeviceWindowDelegate::parameterReadFailed(
    int node, const QString &name, bool timedOut, quint32 abortCode)
{
    QDeviceWidget *page = firstPage(node);
    QWidget *editor = page ? page->editor(name) : nullptr;
    if (!editor)
        return;
    const QString reason = timedOut
        ? tr("The module did not answer the read.")
        : tr("The module refused the read: %1").arg(SdoAbort::describe(abortCode));
    ValueMark &mark = m_marks[editor];
    // The same reason a second time still marks the editor, but only a changed reason goes to the
    // status bar, so a module that keeps refusing gives one line.
    const bool repeated = mark.failure == reason;
    mark.failure = reason;
    QInputWidget::setStale(
        editor, true, mark.lastRead < 0, reason + QLatin1Char('\n') + lastReadText(mark.lastRead));
    mark.shown = Failed;
    mark.shownFor = mark.lastRead;
    mark.shownFailure = reason;
    if (!repeated && m_window)
        m_window->showStatusEvent(
            tr("%1, %2: %3").arg(page->moduleLabel(), page->parameterLabel(name), reason));
}

// Only LiveParams values can become Old, and only once read and older than StaleAfterMs. Example:
// link up, module answering, no failure, last read older than StaleAfterMs gives Old. The same
// value never read on a filled page gives Missing.
void QDeviceWindowDelegate::markValues(QDeviceWidget *page, qint64 now)
{
    const bool silent = m_window && m_window->isPageNotResponding(page);
    const bool filled = page->property("filled").toBool();
    const QList<ParamType> records = page->params();
    for (const ParamType &record : records) {
        QWidget *editor = record.widget;
        if (!editor)
            continue;
        ValueMark &mark = m_marks[editor];
        const bool read = mark.lastRead >= 0;
        const bool old
            = record.dataType == LiveParams && read && now - mark.lastRead > StaleAfterMs;
        const MarkReason reason = m_linkDown ? LinkDown
            : silent                         ? Silent
            : !mark.failure.isEmpty()        ? Failed
            : old                            ? Old
            : !read && filled                ? Missing
                                             : Fresh;
        // An editor is redrawn only when its reason, the read time it was shown for, or (for
        // Failed) the failure text has changed. That keeps the one-second refresh cheap.
        if (reason == mark.shown && mark.shownFor == mark.lastRead
            && (reason != Failed || mark.shownFailure == mark.failure)) {
            continue;
        }
        if (reason == Fresh) {
            QInputWidget::setStale(editor, false, false, QString());
        } else {
            // Missing has no reason text, so its tooltip holds only the "no value read" line.
            const QString why = reason == LinkDown ? tr("The link to the CAN bridge is down.")
                : reason == Silent                 ? tr("The module does not respond.")
                : reason == Failed                 ? mark.failure
                : reason == Old                    ? tr("The value is not being updated.")
                                                   : QString();
            const QString last = lastReadText(mark.lastRead);
            QInputWidget::setStale(
                editor, true, !read, why.isEmpty() ? last : why + QLatin1Char('\n') + last);
        }
        mark.shown = reason;
        mark.shownFor = mark.lastRead;
        mark.shownFailure = mark.failure;
    }
}

// Runs every second from the timer, and directly after errors and link loss. The page age is the
// time in milliseconds since the current page's last read, or -1 when it has none.
void QDeviceWindowDelegate::refreshStatus()
{
    if (!m_window)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < m_window->pageCount(); ++i) {
        if (QDeviceWidget *page = m_window->page(i))
            markValues(page, now);
    }
    QDeviceWidget *current = m_window->currentPage();
    const QVariant last = current ? current->property(LastReadProperty) : QVariant();
    m_window->setPageAge(last.isValid() ? now - last.toLongLong() : -1);
    if (m_engine) {
        m_requestSamples.append(
            qMakePair(m_engine->requestCount(), m_engine->requestTimeoutCount()));
        // LinkQualitySeconds + 1 samples span LinkQualitySeconds one-second ticks between the
        // first and the last.
        while (m_requestSamples.size() > LinkQualitySeconds + 1)
            m_requestSamples.removeFirst();
        showLinkState(m_engine->linkState());
        m_window->setBusStatistics(m_engine->framesPerSecond(), m_engine->busLoad());
        m_window->setSessionCounters(m_engine->timeoutCount(), m_engine->abortCount(),
            m_engine->droppedLineCount(), m_engine->unexpectedAnswerCount());
    }
}

// Two timers arrive here: the status timer, started once, and the repaint timer, which runs only
// while repaints are held.
void QDeviceWindowDelegate::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_statusTimer)
        refreshStatus();
    else if (event->timerId() == m_repaintTimer.timerId())
        releaseRepaints();
    else
        QObject::timerEvent(event);
}

void QDeviceWindowDelegate::releaseRepaints()
{
    m_repaintTimer.stop();
    // The list is emptied before the editors are enabled again, so editors held during this loop
    // start a new batch. Deleted editors are skipped through their QPointer.
    const QVector<QPointer<QWidget>> held = std::exchange(m_heldRepaints, {});
    for (const QPointer<QWidget> &editor : held) {
        if (editor)
            editor->setUpdatesEnabled(true); // repaints it
    }
}

// A silence that is not announced is remembered per node, so moduleReturned stays quiet for it
// too. The editors are remarked at once, so they show Silent.
void QDeviceWindowDelegate::moduleSilent(int node, qint64 since)
{
    if (!m_window)
        return;
    // With the whole link gone every module falls silent: that is no news of the modules.
    const bool announce
        = !m_linkDown && (!m_engine || m_engine->linkState() == QConnectionObject::Connected);
    if (!announce)
        m_quietSilent.insert(node);
    const QList<QDeviceWidget *> found = pages(node);
    for (QDeviceWidget *page : found) {
        m_window->setPageNotResponding(page, QDateTime::fromMSecsSinceEpoch(since), announce);
        markValues(page, QDateTime::currentMSecsSinceEpoch());
    }
}

void QDeviceWindowDelegate::moduleReturned(int node)
{
    if (!m_window)
        return;
    // remove reports whether the node was held quietly; only silences that were announced get an
    // announced return. The marks clear on the next refreshStatus.
    const bool announce = !m_quietSilent.remove(node);
    const QList<QDeviceWidget *> found = pages(node);
    for (QDeviceWidget *page : found)
        m_window->setPageResponding(page, announce);
}

bool QDeviceWindowDelegate::hasUnwrittenEdits(int node) const
{
    const QList<QDeviceWidget *> found = pages(node);
    for (QDeviceWidget *page : found) {
        if (page->hasPendingChanges())
            return true;
    }
    return false;
}

// The count is taken from the first page of the node only.
void QDeviceWindowDelegate::moduleKeptForEdits(int node)
{
    QDeviceWidget *page = firstPage(node);
    if (!m_window || !page)
        return;
    m_window->showStatusEvent(
        tr("%1 has left with %n unwritten change(s): its page stays until they are written "
           "(once the module is back), discarded or the page is closed",
            nullptr, page->pendingChanges().size())
            .arg(page->moduleLabel()));
}

// Nothing is shown when the node already has a dictionary page or the library now holds a
// description for it. Otherwise the node is kept in m_undescribed and the status bar label is made
// clickable.
void QDeviceWindowDelegate::noDescription(int node, quint32 productCode)
{
    if (!m_window)
        return;
    // A device description stands in for the missing one: the module gets its dictionary page.
    if (m_dictionaries.contains(node) || addDictionaryPage(node, productCode, QString()))
        return;
    m_window->showNoDescription(node, productCode);
    m_undescribed.insert(node, productCode);
    if (auto *label = m_window->statusBar()->findChild<QLabel *>(QStringLiteral("noDescription"))) {
        label->setCursor(Qt::PointingHandCursor);
        // Removing the filter before installing it leaves one filter even when several modules
        // lack a description.
        label->removeEventFilter(this);
        label->installEventFilter(this);
        label->setToolTip(label->toolTip() + QLatin1Char('\n')
            + tr("Click to attach a device description (EDS)"));
    }
}

void QDeviceWindowDelegate::attachDescription()
{
    if (!m_window || m_undescribed.isEmpty())
        return;
    // The keys come out in ascending order. With one undescribed node, it is taken without asking.
    int node = m_undescribed.firstKey();
    if (m_undescribed.size() > 1) {
        QStringList items;
        for (auto it = m_undescribed.cbegin(); it != m_undescribed.cend(); ++it)
            items << tr("node %1: product code 0x%2").arg(it.key()).arg(it.value(), 0, 16);
        bool ok = false;
        const QString item = QInputDialog::getItem(m_window, tr("Device description"),
            tr("Module to attach a device description to:"), items, 0, false, &ok);
        // The window is checked again after every modal dialog, since it can close while the
        // dialog's event loop runs.
        if (!ok || !m_window)
            return;
        // The items were built in key order, so an item's index is its node's index in keys(). An
        // unmatched item keeps the first node.
        node = m_undescribed.keys().value(items.indexOf(item), node);
    }
    const quint32 productCode = m_undescribed.value(node);
    const QString file = QFileDialog::getOpenFileName(m_window,
        tr("Device description for node %1").arg(node), QEdsLibrary::userDirectory(),
        tr("Device descriptions (*.eds *.EDS *.dcf *.DCF);;All files (*)"));
    if (file.isEmpty() || !m_window)
        return;
    QEdsFile eds;
    if (!eds.load(file)) {
        QOutsideTextView::message(m_window, QMessageBox::Critical, tr("Device description"),
            tr("Cannot read the device description \"%1\": %2").arg(file, eds.errorString()));
        return;
    }
    // A description for another product needs the user's Yes; the default button is No.
    if (eds.deviceInfo().productNumber != productCode
        && QOutsideTextView::message(m_window, QMessageBox::Question, tr("Device description"),
               tr("\"%1\" describes product 0x%2, the module is product 0x%3. Use it anyway?")
                   .arg(QFileInfo(file).fileName())
                   .arg(eds.deviceInfo().productNumber, 0, 16)
                   .arg(productCode, 0, 16),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // Attached to the product code, so every undescribed node of that product gets its page. A
    // node leaves the list only when its page was actually added.
    QEdsLibrary::attach(productCode, file);
    const QList<int> nodes = m_undescribed.keys();
    for (int n : nodes) {
        if (m_undescribed.value(n) == productCode && addDictionaryPage(n, productCode, QString()))
            m_undescribed.remove(n);
    }
    m_window->showStatusEvent(tr("Device description \"%1\" attached to product code 0x%2")
                                  .arg(QFileInfo(file).fileName())
                                  .arg(productCode, 0, 16));
}
