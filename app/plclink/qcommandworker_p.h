/*
 * Private data of the command worker: it adds nothing to its remote-command base except the
 * back-pointer declaration.
 */
#ifndef QCOMMANDWORKER_P_H
#define QCOMMANDWORKER_P_H

#include "plclink/qcommandworker.h"
#include "plclink/qremotecommand_p.h"

class QCommandWorkerPrivate : public QRemoteCommandPrivate
{
public:
    QCommandWorkerPrivate() = default;
    ~QCommandWorkerPrivate() override;

    Q_DECLARE_PUBLIC(QCommandWorker)
};

#endif // QCOMMANDWORKER_P_H
