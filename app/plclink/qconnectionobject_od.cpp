// The session engine's object-dictionary access: single reads and writes of any object, for
// the generic page of modules that have a device description.

#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "deviceui/qproductcatalog.h"
#include "deviceui/qsdoabort.h"
#include "plclink/linklogging.h"
#include "plclink/qsdoclient.h"

#include <QTcpSocket>
#include <QTimer>

using namespace EngineSdo;

// Every call ends in exactly one objectRead(), emitted from the event loop; error is empty only
// when the module answered.
void QConnectionObject::readDictionaryObject(int node, int index, int subindex, int maxBytes)
{
    Q_D(QConnectionObject);
    // Labels the object for log and user texts, e.g. index 0x1018, subindex 2 gives "0x1018:2".
    const QString where
        = QStringLiteral("0x%1:%2").arg(index, 4, 16, QLatin1Char('0')).arg(subindex);
    if (!d->tcp || d->tcp->state() != QAbstractSocket::ConnectedState) {
        // Reported from the event loop, as every other outcome.
        QTimer::singleShot(0, this, [=] {
            emit objectRead(node, index, subindex, QByteArray(), 0,
                tr("The link to the bridge is not open: %1 of module %2 was not read")
                    .arg(where)
                    .arg(node));
        });
        return;
    }
    // One upload, bounded by ReadTimeoutMs and maxBytes; unlike page reads, it is not tried again.
    QSdoTransfer *t = d->sdo->upload(node, index, subindex, ReadTimeoutMs, maxBytes);
    // A null context lets the answer run while the engine exists.
    d->then(t, nullptr, [=](QSdoTransfer *t) {
        switch (t->result()) {
        case QSdoTransfer::Answered:
            emit objectRead(node, index, subindex, t->data(), 0, QString());
            return;
        case QSdoTransfer::Aborted:
            // Refusals count towards abortCount() and timeouts towards timeoutCount(); answered
            // and cut-off reads count in neither.
            ++d->aborts;
            qCInfo(lcLink).noquote()
                << "session" << d->sessionName << "module" << node << "aborted the read of" << where
                << "code" << QString::number(t->abortCode(), 16);
            emit objectRead(node, index, subindex, QByteArray(), t->abortCode(),
                tr("Module %1 refused reading %2: %3")
                    .arg(node)
                    .arg(where)
                    .arg(SdoAbort::describe(t->abortCode())));
            return;
        case QSdoTransfer::TimedOut:
            ++d->timeouts;
            emit objectRead(node, index, subindex, QByteArray(), 0,
                tr("Module %1 does not answer reading %2").arg(node).arg(where));
            return;
        default:
            emit objectRead(node, index, subindex, QByteArray(), 0,
                tr("The read of %1 of module %2 was cut off").arg(where).arg(node));
        }
    });
}

void QConnectionObject::writeDictionaryObject(
    int node, int index, int subindex, const QByteArray &data)
{
    Q_D(QConnectionObject);
    // The module's own description, where it has one, says which object needs the unlock.
    const QString productCode = store()->readProperty(d->path(node, "productCode")).toString();
    bool ok = false;
    const quint32 code = productCode.toUInt(&ok, 16);
    const QString description = ok ? ProductCatalog::descriptionPath(code) : QString();
    // The done callback ignores the result because the outcome reaches callers only through
    // writeFinished(); false marks the module as possibly undescribed.
    d->startWrite(
        node, description, index, subindex, data, [](bool) {}, false);
}
