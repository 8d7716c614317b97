/*
 * Runs a polling cycle over a Modbus device. startUpdate() opens a cycle, and pending writes go
 * first through writeNext() and finishWrite(). Then readNext(), which concrete engines override,
 * issues startRead() ranges, and finishRead() hands the decoded values to applyValues(). Each step
 * after a finished or failed request is chained by a queued invocation in the object's thread, and
 * the private reply holds at most one running request. The phase, the current writer and the write
 * queue are shared by all these steps; clear() resets them, and stateChange() resumes or clears
 * the cycle when the device connects or disconnects.
 */
#include "qkvomodbusbase_p.h"

#include "qabstractpropertyservice.h"

#include <QDateTime>
#include <QRegularExpression>

// Disconnects the reply from this object before stopping it, so no later signal of the dropped
// reply reaches finishRead(), finishWrite() or errorReply(). Deletion is deferred because this
// runs from inside those handlers while the reply is still the sender.
void QKvoModbusBasePrivate::dropReply()
{
    Q_Q(QKvoModbusBase);
    if (!reply)
        return;
    QObject::disconnect(reply, nullptr, q, nullptr);
    reply->stop();
    reply->deleteLater();
    reply = nullptr;
}

// Joins the default root and a record path with exactly one slash. Trailing slashes or backslashes
// of the root and leading ones of the path are stripped first, e.g. root dev/ and path \temp give
// dev/temp. An empty root gives /temp.
QString QKvoModbusBasePrivate::fullPath(const QString &path) const
{
    static const QRegularExpression trailing(QStringLiteral("[\\\\/]+$"));
    static const QRegularExpression leading(QStringLiteral("^[\\\\/]+"));
    QString root = defaultRoot;
    root.remove(trailing);
    QString relative = path;
    relative.remove(leading);
    return root + QLatin1Char('/') + relative;
}

// A queued write with the same target is replaced in place and keeps its queue position, so
// repeated writes to one target collapse to the latest value; any other write joins the end.
void QKvoModbusBasePrivate::enqueue(const QKvoWriter &next)
{
    for (QKvoWriter &queued : queue) {
        if (queued.isSameTarget(next)) {
            queued = next;
            return;
        }
    }
    queue.append(next);
}

namespace {

// Multiplies a decoded value by its scale. Bools, byte arrays, an invalid scale and the factors 1
// or integer 0 leave the value unchanged. A floating scale yields a double, e.g. 250 with scale
// 0.1 gives 25.0. An integer scale keeps an integer value integral, e.g. 25 with scale 10 gives
// 250, and turns a float or double value into a double.
QVariant applyScale(const QVariant &value, const QVariant &scale)
{
    const int type = value.userType();
    if (!scale.isValid() || type == QMetaType::Bool || type == QMetaType::QByteArray)
        return value;
    if (scale.userType() == QMetaType::Double || scale.userType() == QMetaType::Float) {
        const double factor = scale.toDouble();
        return factor == 1.0 ? value : QVariant(value.toDouble() * factor);
    }
    bool ok = false;
    const qlonglong factor = scale.toLongLong(&ok);
    if (!ok || factor == 0 || factor == 1)
        return value;
    if (type == QMetaType::Float || type == QMetaType::Double)
        return value.toDouble() * double(factor);
    return QVariant(value.toLongLong() * factor);
}

} // namespace

// Delegates to the protected constructor with a fresh private object, handed on to QKvoModbus.
QKvoModbusBase::QKvoModbusBase(const QString &type, QObject *parent)
    : QKvoModbusBase(*new QKvoModbusBasePrivate, type, parent)
{ }

QKvoModbusBase::QKvoModbusBase(QKvoModbusBasePrivate &dd, const QString &type, QObject *parent)
    : QKvoModbus(dd, type, parent)
{
    // The device's stateChanged already reaches stateChange(), which this class overrides.
}

// Drops the running request first so its signals no longer reach this object while it is being
// destroyed.
QKvoModbusBase::~QKvoModbusBase()
{
    Q_D(QKvoModbusBase);
    d->dropReply();
}

qint64 QKvoModbusBase::lastUpdateTime() const
{
    Q_D(const QKvoModbusBase);
    return d->updateTime;
}

const QKvoModbusConfigureParser *QKvoModbusBase::modbusConfigure() const
{
    Q_D(const QKvoModbusBase);
    return d->configure.get();
}

