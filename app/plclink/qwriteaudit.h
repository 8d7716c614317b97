#ifndef QWRITEAUDIT_H
#define QWRITEAUDIT_H

#include <QByteArray>
#include <QString>

// One write the session engine made into a module, for an audit trail: the object, what it
// held before (read just before the write; oldKnown false when it could not be read), the
// bytes written and how it ended.
struct QWriteAudit
{
    int node = 0;
    int index = 0;
    int subindex = 0;
    bool oldKnown = false;
    QByteArray oldValue;
    QByteArray newValue;
    bool taken = false;
    QString result; // "acknowledged" or what went wrong
};

// Receives every write of an engine it is set on (QConnectionObject::setWriteAuditSink()).
class QWriteAuditSink
{
public:
    virtual ~QWriteAuditSink() = default;
    virtual void writeAudited(const QWriteAudit &audit) = 0;
};

#endif // QWRITEAUDIT_H
