#ifndef QCONNECTIONOBJECT_H
#define QCONNECTIONOBJECT_H

#include "trace/qbustraceline.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QConnectionObjectPrivate;
class QSessionUiDelegate;
class TavrixConf;

// The session engine of one login: hands the PLC's bus over to the CAN bridge, opens the TCP
// link, identifies the modules that announce themselves, has their pages built, keeps their
// values current, writes edits back and returns the bus on close.
//
// The engine draws nothing. It reaches the screen through a QSessionUiDelegate (set before
// connect()) and reports failures through error(), errorString() and errorOccurred(), with a
// line in the "ortelia.link" log beside each.
//
// SDO traffic goes through one QSdoClient: one open transfer per module, answers matched
// strictly, nothing waits in a local event loop. Scans, page updates, mode switches and the
// identity check of a returning module are chains of transfers driven by their answers.
//
// Local event loops: connect() (the stack hand-over and the link dialog, guarded: a nested
// connect() returns at once) and writeObject()/write(), whose callers need the outcome: they
// spin the event loop until their own transfers have ended. Slots may run meanwhile; their
// transfers queue behind on the module's client, so the wire still sees one transfer at a
// time. Code after a wait checks that the engine still exists.
class QWriteAuditSink;

class QConnectionObject : public QObject
{
    Q_OBJECT
public:
    enum SessionError {
        NoError,
        // The bridge link is not open (a write or read was refused).
        LinkError,
        // The user did not open the bridge link.
        LinkRejectedError,
        // A module did not answer its identification.
        IdentificationError,
        // A module did not answer a read in three tries.
        ReadTimeoutError,
        // A module did not answer a write (or its unlock) in time.
        WriteTimeoutError,
        // A module refused a write or its unlock (abort answer).
        WriteAbortedError,
        // A write needs the calibration unlock and no unlock value is set; nothing was sent.
        UnlockSettingError,
        // A write came from a page without module or description.
        PageError,
        // The site's host name did not resolve to an address; nothing was sent.
        HostNotFoundError,
        // The site's CAN adapter could not be opened (no such plugin, interface busy or not
        // there, no permission).
        AdapterError,
    };
    Q_ENUM(SessionError)

    // State of the link to the bridge.
    enum LinkState {
        Unconnected,
        // The PLC's services are handing the bus over.
        HandingOver,
        // The bridge link is being opened for the first time.
        Connecting,
        // Open, bus selected.
        Connected,
        // The link dropped; it is opened again by itself (bounded back-off).
        Reconnecting,
        // Reopening has failed for longer than the lost timeout; tries go on every 5 s.
        Lost,
    };
    Q_ENUM(LinkState)

    // How the write of one object ended.
    enum WriteOutcome {
        // The module took the value (and holds it when read back).
        WriteAcknowledged,
        // Nothing was written: refused, not answered, or not sent at all.
        WriteFailed,
        // The module took the value but reading it back gives another one.
        WriteReadBackDiffers,
    };
    Q_ENUM(WriteOutcome)

    // Category that stands for every parameter of a page.
    static constexpr int AllParameters = 0xFFFF;
    static constexpr int DefaultStackWaitMs = 10000;
    static constexpr int DefaultScanDelayMs = 1000;
    static constexpr qint64 UnlockValidityMs = 16000;

    // parent: the login window; (x, y): device window start position (used when both are
    // above 0); link: the login window's configuration link (not owned); loginWidget: its
    // "enabled" property is set again when the session ends; loginBusy: cleared then.
    QConnectionObject(
        QObject *parent, int x, int y, TavrixConf *link, QObject *loginWidget, bool *loginBusy);
    ~QConnectionObject() override;

    // The screen of the session (not owned; must outlive the engine or be cleared first).
    void setUiDelegate(QSessionUiDelegate *delegate);
    QSessionUiDelegate *uiDelegate() const;

    // name: shown in window titles; session: "host" (an address or a host name, resolved once
    // by connect()), "port", "username", "password", and optionally "senders": further
    // addresses, separated by commas or blanks, whose bus datagrams are taken besides the
    // bridge link's peer;
    // A site of the CAN adapter kind has "kind" = "adapter", "plugin" (a Qt SerialBus plugin),
    // "interface", "bitrate" (bit/s; 0 leaves the interface's own) and optionally "listenOnly":
    // no hand-over and no link dialog then, nothing of the above but the credentials is used;
    // bus: 0 or 1 ("can0"/"can1"); localAddress: read during connect() only (must outlive it).
    void setSession(
        const QString &name, const QVariantMap &session, quint16 bus, const QString *localAddress);
    // Same, keeping a copy of the local address.
    void setSession(
        const QString &name, const QVariantMap &session, quint16 bus, const QString &localAddress);

