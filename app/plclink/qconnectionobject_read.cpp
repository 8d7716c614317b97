/*
 * Reads module objects over SDO for the session engine. A QPageRead walks a page's parameter names
 * in order, one upload at a time, writes each decoded value into the page and calls its done
 * callback when it ends. serveUpdate runs one such read at a time from the head of updateQueue and
 * queues nextUpdateData for the rest. readObject reads a single object for a caller with the same
 * retries, and then ties each transfer's end to a callback that lives in a given context;
 * pageReads counts the page reads under way.
 */
#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "deviceui/qsdovalue.h"
#include "plclink/linklogging.h"
#include "plclink/qsdoclient.h"

#include <QTcpSocket>
#include <QTimer>

using namespace EngineSdo;

// Parented to the engine, so a read that never ends is destroyed with it.
QPageRead::QPageRead(QConnectionObjectPrivate *d, int node, int type, std::function<void()> done)
    : QObject(d->q_ptr)
    , d(d)
    , m_node(node)
    , m_type(type)
    , m_done(std::move(done))
{ }

bool QPageRead::pageGone() const
{
    return !d->ui || !d->ui->hasPage(m_node);
}

void QPageRead::start()
{
    // A silent module's values stay marked as they are until it returns.
    if (!d->windowShown() || pageGone() || d->silentSince.contains(m_node) || !d->linkUsable())
        return finish();
    // Only a started read is counted in pageReads, and finish decrements it only then; finish
    // still calls done when nothing is read, so a queued update moves on.
    m_started = true;
    ++d->pageReads;
    // A full read fills the page: what it shows then is the module's, not an edit.
    m_filling = m_type == QConnectionObject::AllParameters;
    if (m_filling)
        d->ui->setPageFilling(m_node, true);
    const QString pageType = d->ui->pageType(m_node);
    m_digital = pageType == QLatin1String("di") || pageType == QLatin1String("do");
    m_names = d->ui->parameterNames(m_node, m_type);
    readParameter(0);
}

void QPageRead::readParameter(int i)
{
    // On a di or do page, once one value has been read, each later name gets that same value with
    // no transfer: names A, B, C cost one upload for A, then B and C take A's value.
    for (; i < m_names.size() && m_digital && m_haveDigital; ++i) {
        if (pageGone())
            return finish();
        d->ui->setParameterValue(m_node, m_names.at(i), m_value);
    }
    if (i >= m_names.size() || pageGone())
        return finish();
    const QSessionUiDelegate::Parameter addr = d->ui->parameter(m_node, m_names.at(i));
    attempt(i, addr.index, addr.subindex, addr.type, 0);
}

void QPageRead::attempt(int i, int index, int subindex, int type, int tries)
{
    if (m_ended)
        return;
    QSdoTransfer *t = d->sdo->upload(m_node, index, subindex, ReadTimeoutMs);
    d->then(t, this, [=](QSdoTransfer *t) {
        if (m_ended)
            return;
        if (pageGone())
            return finish();
        const QString &name = m_names.at(i);
        // An unanswered object is asked again up to ReadAttempts (3) times in all unless
        // cancelled; after that the whole page read ends with a ReadTimeoutError and later names
        // stay unread.
        if (!t->hasAnswer()) {
            if (tries + 1 < ReadAttempts && t->result() != QSdoTransfer::Cancelled)
                return attempt(i, index, subindex, type, tries + 1);
            d->ui->parameterReadFailed(m_node, name, true, 0);
            // The UI call can remove the page, so it is looked up again before reporting.
            if (pageGone())
                return finish();
            d->fail(QConnectionObject::ReadTimeoutError,
                QConnectionObject::tr("Module %1 does not answer reading %2 (0x%3:%4)")
                    .arg(m_node)
                    .arg(name)
                    .arg(index, 0, 16)
                    .arg(subindex, 0, 16));
            return finish();
        }
        // A refusal by the module marks only that parameter; the read goes on with the next name.
        if (t->result() == QSdoTransfer::Aborted) {
            ++d->aborts;
            qCDebug(lcLink).noquote() << "module" << m_node << "aborted the read of" << name
                                      << "code" << QString::number(t->abortCode(), 16);
            d->ui->parameterReadFailed(m_node, name, false, t->abortCode());
            return readParameter(i + 1);
        }
        m_value = SdoValue::decode(type, EngineSdo::valueBytes(t), m_value);
        d->ui->setParameterValue(m_node, name, m_value);
        // On a digital page the first decoded value switches the loop in readParameter to copying.
        m_haveDigital = m_digital;
        readParameter(i + 1);
    });
}