void QKvoModbusBase::setModbusConfigure(const QMapSettings &settings)
{
    Q_D(QKvoModbusBase);
    // The remembered values are keyed by paths of the old map, so they are cleared; the next read
    // then forwards every value again.
    d->configure = std::make_unique<QKvoModbusConfigureParser>(settings);
    d->values.clear();
}

QString QKvoModbusBase::defaultRoot() const
{
    Q_D(const QKvoModbusBase);
    return d->defaultRoot;
}

void QKvoModbusBase::setDefaultRoot(const QString &root)
{
    Q_D(QKvoModbusBase);
    d->defaultRoot = root;
}

int QKvoModbusBase::phase() const
{
    Q_D(const QKvoModbusBase);
    return d->phase;
}

int QKvoModbusBase::pendingWrites() const
{
    Q_D(const QKvoModbusBase);
    return d->queue.size();
}

bool QKvoModbusBase::connectDevice()
{
    const QModbusDevice::State current = state();
    if (current == QModbusDevice::ConnectedState || current == QModbusDevice::ConnectingState)
        return true;
    return QKvoModbus::connectDevice();
}

void QKvoModbusBase::disconnectDevice()
{
    // Pending writes are discarded, not kept for a later connection.
    clear();
    QKvoModbus::disconnectDevice();
}

// Resets the cycle to its state before any update, except started: that flag stays set, so a later
// connect still resumes the cycle through stateChange(). The list of written targets is emptied
// too.
void QKvoModbusBase::clear()
{
    Q_D(QKvoModbusBase);
    d->writer.reset();
    d->queue.clear();
    d->dropReply();
    d->phase = Idle;
    d->updateTime = 0;
    d->values.clear();
    d->written.clear();
}

void QKvoModbusBase::startUpdate()
{
    Q_D(QKvoModbusBase);
    // A cycle in Reading, Writing or WriteFinished is still running, so the call is ignored;
    // without a device nothing happens.
    if (!d->device || (d->phase != Idle && d->phase != Ready))
        return;
    // updateDevice() runs even when the device is not connected, as long as the phase allows a new
    // cycle.
    updateDevice();
    // Once started, a device that connects later starts its cycle from stateChange().
    d->started = true;
    // Idle turns Ready only while connected; otherwise the cycle waits for stateChange() to resume
    // it.
    if (d->phase == Idle && state() == QModbusDevice::ConnectedState)
        d->phase = Ready;
    if (d->phase != Ready)
        return;
    // The timestamp is taken only for cycles that actually send a request.
    d->updateTime = QDateTime::currentMSecsSinceEpoch();
    // Writes take priority. With no current writer, the queue head becomes the writer. A writer
    // already held goes through readNext(), which schedules writeNext() for it.
    if (!d->writer && !d->queue.isEmpty()) {
        d->writer = std::make_unique<QKvoWriter>(d->queue.takeFirst());
        writeNext();
    } else {
        readNext();
    }
}

void QKvoModbusBase::testStatus() { }

// Base step of the read chain. While a request runs, it reports true and does nothing. Otherwise
// it drops the finished reply, recomputes the phase from the connection state and, if a write is
// due, schedules writeNext(). It always returns false here; startRead() still refuses while a
// write is due, so reads yield to writes.
bool QKvoModbusBase::readNext()
{
    Q_D(QKvoModbusBase);
    if (d->requestRunning())
        return true;
    d->dropReply();
    d->phase = state() == QModbusDevice::ConnectedState ? Ready : Idle;
    if (d->writer || !d->queue.isEmpty()) {
        if (!d->writer)
            d->writer = std::make_unique<QKvoWriter>(d->queue.takeFirst());
        // Queued, so the write starts after the current call chain returns instead of nesting
        // inside readNext().
        QMetaObject::invokeMethod(this, "writeNext", Qt::QueuedConnection);
    }
    return false;
}

bool QKvoModbusBase::startRead(int beginAddress, int endAddress)
{
    Q_D(QKvoModbusBase);
    // Reads are refused while a write is held or queued, which keeps writes ahead of reads.
    if (d->requestRunning() || d->writer || !d->queue.isEmpty()
        || state() != QModbusDevice::ConnectedState)
        return false;
    d->dropReply();
    // The reply is parented to this object and connected before start(), so no signal it emits is
    // missed.
    d->reply = new QKvoModbusReply(beginAddress, endAddress, this);
    d->reply->setObjectName(objectName());
    connect(d->reply, &QKvoModbusReply::finished, this, &QKvoModbusBase::finishRead);
    connect(d->reply, QOverload<QModbusDevice::Error>::of(&QKvoModbusReply::error), this,
        &QKvoModbusBase::errorReply);
    d->phase = Reading;
    d->reply->start();
    return true;
}

