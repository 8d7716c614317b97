/*
 * Holds QRemoteCommand's state behind its d-pointer.
 */
#ifndef QREMOTECOMMAND_P_H
#define QREMOTECOMMAND_P_H

#include "plclink/qremotecommand.h"

#include <QIODevice>
#include <QPointer>

class QRemoteCommandPrivate
{
public:
    QRemoteCommandPrivate() = default;
    // Virtual, so a subclass's private object is destroyed fully through the base unique_ptr.
    virtual ~QRemoteCommandPrivate();

    QRemoteCommand *q_ptr = nullptr;
    QByteArray command;
    // QPointer turns a destroyed device into null rather than a dangling pointer.
    QPointer<QIODevice> readDevice; // not owned
    QPointer<QIODevice> writeDevice; // not owned

    Q_DECLARE_PUBLIC(QRemoteCommand)
};

#endif // QREMOTECOMMAND_P_H
