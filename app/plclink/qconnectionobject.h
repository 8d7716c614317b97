#ifndef QCONNECTIONOBJECT_H
#define QCONNECTIONOBJECT_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariantMap>

#include <memory>

class QConnectMain;
class QConnectionObjectPrivate;
class TavrixConf;

// The session engine of one login: hands the PLC's bus over to the CAN bridge, opens the TCP
// link and the device window, identifies the modules that announce themselves, builds their
// pages, keeps their values current, writes edits back and returns the bus on close.
//
// Every wait (stack hand-over, SDO exchanges) runs the event loop, so the slots below can be
// re-entered while an identification, an update or a write is in progress.
class QConnectionObject : public QObject
{
    Q_OBJECT
public:
    // Category that stands for every parameter of a page.
    static constexpr int AllParameters = 0xFFFF;
    static constexpr int DefaultStackWaitMs = 10000;
    static constexpr int DefaultScanDelayMs = 1000;
    static constexpr qint64 UnlockValidityMs = 16000;

    // parent: the login window; (x, y): device window start position (used when both are
    // above 0); link: the login window's configuration link (not owned); loginWidget: enabled
    // again when the session ends; loginBusy: cleared when the session ends.
    QConnectionObject(
        QObject *parent, int x, int y, TavrixConf *link, QWidget *loginWidget, bool *loginBusy);
    ~QConnectionObject() override;

    // name: shown in window titles; session: "host", "port", "username", "password";
    // bus: 0 or 1 ("can0"/"can1"); localAddress: read during connect() only (must outlive it).
    void setSession(
        const QString &name, const QVariantMap &session, quint16 bus, const QString *localAddress);
    // Same, keeping a copy of the local address.
    void setSession(
        const QString &name, const QVariantMap &session, quint16 bus, const QString &localAddress);

    // Centres the stack busy label on the rectangle.
    void centerProgressLabel(int left, int top, int right, int bottom);

    QPoint startPosition() const;
    QString sessionName() const;
    QVariantMap session() const;
    quint16 busNumber() const;
    // "/devices/" + the PLC's address (set once the TCP link is up).
    QString devicesRoot() const;
    QConnectMain *deviceWindow() const;

    // The product codes whose modules get objects 0x2000..0x2007 subindex 1 set to 1.
    static QList<quint32> productCodes();

    // Timing of the stack hand-over and of the scan start after the last arrival (ms).
    void setStackWait(int ms);
    int stackWait() const;
    void setScanDelay(int ms);
    int scanDelay() const;
    // UDP port the bridge sends the bus lines to (default: the bridge's fixed port).
    void setBusPort(quint16 port);
    quint16 busPort() const;

    // Busy label on the device window, counted ("countShow").
    bool showProgress();
    bool hideProgress();
    // The TCP link exists and is not unconnected; otherwise (when asked) a message box.
    bool checkConnected(bool showMessage);
    bool isDeviceWindowShown() const;

public Q_SLOTS:
    void connect();
    void close();
    void disconnecting();
    void command();
    void addDevice(QList<int> nodes);
    void removeDevice(QList<int> nodes);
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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

    std::unique_ptr<QConnectionObjectPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QConnectionObject)
    Q_DISABLE_COPY(QConnectionObject)
};

#endif // QCONNECTIONOBJECT_H