void QKvoModbusBase::writeNext()
{
    Q_D(QKvoModbusBase);
    if (d->requestRunning())
        return;
    // With no current writer, the queue head is taken; with an empty queue, the write phase is
    // over and reading resumes.
    if (!d->writer) {
        if (d->queue.isEmpty()) {
            QMetaObject::invokeMethod(this, "readNext", Qt::QueuedConnection);
            return;
        }
        d->writer = std::make_unique<QKvoWriter>(d->queue.takeFirst());
    }
    const QKvoWriter current = *d->writer;
    // A writer without data is dropped and the next one is scheduled, so one such entry cannot
    // stall the queue.
    if (current.data().isEmpty()) {
        qCWarning(lcKvoModbus).noquote()
            << "######## Empty data for settings !!! Property - " + current.property();
        d->writer.reset();
        QMetaObject::invokeMethod(this, "writeNext", Qt::QueuedConnection);
        return;
    }
    d->dropReply();
    d->reply = new QKvoModbusReply(current.address(), current.data(), this);
    d->reply->setObjectName(objectName());
    connect(d->reply, &QKvoModbusReply::finished, this, &QKvoModbusBase::finishWrite);
    connect(d->reply, QOverload<QModbusDevice::Error>::of(&QKvoModbusReply::error), this,
        &QKvoModbusBase::errorReply);
    d->phase = Writing;
    d->reply->start();
}

void QKvoModbusBase::finishRead()
{
    Q_D(QKvoModbusBase);
    QKvoModbusReply *reply = qobject_cast<QKvoModbusReply *>(sender());
    // Only the current read reply is handled; a reply that is stale or a write changes nothing.
    if (!reply || reply != d->reply || reply->isWrite())
        return;
    // Values are applied only while connected; a read finishing after a disconnect is discarded.
    if (state() == QModbusDevice::ConnectedState) {
        qCDebug(lcKvoModbus).nospace().noquote()
            << objectName() << ": reading data " << reply->beginAddress() << " to "
            << reply->endAddress();
        applyValues(reply);
    }
    d->dropReply();
    d->phase = Ready;
    // Phase Ready lets readNext() pick the next range or a write that arrived meanwhile.
    QMetaObject::invokeMethod(this, "readNext", Qt::QueuedConnection);
}

void QKvoModbusBase::finishWrite()
{
    Q_D(QKvoModbusBase);
    QKvoModbusReply *reply = qobject_cast<QKvoModbusReply *>(sender());
    if (!reply || reply != d->reply || !reply->isWrite())
        return;
    if (d->writer) {
        // Records the target as (address, word count), each distinct target only once.
        const QPair<int, int> target(d->writer->address(), d->writer->data().size());
        if (!d->written.contains(target))
            d->written.append(target);
        // The writer updates its property only after the write request has finished.
        d->writer->updateProperty();
        d->writer.reset();
    }
    d->dropReply();
    // WriteFinished lasts until writeNext() takes the next writer or hands over to readNext().
    d->phase = WriteFinished;
    QMetaObject::invokeMethod(this, "writeNext", Qt::QueuedConnection);
}

