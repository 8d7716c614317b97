/*
 * Stands in for the session engine's window on the command line: each engine callback either
 * records state that the caller queries afterwards or becomes a signal. Pages live in m_pages,
 * keyed by node. createPage parses a description into records and indexes them by parameter name,
 * and the later per-node calls look the page up and ignore unknown nodes. openLink blocks in a
 * local event loop that cancelLink can end through m_linkWait. createPage and startPeriodicUpdates
 * restart m_lastChange, so quietMs counts from the later of them.
 */
#include "cli/qheadlesssessiondelegate.h"

#include "cli/clilogging.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

QHeadlessSessionDelegate::QHeadlessSessionDelegate(QObject *parent)
    : QObject(parent)
{ }

QHeadlessSessionDelegate::~QHeadlessSessionDelegate() = default;

QString QHeadlessSessionDelegate::parameterName(const ParamType &record)
{
    // Compiled once and shared by all calls. It takes the final run of word characters, so
    // "ai/ch1/gain" gives "gain"; a name not ending in one gives an empty string, which callers
    // skip.
    static const QRegularExpression word(QStringLiteral("[\\/]*(\\w+)$"));
    return word.match(record.name).captured(1);
}

void QHeadlessSessionDelegate::showStackWait(const QString &text, const QRect &)
{
    // Newlines become spaces so each note stays one line; the area is ignored.
    emit note(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void QHeadlessSessionDelegate::hideStackWait() { }

void QHeadlessSessionDelegate::stackWaitRemaining(int) { }

bool QHeadlessSessionDelegate::openLink(
    QTcpSocket **tcp, QVariantMap *session, const QString &localAddress, const QString &title)
{
    Q_UNUSED(localAddress)
    if (m_linkCancelled)
        return false;
    emit note(QStringLiteral("Opening the link to the CAN bridge (%1)").arg(title));
    // The caller owns the socket; the pointer it points to is only read, never replaced.
    QTcpSocket *socket = *tcp;
    socket->connectToHost(QHostAddress(session->value(QStringLiteral("host")).toString()),
        quint16(session->value(QStringLiteral("port")).toUInt()));
    // Waited for in the event loop, so that a termination signal is still taken.
    QEventLoop wait;
    // Single-shot, so the wait lasts at most m_linkTimeoutMs (10000 unless setLinkTimeout changed
    // it).
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
    // Connecting, failing, timing out or this delegate being destroyed each end the wait.
    QObject::connect(socket, &QTcpSocket::connected, &wait, &QEventLoop::quit);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &wait, &QEventLoop::quit);
    QObject::connect(this, &QObject::destroyed, &wait, &QEventLoop::quit);
    timer.start(m_linkTimeoutMs);
    // Published so cancelLink can quit the loop; being a QPointer, it also clears itself when the
    // loop goes away.
    m_linkWait = &wait;
    // Skipped when already connected, since connected would not come again and the loop would sit
    // out the whole timeout.
    if (socket->state() != QAbstractSocket::ConnectedState)
        wait.exec();
    // Cleared before returning, so a later cancelLink finds no loop to quit.
    m_linkWait = nullptr;
    // A cancellation wins even if the socket connected meanwhile; the socket is aborted so the
    // caller gets it closed.
    if (m_linkCancelled || socket->state() != QAbstractSocket::ConnectedState) {
        qCWarning(lcCli).noquote() << "the bridge link to" << session->value("host").toString()
                                   << "did not open:" << socket->errorString();
        socket->abort();
        return false;
    }
    return true;
}

void QHeadlessSessionDelegate::cancelLink()
{
    // Nothing resets the flag, so the refusal lasts for this object's lifetime.
    m_linkCancelled = true;
    if (m_linkWait)
        m_linkWait->quit();
}

void QHeadlessSessionDelegate::openDeviceWindow(
    const QString &, const QPoint &, const QString &, const QString &)
{
    m_window = true;
}

void QHeadlessSessionDelegate::closeDeviceWindow()
{
    m_window = false;
}

void QHeadlessSessionDelegate::startPeriodicUpdates()
{
    // The end of a scan pass counts as a change for quietMs; pagesFilled lets the caller know the
    // first pass is done.
    m_lastChange.start();
    emit pagesFilled();
}

void QHeadlessSessionDelegate::linkLost()
{
    m_linkLost = true;
    emit note(QStringLiteral("The link to the CAN bridge is lost"));
}

void QHeadlessSessionDelegate::linkRestored()
{
    m_linkLost = false;
}

bool QHeadlessSessionDelegate::createPage(const PageSetup &setup)
{
    m_lastChange.start();
    Page page;
    page.setup = setup;
    page.params = QParamData::parse(setup.description, QString());
    // Records with an empty name are not indexed; for duplicate names the later record's index
    // replaces the earlier one.
    for (int i = 0; i < page.params.size(); ++i) {
        const QString name = parameterName(page.params.at(i));
        if (!name.isEmpty())
            page.byName.insert(name, i);
    }
    // Replaces any page already held for the node, dropping the values read into it.
    m_pages.insert(setup.node, page);
    return true;
}

void QHeadlessSessionDelegate::pageReady(int) { }

void QHeadlessSessionDelegate::removePages(int node)
{
    m_pages.remove(node);
}

QString QHeadlessSessionDelegate::pageType(int node) const
{
    // An unknown node yields a default Page, so an empty type.
    return m_pages.value(node).setup.type;
}

QString QHeadlessSessionDelegate::pageDescriptionPath(int node) const
{
    return m_pages.value(node).setup.descriptionPath;
}

QStringList QHeadlessSessionDelegate::parameterNames(int node, int category)
{
    QStringList names;
    for (const ParamType &record : m_pages.value(node).params) {
        const QString name = parameterName(record);
        // Names follow record order and may repeat; AllParams lets every dataType through.
        if (!name.isEmpty() && (category == AllParams || record.dataType == category))
            names << name;
    }
    return names;
}

QSessionUiDelegate::Parameter QHeadlessSessionDelegate::parameter(
    int node, const QString &name) const
{
    Parameter p;
    const auto page = m_pages.constFind(node);
    // An unknown node or name returns the default Parameter, with found never set true.
    if (page == m_pages.constEnd())
        return p;
    const auto at = page->byName.constFind(name);
    if (at == page->byName.constEnd())
        return p;
    const ParamType &record = page->params.at(*at);
    p.index = record.index;
    p.subindex = record.subindex;
    p.type = record.type;
    p.found = true;
    return p;
}

void QHeadlessSessionDelegate::setParameterValue(
    int node, const QString &name, const QVariant &value)
{
    auto page = m_pages.find(node);
    if (page == m_pages.end())
        return;
    // A value read for a name also clears an earlier failed read of it.
    page->values.insert(name, value);
    page->failedReads.remove(name);
}

void QHeadlessSessionDelegate::setPageFilling(int node, bool filling)
{
    auto page = m_pages.find(node);
    if (page == m_pages.end())
        return;
    page->filling = filling;
    // Only the end of filling emits pageFilled, and filled is never set back to false.
    if (!filling) {
        page->filled = true;
        emit pageFilled(node);
    }
}

bool QHeadlessSessionDelegate::showProgress(const QString &)
{
    // Counts nested shows: show, show, hide gives false, and the next hide gives true; extra hides
    // stay at zero.
    ++m_progress;
    return true;
}

bool QHeadlessSessionDelegate::hideProgress()
{
    if (m_progress > 0)
        --m_progress;
    return m_progress == 0;
}

void QHeadlessSessionDelegate::showError(const QString &text)
{
    qCWarning(lcCli).noquote() << text;
    emit errorShown(text);
}

void QHeadlessSessionDelegate::parameterReadFailed(
    int node, const QString &name, bool timedOut, quint32 code)
{
    auto page = m_pages.find(node);
    // A timeout is stored as code 0; unknown nodes are ignored.
    if (page != m_pages.end())
        page->failedReads.insert(name, timedOut ? 0 : code);
}

void QHeadlessSessionDelegate::moduleSilent(int node, qint64)
{
    m_silent.insert(node);
}

void QHeadlessSessionDelegate::moduleReturned(int node)
{
    m_silent.remove(node);
}

void QHeadlessSessionDelegate::noDescription(int node, quint32 productCode)
{
    // A later report for the same node overwrites the product code.
    m_undescribed.insert(node, productCode);
}

void QHeadlessSessionDelegate::sessionEvent(const QString &text)
{
    emit note(text);
}
