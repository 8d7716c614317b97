#include "plclink/qconnectionobject.h"
#include "plclink/qconnectionobject_p.h"
#include "plclink/qconnectionobject_timing_p.h"

#include "deviceui/model/qproductcatalog.h"
#include "deviceui/model/qsdovalue.h"
#include "plclink/linklogging.h"
#include "plclink/qcanpacket.h"
#include "plclink/qsendcommand.h"
#include "shell/core/qconfigloader.h"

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
// answers instead of blocking waits, so that every module of a scan pass is served at once:
// one open transfer per node, any number of nodes. Each node's transfers, their order,
// time-outs and retries are those of the blocking steps they replace.
class QNodeScan : public QObject
{
public:
    QNodeScan(QConnectionObjectPrivate *d, int node, bool option)
        : QObject(d->q_ptr)
        , d(d)
        , m_node(node)
        , m_option(option)
    { }
    ~QNodeScan() override { dropExchanges(); }

    void start();
    // Stops the chain where it stands (the session ends): no further transfer, no report.
    void abort();

private:
    using Next = std::function<void(bool answered)>;
    using TextNext = std::function<void(const QByteArray &text)>;

    QSendCommand *exchange(const QString &name);
    // Clears cmd, sends one frame and calls next once it is answered or timed out.
    void transfer(QPointer<QSendCommand> cmd, const QByteArray &frame, int timeoutMs, Next next);
    void ask(int command, int index, int subindex, quint32 value, int width, Next next);
    void later(const std::function<void()> &step);

    void readText(int index, int subindex, TextNext next);
    void readSegment(int toggle, TextNext next);
    void endText(const QByteArray &text, const TextNext &next);
    void enableChannel(int index);
    void readSerial();
    void identified();
    void readPage();
    void readParameter(int i);
    void attempt(int i, const QSessionUiDelegate::Parameter &addr, int tries);
    void pageDone();
    void finish(bool ok);
    void dropExchanges();
    bool pageGone() const { return !d->ui || !d->ui->hasPage(m_node); }

    QConnectionObjectPrivate *d;
    const int m_node;
    const bool m_option;
    bool m_aborted = false;
    bool m_finished = false;

    QPointer<QSendCommand> m_cmd;
    quint32 m_productCode = 0;
    QString m_directory;
    int m_mode = 0;

    QPointer<QSendCommand> m_textCmd;
    QByteArray m_text;
    int m_textLimit = MaxTextBytes;

    QPointer<QSendCommand> m_pageCmd;
    bool m_pageRead = false;
    QStringList m_names;
    bool m_digital = false;
    bool m_haveDigital = false;
    QVariant m_value = 0;
};

QSendCommand *QNodeScan::exchange(const QString &name)
{
    return d->newExchange(name.arg(m_node, 0, 16));
}

void QNodeScan::later(const std::function<void()> &step)
{
    QTimer::singleShot(0, this, [this, step] {
        if (!m_aborted)
            step();
    });
}

void QNodeScan::transfer(
    QPointer<QSendCommand> cmd, const QByteArray &frame, int timeoutMs, Next next)
{
    if (m_aborted)
        return;
    if (!cmd) {
        later([next] { next(false); });
        return;
    }
    // A blocking exchange with this module (a write, say) has the module: one transfer at a time.
    if (d->syncBusy.value(m_node) > 0) {
        QTimer::singleShot(1, this, [=] { transfer(cmd, frame, timeoutMs, next); });
        return;
    }
    cmd->clear();
    if (!cmd->send(m_node, d->bus, frame)) {
        later([next] { next(false); });
        return;
    }
    if (d->busTrace)
        d->traceRequest(m_node, frame);
    d->asyncBusy.insert(m_node);
    const auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(cmd, &QSendCommand::finished, this, [=](bool answered) {
        disconnect(*connection);
        d->asyncBusy.remove(m_node);
        if (m_aborted)
            return;
        next(answered);
    });
    cmd->expect(timeoutMs);
}

void QNodeScan::ask(int command, int index, int subindex, quint32 value, int width, Next next)
{
    transfer(m_cmd, QCANPacket::requestFrame(command, index, subindex, value, width),
        IdentifyTimeoutMs, [this, next](bool answered) { next(answered && m_cmd); });
}

