#ifndef QAUDITTRAILSINK_H
#define QAUDITTRAILSINK_H

#include "plclink/qwriteaudit.h"

#include <QPointer>
#include <QString>

class QConnectionObject;

// Puts every write of one session engine into the audit trail (QAuditTrail): the user, the
// session's site, the object, old and new value, the result and the source named at the time
// (a calibration run, else the device page). Sets itself on the engine; unsets itself when
// destroyed.
class QAuditTrailSink : public QWriteAuditSink
{
public:
    explicit QAuditTrailSink(QConnectionObject *engine);
    ~QAuditTrailSink() override;

    void setUser(const QString &user) { m_user = user; }
    void writeAudited(const QWriteAudit &audit) override;

private:
    QPointer<QConnectionObject> m_engine;
    QString m_user;
};

#endif // QAUDITTRAILSINK_H
