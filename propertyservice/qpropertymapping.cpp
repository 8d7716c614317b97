#include "qpropertymapping.h"
#include "qabstractpropertyservice.h"
#include "qpropertymapping_p.h"
#include "qtkvologging_p.h"

#include <QApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace {

// Copy bindings currently being carried out in this thread; a copy that
// (directly or through others) leads back to itself is not repeated.
thread_local QSet<QString> activeCopies;

} // namespace

bool QPropertyBinding::isValid() const
{
    if (member.isEmpty())
        return false;
    if (kind == Copy)
        return true;
    return !path.isEmpty() && object != nullptr;
}

QString QPropertyMappingPrivate::addMapRegulare(const QString &path)
{
    static const QString temp = QStringLiteral("[:TEMP:]");
    static const QRegularExpression slashStar(QStringLiteral("[\\/]\\*"));
    QString rx = path;
    if (!rx.endsWith(QLatin1Char('*')))
        rx += QLatin1String("\\b");
    rx.replace(slashStar, QLatin1String("\\b/[:TEMP:][\\s\\w][:TEMP:]"));
    rx.replace(QLatin1String("*"), QLatin1String("[\\s\\w][:TEMP:]"));
    rx.replace(temp, QLatin1String("*"));
    return rx;
}

// Index of the member among the object's methods. A signature ("1name(A,B)"
// as from SLOT(), or "name(A,B)") is matched exactly; a bare name picks the
// overload best suited to an announcement: two parameters, then none, then one.
int QPropertyMappingPrivate::resolveMethod(const QObject *object, const QByteArray &member)
{
    if (!object || member.isEmpty())
        return -1;
    const QMetaObject *meta = object->metaObject();
    QByteArray name = member;
    if (name.at(0) >= '0' && name.at(0) <= '2' && name.contains('('))
        name.remove(0, 1);
    if (name.contains('('))
        return meta->indexOfMethod(QMetaObject::normalizedSignature(name.constData()).constData());

    static const int rank[] = {1, 2, 0}; // by parameter count 0, 1, 2
    int best = -1;
    int bestRank = 3;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name)
            continue;
        const int count = method.parameterCount();
        const int r = count <= 2 ? rank[count] : 3;
        if (best < 0 || r < bestRank) {
            best = i;
            bestRank = r;
        }
    }
    return best;
}

QObject *QPropertyMappingPrivate::findWidget(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->objectName() == name)
            return top;
        if (QObject *child = top->findChild<QObject *>(name))
            return child;
    }
    return nullptr;
}

void QPropertyMappingPrivate::insertBinding(const QPropertyBinding &binding)
{
    Q_Q(QPropertyMapping);
    QMutexLocker lock(&mutex);
    bindings.insert(binding.path, binding);
    if (binding.path.contains(QLatin1Char('*')) && !wildcards.contains(binding.path)) {
        QRegularExpression rx(addMapRegulare(binding.path));
        if (rx.isValid()) {
            rx.optimize();
            wildcards.insert(binding.path, rx);
        } else {
            // Still called for announcements of exactly this path.
            qCWarning(lcKvo) << "QPropertyMapping: invalid wildcard binding" << binding.path
                             << rx.errorString();
        }
    }
    if (binding.object && bindingCount[binding.object]++ == 0) {
        // Direct: the bindings go the moment the object does, in whatever thread that is.
        QObject::connect(binding.object, SIGNAL(destroyed(QObject *)), q,
            SLOT(_q_senderDestroyed(QObject *)), Qt::DirectConnection);
    }
}

void QPropertyMappingPrivate::dropObject(QObject *object, bool disconnect)
{
    Q_Q(QPropertyMapping);
    QMutexLocker lock(&mutex);
    for (auto it = bindings.begin(); it != bindings.end();) {
        if (it->object == object) {
            const QString path = it.key();
            it = bindings.erase(it);
            if (!bindings.contains(path))
                wildcards.remove(path);
        } else {
            ++it;
        }
    }
    if (bindingCount.remove(object) && disconnect) {
        QObject::disconnect(
            object, SIGNAL(destroyed(QObject *)), q, SLOT(_q_senderDestroyed(QObject *)));
    }
}

