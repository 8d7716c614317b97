#ifndef QCOMMANDWORKER_H
#define QCOMMANDWORKER_H

#include "plclink/qremotecommand.h"

class QCommandWorkerPrivate;

// A bus worker with overridable reaction hooks; the hooks do nothing here.
class QCommandWorker : public QRemoteCommand
{
    Q_OBJECT
public:
    ~QCommandWorker() override;

signals:
    void started();

public slots:
    virtual void ready();
    virtual void readyError();
    virtual void error(const QString &message);
    virtual void finish();

protected:
    QCommandWorker(
        QCommandWorkerPrivate &dd, QIODevice *writeDevice, QIODevice *readDevice, QObject *parent);

private:
    Q_DECLARE_PRIVATE(QCommandWorker)
};

#endif // QCOMMANDWORKER_H
