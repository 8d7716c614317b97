#ifndef QREMOTECOMMAND_H
#define QREMOTECOMMAND_H

#include <QByteArray>
#include <QObject>

#include <memory>

class QIODevice;
class QRemoteCommandPrivate;

// Base of every object that talks to the PLC's CAN bridge: holds the device that request lines
// are written to (the TCP link) and the device that bus traffic is read from (the UDP socket).
// Neither device is owned.
class QRemoteCommand : public QObject
{
    Q_OBJECT
public:
    ~QRemoteCommand() override;

    // The worker's command bytes (for the stream worker: the bus selection line).
    QByteArray command() const;
    void setCommand(const QByteArray &command);

    QIODevice *writeDevice() const;
    QIODevice *readDevice() const;

signals:
    void finished();
    void readyRead();
    void readyReadError();

protected:
    QRemoteCommand(
        QRemoteCommandPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent);

    // Writes one line to the write device as a single write; false when it is gone or refuses.
    bool writeLine(const QByteArray &line);

    std::unique_ptr<QRemoteCommandPrivate> const d_ptr;

private:
    Q_DECLARE_PRIVATE(QRemoteCommand)
    Q_DISABLE_COPY(QRemoteCommand)
};

#endif // QREMOTECOMMAND_H