void QNodeScan::start()
{
    if (!d->tcp || d->tcp->state() == QAbstractSocket::UnconnectedState) {
        later([this] { finish(false); });
        return;
    }
    m_cmd = exchange(QStringLiteral("scaningDevice %1"));
    ask(0x40, IdentityIndex, 2, 0, 2, [this](bool answered) {
        if (!answered)
            return finish(false);
        m_productCode = le32(m_cmd->answer(m_node, IdentityIndex, 2).data);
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
    ask(0x2F, index, 1, 1, 0, [this, index](bool answered) {
        if (!answered)
            return finish(false);
        enableChannel(index + 1);
    });
}

void QNodeScan::readSerial()
{
    ask(0x40, IdentityIndex, 4, 0, 2, [this](bool answered) {
        if (!answered)
            return finish(false);
        store()->writeProperty(d->path(m_node, "Manufacturer_SerialNum"),
            uint(le32(m_cmd->answer(m_node, IdentityIndex, 4).data)));
        ask(0x40, ManufacturerIndex, 3, 0, 2, [this](bool answered) {
            if (!answered)
                return finish(false);
            QByteArray crc = m_cmd->answer(m_node, ManufacturerIndex, 3).data.left(4);
            crc.append(4 - crc.size(), '\0');
            std::reverse(crc.begin(), crc.end());
            store()->writeProperty(
                d->path(m_node, "Manufacturer_CRC32"), QString::fromLatin1(crc.toHex()));
            identified();
        });
    });
}

void QNodeScan::readText(int index, int subindex, TextNext next)
{
    m_textCmd = exchange(QStringLiteral("StrIndxObj %1"));
    m_text.clear();
    transfer(m_textCmd, QCANPacket::requestFrame(0x40, index, subindex, 0, 2), IdentifyTimeoutMs,
        [=](bool answered) {
            if (!answered || !m_textCmd)
                return endText(QByteArray(), next);
            const QCANPacket first = m_textCmd->answer(m_node, index, subindex);
            if (!first.isValid() || first.isAbort() || first.data.isEmpty())
                return endText(QByteArray(), next);
            // Expedited: the value is in the answer itself, its size in bits 2-3 when bit 0 is
            // set.
            if (first.command & 0x02) {
                const int size = (first.command & 0x01) ? 4 - ((first.command >> 2) & 3) : 4;
                return endText(first.data.left(size), next);
            }
            // Segmented: the announced size (when given) bounds the text, as does MaxTextBytes.
            m_textLimit = MaxTextBytes;
            if (first.command & 0x01) {
                const quint32 announced = le32(first.data);
                if (announced > 0 && announced < quint32(MaxTextBytes))
                    m_textLimit = int(announced);
            }
            readSegment(0x60, next);
        });
}

void QNodeScan::readSegment(int toggle, TextNext next)
{
    transfer(m_textCmd, QCANPacket::requestFrame(toggle, 0, 0, 0, 2), IdentifyTimeoutMs,
        [=](bool answered) {
            if (!answered || !m_textCmd)
                return endText(QByteArray(), next);
            QCANPacket segment = m_textCmd->answer(m_node, 0, 0);
            if (!segment.isValid() && !m_textCmd->answers().isEmpty())
                segment = m_textCmd->answers().first();
            if (!segment.isValid() || segment.isAbort() || (segment.command & 0xE0) != 0)
                return endText(QByteArray(), next);
            QByteArray image = segment.toByteArray();
            image.append(8 - qMin(8, image.size()), '\0');
            const bool last = segment.command & 0x01;
            const int count = last ? 7 - ((segment.command >> 1) & 7) : 7;
            m_text.append(image.mid(1, qMax(0, count)));
            if (m_text.size() >= m_textLimit) {
                m_text.truncate(m_textLimit);
                return endText(m_text, next);
            }
            if (last)
                return endText(m_text, next);
            readSegment(toggle == 0x60 ? 0x70 : 0x60, next);
        });
}

void QNodeScan::endText(const QByteArray &text, const TextNext &next)
{
    delete m_textCmd.data();
    next(text);
}

void QNodeScan::identified()
{
    delete m_cmd.data();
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
    QPointer<QSendCommand> cmd = exchange(QStringLiteral("readMode %1"));
    transfer(
        cmd, QCANPacket::requestFrame(0x40, ModeIndex, 0, 0, 2), ModeTimeoutMs, [this, cmd](bool) {
            if (cmd) {
                const QCANPacket a = cmd->answer(m_node, ModeIndex, 0);
                m_mode = a.data.isEmpty() ? 0 : quint8(a.data.at(0));
                delete cmd.data();
            }
            if (!d->ui || !d->ui->hasDeviceWindow()
                || !d->makePage(m_node, m_directory, m_option, m_mode))
                return finish(false);
            readPage();
        });
}

void QNodeScan::readPage()
{
    // A blocking page update holds the pages: the full read follows it.
    if (d->pageUpdateBusy && d->asyncPageReads == 0) {
        QTimer::singleShot(WatchdogTickMs, this, [this] { readPage(); });
        return;
    }
    // A silent module's values stay marked as they are until it returns.
    if (!d->windowShown() || pageGone() || d->silentSince.contains(m_node) || !d->tcp
        || d->tcp->state() == QAbstractSocket::UnconnectedState)
        return pageDone();
    m_pageRead = true;
    ++d->asyncPageReads;
    d->pageUpdateBusy = true;
    // A full read fills the page: what it shows then is the module's, not an edit.
    d->ui->setPageFilling(m_node, true);
    const QString pageType = d->ui->pageType(m_node);
    m_digital = pageType == QLatin1String("di") || pageType == QLatin1String("do");
    m_names = d->ui->parameterNames(m_node, QConnectionObject::AllParameters);
    m_pageCmd = d->newExchange(QStringLiteral("updateDeviceData %1 type %2")
                                   .arg(m_node, 0, 16)
                                   .arg(QConnectionObject::AllParameters, 0, 16));
    readParameter(0);
}

void QNodeScan::readParameter(int i)
{
    // A digital page packs its channels as bits of one object: read once, hand to every name.
    for (; i < m_names.size() && m_digital && m_haveDigital; ++i) {
        if (!m_pageCmd || pageGone())
            return pageDone();
        d->ui->setParameterValue(m_node, m_names.at(i), m_value);
    }
    if (i >= m_names.size() || !m_pageCmd || pageGone())
        return pageDone();
    attempt(i, d->ui->parameter(m_node, m_names.at(i)), 0);
}

void QNodeScan::attempt(int i, const QSessionUiDelegate::Parameter &addr, int tries)
{
    transfer(m_pageCmd, QCANPacket::requestFrame(0x40, addr.index, addr.subindex, 0, 2),
        ReadTimeoutMs, [=](bool answered) {
            if (!m_pageCmd)
                return pageDone();
            const QString &name = m_names.at(i);
            if (!answered) {
                if (tries + 1 < ReadAttempts)
                    return attempt(i, addr, tries + 1);
                if (!pageGone())
                    d->ui->parameterReadFailed(m_node, name, true, 0);
                if (pageGone())
                    return pageDone();
                d->fail(QConnectionObject::ReadTimeoutError,
                    QConnectionObject::tr("Module %1 does not answer reading %2 (0x%3:%4)")
                        .arg(m_node)
                        .arg(name)
                        .arg(addr.index, 0, 16)
                        .arg(addr.subindex, 0, 16));
                return pageDone();
            }
            if (pageGone())
                return pageDone();
            const QCANPacket answer = m_pageCmd->answer(m_node, addr.index, addr.subindex);
            if (answer.isAbort()) {
                ++d->aborts;
                const quint32 code = le32(answer.data);
                qCDebug(lcLink).noquote() << "module" << m_node << "aborted the read of" << name
                                          << "code" << QString::number(code, 16);
                d->ui->parameterReadFailed(m_node, name, false, code);
                if (!m_pageCmd || pageGone())
                    return pageDone();
                m_pageCmd->clear();
                return readParameter(i + 1);
            }
            if (answer.isValid()) {
                m_value = SdoValue::decode(addr.type, answer.data, m_value);
                d->ui->setParameterValue(m_node, name, m_value);
                m_haveDigital = m_digital;
            }
            m_pageCmd->clear();
            readParameter(i + 1);
        });
}

void QNodeScan::pageDone()
{
    if (m_pageRead) {
        m_pageRead = false;
        if (!pageGone())
            d->ui->setPageFilling(m_node, false);
        delete m_pageCmd.data();
        if (--d->asyncPageReads == 0)
            d->pageUpdateBusy = false;
    }
    const auto ready = [this] {
        if (d->ui)
            d->ui->pageReady(m_node);
        finish(true);
    };
    // At session start a module left in mode 2 by its mode selector is switched off.
    if (!d->startup || !ProductCatalog::isModeSelectorDescription(m_directory) || m_mode != 2)
        return ready();
    QPointer<QSendCommand> cmd = exchange(QStringLiteral("setMode %1"));
    transfer(cmd, QCANPacket::requestFrame(0x2F, ModeIndex, 0, 0, 0), ModeTimeoutMs,
        [this, cmd, ready](bool) {
            if (cmd && cmd->answer(m_node, ModeIndex, 0).isAbort())
                qCDebug(lcLink) << "Error then try activate reserve mode";
            delete cmd.data();
            ready();
        });
}

void QNodeScan::finish(bool ok)
{
    if (m_finished || m_aborted)
        return;
    m_finished = true;
    dropExchanges();
    d->scanFinished(m_node, ok);
    deleteLater();
}

void QNodeScan::abort()
{
    m_aborted = true;
    if (m_pageRead) {
        m_pageRead = false;
        if (--d->asyncPageReads == 0)
            d->pageUpdateBusy = false;
    }
    dropExchanges();
    deleteLater();
}

void QNodeScan::dropExchanges()
{
    delete m_cmd.data();
    delete m_textCmd.data();
    delete m_pageCmd.data();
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
    asyncBusy.clear();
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
    while (!q->hideProgress()) {
        QCoreApplication::processEvents();
        if (!self)
            return;
    }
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
