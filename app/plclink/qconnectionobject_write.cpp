// The session engine's writes: one object with the calibration unlock first when needed and a
// read-back, the mode switch and the page rebuilt after it.

#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "deviceui/qproductcatalog.h"
#include "deviceui/qsdoabort.h"
#include "deviceui/qsdovalue.h"
#include "plclink/linklogging.h"
#include "plclink/qcanpacket.h"
#include "plclink/qsdoclient.h"
#include "plclink/qwriteaudit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>

#include <memory>

using namespace EngineSdo;

namespace {

// Property path of the calibration unlock value, read by unlockValue and named in the error shown
// when it is missing.
const char UnlockSetting[] = "/settings/service/unlock";

} // namespace

// Accepts the setting only when toAutoBase parses it into 0..0xFFFFFFFF; otherwise returns false
// and leaves *value as it was, so callers must check the result.
bool QConnectionObjectPrivate::unlockValue(quint32 *value)
{
    qint64 v = 0;
    if (ProductCatalog::toAutoBase(store()->readProperty(QLatin1String(UnlockSetting)), &v)
        && v >= 0 && v <= 0xFFFFFFFFLL) {
        *value = quint32(v);
        return true;
    }
    return false;
}

bool QConnectionObject::write(int index, int subindex, QByteArray data)
{
    Q_D(QConnectionObject);
    // The page that emitted the signal picks the module; a sender that is no page gives node 0 and
    // false.
    const int n = d->ui ? d->ui->pageNode(sender()) : 0;
    if (n == 0)
        return false;
    return writeObject(n, d->ui->pageDescriptionPath(n), index, subindex, data);
}

// Blocks until the write chain reports: startWrite fills outcome through its done callback while
// the loop below serves events. With an audit sink and a live socket the object is read first so
// the audit holds old and new values. The result is true only when the module acknowledged the
// write.
bool QConnectionObject::writeObject(
    int n, const QString &descriptionPath, int index, int subindex, const QByteArray &data)
{
    Q_D(QConnectionObject);
    QPointer<QConnectionObject> self(this);
    struct Outcome
    {
        bool done = false;
        bool taken = false;
    };
    const auto outcome = std::make_shared<Outcome>();
    const auto audit = std::make_shared<QWriteAudit>(
        QWriteAudit {n, index, subindex, false, {}, data, false, {}});
    const auto write = [=] {
        d->startWrite(n, descriptionPath, index, subindex, data, [outcome](bool taken) {
            outcome->done = true;
            outcome->taken = taken;
        });
    };
    if (d->auditSink && d->tcp && d->tcp->state() != QAbstractSocket::UnconnectedState) {
        // What the object holds before: read first (a write-only object leaves it unknown).
        QSdoTransfer *t = d->sdo->upload(n, index, subindex, ReadTimeoutMs);
        d->then(t, nullptr, [=](QSdoTransfer *t) {
            audit->oldKnown = t->result() == QSdoTransfer::Answered;
            if (audit->oldKnown)
                audit->oldValue = valueBytes(t);
            write();
        });
    } else {
        write();
    }
    // The caller gets the outcome: wait for it. Only the module's transfers are served in order
    // by the SDO client; a nested call (from a slot run here) waits for its own, behind these.
    const EngineScopedValue<int> depth(this, d->writeWaits, d->writeWaits + 1);
    // WaitForMoreEvents sleeps while no event is pending. If the engine is destroyed meanwhile,
    // false is returned and nothing is audited.
    while (!outcome->done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!self)
            return false;
    }
    if (d->auditSink) {
        audit->taken = outcome->taken;
        // On failure errorString holds the text the failing step raised.
        audit->result = outcome->taken ? QStringLiteral("acknowledged") : d->errorString;
        d->auditSink->writeAudited(*audit);
    }
    return outcome->taken;
}

void QConnectionObject::setWriteAuditSink(QWriteAuditSink *sink)
{
    d_func()->auditSink = sink;
}

// Every failed write ends here: writeFinished with WriteFailed and the abort code, then
// done(false); an empty reason becomes the generic text.
void QConnectionObjectPrivate::writeFailed(int n, int index, int subindex, quint32 abortCode,
    const QString &reason, const std::function<void(bool)> &done)
{
    Q_Q(QConnectionObject);
    emit q->writeFinished(n, index, subindex, QConnectionObject::WriteFailed, abortCode,
        reason.isEmpty() ? QConnectionObject::tr("The write to module %1 was cut off").arg(n)
                         : reason);
    done(false);
}

