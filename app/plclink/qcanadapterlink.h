#ifndef QCANADAPTERLINK_H
#define QCANADAPTERLINK_H

#include "plclink/qbuslink.h"

#include <QCanBusDevice>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

class QCanAdapterLinkPrivate;

/*!
    The bus through a CAN adapter on this computer, by a Qt SerialBus plugin ("socketcan",
    "peakcan", "virtualcan", ...) and one of its interfaces, at a bit rate, optionally listening
    only (nothing is ever sent then).

    Modules are found by their heartbeats as on the bridge. The device's state and error
    signals are watched: a device that leaves the connected state (an adapter unplugged, a
    virtual bus gone) is reported by dropped(); reopen() tries again and opened() follows once
    it is back. Error frames, error-passive and bus-off are counted and reported by
    busConditionChanged(). Owns the device; lives in the GUI thread.
*/
class QCanAdapterLink : public QBusLink
{
    Q_OBJECT
public:
    // What the controller reports of the bus, worst last.
    enum BusCondition {
        BusUnknown,
        BusErrorActive,
        BusWarning,
        BusErrorPassive,
        BusOff,
    };
    Q_ENUM(BusCondition)

    static constexpr qint64 DefaultPresenceTimeoutMs = 10000;

    QCanAdapterLink(const QString &plugin, const QString &interfaceName, int bitRate,
        bool listenOnly, QObject *parent = nullptr);
    ~QCanAdapterLink() override;

    QString plugin() const;
    QString interfaceName() const;
    int bitRate() const;
    bool isListenOnly() const;

    // Creates the device and starts connecting it. False (with errorString()) when the plugin
    // does not exist, the interface cannot be had (busy, no permission, not there) or the
    // device refuses the configuration. A device that connects later reports opened().
    bool open();
    // Connects the device again after it dropped (nothing when it is connected or connecting).
    // False when the try failed at once (errorString() says why).
    bool reopen();
    // Disconnects and deletes the device; no signal follows.
    void close();
    QCanBusDevice::CanBusDeviceState state() const;
    QString errorString() const;

    Kind kind() const override { return CanAdapter; }
    bool isOpen() const override;
    bool sendRequest(int node, const QByteArray &frame) override;
    void setTraced(bool traced) override;
    int framesPerSecond() const override;
    double busLoad(int bitRate) const override;
    quint64 droppedCount() const override;
    qint64 presenceTimeout() const override;
    void setPresenceTimeout(qint64 ms);

    BusCondition busCondition() const;
    quint64 errorFrameCount() const;
    // The last error the device reported (empty when none since open()).
    QString lastDeviceError() const;
    static QString busConditionText(BusCondition condition);

    // Handles frames as if the device had received them at now (ms since the epoch).
    void processFrames(const QVector<QCanBusFrame> &frames, qint64 now);

Q_SIGNALS:
    // The device is connected (the first time, or again after dropped()).
    void opened();
    // The device left the connected state, or one connecting in the background did not get
    // there; text says why, for the user.
    void dropped(const QString &text);
    // Error frames, the bus condition or the device's last error changed.
    void busConditionChanged();

private:
    std::unique_ptr<QCanAdapterLinkPrivate> const d_ptr;
    Q_DECLARE_PRIVATE(QCanAdapterLink)
};

#endif // QCANADAPTERLINK_H
