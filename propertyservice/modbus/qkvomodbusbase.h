#ifndef QKVOMODBUSBASE_H
#define QKVOMODBUSBASE_H

#include "qkvomodbus.h"
#include "qkvomodbusconfigureparser.h"
#include "qkvomodbusreply.h"
#include "qkvowriter.h"

class QKvoModbusBasePrivate;

/*! Polling engine: reads mapped holding registers range by range into the property
    store and sends queued writes ahead of reads. A concrete engine supplies the map,
    the default root, updateDevice() and the ranges of a read cycle (readNext()).

    Threads: use it from the thread it lives in (a QDeviceManager's worker, or
    the creating thread); steps are chained by queued calls in that thread. The
    values it reads go to the thread-safe property store.

    Ownership: the engine owns its requests (QKvoModbusReply children) and the
    register map. Errors: a device error sets phase Idle and is emitted as
    errorOccurred(); a failed request is logged and skipped (see errorReply()). */
class QTKVO_EXPORT QKvoModbusBase : public QKvoModbus
{
    Q_OBJECT
public:
    //! Where the engine stands in its cycle; see phase().
    enum Phase {
        Idle = 0, //!< not connected, or after an error
        Ready, //!< connected, between requests
        Reading, //!< a read request runs
        Writing, //!< a write request runs
        WriteFinished //!< a write finished; the next write or read follows
    };

    //! An engine for a device type as in QKvoModbus (a client: "tcp" or "uart").
    explicit QKvoModbusBase(const QString &type, QObject *parent = nullptr);
    //! Drops the running request.
    ~QKvoModbusBase() override;

    //! Starts connecting unless connected or connecting (then true at once).
    bool connectDevice() override;
    //! Drops the running request and pending writes (clear()), then disconnects.
    void disconnectDevice() override;
    //! Milliseconds since the epoch at the start of the last cycle; 0 before any.
    qint64 lastUpdateTime() const override;

    /*! Queues a register write, replacing a queued one with the same target
        (QKvoWriter::isSameTarget()), and sends it as soon as no request runs.
        False, and nothing queued, without a device or when unconnected. */
    bool startWrite(QKvoWriter writer);
    /*! Whether the last value read for the writer's register (or path) equals
        the writer's value, i.e. the write would change nothing. */
    bool testCache(QKvoWriter *writer) const;
    //! Drops the running request, pending writes and remembered values; phase Idle.
    void clear();
    //! The register map; never null (empty until set).
    const QKvoModbusConfigureParser *modbusConfigure() const;
    //! The store path below which read values are written.
    QString defaultRoot() const;
    //! The current Phase.
    int phase() const;
    //! Number of writes waiting behind the current one.
    int pendingWrites() const;

public Q_SLOTS:
    /*! Starts a cycle when connected and idle or ready: updateDevice(), then
        the pending writes, then the reads (readNext()). A cycle still running
        is left alone. */
    void startUpdate() override;
    //! No effect; for concrete engines.
    void testStatus();
    /*! Chooses the next request: true while one runs. This base sends pending
        writes first and returns false; overrides then call startRead() for
        their next range and return true, or false when the cycle is done. */
    virtual bool readNext();
    /*! Sends the next pending write (empty ones are logged and dropped); with
        none left, goes on with readNext(). */
    virtual void writeNext();
    //! The current read finished: hands its values to the store, then readNext().
    void finishRead();
    /*! The current write finished: mirrors the value on the writer's object,
        then writeNext(). */
    void finishWrite();
    //! A device error: logged and emitted as in QKvoModbus; phase Idle.
    void errorOccurre(QModbusDevice::Error error) override;
    /*! A failed request: logged with its range; a failed write is not retried;
        the cycle goes on with the next write or read. */
    void errorReply(QModbusDevice::Error error);
    //! Resumes a started cycle on connect, clear()s on disconnect; then as in QKvoModbus.
    void stateChange(QModbusDevice::State state) override;

Q_SIGNALS:
    //! For concrete engines to report a status change of a type; not emitted here.
    void statusUpdated(int type);
    //! For concrete engines to report a status change; not emitted here.
    void statusUpdated();

protected:
    //! For subclasses that extend the private data: as QKvoModbusBase(type, parent).
    QKvoModbusBase(QKvoModbusBasePrivate &dd, const QString &type, QObject *parent);

    //! The concrete engine's own step at the start of every update cycle.
    virtual void updateDevice() = 0;

    /*! Replaces the register map (see QKvoModbusConfigureParser) and forgets
        the remembered values. */
    void setModbusConfigure(const QMapSettings &settings);
    //! Sets the store path below which read values are written.
    void setDefaultRoot(const QString &root);
    /*! Starts reading the registers begin..end as the current request; false while another
        request runs, a write is due, or the device is not connected. */
    bool startRead(int beginAddress, int endAddress);
    /*! Converts the words of a finished read and hands the values to their outlets:
        a changed value goes to the store (announced) and to a same-named dynamic
        property of this object; unchanged values are skipped. */
    void applyValues(const QKvoModbusReply *reply);

private:
    Q_DECLARE_PRIVATE(QKvoModbusBase)
    Q_DISABLE_COPY(QKvoModbusBase)
};

#endif // QKVOMODBUSBASE_H
