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

class QCandumpStreamWorker;
class QNodeScan;
class QSendCommand;
class QTcpSocket;
class QTimer;
class QUdpSocket;

class QConnectionObjectPrivate
{
public:
    explicit QConnectionObjectPrivate(QConnectionObject *q);
    virtual ~QConnectionObjectPrivate();

    int readMode(int node);
    bool createDevicePage(int node, const QString &directory, bool option);
    // Puts a page for node's module (described at directory, in mode) into the device window.
    bool makePage(int node, const QString &directory, bool option, int mode);

    // The scan: every queued module is identified and read at once (one QNodeScan each, one
    // open transfer per module); the pass ends when all of them are done.
    void dispatchScan();
    void startScanJob(int node, bool option);
    void scanFinished(int node, bool ok);
    void abortScanJobs();
    void updateDevicePage(int id, int type);
    void readParameters(
        int id, const QStringList &names, QPointer<QSendCommand> exchange, const QString &pageType);

    // A fresh exchange object on the session's link, named for the log.
    QSendCommand *newExchange(const QString &name);
    // Sends one frame and waits for its answer; false when nothing was sent or answered.
    bool exchange(QSendCommand *cmd, int node, const QByteArray &frame, int timeoutMs);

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

    // Whether both addresses agree up to their last ".".
    static bool sameSubnet(const QString &local, const QString &host);
    // Sends the texts that give the bus back to the PLC's own services.
    void handBack(const QHostAddress &host);
    // Bytes of a text object up to the first zero byte, as text.
    static QString toText(const QByteArray &bytes);
    // The name a module's tab and the scan show: the name the module gives itself, else the
    // family of its description.
    static QString productName(const QString &descriptionPath, const QString &deviceName);

    // The write of writeObject() without its report; *abortCode and *reason tell why it failed.
    bool writeOnce(QSendCommand *cmd, int node, const QString &descriptionPath, int index,
        int subindex, const QByteArray &data, quint32 *abortCode, QString *reason);
    // Reads a written object back once and hands the value to the page; false (with the value
    // read in *held) when the module holds something else than data.
    bool readBack(QSendCommand *cmd, int node, int index, int subindex, const QByteArray &data,
        QString *held);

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
    // A page read is under way: the blocking one of a page update, or those of the scan.
    bool pageUpdateBusy = false;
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
    // Node -> last heartbeat (ms since the epoch) of modules that fell silent and keep pages.
    QMap<int, qint64> silentSince;
    QTimer *leaveTimer = nullptr;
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
    // Scans under way by node; nodes with an open transfer of a scan, and with a blocking
    // exchange under way (a module serves one transfer at a time); page reads of the scan.
    QHash<int, QNodeScan *> scanJobs;
    QSet<int> asyncBusy;
    QHash<int, int> syncBusy;
    int asyncPageReads = 0;
    void reportScan(int node, const QString &productName);
    QConnectionObject::SessionError error = QConnectionObject::NoError;
    QString errorString;

    bool busTrace = false;
    // Hands a datagram the stream worker took, or a request just sent, to the bus trace.
    void traceDatagram(const QByteArray &text);
    void traceRequest(int node, const QByteArray &frame);

    Q_DECLARE_PUBLIC(QConnectionObject)
};

#endif // QCONNECTIONOBJECT_P_H