// Chain of connection check, description, optional unlock, download and read-back. done(true)
// comes only after the read-back, even when it differs, since that is reported as its own
// writeFinished.
void QConnectionObjectPrivate::startWrite(int n, const QString &descriptionPath, int index,
    int subindex, const QByteArray &data, std::function<void(bool)> done, bool described)
{
    Q_Q(QConnectionObject);
    using Q = QConnectionObject;
    const WriteFailure failWith
        = [=](Q::SessionError code, const QString &text, quint32 abortCode) {
              fail(code, text);
              writeFailed(n, index, subindex, abortCode, text, done);
          };
    // A lost connection reuses errorString from checkConnected and raises no further session
    // error.
    if (!q->checkConnected(true))
        return writeFailed(n, index, subindex, 0, errorString, done);
    if (descriptionPath.isEmpty() && described)
        return failWith(
            Q::PageError, Q::tr("Module %1 has no description to write with").arg(n), 0);
    const QVariantMap description = store()->readProperty(descriptionPath).toMap();
    const QString where = QStringLiteral("0x%1:%2").arg(index, 0, 16).arg(subindex, 0, 16);

    // Append queues behind the module's other transfers; after an unlock Next is used so nothing
    // else for the module falls between unlock and write.
    const auto download = [=](QSdoClient::Placement placement) {
        QSdoTransfer *t = sdo->request(
            n, QCANPacket::requestFrame(0x20, index, subindex, data), WriteTimeoutMs, placement);
        then(t, nullptr, [=](QSdoTransfer *t) {
            if (!t->hasAnswer())
                return failWith(Q::WriteTimeoutError,
                    Q::tr("Module %1 does not answer the write of %2").arg(n).arg(where), 0);
            if (t->result() == QSdoTransfer::Aborted)
                return failWith(Q::WriteAbortedError,
                    Q::tr("Module %1 refused the write of %2: %3")
                        .arg(n)
                        .arg(where)
                        .arg(SdoAbort::describe(t->abortCode())),
                    t->abortCode());
            qCInfo(lcLink).noquote()
                << "session" << sessionName << "module" << n << "took"
                << QStringLiteral("0x%1:%2").arg(index, 0, 16).arg(subindex) << data.toHex(' ');
            QPointer<QConnectionObject> self(q);
            emit q->writeFinished(n, index, subindex, Q::WriteAcknowledged, 0, QString());
            if (!self)
                return;
            readBack(n, index, subindex, data, [done] { done(true); });
        });
    };

    qint64 calibrationIndex = -1;
    const QVariant calibration
        = description.value(QStringLiteral("calibration")).toMap().value(QStringLiteral("index"));
    // Only the object named as calibration index in the description needs the unlock; any other
    // object is written straight away.
    if (!ProductCatalog::toAutoBase(calibration, &calibrationIndex) || calibrationIndex != index)
        return download(QSdoClient::Append);
    const auto last = unlockTimes.constFind(n);
    // An unlock sent within UnlockValidityMs still holds, so a series of calibration writes sends
    // it once.
    if (last != unlockTimes.constEnd() && now() - last.value() <= Q::UnlockValidityMs)
        return download(QSdoClient::Append);
    // A locked calibration object refuses the write: without the unlock value nothing is sent.
    quint32 unlock = 0;
    if (!unlockValue(&unlock))
        return failWith(Q::UnlockSettingError,
            Q::tr("Module %1: object 0x%2 is locked and no unlock value is set "
                  "(setting \"%3\")")
                .arg(n)
                .arg(index, 0, 16)
                .arg(QLatin1String(UnlockSetting)),
            0);
    unlockThen(
        n, index, unlock, [download] { download(QSdoClient::Next); }, failWith);
}

// Writes the unlock value as four bytes (0x23) into subindex 1 of the object. A failure ends the
// write through failWith; success records when it was sent and continues.
void QConnectionObjectPrivate::unlockThen(
    int n, int index, quint32 unlock, std::function<void()> next, const WriteFailure &failWith)
{
    using Q = QConnectionObject;
    QSdoTransfer *t
        = sdo->request(n, QCANPacket::requestFrame(0x23, index, 1, unlock, 4), WriteTimeoutMs);
    then(t, nullptr, [=](QSdoTransfer *t) {
        if (!t->hasAnswer())
            return failWith(Q::WriteTimeoutError,
                Q::tr("Module %1 does not answer the unlock of object 0x%2")
                    .arg(n)
                    .arg(index, 0, 16),
                0);
        if (t->result() == QSdoTransfer::Aborted)
            return failWith(Q::WriteAbortedError,
                Q::tr("Module %1 refused the unlock of object 0x%2: %3")
                    .arg(n)
                    .arg(index, 0, 16)
                    .arg(SdoAbort::describe(t->abortCode())),
                t->abortCode());
        // The module's unlock period runs from when it got the unlock, not from its answer.
        unlockTimes.insert(n, t->sentAt());
        next();
    });
}

