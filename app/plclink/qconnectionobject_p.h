#ifndef QCONNECTIONOBJECT_P_H
#define QCONNECTIONOBJECT_P_H

#include "plclink/qconnectionobject.h"
#include "plclink/qsessionuidelegate.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>

class QBusLink;
class QCanAdapterLink;
class QCandumpStreamWorker;
class QConnectionObjectPrivate;
class QNodeScan;
class QPageRead;
class QSdoClient;
class QSdoTransfer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

// Sets a member of the engine for a scope that spins the event loop, and restores it at the
// end unless the engine is gone by then (QScopedValueRollback would write into freed memory).
template<typename T> class EngineScopedValue
{
public:
    EngineScopedValue(QConnectionObject *engine, T &member, T value)
        : m_engine(engine)
        , m_member(member)
        , m_old(member)
    {
        member = value;
    }
    ~EngineScopedValue()
    {
        if (m_engine)
            m_member = m_old;
    }
    EngineScopedValue(const EngineScopedValue &) = delete;
    EngineScopedValue &operator=(const EngineScopedValue &) = delete;

private:
    QPointer<QConnectionObject> m_engine;
    T &m_member;
    T m_old;
};

// Reads the parameters of one category of a module's page, one SDO upload after another (each
// tried up to three times), and hands each value to the page; then calls done (unless
// aborted). A digital page packs its channels as bits of one object: it is read once and every
// name takes that value.
class QPageRead : public QObject
{
public:
    QPageRead(QConnectionObjectPrivate *d, int node, int type, std::function<void()> done);
    void start();
    // Stops where it stands: no further transfer, done is not called.
    void abort();

private:
    void readParameter(int i);
    void attempt(int i, int index, int subindex, int type, int tries);
    void finish();
    bool pageGone() const;

    QConnectionObjectPrivate *d;
    const int m_node;
    const int m_type;
    std::function<void()> m_done;
    bool m_filling = false;
    bool m_started = false;
    bool m_ended = false;
    QStringList m_names;
    bool m_digital = false;
    bool m_haveDigital = false;
    QVariant m_value = 0;
};

class QConnectionObjectPrivate
{
public:
    explicit QConnectionObjectPrivate(QConnectionObject *q);
    virtual ~QConnectionObjectPrivate();

    // Builds node's page anew (described at directory): reads its mode, makes the page, reads
    // all of it; then done(page made).
    void createDevicePage(
        int node, const QString &directory, bool option, std::function<void(bool)> done);
    // Puts a page for node's module (described at directory, in mode) into the device window.
    bool makePage(int node, const QString &directory, bool option, int mode);

    // The scan: every queued module is identified and read at once (one QNodeScan each; the SDO
    // client keeps one open transfer per module); the pass ends when all of them are done.
    void dispatchScan();
    void startScanJob(int node, bool option);
    void scanFinished(int node, bool ok);
    void abortScanJobs();
    // Serves the head of the update queue (one page read at a time).
    void serveUpdate();

    // Writes one object (unlocking the calibration object first when that is the object), reads
    // it back, reports through writeFinished() and then calls done(taken).
    // described: false for the object-dictionary page, whose modules may have no description.
    void startWrite(int node, const QString &descriptionPath, int index, int subindex,
        const QByteArray &data, std::function<void(bool)> done, bool described = true);
    using WriteFailure
        = std::function<void(QConnectionObject::SessionError, const QString &, quint32)>;
    // Writes the unlock value to node's calibration object (subindex 1 of index), records when
    // it was sent and calls next; failures go to failed (error, text, abort code).
    void unlockThen(int node, int index, quint32 unlock, std::function<void()> next,
        const WriteFailure &failed);
    void readBack(
        int node, int index, int subindex, const QByteArray &data, std::function<void()> done);
    void writeFailed(int node, int index, int subindex, quint32 abortCode, const QString &reason,
        const std::function<void(bool)> &done);
    // Writes the mode byte (object 0x2011) and calls next (if any) once the module answered or
    // the transfer ended otherwise.
    void setMode(int node, int value, bool enable, std::function<void()> next = {});
    // Runs fn once transfer t has ended, while context (by default the engine) exists.
    void then(QSdoTransfer *t, QObject *context, std::function<void(QSdoTransfer *)> fn);

    // Wait (ms) before the next identification try of a module that failed that often.
    static int retryDelay(int failures);
    // Forgets the modules waiting for their identification.
    void clearScanQueue();
    void setLinkState(QConnectionObject::LinkState state);
    // Next try to open the bridge link again, after the back-off of the tries so far.
    void scheduleReconnect();
    void reconnect();
    void reconnected();
    bool isReopening() const;
    // Reports the link down (error, screen, state) and starts reopening it.
    void startReopening(const QString &text);
    void checkBridgeSilence();
    // Records a failure: error value, text, log line, then errorOccurred().
    void fail(QConnectionObject::SessionError code, const QString &text);

    // The PLC's services hand the bus over: a fixed wait with a countdown, spinning the event
    // loop. False when the engine was deleted meanwhile.
    bool waitForHandOver();
    // Whether both addresses agree up to their last ".".
    static bool sameSubnet(const QString &local, const QString &host);
    // Sends the texts that give the bus back to the PLC's own services.
    void handBack(const QHostAddress &host);
    // Bytes of a text object up to the first zero byte, as text.
    static QString toText(const QByteArray &bytes);
    // The name a module's tab and the scan show: the name the module gives itself, else the
    // family of its description.
    static QString productName(const QString &descriptionPath, const QString &deviceName);

