#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "deviceui/qproductcatalog.h"
#include "deviceui/qsdovalue.h"
#include "plclink/linklogging.h"
#include "plclink/qcanpacket.h"
#include "plclink/qsdoclient.h"
#include "shell/qconfigloader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

using namespace EngineSdo;

// Identification and first read of one module as a chain of SDO transfers driven by their
// answers, so that every module of a scan pass is served at once: the SDO client keeps one
// transfer open per module, any number of modules. Each module's transfers, their order,
// time-outs and retries are those of the steps they replace.
class QNodeScan : public QObject
{
public:
    QNodeScan(QConnectionObjectPrivate *d, int node, bool option)
        : QObject(d->q_ptr)
        , d(d)
        , m_node(node)
        , m_option(option)
    { }
    ~QNodeScan() override
    {
        if (m_read)
            m_read->abort();
    }

    void start();
    // Stops the chain where it stands (the session ends): no further transfer, no report.
    void abort();

private:
    using Next = std::function<void(QSdoTransfer *)>;
    using TextNext = std::function<void(const QByteArray &text)>;

    // Queues one transfer and calls next once it has ended (unless the chain was stopped).
    void ask(int command, int index, int subindex, quint32 value, int width, Next next,
        int timeoutMs = IdentifyTimeoutMs);
    void later(const std::function<void()> &step);

    void readText(int index, int subindex, TextNext next, int tries = 0);
    void enableChannel(int index);
    void readSerial();
    void identified();
    void readPage();
    void pageDone();
    void finish(bool ok);
    bool pageGone() const { return !d->ui || !d->ui->hasPage(m_node); }

    QConnectionObjectPrivate *d;
    const int m_node;
    const bool m_option;
    bool m_aborted = false;
    bool m_finished = false;
    bool m_started = false;

    quint32 m_productCode = 0;
    QString m_directory;
    int m_mode = 0;
    QPointer<QPageRead> m_read;
};

void QNodeScan::later(const std::function<void()> &step)
{
    QTimer::singleShot(0, this, [this, step] {
        if (!m_aborted)
            step();
    });
}

void QNodeScan::ask(
    int command, int index, int subindex, quint32 value, int width, Next next, int timeoutMs)
{
    if (m_aborted)
        return;
    // After the first step, each one follows the last at once.
    QSdoTransfer *t
        = d->sdo->request(m_node, QCANPacket::requestFrame(command, index, subindex, value, width),
            timeoutMs, m_started ? QSdoClient::Next : QSdoClient::Append);
    m_started = true;
    d->then(t, this, [this, next](QSdoTransfer *t) {
        if (!m_aborted)
            next(t);
    });
}

void QNodeScan::start()
{
    if (!d->linkUsable()) {
        later([this] { finish(false); });
        return;
    }
    ask(0x40, IdentityIndex, 2, 0, 2, [this](QSdoTransfer *t) {
        // An abort is an answer too: its data bytes are taken as they are.
        if (!t->hasAnswer())
            return finish(false);
        m_productCode = le32(t->answer().data);
        store()->writeProperty(d->path(m_node, "productCode"), QString::number(m_productCode, 16));
        m_directory = ProductCatalog::descriptionPath(m_productCode);
        if (!d->windowShown())
            return finish(false);
        d->reportScan(m_node, QConnectionObjectPrivate::productName(m_directory, QString()));
        // Nodes 1 to 3 are not asked for name, version, serial number or checksum.
        if (m_node <= 3)
            return identified();
        readText(ManufacturerIndex, 1, [this](const QByteArray &bytes) {
            const QString name = QConnectionObjectPrivate::toText(bytes);
            store()->writeProperty(d->path(m_node, "Manufacturer_DevName"), name);
            if (!name.isEmpty())
                d->reportScan(m_node, name);
            readText(ManufacturerIndex, 2, [this](const QByteArray &version) {
                store()->writeProperty(d->path(m_node, "Manufacturer_SoftVer"),
                    QConnectionObjectPrivate::toText(version));
                if (ProductCatalog::needsChannelEnable(m_productCode))
                    enableChannel(0x2000);
                else
                    readSerial();
            });
        });
    });
}

