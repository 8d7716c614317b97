// Uses both installed libraries through their forwarding headers only, in
// both spellings (<Class> and <Library/Class>).
#include <QPropertyMapping>
#include <QPropertyService>
#include <QPropertyServiceModel>
#include <QtKvo/QKvoWriter>
#include <TavrixConf/TavrixConf>
#include <TavrixConf>

#include <QCoreApplication>
#include <QMetaEnum>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // The working store first, then anything that uses the abstract accessor.
    QAbstractPropertyService *store = QPropertyService::instance();
    if (QAbstractPropertyService::instance() != store)
        return 1;
    store->writeProperty(QStringLiteral("/a/b"), 5);
    if (store->readProperty(QStringLiteral("/a/b")).toInt() != 5)
        return 2;

    // A binding calls a slot by name: QTimer::start() without arguments.
    QTimer timer;
    QPropertyMapping::instance()->addMapping(QStringLiteral("/a/c"), &timer, "start");
    store->writeProperty(QStringLiteral("/a/c"), true);
    if (!timer.isActive())
        return 3;
    QPropertyMapping::instance()->removeMappings(&timer);

    QPropertyServiceModel model(QStringLiteral("/a"));
    if (model.rowCount() != 2 || model.data(model.index(0, 0)).toString() != QLatin1String("b")
        || model.data(model.index(0, 1)).toInt() != 5)
        return 4;

    QKvoWriter writer;
    writer.setArguments(QStringLiteral("b"), 7, -1, {1, 2}, 5);
    if (!writer.isSameTarget(writer) || writer.data().size() != 2)
        return 5;

    // The link's meta object and error enum come from the exported class, without
    // constructing it (that would bind its fixed UDP port).
    const QMetaObject &meta = TavrixConf::staticMetaObject;
    const QMetaEnum errors = meta.enumerator(meta.indexOfEnumerator("Error"));
    if (errors.keyToValue("HandshakeError") != TavrixConf::HandshakeError
        || meta.indexOfSignal("errorOccurred(TavrixConf::Error)") < 0
        || TavrixConf::DefaultHandshakeTimeout <= 0)
        return 6;
    return 0;
}