void QPropertyMappingPrivate::_q_senderDestroyed(QObject *object)
{
    dropObject(object, false);
}

// Calls the bound method: no parameters, the value alone, or the path and the
// value, each converted to the parameter's type unless that is QVariant.
//
// The object may live in another thread and be destroyed there at any time,
// so it is touched only under the mutex and only while it still has bindings:
// its destroyed() then has not been handled yet (the handler waits for the
// mutex), so the object is alive. The arguments are converted beforehand,
// without the object and without the lock, since a conversion may run any
// code. An object of another thread gets the call queued, still under the
// lock; Qt drops a posted call whose receiver is destroyed before it runs.
// An object of this thread is called directly after the lock is released, as
// only this thread may destroy it.
void QPropertyMappingPrivate::invoke(
    const QPropertyBinding &binding, const QString &path, const QVariant &value)
{
    const char *className = binding.meta ? binding.meta->className() : "(none)";
    if (binding.methodIndex < 0 || !binding.meta) {
        qCWarning(lcKvo) << "QPropertyMapping: no method" << binding.member << "on" << className;
        return;
    }
    const QMetaMethod method = binding.meta->method(binding.methodIndex);
    const int count = method.parameterCount();
    if (count > 2) {
        qCWarning(lcKvo) << "QPropertyMapping: cannot call" << method.methodSignature()
                         << "with a path and a value";
        return;
    }
    const QVariant sources[2] = {count == 2 ? QVariant(path) : value, value};
    QVariant holders[2];
    QGenericArgument args[2];
    for (int i = 0; i < count; ++i) {
        const int type = method.parameterType(i);
        if (type == QMetaType::UnknownType) {
            qCWarning(lcKvo) << "QPropertyMapping: unregistered parameter type in"
                             << method.methodSignature();
            return;
        }
        if (type == QMetaType::QVariant) {
            holders[i] = sources[i];
            args[i] = QGenericArgument("QVariant", &holders[i]);
            continue;
        }
        holders[i] = sources[i];
        if (holders[i].userType() != type && !holders[i].convert(type))
            holders[i] = QVariant(type, nullptr); // e.g. a removal: the type's empty value
        args[i] = QGenericArgument(QMetaType::typeName(type), holders[i].constData());
    }

    bool invoked = false;
    {
        QMutexLocker lock(&mutex);
        QObject *object = binding.guard.data();
        if (!object || !bindingCount.contains(object))
            return; // gone, or unbound meanwhile
        if (object->thread() != QThread::currentThread()) {
            invoked = method.invoke(object, Qt::QueuedConnection, args[0], args[1]);
        } else {
            lock.unlock();
            invoked = method.invoke(object, Qt::DirectConnection, args[0], args[1]);
        }
    }
    if (!invoked)
        qCWarning(lcKvo) << "QPropertyMapping: calling" << method.methodSignature() << "on"
                         << className << "failed";
}

QPropertyMapping::QPropertyMapping(QObject *parent)
    : QObject(parent)
    , d_ptr(new QPropertyMappingPrivate)
{
    d_ptr->q_ptr = this;
}

QPropertyMapping::~QPropertyMapping() = default;

QPropertyMapping *QPropertyMapping::instance()
{
    static QPropertyMapping *const mapping = []() {
        auto *created = new QPropertyMapping;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            if (created->thread() != app->thread())
                created->moveToThread(app->thread());
        }
        return created;
    }();
    return mapping;
}

void QPropertyMapping::addMapping(
    const QString &path, QObject *object, const char *member, int kind, const QVariant &value)
{
    Q_D(QPropertyMapping);
    if (!object)
        return;
    QPropertyBinding binding;
    binding.path = path;
    binding.kind = kind;
    binding.value = value;
    binding.object = object;
    binding.guard = object;
    binding.meta = object->metaObject();
    binding.member = QByteArray(member);
    if (!binding.isValid())
        return;
    if (kind != QPropertyBinding::Copy) {
        binding.methodIndex = QPropertyMappingPrivate::resolveMethod(object, binding.member);
        if (binding.methodIndex < 0)
            qCWarning(lcKvo) << "QPropertyMapping: no method" << binding.member << "on" << object
                             << "for" << path;
    }
    d->insertBinding(binding);
}

