/*
 * Turns each write that the engine reports into an audit trail record, with old and new values as
 * spaced hex bytes, and logs a warning when the record cannot be appended.
 */
#include "calibration/ui/qaudittrailsink.h"

#include "calibration/qaudittrail.h"
#include "deviceui/ui/uilogging.h"
#include "plclink/qconnectionobject.h"

QAuditTrailSink::QAuditTrailSink(QConnectionObject *engine)
    : m_engine(engine)
{
    if (engine)
        engine->setWriteAuditSink(this);
}

QAuditTrailSink::~QAuditTrailSink()
{
    // m_engine is a QPointer, so an engine destroyed first is not touched here.
    if (m_engine)
        m_engine->setWriteAuditSink(nullptr);
}

void QAuditTrailSink::writeAudited(const QWriteAudit &audit)
{
    QAuditTrail::Record r;
    r.user = m_user;
    r.site = m_engine ? m_engine->sessionName() : QString();
    r.node = audit.node;
    r.index = audit.index;
    r.subindex = audit.subindex;
    // An old value that was never read stays empty rather than showing bytes that were not known.
    r.oldValue = audit.oldKnown ? QString::fromLatin1(audit.oldValue.toHex(' ')) : QString();
    r.newValue = QString::fromLatin1(audit.newValue.toHex(' '));
    r.result = audit.result;
    r.source
        = QAuditTrail::source().isEmpty() ? QStringLiteral("device page") : QAuditTrail::source();
    QString error;
    if (!QAuditTrail::append(r, &error))
        qCWarning(lcUi).noquote() << "audit trail: write of node" << audit.node
                                  << "not recorded:" << error;
}