// Reads the object back right after the write, so the page shows what the module holds and a
// difference is reported.
void QConnectionObjectPrivate::readBack(
    int n, int index, int subindex, const QByteArray &data, std::function<void()> done)
{
    Q_Q(QConnectionObject);
    QSdoTransfer *t = sdo->upload(
        n, index, subindex, ReadTimeoutMs, QSdoClient::DefaultMaxUploadBytes, QSdoClient::Next);
    then(t, nullptr, [=](QSdoTransfer *t) {
        if (t->result() != QSdoTransfer::Answered) {
            // Not readable (write-only objects are common): nothing to compare.
            qCInfo(lcLink).noquote()
                << "session" << sessionName << "module" << n << "gave no read-back of"
                << QStringLiteral("0x%1:%2").arg(index, 0, 16).arg(subindex);
            return done();
        }
        const QByteArray bytes = valueBytes(t);
        // Only as many bytes as were written are compared: writing 10 00 against a read-back of 10
        // 00 00 00 compares 10 00 and matches.
        const QByteArray got = bytes.left(data.size());
        QString held;
        // The names of the page that show this object take the value the module holds.
        if (ui && ui->hasPage(n)) {
            // Every name mapped to this index and subindex is updated; held keeps the first
            // decoded text for the warning.
            const QStringList names = ui->parameterNames(n, QConnectionObject::AllParameters);
            for (const QString &name : names) {
                // setParameterValue can remove the page, so it is checked on each turn.
                if (!ui || !ui->hasPage(n))
                    break;
                const QSessionUiDelegate::Parameter p = ui->parameter(n, name);
                if (!p.found || p.index != index || p.subindex != subindex)
                    continue;
                const QVariant value = SdoValue::decode(p.type, bytes, QVariant(0));
                if (held.isEmpty())
                    held = value.toString();
                ui->setParameterValue(n, name, value);
            }
        }
        if (got != data) {
            if (held.isEmpty())
                held = QStringLiteral("0x") + QString::fromLatin1(got.toHex());
            const QString text
                = QConnectionObject::tr("Module %1 holds %2 in 0x%3:%4 after the write")
                      .arg(n)
                      .arg(held)
                      .arg(index, 0, 16)
                      .arg(subindex, 0, 16);
            qCWarning(lcLink).noquote() << "session" << sessionName << text;
            QPointer<QConnectionObject> self(q);
            // Follows the WriteAcknowledged already sent; done is still called afterwards unless
            // the engine is gone.
            emit q->writeFinished(
                n, index, subindex, QConnectionObject::WriteReadBackDiffers, 0, text);
            if (!self)
                return;
        }
        done();
    });
}

void QConnectionObjectPrivate::setMode(int id, int value, bool enable, std::function<void()> next)
{
    // Disabled gives 0; value 0 gives 2, value 1 gives 1, any other value gives 0.
    const int mode = !enable ? 0 : value == 0 ? 2 : value == 1 ? 1 : 0;
    QSdoTransfer *t = sdo->request(
        id, QCANPacket::requestFrame(0x2F, ModeIndex, 0, quint32(mode), 0), ModeTimeoutMs);
    then(t, nullptr, [next](QSdoTransfer *t) {
        // A refusal is only logged; next runs whatever the answer.
        if (t->result() == QSdoTransfer::Aborted)
            qCDebug(lcLink) << "Error then try activate reserve mode";
        if (next)
            next();
    });
}

void QConnectionObject::setMode(int id, int value, bool enable)
{
    d_func()->setMode(id, value, enable);
}

void QConnectionObject::rebuildDevicePage(int id, int value, bool enable, QString path)
{
    Q_D(QConnectionObject);
    if (!hasDeviceWindow())
        return;
    // Periodic updates stay stopped until createDevicePage's callback restarts them; if the window
    // goes away first, build returns and they stay stopped.
    d->ui->stopPeriodicUpdates();
    const auto build = [d, id, path, enable] {
        if (!d->ui || !d->ui->hasDeviceWindow())
            return;
        d->ui->removePages(id);
        d->armed.remove(id);
        d->createDevicePage(id, path, enable, [d, id](bool) {
            if (!d->ui)
                return;
            // The new page writes like the one it replaces.
            if (d->ui->hasPage(id)) {
                d->ui->armPage(id);
                d->armed.insert(id);
            }
            d->ui->startPeriodicUpdates();
        });
    };
    // The mode is written before the rebuild only when the module has a page.
    if (d->ui->hasPage(id))
        d->setMode(id, value, enable, build);
    else
        build();
}
