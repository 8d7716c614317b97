/*
 * Keeps the one process-wide registered property service behind a mutex, and gives the base
 * class's property calls. Each call forwards to the private object's virtual methods; a write the
 * store accepts, a remove and a rename are also announced through QPropertyMapping so that mapped
 * objects see the change. The base private object stores nothing: it accepts every write, reads
 * back invalid values and contains no path. registerOnce() creates the service on first use and
 * moves it to the application thread, setService() swaps it and deletes the old one, and the
 * destructor clears the registration.
 */
#include "qabstractpropertyservice.h"
#include "qabstractpropertyservice_p.h"
#include "qpropertymapping.h"
#include "qtkvologging_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomElement>
#include <QJsonArray>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

// Messages below info level are off by default, so dump()'s debug output appears only when this
// category is enabled.
Q_LOGGING_CATEGORY(lcKvo, "qtkvo", QtInfoMsg)

namespace {

QBasicMutex serviceMutex;
QAbstractPropertyService *registeredService = nullptr;

void announce(const QString &path, const QVariant &value)
{
    QPropertyMapping::instance()->emitMapping(nullptr, path, value);
}

// "" and "/" name the whole tree.
bool isRootPath(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("/");
}

} // namespace

// Values of one type are compared with QVariant's equality, and maps are compared entry by entry
// recursively. For different types the result is false unless a can be converted to b's type; then
// QVariant's equality decides.
bool compare(const QVariant &a, const QVariant &b)
{
    if (a.userType() == b.userType()) {
        if (a.userType() != QMetaType::QVariantMap)
            return a == b;
        const QVariantMap &ma = *static_cast<const QVariantMap *>(a.constData());
        const QVariantMap &mb = *static_cast<const QVariantMap *>(b.constData());
        if (ma.size() != mb.size())
            return false;
        // Both maps are sorted by key and have equal sizes, so jt walks in step with it and never
        // passes the end.
        for (auto it = ma.cbegin(), jt = mb.cbegin(); it != ma.cend(); ++it, ++jt) {
            if (it.key() != jt.key() || !compare(it.value(), jt.value()))
                return false;
        }
        return true;
    }
    if (!a.canConvert(b.userType()))
        return false;
    return a == b;
}

QAbstractPropertyServicePrivate::QAbstractPropertyServicePrivate(const QString &name)
    : name(name)
{ }

QAbstractPropertyServicePrivate::~QAbstractPropertyServicePrivate() = default;

// Accepts every write without storing it, so writeProperty() on the base service still announces
// the value.
bool QAbstractPropertyServicePrivate::setProperty(const QString &, const QVariant &)
{
    return true;
}

QVariant QAbstractPropertyServicePrivate::property(const QString &) const
{
    return QVariant();
}

void QAbstractPropertyServicePrivate::removeProperty(const QString &, bool) { }

bool QAbstractPropertyServicePrivate::contains(const QString &) const
{
    return false;
}

QStringList QAbstractPropertyServicePrivate::findPropertys(const QString &, const QVariant &) const
{
    return QStringList();
}

bool QAbstractPropertyServicePrivate::hasService()
{
    QMutexLocker lock(&serviceMutex);
    return registeredService != nullptr;
}

QAbstractPropertyService *QAbstractPropertyServicePrivate::service()
{
    QMutexLocker lock(&serviceMutex);
    return registeredService;
}

void QAbstractPropertyServicePrivate::setService(QAbstractPropertyService *service)
{
    // The old service is deleted outside the lock because its destructor locks serviceMutex again;
    // QBasicMutex is not recursive, so deleting it inside the lock would deadlock.
    QAbstractPropertyService *previous = nullptr;
    {
        QMutexLocker lock(&serviceMutex);
        previous = registeredService;
        registeredService = service;
    }
    // Setting the same service again must not delete the object that stays registered.
    if (previous != service)
        delete previous;
}

QAbstractPropertyService *QAbstractPropertyServicePrivate::registerOnce(
    QAbstractPropertyService *(*make)(), bool replaceBare)
{
    QMutexLocker lock(&serviceMutex);
    // True only for an object of exactly the base class, not of a subclass, compared by
    // meta-object.
    const bool bare = registeredService
        && registeredService->metaObject() == &QAbstractPropertyService::staticMetaObject;
    // With replaceBare, a subclass's registration supersedes a base service that
    // QAbstractPropertyService::instance() created earlier.
    if (!registeredService || (replaceBare && bare)) {
        if (bare) {
            // Whoever holds the bare service keeps a valid (inert) object; it is not deleted.
            qCWarning(lcKvo)
                << "QPropertyService: replacing the bare property service registered before";
        }
        // make() runs while the mutex is held, so it must not call service(), setService() or
        // registerOnce().
        QAbstractPropertyService *service = make();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // The service is moved to the application's thread, whichever thread asked for it
            // first.
            if (service->thread() != app->thread())
                service->moveToThread(app->thread());
        }
        registeredService = service;
    }
    return registeredService;
}

QAbstractPropertyService::QAbstractPropertyService(QObject *parent)
    : QAbstractPropertyService(*new QAbstractPropertyServicePrivate, parent)
{ }

QAbstractPropertyService::QAbstractPropertyService(const QString &name, QObject *parent)
    : QAbstractPropertyService(*new QAbstractPropertyServicePrivate(name), parent)
{ }