void QNodeScan::enableChannel(int index)
{
    if (index > 0x2007)
        return readSerial();
    ask(0x2F, index, 1, 1, 0, [this, index](QSdoTransfer *t) {
        if (!t->hasAnswer())
            return finish(false);
        enableChannel(index + 1);
    });
}

void QNodeScan::readSerial()
{
    ask(0x40, IdentityIndex, 4, 0, 2, [this](QSdoTransfer *t) {
        if (!t->hasAnswer())
            return finish(false);
        store()->writeProperty(
            d->path(m_node, "Manufacturer_SerialNum"), uint(le32(t->answer().data)));
        ask(0x40, ManufacturerIndex, 3, 0, 2, [this](QSdoTransfer *t) {
            if (!t->hasAnswer())
                return finish(false);
            QByteArray crc = t->answer().data.left(4);
            crc.append(4 - crc.size(), '\0');
            std::reverse(crc.begin(), crc.end());
            store()->writeProperty(
                d->path(m_node, "Manufacturer_CRC32"), QString::fromLatin1(crc.toHex()));
            identified();
        });
    });
}

void QNodeScan::readText(int index, int subindex, TextNext next, int tries)
{
    QSdoTransfer *t = d->sdo->upload(
        m_node, index, subindex, IdentifyTimeoutMs, MaxTextBytes, QSdoClient::Next);
    d->then(t, this, [this, index, subindex, next, tries](QSdoTransfer *t) {
        if (m_aborted)
            return;
        const QString where = QStringLiteral("0x%1:%2").arg(index, 0, 16).arg(subindex);
        // A segmented transfer cut off on the way (a toggle error, an abort of a segment, a
        // lost segment) is read again: the text is part of the module's identity.
        const bool broken = t->result() == QSdoTransfer::TimedOut
            || (t->result() == QSdoTransfer::Aborted && t->isSegmented());
        if (t->result() == QSdoTransfer::Aborted)
            qCWarning(lcLink).noquote()
                << "session" << d->sessionName << "node" << m_node << "aborted the read of" << where
                << "code" << QStringLiteral("0x%1").arg(t->abortCode(), 8, 16, QLatin1Char('0'));
        if (broken && tries + 1 < ReadAttempts)
            return readText(index, subindex, next, tries + 1);
        next(t->result() == QSdoTransfer::Answered ? t->data() : QByteArray());
    });
}

void QNodeScan::identified()
{
    // What the module told about itself, for the site's inventory.
    QVariantMap identity {{QStringLiteral("productCode"), uint(m_productCode)}};
    QString name;
    if (m_node > 3) {
        name = store()->readProperty(d->path(m_node, "Manufacturer_DevName")).toString();
        identity.insert(QStringLiteral("firmware"),
            store()->readProperty(d->path(m_node, "Manufacturer_SoftVer")).toString());
        identity.insert(QStringLiteral("serial"),
            store()->readProperty(d->path(m_node, "Manufacturer_SerialNum")).toUInt());
        identity.insert(QStringLiteral("checksum"),
            store()->readProperty(d->path(m_node, "Manufacturer_CRC32")).toString());
    }
    identity.insert(
        QStringLiteral("name"), QConnectionObjectPrivate::productName(m_directory, name));
    QPointer<QNodeScan> self(this);
    emit d->q_func()->moduleIdentified(m_node, identity);
    if (!self || m_aborted)
        return;
    if (m_directory.isEmpty()) {
        qCWarning(lcLink).noquote()
            << "session" << d->sessionName << "node" << m_node
            << "has no description for product code 0x" + QString::number(m_productCode, 16);
        if (d->ui)
            d->ui->noDescription(m_node, m_productCode);
        return finish(true);
    }
    ask(
        0x40, ModeIndex, 0, 0, 2,
        [this](QSdoTransfer *t) {
            const QCANPacket a = t->answer();
            m_mode = t->hasAnswer() && !a.data.isEmpty() ? quint8(a.data.at(0)) : 0;
            if (!d->ui || !d->ui->hasDeviceWindow()
                || !d->makePage(m_node, m_directory, m_option, m_mode))
                return finish(false);
            readPage();
        },
        ModeTimeoutMs);
}

void QNodeScan::readPage()
{
    m_read = new QPageRead(d, m_node, QConnectionObject::AllParameters, [this] {
        m_read = nullptr;
        if (!m_aborted)
            pageDone();
    });
    m_read->start();
}