    // The stack hand-over note is centred on this rectangle (the login window's frame).
    void centerProgressLabel(int left, int top, int right, int bottom);
    QRect progressArea() const;

    QPoint startPosition() const;
    QString sessionName() const;
    QVariantMap session() const;
    quint16 busNumber() const;
    // "/devices/" + the PLC's address (set once the TCP link is up).
    QString devicesRoot() const;
    // The device window of the session exists (it may be hidden).
    bool hasDeviceWindow() const;

    // The PLC's address: the site's host, resolved by connect() (null before).
    QHostAddress plcAddress() const;
    // The addresses of a "senders" text; entries that are not addresses are left out.
    static QList<QHostAddress> parseSenders(const QString &text, QStringList *rejected = nullptr);
    // Bound of the host name lookup of connect() (ms).
    void setLookupTimeout(int ms);

    // The last failure, and its text for the user; NoError until something fails.
    SessionError error() const;
    QString errorString() const;
    LinkState linkState() const;
    // The text of a link state for the user.
    static QString linkStateText(LinkState state);

    // Timing of the stack hand-over and of the scan start after the last arrival (ms).
    void setStackWait(int ms);
    int stackWait() const;
    void setScanDelay(int ms);
    int scanDelay() const;
    // A module silent this long after its last heartbeat loses its pages (default a minute).
    void setModuleLeaveTimeout(int ms);
    int moduleLeaveTimeout() const;
    // A link reopened in vain this long is reported lost (default 30 s).
    void setLinkLostTimeout(int ms);
    int linkLostTimeout() const;
    // A bridge that has sent bus lines and then sends nothing for this long while its link
    // stays up is taken for hung: its link is reopened (default 5 s; 0 turns the check off).
    void setBridgeSilenceTimeout(int ms);
    int bridgeSilenceTimeout() const;
    static constexpr int DefaultLinkLostTimeoutMs = 30000;
    static constexpr int DefaultBridgeSilenceTimeoutMs = 5000;
    // Nodes whose module stopped sending heartbeats and still have their pages.
    QList<int> silentModules() const;

    // Counters of the session: reads and writes that got no answer in time (identifications
    // included), abort answers, and bus lines given up (see QCandumpStreamWorker).
    quint64 timeoutCount() const;
    quint64 abortCount() const;
    quint64 droppedLineCount() const;
    // Answers that belonged to no open transfer (late, repeated or foreign ones), dropped.
    quint64 unexpectedAnswerCount() const;
    // Requests to modules that ended (answered, refused or timed out), and those that timed
    // out: their ratio over a while tells how sound the link is.
    quint64 requestCount() const;
    quint64 requestTimeoutCount() const;
    // Bus traffic of the last second: frames, and their share of a 250 kbit/s bus.
    int framesPerSecond() const;
    double busLoad() const;
    static constexpr int BusBitRate = 250000;
    static constexpr int DefaultModuleLeaveTimeoutMs = 60000;

    // Bus trace: while enabled, every bus line the session takes from the bridge and every
    // request it sends are handed out by busTraced(), in the order they happen. Off by default;
    // nothing is collected then.
    void setBusTraceEnabled(bool enabled);
    bool isBusTraceEnabled() const;

    // The session runs over a CAN adapter (the site's kind), not the PLC's bridge.
    bool isAdapterSession() const;
    // Which way the session runs, for the user ("PLC bridge 10.0.0.5", "CAN adapter can0 ...").
    QString routeText() const;
    // The adapter's bus: the condition its controller reports, error frames heard, and the
    // last error of the device; for the user, empty when there is nothing to say (and always on
    // the bridge). critical: bus-off, error-passive, or a device error.
    QString adapterStatusText(bool *critical = nullptr) const;

    // UDP port the bridge sends the bus lines to (default: the bridge's fixed port).
    void setBusPort(quint16 port);
    quint16 busPort() const;

    // Busy note on the device window, counted ("countShow"); hideProgress() is true once gone.
    bool showProgress();
    bool hideProgress();
    // The TCP link exists and is not unconnected; otherwise (when asked) the user is told.
    bool checkConnected(bool showMessage);
    bool isDeviceWindowShown() const;