void QPropertyMapping::addMapping(const QMap<QString, QVariant> &description)
{
    Q_D(QPropertyMapping);
    QPropertyBinding binding;
    binding.path = description.value(QStringLiteral("property")).toString();
    binding.value = description.value(QStringLiteral("value"));
    const QString type = description.value(QStringLiteral("type")).toString().toLower();
    if (type == QLatin1String("equally"))
        binding.kind = QPropertyBinding::Equally;
    else if (type == QLatin1String("copy"))
        binding.kind = QPropertyBinding::Copy;

    if (binding.kind == QPropertyBinding::Copy) {
        binding.member = description.value(QStringLiteral("dest")).toString().toUtf8();
    } else {
        // "object.method": the object is found by name among the top-level widgets.
        const QString message = description.value(QStringLiteral("message")).toString();
        const int dot = message.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            binding.object = QPropertyMappingPrivate::findWidget(message.left(dot));
            binding.guard = binding.object;
            binding.meta = binding.object ? binding.object->metaObject() : nullptr;
            binding.member = message.mid(dot + 1).toUtf8();
            binding.methodIndex
                = QPropertyMappingPrivate::resolveMethod(binding.object, binding.member);
        }
        if (binding.object && binding.methodIndex < 0) {
            qCWarning(lcKvo) << "QPropertyMapping: no method" << binding.member << "on"
                             << binding.object;
            return;
        }
    }
    if (!binding.isValid()) {
        qCWarning(lcKvo) << "QPropertyMapping: ignoring incomplete binding" << description;
        return;
    }
    d->insertBinding(binding);
}

void QPropertyMapping::removeMappings(const QString &path, QObject *object)
{
    Q_D(QPropertyMapping);
    QMutexLocker lock(&d->mutex);
    int removed = 0;
    for (auto it = d->bindings.find(path); it != d->bindings.end() && it.key() == path;) {
        if (it->object == object) {
            it = d->bindings.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    if (!d->bindings.contains(path))
        d->wildcards.remove(path);
    if (removed && object) {
        int &count = d->bindingCount[object];
        count -= removed;
        if (count <= 0) {
            d->bindingCount.remove(object);
            disconnect(
                object, SIGNAL(destroyed(QObject *)), this, SLOT(_q_senderDestroyed(QObject *)));
        }
    }
}

void QPropertyMapping::removeMappings(QObject *object)
{
    Q_D(QPropertyMapping);
    if (object)
        d->dropObject(object, true);
}

QStringList QPropertyMapping::propertys() const
{
    Q_D(const QPropertyMapping);
    QMutexLocker lock(&d->mutex);
    return d->bindings.uniqueKeys();
}

void QPropertyMapping::emitMapping(QObject *sender, const QString &path, const QVariant &value)
{
    Q_D(QPropertyMapping);
    QList<QPropertyBinding> due;
    {
        QMutexLocker lock(&d->mutex);
        auto collect = [&](const QString &key) {
            // The hash hands out the latest binding first; carry them out in binding order.
            QList<QPropertyBinding> found = d->bindings.values(key);
            std::reverse(found.begin(), found.end());
            due += found;
        };
        collect(path);
        for (auto it = d->wildcards.cbegin(); it != d->wildcards.cend(); ++it) {
            if (it.key() != path && it.value().match(path).hasMatch())
                collect(it.key());
        }
    }

    for (const QPropertyBinding &binding : qAsConst(due)) {
        if (binding.kind == QPropertyBinding::Copy) {
            const QString dest = QString::fromUtf8(binding.member);
            const QString key = binding.path + QLatin1Char('\n') + dest;
            if (activeCopies.contains(key)) {
                qCWarning(lcKvo) << "QPropertyMapping: copy from" << binding.path << "to" << dest
                                 << "loops; stopped";
                continue;
            }
            activeCopies.insert(key);
            QAbstractPropertyService::instance()->writeProperty(dest, value);
            activeCopies.remove(key);
            continue;
        }
        // Only the identity is looked at here; invoke() decides whether the object may be used.
        if (binding.guard.isNull() || binding.object == sender)
            continue;
        if (binding.kind == QPropertyBinding::Equally && value != binding.value)
            continue;
        d->invoke(binding, path, value);
    }
}

#include "moc_qpropertymapping.cpp"