// m_ended makes this run once. deleteLater only schedules the deletion, so m_done still runs on a
// live object and may start the next read.
void QPageRead::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_started)
        --d->pageReads;
    if (m_filling && !pageGone())
        d->ui->setPageFilling(m_node, false);
    deleteLater();
    if (m_done)
        m_done();
}

// Unlike finish, no done callback runs and page filling is not reset; the owner ending the chain
// calls this.
void QPageRead::abort()
{
    if (!m_ended && m_started)
        --d->pageReads;
    m_ended = true;
    deleteLater();
}

// The callback is tied to context, or to the engine when none is given, so it is dropped once that
// object is destroyed, as Qt disconnects a destroyed receiver.
void QConnectionObjectPrivate::then(
    QSdoTransfer *t, QObject *context, std::function<void(QSdoTransfer *)> fn)
{
    QObject::connect(t, &QSdoTransfer::finished, context ? context : q_ptr, [t, fn] { fn(t); });
}

void QConnectionObjectPrivate::serveUpdate()
{
    Q_Q(QConnectionObject);
    if (updateRead || updateQueue.isEmpty())
        return;
    const QPair<int, int> request = updateQueue.first();
    // The request stays at the head while it is served, so that a non-empty queue means
    // "being served" and new requests do not start a second chain.
    auto *read = new QPageRead(this, request.first, request.second, [this, q, request] {
        updateRead = nullptr;
        // removeDevice may have taken this request out meanwhile; the equality check keeps another
        // node's request at the head from being dropped unserved.
        if (!updateQueue.isEmpty() && updateQueue.first() == request)
            updateQueue.removeFirst();
        // A full read ends by calling hideProgress until it returns true.
        if (request.second == QConnectionObject::AllParameters) {
            while (!q->hideProgress()) { }
        }
        if (!updateQueue.isEmpty())
            QMetaObject::invokeMethod(q, "nextUpdateData", Qt::QueuedConnection);
    });
    updateRead = read;
    read->start();
}

void QConnectionObject::readObject(
    int node, int index, int subindex, std::function<void(bool, quint32, const QByteArray &)> done)
{
    Q_D(QConnectionObject);
    // Without a connection done is still called, from the event loop after readObject has
    // returned, never from inside it.
    if (!d->tcp || d->tcp->state() == QAbstractSocket::UnconnectedState) {
        QTimer::singleShot(0, this, [done] { done(false, 0, QByteArray()); });
        return;
    }
    // The chain holds itself until it ends.
    auto attempt = std::make_shared<std::function<void(int)>>();
    // Clearing the shared function breaks the cycle in which it holds the pointer to itself; keep
    // holds it until done has returned. Results are (true, 0, bytes), (false, abort code, empty)
    // or (false, 0, empty) when no answer came.
    const auto end = [attempt, done](bool answered, quint32 code, const QByteArray &data) {
        const auto keep = *attempt;
        *attempt = nullptr;
        done(answered, code, data);
    };
    *attempt = [=](int tries) {
        QSdoTransfer *t = d->sdo->upload(node, index, subindex, ReadTimeoutMs);
        d->then(t, this, [=](QSdoTransfer *t) {
            if (!t->hasAnswer()) {
                if (tries + 1 < ReadAttempts && t->result() != QSdoTransfer::Cancelled)
                    return (*attempt)(tries + 1);
                ++d->timeouts;
                return end(false, 0, QByteArray());
            }
            if (t->result() == QSdoTransfer::Aborted) {
                ++d->aborts;
                return end(false, t->abortCode(), QByteArray());
            }
            end(true, 0, EngineSdo::valueBytes(t));
        });
    };
    (*attempt)(0);
}