void QKvoModbusBase::errorReply(QModbusDevice::Error error)
{
    Q_D(QKvoModbusBase);
    QKvoModbusReply *reply = qobject_cast<QKvoModbusReply *>(sender());
    if (reply) {
        qCWarning(lcKvoModbus).noquote()
            << "Reply end error :" << reply->errorString() << "( code:" << int(error) << ")"
            << "address(" << reply->beginAddress() << ", " << reply->endAddress() << ")";
        // A failure of a reply that is no longer current is only logged.
        if (reply != d->reply)
            return;
        // A failed write is not retried.
        if (reply->isWrite())
            d->writer.reset();
    } else {
        // Without a reply as sender, only the code can be logged.
        qCWarning(lcKvoModbus) << "Reply end error code:" << int(error);
    }
    d->dropReply();
    // Idle until readNext() sets Ready again while connected. The chain then continues with writes
    // first, then reads.
    d->phase = Idle;
    if (d->writer || !d->queue.isEmpty())
        QMetaObject::invokeMethod(this, "writeNext", Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(this, "readNext", Qt::QueuedConnection);
}

void QKvoModbusBase::errorOccurre(QModbusDevice::Error error)
{
    Q_D(QKvoModbusBase);
    QKvoModbus::errorOccurre(error);
    // The base handler runs first; the phase becomes Idle afterwards.
    d->phase = Idle;
}

void QKvoModbusBase::stateChange(QModbusDevice::State state)
{
    Q_D(QKvoModbusBase);
    // Only cycles already opened by startUpdate() resume on connect, with pending writes before
    // reads.
    if (state == QModbusDevice::ConnectedState && d->started) {
        if (d->writer || !d->queue.isEmpty())
            QMetaObject::invokeMethod(this, "writeNext", Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(this, "readNext", Qt::QueuedConnection);
    } else if (state == QModbusDevice::UnconnectedState) {
        // A disconnect drops the request, the writer, the queue and the remembered values.
        clear();
    }
    // The base handler runs after this engine's own state has been updated.
    QKvoModbus::stateChange(state);
}

bool QKvoModbusBase::startWrite(QKvoWriter writer)
{
    Q_D(QKvoModbusBase);
    // Only an absent device or the Unconnected state refuses; in any other state the write is
    // accepted.
    if (!d->device || state() == QModbusDevice::UnconnectedState)
        return false;
    // Behind a running request or a current writer, the write waits in the queue, merged with any
    // queued write of the same target.
    if (d->requestRunning() || d->writer) {
        d->enqueue(writer);
        return true;
    }
    // With an empty queue, the write becomes current directly. Otherwise it joins the queue so
    // older writes go first, and writeNext() takes the head.
    if (d->queue.isEmpty())
        d->writer = std::make_unique<QKvoWriter>(writer);
    else
        d->enqueue(writer);
    writeNext();
    return true;
}

bool QKvoModbusBase::testCache(QKvoWriter *writer) const
{
    Q_D(const QKvoModbusBase);
    if (!writer)
        return false;
    // Looks the record up by register and bit first, then by the writer's property as a path.
    // Without a record, the property text itself is the key.
    const WordInfo *info = d->configure->data(writer->address(), writer->bit());
    if (!info && !writer->property().isEmpty())
        info = d->configure->data(writer->property());
    // Normalised as in applyValues(), so e.g. /a//b/ matches a/b.
    const QString key = trimmedSeparator(info ? info->path : writer->property());
    const auto it = d->values.constFind(key);
    // False when no value has been read for the key yet, or when the read value differs.
    return it != d->values.cend() && it.value() == writer->value();
}

void QKvoModbusBase::applyValues(const QKvoModbusReply *reply)
{
    Q_D(QKvoModbusBase);
    QAbstractPropertyService *store = QAbstractPropertyService::instance();
    // The range is inclusive at both ends.
    for (int address = reply->beginAddress(); address <= reply->endAddress(); ++address) {
        const QList<WordInfo *> records = d->configure->datas(address);
        for (const WordInfo *info : records) {
            // datas() returns the group covering this word, which may start at an earlier word.
            // Only records starting here are decoded, so a multi-word group is decoded once, at
            // its first word.
            if (info->address != address || info->path.isEmpty())
                continue;
            QVariant value;
            if (info->bit >= 0) {
                // A bit record reads one bit of its word, e.g. word 0x0005 with bit 2 gives true.
                value = bool((reply->valueAddress(address) >> info->bit) & 1);
            } else {
                if (address + info->size - 1 > reply->endAddress())
                    continue; // the group's tail lies outside this range
                QVector<quint16> words(info->size);
                for (int w = 0; w < info->size; ++w)
                    words[w] = reply->valueAddress(address + w);
                // fromVector() takes the first word as least significant, and the scale applies
                // afterwards; e.g. words {0x0001, 0x0000} as a 32-bit integer give 1.
                value = applyScale(fromVector(words, info->type), info->scale);
            }
            // A type fromVector() cannot decode yields an invalid value, which is skipped.
            if (!value.isValid())
                continue;

            const QString key = trimmedSeparator(info->path);
            const auto held = d->values.constFind(key);
            // A value equal to the one remembered from an earlier read is not forwarded again.
            if (held != d->values.cend() && held.value() == value)
                continue;
            d->values.insert(key, value);

            // A register must never rewrite the engine's own connection properties.
            const QByteArray name = key.toUtf8();
            // indexOfProperty() finds only declared properties, so setProperty() here only ever
            // creates or updates dynamic ones.
            if (metaObject()->indexOfProperty(name.constData()) < 0)
                setProperty(name.constData(), value);
            // The store announces the new value through the property mapping.
            store->writeProperty(d->fullPath(info->path), value);
        }
    }
}
