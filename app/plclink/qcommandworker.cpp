/*
 * Gives the bus worker's reaction slots empty bodies, so a subclass overrides only what it needs,
 * and passes the private data and both devices to the remote-command base.
 */
#include "plclink/qcommandworker.h"
#include "plclink/qcommandworker_p.h"

QCommandWorkerPrivate::~QCommandWorkerPrivate() = default;

QCommandWorker::QCommandWorker(
    QCommandWorkerPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent)
    : QRemoteCommand(dd, writeDevice, readDevice, parent)
{ }

QCommandWorker::~QCommandWorker() = default;

void QCommandWorker::ready() { }

void QCommandWorker::readyError() { }

void QCommandWorker::error(const QString &message)
{
    Q_UNUSED(message)
}

void QCommandWorker::finish() { }
