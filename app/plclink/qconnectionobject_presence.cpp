// The session engine's view of which modules are there: arrivals queue a scan, silent modules
// keep their pages until they return (the same module, checked by its identity) or leave.

#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "plclink/linklogging.h"
#include "plclink/qbuslink.h"
#include "plclink/qcandumpstreamworker.h"
#include "plclink/qcanpacket.h"
#include "plclink/qsdoclient.h"

#include <QTimer>
#include <QTimerEvent>

using namespace EngineSdo;

// Runs on the leave timer. Each module silent for at least moduleLeaveTimeoutMs is removed unless
// its page holds unwritten edits; such a module stays in silentSince, keeping the timer running,
// and keptForEdits makes the UI hear of it only once.
void QConnectionObjectPrivate::checkSilentModules()
{
    Q_Q(QConnectionObject);
    const qint64 t = now();
    QList<int> gone;
    for (auto it = silentSince.cbegin(); it != silentSince.cend(); ++it) {
        if (t - it.value() < moduleLeaveTimeoutMs)
            continue;
        const int node = it.key();
        // Edits not written yet are never dropped behind the user's back.
        if (ui && ui->hasUnwrittenEdits(node)) {
            if (!keptForEdits.contains(node)) {
                keptForEdits.insert(node);
                qCInfo(lcLink).noquote() << "session" << sessionName << "module" << node
                                         << "gone, its page kept for unwritten edits";
                ui->moduleKeptForEdits(node);
            }
            continue;
        }
        gone.append(node);
    }
    if (!gone.isEmpty()) {
        qCInfo(lcLink).noquote() << "session" << sessionName << "modules gone for good:" << gone;
        q->removeDevice(gone);
    }
    // removeDevice took the gone nodes out of silentSince, so an empty map means no module is left
    // to watch.
    if (silentSince.isEmpty())
        leaveTimer->stop();
}

// Decides whether a module heard again is the one its page was built for; nothing is checked
// without a page, or when the node went silent again before this queued call ran.
void QConnectionObjectPrivate::checkReturned(int node)
{
    Q_Q(QConnectionObject);
    if (!ui || !ui->hasPage(node) || silentSince.contains(node))
        return;
    const QString knownCode = store()->readProperty(path(node, "productCode")).toString();
    const QVariant knownSerial = store()->readProperty(path(node, "Manufacturer_SerialNum"));
    // Runs after the SDO answers, so the page is looked up again. A same module resumes; another
    // one loses its pages and is queued for a fresh scan through addDevice.
    const auto decide = [this, q, node](bool answered, bool same, const QString &found) {
        if (!ui || !ui->hasPage(node))
            return;
        if (same) {
            if (!answered)
                qCWarning(lcLink).noquote()
                    << "session" << sessionName << "module" << node
                    << "did not answer its identity; it resumes in its pages";
            ui->moduleReturned(node);
            return;
        }
        qCWarning(lcLink).noquote() << "session" << sessionName << "node" << node
                                    << "is another module now (" + found + "): identified anew";
        ui->sessionEvent(QConnectionObject::tr("Node %1 is another module now (%2): its pages "
                                               "are built anew, changes not written to it are "
                                               "dropped")
                             .arg(node)
                             .arg(found));
        q->removeDevice({node});
        q->addDevice({node});
    };
    QSdoTransfer *code
        = sdo->request(node, QCANPacket::requestFrame(0x40, IdentityIndex, 2, 0, 2), ReadTimeoutMs);
    then(code, nullptr, [=](QSdoTransfer *t) {
        if (t->result() != QSdoTransfer::Answered)
            return decide(false, true, QString());
        const quint32 value = le32(t->answer().data);
        QString found = QStringLiteral("0x") + QString::number(value, 16);
        // Compared in the form the scan stores it, lowercase hex without prefix: answer bytes 01
        // 02 00 00 give 0x201, found "0x201", matched against "201". An empty stored code accepts
        // any module.
        const bool same = knownCode.isEmpty() || QString::number(value, 16) == knownCode;
        // A different code settles it, as does a serial never stored; only otherwise is the serial
        // read.
        if (!same || !knownSerial.isValid())
            return decide(true, same, found);
        QSdoTransfer *serial
            = sdo->request(node, QCANPacket::requestFrame(0x40, IdentityIndex, 4, 0, 2),
                ReadTimeoutMs, QSdoClient::Next);
        then(serial, nullptr, [=](QSdoTransfer *t) {
            if (t->result() != QSdoTransfer::Answered)
                return decide(true, true, found);
            const uint number = uint(le32(t->answer().data));
            decide(true, number == knownSerial.toUInt(),
                found + QStringLiteral(", serial %1").arg(number));
        });
    });
}

