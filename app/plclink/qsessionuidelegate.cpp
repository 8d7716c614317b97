/*
 * Default bodies of the delegate's optional callbacks: each ignores its arguments, so an
 * implementation overrides only the notices it shows.
 */
#include "plclink/qsessionuidelegate.h"

QSessionUiDelegate::~QSessionUiDelegate() = default;

void QSessionUiDelegate::stackWaitRemaining(int seconds)
{
    Q_UNUSED(seconds)
}

void QSessionUiDelegate::parameterReadFailed(
    int node, const QString &name, bool timedOut, quint32 abortCode)
{
    Q_UNUSED(node)
    Q_UNUSED(name)
    Q_UNUSED(timedOut)
    Q_UNUSED(abortCode)
}

void QSessionUiDelegate::moduleSilent(int node, qint64 since)
{
    Q_UNUSED(node)
    Q_UNUSED(since)
}

void QSessionUiDelegate::moduleReturned(int node)
{
    Q_UNUSED(node)
}

// Returning false means, by default, that no silent module is ever held back for unwritten edits.
bool QSessionUiDelegate::hasUnwrittenEdits(int node) const
{
    Q_UNUSED(node)
    return false;
}

void QSessionUiDelegate::moduleKeptForEdits(int node)
{
    Q_UNUSED(node)
}

void QSessionUiDelegate::noDescription(int node, quint32 productCode)
{
    Q_UNUSED(node)
    Q_UNUSED(productCode)
}

void QSessionUiDelegate::sessionEvent(const QString &text)
{
    Q_UNUSED(text)
}