void QNodeScan::pageDone()
{
    const auto ready = [this] {
        if (d->ui)
            d->ui->pageReady(m_node);
        finish(true);
    };
    // At session start a module left in mode 2 by its mode selector is switched off.
    if (!d->startup || !ProductCatalog::isModeSelectorDescription(m_directory) || m_mode != 2)
        return ready();
    ask(
        0x2F, ModeIndex, 0, 0, 0,
        [ready](QSdoTransfer *t) {
            if (t->result() == QSdoTransfer::Aborted)
                qCDebug(lcLink) << "Error then try activate reserve mode";
            ready();
        },
        ModeTimeoutMs);
}

void QNodeScan::finish(bool ok)
{
    if (m_finished || m_aborted)
        return;
    m_finished = true;
    d->scanFinished(m_node, ok);
    deleteLater();
}

void QNodeScan::abort()
{
    m_aborted = true;
    if (m_read)
        m_read->abort();
    deleteLater();
}

void QConnectionObjectPrivate::startScanJob(int node, bool option)
{
    auto *job = new QNodeScan(this, node, option);
    scanJobs.insert(node, job);
    job->start();
}

void QConnectionObjectPrivate::abortScanJobs()
{
    const auto jobs = scanJobs;
    scanJobs.clear();
    for (QNodeScan *job : jobs)
        job->abort();
}

void QConnectionObjectPrivate::scanFinished(int n, bool ok)
{
    Q_Q(QConnectionObject);
    scanJobs.remove(n);
    ++scannedInPass;
    if (ok) {
        failures.remove(n);
        retryAt.remove(n);
    } else {
        const int count = failures.value(n) + 1;
        if (!removed.contains(n)) {
            store()->writeProperty(devicesRoot + QStringLiteral("/new/") + QString::number(n), n);
            retryAt.insert(n, now() + retryDelay(count));
        } else {
            removed.remove(n);
        }
        failures.insert(n, count);
        if (windowShown())
            fail(QConnectionObject::IdentificationError,
                QConnectionObject::tr("Module %1 does not answer its identification").arg(n));
    }
    QMetaObject::invokeMethod(q, "scanNextDevice", Qt::QueuedConnection);
}

void QConnectionObjectPrivate::dispatchScan()
{
    Q_Q(QConnectionObject);
    QPointer<QConnectionObject> self(q);
    const QString queuePath = devicesRoot + QStringLiteral("/new");
    const QVariantMap queued = store()->readProperty(queuePath).toMap();
    if (!queued.isEmpty()) {
        QStringList keys = queued.keys();
        std::sort(keys.begin(), keys.end(), naturalLessThan);
        // Every queued node at once, in id order, except those waiting for the back-off of a
        // failed try: a module that never answers costs the others nothing.
        const qint64 at = now();
        qint64 next = std::numeric_limits<qint64>::max();
        for (const QString &key : qAsConst(keys)) {
            const int n = key.trimmed().toInt();
            // Heard again while its scan runs: the entry waits for that scan's end.
            if (scanJobs.contains(n))
                continue;
            if (retryAt.value(n) > at) {
                next = qMin(next, retryAt.value(n));
                continue;
            }
            store()->removeProperty(queuePath + QLatin1Char('/') + key, false);
            if (failures.value(n) > MaxFailures)
                continue;
            startScanJob(n, false);
        }
        if (next != std::numeric_limits<qint64>::max())
            retryTimer->start(int(qBound<qint64>(WatchdogTickMs, next - at, 60000)));
    }

    // The pass is over once every scan under way has ended (a silent module with its failed
    // try); the others meanwhile went on at their own pace.
    if (!scanJobs.isEmpty())
        return;
    if (scannedInPass > 0) {
        scannedInPass = 0;
        emit q->progress(0, 0, QString());
        emit q->scanFinished();
        if (!self)
            return;
    }
    while (!q->hideProgress()) { }
    if (!windowShown())
        return;
    // Pages made in this pass start clean; the others keep the user's pending edits.
    for (int node : ui->pageNodes()) {
        if (!armed.contains(node)) {
            ui->armPage(node);
            armed.insert(node);
        }
    }
    startup = false;
    ui->startPeriodicUpdates();
}