void QConnectionObject::addDevice(QList<int> nodes)
{
    Q_D(QConnectionObject);
    QList<int> arriving;
    for (int n : qAsConst(nodes)) {
        // A silent module that sends heartbeats again resumes in its pages, as it was.
        d->keptForEdits.remove(n);
        // remove returns how many entries it took out, so this runs only for a node that was
        // silent and still has a page. It is not rescanned but checked by checkReturned, queued
        // and guarded by the QPointer in case the engine is destroyed first.
        if (d->silentSince.remove(n) > 0 && d->ui && d->ui->hasPage(n)) {
            qCInfo(lcLink).noquote() << "session" << d->sessionName << "module" << n << "is back";
            QPointer<QConnectionObject> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, n] {
                    if (self)
                        self->d_func()->checkReturned(n);
                },
                Qt::QueuedConnection);
            continue;
        }
        arriving.append(n);
    }
    if (arriving.isEmpty())
        return;
    for (int n : qAsConst(arriving)) {
        // The /new/ entries are the scan queue dispatchScan reads; clearing removed, the failure
        // count and the back-off lets the node be scanned at once.
        store()->writeProperty(d->devicesRoot + QStringLiteral("/new/") + QString::number(n), n);
        d->removed.remove(n);
        d->failures.insert(n, 0);
        d->retryAt.remove(n);
    }
    d->lastAddTime = now();
    if (d->watchdogId)
        killTimer(d->watchdogId);
    // Each call restarts the watchdog, so a burst of arrivals gives one scan pass once arrivals
    // have stopped for scanDelayMs.
    d->watchdogId = startTimer(WatchdogTickMs, Qt::CoarseTimer);
}

void QConnectionObject::timerEvent(QTimerEvent *event)
{
    Q_D(QConnectionObject);
    if (event->timerId() != d->watchdogId) {
        QObject::timerEvent(event);
        return;
    }
    // Checked every WatchdogTickMs (100 ms): with scanDelayMs 500 and the last arrival at 1000,
    // ticks up to 1500 pass and 1600 fires. Killing the timer first queues scanNextDevice only
    // once.
    if (d->lastAddTime > 0 && now() - d->lastAddTime > d->scanDelayMs) {
        killTimer(d->watchdogId);
        d->watchdogId = 0;
        QMetaObject::invokeMethod(this, "scanNextDevice", Qt::QueuedConnection);
    }
}

// Forgets each node: its silence, pages, scan queue entry, queued SDO requests, back-off and
// queued updates. removed marks it so a scan failing afterwards does not requeue it.
void QConnectionObject::removeDevice(QList<int> nodes)
{
    Q_D(QConnectionObject);
    for (int n : qAsConst(nodes)) {
        d->silentSince.remove(n);
        d->keptForEdits.remove(n);
        if (d->ui)
            d->ui->removePages(n);
        store()->removeProperty(
            d->devicesRoot + QStringLiteral("/new/") + QString::number(n), false);
        d->removed.insert(n);
        d->armed.remove(n);
        d->sdo->cancelQueued(n);
        d->retryAt.remove(n);
        // Walked backwards so each removal leaves the entries still to check in place.
        for (int i = d->updateQueue.size() - 1; i >= 0; --i) {
            if (d->updateQueue.at(i).first == n)
                d->updateQueue.removeAt(i);
        }
    }
}

void QConnectionObject::modulesSilent(QList<int> nodes)
{
    Q_D(QConnectionObject);
    QList<int> forget;
    // The worker reports a module once its last heartbeat is older than its presence timeout.
    const qint64 since = now() - (d->busLink ? d->busLink->presenceTimeout() : 0);
    for (int n : qAsConst(nodes)) {
        // A module without a page has nothing to keep and is removed at once.
        if (!d->ui || !d->ui->hasPage(n)) {
            forget.append(n);
            continue;
        }
        if (d->silentSince.contains(n))
            continue;
        d->silentSince.insert(n, since);
        // Stops before index 0: the head is left, since serveUpdate keeps the request it serves
        // there.
        for (int i = d->updateQueue.size() - 1; i > 0; --i) {
            if (d->updateQueue.at(i).first == n)
                d->updateQueue.removeAt(i);
        }
        qCInfo(lcLink).noquote() << "session" << d->sessionName << "module" << n
                                 << "sends no heartbeats";
        d->ui->moduleSilent(n, since);
    }
    if (!d->silentSince.isEmpty() && !d->leaveTimer->isActive())
        d->leaveTimer->start();
    if (!forget.isEmpty())
        removeDevice(forget);
}
