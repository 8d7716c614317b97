/*
 * Implements QRemoteCommand's data access through its private object. The protected constructor
 * takes a private object built by a subclass, links it back to this object and stores the two
 * devices. The accessors read from that private object. writeLine is the one path for sending a
 * request line.
 */
#include "plclink/qremotecommand.h"
#include "plclink/qremotecommand_p.h"

#include "plclink/linklogging.h"
#include <QAbstractSocket>

QRemoteCommandPrivate::~QRemoteCommandPrivate() = default;

QRemoteCommand::QRemoteCommand(
    QRemoteCommandPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    Q_D(QRemoteCommand);
    // Lets the private object reach this object through Q_Q.
    d->q_ptr = this;
    d->writeDevice = writeDevice;
    d->readDevice = readDevice;
}

QRemoteCommand::~QRemoteCommand() = default;

QByteArray QRemoteCommand::command() const
{
    Q_D(const QRemoteCommand);
    return d->command;
}

void QRemoteCommand::setCommand(const QByteArray &command)
{
    Q_D(QRemoteCommand);
    d->command = command;
}

QIODevice *QRemoteCommand::writeDevice() const
{
    Q_D(const QRemoteCommand);
    return d->writeDevice;
}

QIODevice *QRemoteCommand::readDevice() const
{
    Q_D(const QRemoteCommand);
    return d->readDevice;
}

bool QRemoteCommand::writeLine(const QByteArray &line)
{
    Q_D(QRemoteCommand);
    QIODevice *dev = d->writeDevice;
    // The devices are held as QPointer, so a destroyed write device reads as null and lands here.
    if (!dev || !dev->isWritable()) {
        qCWarning(lcLink) << objectName() << "cannot write" << line << "- link not open";
        return false;
    }
    qCDebug(lcLinkLowLevel) << objectName() << "->" << line;
    // A partial write counts as failure; the rest is not retried.
    if (dev->write(line) != line.size())
        return false;
    // Push the line out now so that consecutive lines tend to leave as separate segments.
    if (auto *socket = qobject_cast<QAbstractSocket *>(dev))
        socket->flush();
    return true;
}