QAbstractPropertyService::QAbstractPropertyService(
    QAbstractPropertyServicePrivate &dd, QObject *parent)
    : QObject(parent)
    , d_ptr(&dd)
{
    // The private object gets a back-pointer to this public object.
    d_ptr->q_ptr = this;
}

QAbstractPropertyService::~QAbstractPropertyService()
{
    QMutexLocker lock(&serviceMutex);
    // Only this object's own registration is cleared; another registered service stays.
    if (registeredService == this)
        registeredService = nullptr;
}

QAbstractPropertyService *QAbstractPropertyService::instance()
{
    // replaceBare is false here, so this returns whatever is registered, subclass or not, and
    // creates a base service only when none is.
    return QAbstractPropertyServicePrivate::registerOnce(
        []() { return new QAbstractPropertyService; }, false);
}

QVariant QAbstractPropertyService::readProperty(const QString &path) const
{
    Q_D(const QAbstractPropertyService);
    return d->property(path);
}

void QAbstractPropertyService::writeProperty(const QString &path, const QVariant &value)
{
    Q_D(QAbstractPropertyService);
    if (d->setProperty(path, value))
        announce(path, value);
}

void QAbstractPropertyService::removeProperty(const QString &path, bool flag)
{
    Q_D(QAbstractPropertyService);
    // An empty path variable must not wipe every setting.
    if (isRootPath(path)) {
        qCWarning(lcKvo).noquote() << QStringLiteral("QPropertyService: refusing to remove the "
                                                     "root (path \"%1\"); remove its children "
                                                     "one by one")
                                          .arg(path);
        return;
    }
    d->removeProperty(path, flag);
    // The removal is announced with an invalid QVariant.
    announce(path, QVariant());
}

bool QAbstractPropertyService::contains(const QString &path) const
{
    Q_D(const QAbstractPropertyService);
    return d->contains(path);
}

QStringList QAbstractPropertyService::findPropertys(
    const QString &path, const QVariant &value) const
{
    Q_D(const QAbstractPropertyService);
    return d->findPropertys(path, value);
}

void QAbstractPropertyService::renameProperty(const QString &path, const QString &name)
{
    Q_D(QAbstractPropertyService);
    if (isRootPath(path)) {
        qCWarning(lcKvo).noquote()
            << QStringLiteral("QPropertyService: refusing to rename the root (path \"%1\")")
                   .arg(path);
        return;
    }
    // Rename is done as read, remove, announce the removal, then write and announce under the new
    // path.
    const QVariant value = d->property(path);
    d->removeProperty(path, false);
    announce(path, QVariant());
    // Runs pending events before the value appears under its new path.
    QCoreApplication::processEvents();

    // A trailing separator does not make an empty last segment: /a/b/ renames b.
    static const QRegularExpression trailing(QStringLiteral("[\\/]+$"));
    static const QRegularExpression separators(QStringLiteral("[\\/]+"));
    QString trimmed = path;
    trimmed.remove(trailing);
    // "/a/b/" loses its trailing "/" and splits into "", "a", "b"; with name "c" the last part is
    // replaced, giving "/a/c".
    QStringList parts = trimmed.split(separators, Qt::KeepEmptyParts);
    parts.last() = name;
    const QString newPath = parts.join(QLatin1Char('/'));

    if (d->setProperty(newPath, value))
        announce(newPath, value);
    QCoreApplication::processEvents();
}

QVariantMap QAbstractPropertyService::infoProperty(const QString &)
{
    return QVariantMap();
}

void QAbstractPropertyService::updateMapping() { }

void QAbstractPropertyService::setMapping(const QString &path, QObject *object, const char *member)
{
    QPropertyMapping::instance()->addMapping(path, object, member, 0, QVariant());
}

void QAbstractPropertyService::clearMapping(const QString &path, QObject *object)
{
    QPropertyMapping::instance()->removeMappings(path, object);
}

void QAbstractPropertyService::clearMapping(QObject *object)
{
    QPropertyMapping::instance()->removeMappings(object);
}

void QAbstractPropertyService::dump()
{
    Q_D(QAbstractPropertyService);
    // Logged at debug level, which this category keeps off unless it is enabled.
    qCDebug(lcKvo).noquote() << QString::fromUtf8(d->json.toJson());
}

QJsonObject QAbstractPropertyService::object() const
{
    return QJsonObject();
}

QJsonObject QAbstractPropertyService::domToJson(const QDomElement &)
{
    return QJsonObject();
}

namespace {

// Walks depth-first and skips non-object values. Each path starts with "/", so a top-level key "x"
// gives "/x", and a match is still searched for nested matches.
void collectType(
    const QString &type, const QJsonObject &object, const QString &prefix, QStringList &out)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QString path = prefix + QLatin1Char('/') + it.key();
        const QJsonObject child = it.value().toObject();
        if (child.value(QStringLiteral("type")).toString() == type)
            out << path;
        collectType(type, child, path, out);
    }
}

} // namespace

QStringList QAbstractPropertyService::findType(const QString &type, const QJsonObject &object) const
{
    Q_D(const QAbstractPropertyService);
    QStringList out;
    // An empty stored document gives an empty result even when an object is passed in.
    if (d->json.isEmpty())
        return out;
    collectType(type, object.isEmpty() ? d->json.object() : object, QString(), out);
    return out;
}

void QAbstractPropertyService::eventPropertys(const QString &) { }

void QAbstractPropertyService::changeProperty(const QString &) { }

void QAbstractPropertyService::changeValue(const QString &, const QVariant &) { }