    bool unlockValue(quint32 *value);
    QString localAddress() const;
    QString path(int node, const char *key) const;
    bool windowShown() const { return ui && ui->isDeviceWindowShown(); }

    QConnectionObject *q_ptr;
    QSessionUiDelegate *ui = nullptr;

    // Resolves the session's host once (asynchronously, spinning the event loop up to the lookup
    // bound); false when it names no address.
    bool resolveHost();

    QString sessionName;
    QVariantMap session;
    QHostAddress plcAddress;
    int lookupTimeoutMs = 10000;
    quint16 bus = 0;
    const QString *localAddressRef = nullptr;
    QString localAddressCopy;
    QPoint startPos;
    QRect progressArea;

    QTcpSocket *tcp = nullptr;
    QUdpSocket *udp = nullptr;
    QTimer *stackTimer = nullptr;
    bool stackWaitDone = false;
    // Re-entry guards of the steps that spin the event loop (set by QScopedValueRollback).
    bool connecting = false;
    // The head of the update queue is being read.
    QPointer<QPageRead> updateRead;
    // Page reads under way (the update queue's and the scan's).
    int pageReads = 0;
    // Nesting depth of writeObject()'s local event loop.
    int writeWaits = 0;
    // Receives every write with the value read before it (none: no read before).
    QWriteAuditSink *auditSink = nullptr;
    // The PLC's own services were asked to hand the bus over; close() asks them back.
    bool stackTaken = false;
    int stackWaitMs = QConnectionObject::DefaultStackWaitMs;
    int scanDelayMs = QConnectionObject::DefaultScanDelayMs;
    quint16 busPort = 8123;

    QPointer<TavrixConf> link;
    QPointer<QObject> loginWidget;
    bool *loginBusy = nullptr;

    QString devicesRoot;
    QPointer<QCandumpStreamWorker> worker;
    // The way to the bus of the session: the bridge (over tcp and worker) or the adapter.
    QPointer<QBusLink> busLink;
    // The site's CAN adapter (sessions of the adapter kind only).
    QPointer<QCanAdapterLink> adapter;
    // The site names a CAN adapter instead of a PLC.
    bool isAdapterSite() const;
    // The way to the bus can carry requests now, or is coming back (the bridge's link while it
    // connects).
    bool linkUsable() const;
    // connect() of an adapter site: opens the adapter, no hand-over, no link dialog.
    void connectAdapter();
    void setUpAdapterLink();
    bool adapterWired = false;
    // Every SDO transfer of the session, one open per module.
    QSdoClient *sdo = nullptr;

    qint64 lastAddTime = 0;
    int watchdogId = 0;
    QMap<int, int> failures;
    // Node -> time (ms since the epoch) before which it is not tried again.
    QMap<int, qint64> retryAt;
    QTimer *retryTimer = nullptr;
    // Nodes whose page has been armed (pending edits cleared, writes routed) once.
    QSet<int> armed;
    QSet<int> removed;
    bool startup = false;

    QList<QPair<int, int>> updateQueue;
    QMap<int, qint64> unlockTimes;

    QConnectionObject::LinkState linkState = QConnectionObject::Unconnected;
    QTimer *reconnectTimer = nullptr;
    int reconnectTries = 0;
    // When the current reopening began (ms since the epoch; 0 while the link is up).
    qint64 reconnectSince = 0;
    int linkLostTimeoutMs = QConnectionObject::DefaultLinkLostTimeoutMs;
    int bridgeSilenceMs = QConnectionObject::DefaultBridgeSilenceTimeoutMs;
    // Checks, while the link is up, that the bridge still sends.
    QTimer *bridgeWatch = nullptr;
    // When the bridge link was last opened (ms since the epoch).
    qint64 linkOpenedAt = 0;
    // Node -> last heartbeat (ms since the epoch) of modules that fell silent and keep pages.
    QMap<int, qint64> silentSince;
    QTimer *leaveTimer = nullptr;
    // Silent modules past their leave timeout whose pages stay for unwritten edits.
    QSet<int> keptForEdits;
    int moduleLeaveTimeoutMs = QConnectionObject::DefaultModuleLeaveTimeoutMs;
    // Removes the pages of silent modules whose leave timeout has passed.
    void checkSilentModules();
    // A silent module whose heartbeats came back: resumes in its pages when it is the same
    // module (product code and serial number), otherwise its pages go and it is identified anew.
    void checkReturned(int node);
    quint64 timeouts = 0;
    quint64 aborts = 0;
    // Identifications done in the current scan pass, for the progress.
    int scannedInPass = 0;
    // Scans under way by node.
    QHash<int, QNodeScan *> scanJobs;
    void reportScan(int node, const QString &productName);
    QConnectionObject::SessionError error = QConnectionObject::NoError;
    QString errorString;

    bool busTrace = false;
    // Hands a request just sent to the bus trace.
    void traceRequest(int node, const QByteArray &frame);

    Q_DECLARE_PUBLIC(QConnectionObject)
};

#endif // QCONNECTIONOBJECT_P_H