    // Writes one object of node's module (described at descriptionPath), unlocking its
    // calibration object first when that is the object. Spins the event loop. True when the
    // module took the value; false (with error() and errorOccurred()) when the link is down, the
    // unlock value is not set, or the module did not answer or refused the unlock or the write.
    // Every call ends in one writeFinished(); a taken value is then read back once, and a
    // different value read gives a second writeFinished() with WriteReadBackDiffers.
    bool writeObject(
        int node, const QString &descriptionPath, int index, int subindex, const QByteArray &data);
    // With a sink set, every writeObject() first reads what the object holds and then hands
    // the sink the old and new value and the outcome (nullptr: no auditing, no extra read).
    void setWriteAuditSink(QWriteAuditSink *sink);

    // Reads one object of node's module behind its queued transfers, tried as a page read is.
    // done(answered, abortCode, data) runs from the event loop once it ends: answered with the
    // value bytes, refused with the module's abort code, or neither (no answer, no link).
    void readObject(int node, int index, int subindex,
        std::function<void(bool answered, quint32 abortCode, const QByteArray &data)> done);
    // Object dictionary access for the generic page of a module with a device description.
    // Reads index:subindex of node with one SDO transfer (segmented when the module opens a
    // segmented upload; at most maxBytes are taken) and reports through objectRead(). Does not
    // wait.
    void readDictionaryObject(int node, int index, int subindex, int maxBytes = 4096);
    // Writes one object of node the way pages write (writeObject()): the calibration unlock of
    // the module's own description applies where it has one, a device description alone never
    // unlocks anything. The outcome comes through writeFinished() (and a read-back). Does not
    // wait.
    void writeDictionaryObject(int node, int index, int subindex, const QByteArray &data);

Q_SIGNALS:
    void errorOccurred(QConnectionObject::SessionError error);
    void linkStateChanged(QConnectionObject::LinkState state);
    // The outcome of writing object index:subindex of node. abortCode: the module's abort code
    // when it refused (0 otherwise); reason: what happened, for the user (empty when
    // acknowledged).
    void writeFinished(int node, int index, int subindex, QConnectionObject::WriteOutcome outcome,
        quint32 abortCode, const QString &reason);
    // The outcome of readDictionaryObject(): the value bytes, or (data empty) error, the text
    // for the user, with the module's abort code when it refused (0 otherwise).
    void objectRead(int node, int index, int subindex, const QByteArray &data, quint32 abortCode,
        const QString &error);
    // The scan is at module k of n (productName: what is known of it, may be empty); k and n
    // are 0 once the pass is over.
    void progress(int k, int n, const QString &productName);
    // Lines for the bus trace (see setBusTraceEnabled()).
    void busTraced(const QVector<QBusTraceLine> &lines);
    // A module answered its identification. identity: "productCode" (uint), "name" (the name
    // the module gives itself, else its description's family), and where read (not for nodes
    // 1 to 3): "firmware" (text), "serial" (uint), "checksum" (8 hexadecimal digits).
    void moduleIdentified(int node, const QVariantMap &identity);
    // A scan pass that identified modules is over.
    void scanFinished();
    // The adapter's bus condition, error frames or device error changed (adapterStatusText()).
    void adapterStatusChanged();

public Q_SLOTS:
    void connect();
    // Ends the session: drops the bridge link, hands the bus back, frees the login and deletes
    // the engine (deferred).
    void close();
    // The bridge link dropped: reported, then opened again by itself (first try within a
    // second, then up to every 5 s) until it is back or the session is closed. The pages and
    // their pending edits stay; on success the bus is selected again and reads resume.
    void disconnecting();
    void command();
    void addDevice(QList<int> nodes);
    // Forgets modules at once: their pages go, their queued reads too.
    void removeDevice(QList<int> nodes);
    // Modules whose heartbeats stopped: their pages stay (marked) until they return, the user
    // closes them, or the leave timeout passes.
    void modulesSilent(QList<int> nodes);
    void scanNextDevice();
    void slotHideProcessLabel();

    void updateDeviceData(int id);
    void updateDeviceData(int id, int type);
    void nextUpdateData();
    // Writes one object of the sending device page's module.
    bool write(int index, int subindex, QByteArray data);
    void rebuildDevicePage(int id, int value, bool enable, QString path);
    void setMode(int id, int value, bool enable);

protected:
    void timerEvent(QTimerEvent *event) override;

    std::unique_ptr<QConnectionObjectPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QConnectionObject)
    Q_DISABLE_COPY(QConnectionObject)
};

#endif // QCONNECTIONOBJECT_H
