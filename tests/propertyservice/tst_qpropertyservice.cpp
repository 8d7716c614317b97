/*
 * Tests QPropertyService, a tree of QVariantMaps addressed by "/"-separated paths, and the
 * singleton registry in QAbstractPropertyServicePrivate. Most tests build a fresh store from a
 * literal tree with storeWith, then read, write, remove, search, describe or rename through it and
 * compare the whole tree read back at "/". Listener bindings set with setMapping show which
 * changes are announced and which refused writes stay silent. singleton must run first because it
 * checks that no service exists yet. The later tests use their own stores, not the singleton. Two
 * static helpers let a free message handler record warning categories.
 */
#include "qabstractpropertyservice_p.h"
#include "qpropertymapping.h"
#include "qpropertyservice.h"
#include "qpropertyservice_p.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

using Calls = QList<QPair<QString, QVariant>>;

// Records the announcements it is bound to.
class Listener : public QObject
{
    Q_OBJECT
public:
    // Path and value pairs in the order the store announced them.
    Calls calls;
public Q_SLOTS:
    void changedValue(const QString &path, const QVariant &value)
    {
        calls << qMakePair(path, value);
    }
};

// Builds nested QVariantMaps from brace lists so each test's tree reads as one literal.
QVariantMap tree(std::initializer_list<std::pair<const QString, QVariant>> items)
{
    return QVariantMap(items);
}

// /a = 7, /l = [one, two, three], /m = {x: 1, y: {z: 2}}, /e = {}, "a\b" = 3
QVariantMap fixture()
{
    // The same fixture serves as store content and as the expected root value in several tests.
    return tree({{"a", 7}, {"l", QStringList {"one", "two", "three"}},
        {"m", tree({{"x", 1}, {"y", tree({{"z", 2}})}})}, {"e", QVariantMap()}, {"a\\b", 3}});
}

// Function-local statics, because captureCategory is a plain function pointer and cannot capture
// state.
QStringList &capturedCategories()
{
    static QStringList categories;
    return categories;
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Records the category of every message, then hands it on to the test's handler.
void captureCategory(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    capturedCategories() << QString::fromLatin1(context.category);
    // Forwarding to the handler QtTest installed keeps QTest::ignoreMessage working while
    // categories are recorded.
    if (previousHandler())
        previousHandler()(type, context, message);
}

// Each top-level entry is written separately, so the content goes through the ordinary write path
// into a store independent of the singleton.
std::unique_ptr<QPropertyService> storeWith(const QVariantMap &content)
{
    auto store = std::make_unique<QPropertyService>();
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        store->writeProperty(it.key(), it.value());
    return store;
}

} // namespace

class tst_QPropertyService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs the slots in this order, which singleton relies on to see an empty registry.
    void singleton();
    void read_data();
    void read();
    void readWildcard();
    void write_data();
    void write();
    void remove_data();
    void remove();
    void contains_data();
    void contains();
    void find_data();
    void find();
    void compareValues_data();
    void compareValues();
    void infoProperty_data();
    void infoProperty();
    void announcements();
    void rename_data();
    void rename();
    void concurrentWriters();
    void oddPaths_data();
    void oddPaths();
    void deepWritesRefused();
    void rootRemovalRefused_data();
    void rootRemovalRefused();
    void refusedWritesNotAnnounced_data();
    void refusedWritesNotAnnounced();
};

// Runs first: nothing is registered yet in this process.
void tst_QPropertyService::singleton()
{
    // Holds only because no earlier slot touched instance().
    QVERIFY(!QAbstractPropertyServicePrivate::hasService());

    // A bare interface registered first has no storage...
    QPointer<QAbstractPropertyService> bare = QAbstractPropertyService::instance();
    // Asking the abstract class first registers a service of that class itself.
    QVERIFY(QAbstractPropertyServicePrivate::hasService());
    QCOMPARE(QAbstractPropertyService::instance(), bare.data());
    // The bare service accepts the write and keeps nothing, so every query below comes back empty.
    bare->writeProperty("/x", 1);
    QVERIFY(!bare->readProperty("/x").isValid());
    QVERIFY(!bare->contains("/x"));
    QVERIFY(bare->findPropertys("/").isEmpty());

    // ...so the working store's accessor puts a real store in its place.
    QTest::ignoreMessage(
        QtWarningMsg, "QPropertyService: replacing the bare property service registered before");
    // The accessor also warns once, in the exact wording QTest expects.
    QAbstractPropertyService *store = QPropertyService::instance();
    QVERIFY(qobject_cast<QPropertyService *>(store));
    QVERIFY(bare); // not deleted: earlier holders keep a valid object
    QCOMPARE(QAbstractPropertyService::instance(), store);
    QCOMPARE(QPropertyService::instance(), store);
    store->writeProperty("/x", 1);
    QCOMPARE(QAbstractPropertyService::instance()->readProperty("/x"), QVariant(1));

    // Registering another service deletes the one before.
    QPointer<QAbstractPropertyService> previous = store;
    auto *next = new QPropertyService;
    // setService deletes the service it replaces, so the QPointer turns null.
    QAbstractPropertyServicePrivate::setService(next);
    QVERIFY(!previous);
    QCOMPARE(QPropertyService::instance(), next);

    // The inert members give their fixed results.
    QVERIFY(next->object().isEmpty());
    // A default-constructed bare service is used here to reach infoProperty on the abstract class.
    QVERIFY(next->domToJson(QDomElement()).isEmpty());
    QVERIFY(next->findType("x", QJsonObject()).isEmpty());
    QVERIFY(QAbstractPropertyService().infoProperty("/x").isEmpty());
    // The replaced bare service was left alive and is deleted here.
    delete bare.data();
}

// Empty and "/" name the root, but "//" alone names a child with an empty name. Runs of separators
// between named segments count as one, leading blanks are skipped, and a path below a plain value
// reads that value. List indexes must be plain decimal, so "01" finds nothing.
void tst_QPropertyService::read_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("empty path is the root") << "" << QVariant(fixture());
    QTest::newRow("slash is the root") << "/" << QVariant(fixture());
    QTest::newRow("double slash is the empty-named child") << "//" << QVariant();
    QTest::newRow("leaf") << "/m/x" << QVariant(1);
    QTest::newRow("separator runs and no leading slash") << "m//y///z/" << QVariant(2);
    QTest::newRow("leading blanks") << "  /m/x" << QVariant(1);
    QTest::newRow("inner map") << "/m/y" << QVariant(tree({{"z", 2}}));
    QTest::newRow("below a plain value gives the value") << "/a/b/c" << QVariant(7);
    QTest::newRow("list element") << "/l/1" << QVariant("two");
    QTest::newRow("list element out of range") << "/l/3" << QVariant();
    QTest::newRow("list element not in decimal form") << "/l/01" << QVariant();
    QTest::newRow("missing") << "/m/q" << QVariant();
    QTest::newRow("missing below a map") << "/m/q/r" << QVariant();
    QTest::newRow("backslash is part of a segment") << "a\\b" << QVariant(3);
    QTest::newRow("keys are case-sensitive") << "/M/x" << QVariant();
}

void tst_QPropertyService::read()
{
    QFETCH(QString, path);
    QFETCH(QVariant, expected);
    const auto store = storeWith(fixture());
    QCOMPARE(store->readProperty(path), expected);
}

// A wildcard read returns a copy of the tree pruned to the matching leaves and their ancestors; no
// match gives an empty map rather than an invalid value.
void tst_QPropertyService::readWildcard()
{
    const auto store = storeWith(tree(
        {{"s",
             tree({{"One", tree({{"user", "u1"}, {"pw", "p"}})}, {"two", tree({{"USER", "u2"}})}})},
            {"other", tree({{"user", "u3"}})}}));
    // "*" spans separators here; the match is unanchored and case-insensitive.
    QCOMPARE(store->readProperty("/s/*/user"),
        QVariant(tree(
            {{"s", tree({{"One", tree({{"user", "u1"}})}, {"two", tree({{"USER", "u2"}})}})}})));
    QCOMPARE(store->readProperty("*user"),
        QVariant(
            tree({{"s", tree({{"One", tree({{"user", "u1"}})}, {"two", tree({{"USER", "u2"}})}})},
                {"other", tree({{"user", "u3"}})}})));
    QCOMPARE(store->readProperty("/nothing/*"), QVariant(QVariantMap()));
}

// A map written onto a map merges recursively, and an empty map changes nothing. A plain value
// replaces a subtree, and any plain value or list in the way is replaced by a map. An invalid
// value is stored as an entry.
void tst_QPropertyService::write_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariantMap>("after");

    const QVariantMap m = tree({{"m", tree({{"y", 2}})}});
    QTest::newRow("new path creates every level") << QVariantMap() << "/a/b/c" << QVariant(1)
                                                  << tree({{"a", tree({{"b", tree({{"c", 1}})}})}});
    QTest::newRow("map onto map merges")
        << m << "/m" << QVariant(tree({{"x", 1}})) << tree({{"m", tree({{"x", 1}, {"y", 2}})}});
    QTest::newRow("merge is recursive") << tree({{"m", tree({{"y", tree({{"p", 1}})}})}}) << "m"
                                        << QVariant(tree({{"y", tree({{"q", 2}})}}))
                                        << tree({{"m", tree({{"y", tree({{"p", 1}, {"q", 2}})}})}});
    QTest::newRow("empty map changes nothing") << m << "/m" << QVariant(QVariantMap()) << m;
    QTest::newRow("plain value replaces a subtree") << m << "/m" << QVariant(5) << tree({{"m", 5}});
    QTest::newRow("map replaces a plain value")
        << tree({{"m", 5}}) << "/m" << QVariant(tree({{"x", 1}}))
        << tree({{"m", tree({{"x", 1}})}});
    QTest::newRow("plain value in the way becomes a map")
        << tree({{"m", 5}}) << "/m/x" << QVariant(1) << tree({{"m", tree({{"x", 1}})}});
    QTest::newRow("list in the way is replaced")
        << tree({{"l", QStringList {"one", "two", "three"}}}) << "/l/1" << QVariant("TWO")
        << tree({{"l", tree({{"1", "TWO"}})}});
    QTest::newRow("invalid value is stored")
        << m << "/m/y" << QVariant() << tree({{"m", tree({{"y", QVariant()}})}});
    QTest::newRow("map at the root merges") << m << "/" << QVariant(tree({{"m", tree({{"z", 3}})}}))
                                            << tree({{"m", tree({{"y", 2}, {"z", 3}})}});
    QTest::newRow("backslash names one segment")
        << QVariantMap() << "a\\b" << QVariant(1) << tree({{"a\\b", 1}});
}

void tst_QPropertyService::write()
{
    QFETCH(QVariantMap, before);
    QFETCH(QString, path);
    QFETCH(QVariant, value);
    QFETCH(QVariantMap, after);

    // A read returns a copy, so the snapshot must keep the old content after the write.
    const auto store = storeWith(before);
    // A copy handed out before the write must not change with it.
    const QVariant earlier = store->readProperty("/");
    store->writeProperty(path, value);
    QCOMPARE(store->readProperty("/"), QVariant(after));
    QCOMPARE(earlier, QVariant(before));
}

// A removal prunes every ancestor it leaves empty. Removing through a list turns it into a map
// keyed by the remaining indexes, for example "0" and "2". A removal that finds nothing leaves the
// list as it was.
void tst_QPropertyService::remove_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("after");

    const QVariantMap abc = tree({{"a", tree({{"b", tree({{"c", 1}})}})}});
    QTest::newRow("emptied branches are pruned to the top") << abc << "/a/b/c" << QVariantMap();
    QTest::newRow("siblings stay") << tree({{"a", tree({{"b", tree({{"c", 1}})}, {"d", 2}})}})
                                   << "/a/b/c" << tree({{"a", tree({{"d", 2}})}});
    QTest::newRow("subtree") << abc << "a//b" << QVariantMap();
    QTest::newRow("missing path") << abc << "/a/x/c" << abc;
    QTest::newRow("below a plain value") << abc << "/a/b/c/d" << abc;
    QTest::newRow("list on the way becomes a map")
        << tree({{"l", QStringList {"one", "two", "three"}}}) << "/l/1"
        << tree({{"l", tree({{"0", "one"}, {"2", "three"}})}});
    QTest::newRow("list untouched when nothing is removed")
        << tree({{"l", QStringList {"one"}}}) << "/l/5" << tree({{"l", QStringList {"one"}}});
    // As for reads, "//" names the child with the empty name, not the root.
    QTest::newRow("only separators leave the tree") << abc << "////" << abc;
}

void tst_QPropertyService::remove()
{
    QFETCH(QVariantMap, before);
    QFETCH(QString, path);
    QFETCH(QVariantMap, after);

    // The tree must come out the same for both values of the second argument.
    for (bool flag : {false, true}) {
        const auto store = storeWith(before);
        const QVariant earlier = store->readProperty("/");
        store->removeProperty(path, flag);
        QCOMPARE(store->readProperty("/"), QVariant(after));
        QCOMPARE(earlier, QVariant(before));
    }
}

// An empty map counts as present. Below a plain value nothing is, although read returns the value
// there. A wildcard needs at least one leaf to match.
void tst_QPropertyService::contains_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    QTest::newRow("root") << "/" << true;
    QTest::newRow("top level") << "a" << true;
    QTest::newRow("top level missing") << "/b" << false;
    QTest::newRow("leaf") << "/m/y/z" << true;
    QTest::newRow("inner map") << "/m/y" << true;
    QTest::newRow("empty map") << "/e" << true;
    QTest::newRow("below a plain value") << "/a/b/c" << false;
    QTest::newRow("one below a plain value") << "/a/b" << false;
    QTest::newRow("list element") << "/l/2" << true;
    QTest::newRow("list element missing") << "/l/3" << false;
    QTest::newRow("wildcard finding a leaf") << "/m/*/z" << true;
    QTest::newRow("wildcard finding nothing") << "/q/*" << false;
    QTest::newRow("wildcard on an empty map") << "/e/*" << false;
}

void tst_QPropertyService::contains()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    const auto store = storeWith(fixture());
    QCOMPARE(store->contains(path), expected);
}

// Results are leaf paths in the tree's key order, so "DEV3" sorts before "Dev1". The text before
// the first "*" is kept as given, and the rest matches as an unanchored, case-insensitive
// expression, so "." matches "x" in "10x0.0.1". A value filter uses compare; a map filter matches
// no leaf.
void tst_QPropertyService::find_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("expected");

    // Here "*" stays within one segment, so "nested/x/productCode" is left out, while the
    // trailing-separator row below includes it.
    QTest::newRow("one segment wildcard, value compared after conversion")
        << "/config/devices/*/productCode" << QVariant(1234)
        << QStringList {"/config/devices/Dev1/productCode", "/config/devices/dev2/productCode"};
    QTest::newRow("case-insensitive below the base")
        << "/config/devices/*/PRODUCTCODE" << QVariant()
        << QStringList {"/config/devices/DEV3/productCode", "/config/devices/Dev1/productCode",
               "/config/devices/dev2/productCode"};
    QTest::newRow("unanchored") << "/a/*/b" << QVariant() << QStringList {"/a/x/b/c", "/a/x/bc"};
    QTest::newRow("wildcard without base")
        << "*/productCode" << QVariant(99) << QStringList {"/config/devices/DEV3/productCode"};
    QTest::newRow("wildcard with a trailing separator")
        << "/config/devices/*/" << QVariant(1234)
        << QStringList {"/config/devices/Dev1/productCode", "/config/devices/dev2/productCode",
               "/config/devices/nested/x/productCode"};
    QTest::newRow("no wildcard lists leaves, never maps")
        << "/a" << QVariant() << QStringList {"/a/x/b/c", "/a/x/bc", "/a/y/z"};
    QTest::newRow("pattern text kept as given") << "a//y" << QVariant() << QStringList {"a//y/z"};
    QTest::newRow("leading blanks read past, kept in the results")
        << "  /a/y" << QVariant() << QStringList {"  /a/y/z"};
    QTest::newRow("empty pattern with value")
        << "" << QVariant("1234")
        << QStringList {"/config/devices/Dev1/productCode", "/config/devices/dev2/productCode",
               "/config/devices/nested/x/productCode"};
    QTest::newRow("empty map yields nothing") << "/empty" << QVariant() << QStringList();
    QTest::newRow("missing") << "/missing" << QVariant() << QStringList();
    QTest::newRow("below a plain value") << "/a/y/z/deeper" << QVariant() << QStringList();
    QTest::newRow("dot keeps its expression meaning")
        << "/net/10.0.0.*/*/v" << QVariant()
        << QStringList {"/net/10.0.0.1/a/v", "/net/10.0.0.2/c/v", "/net/10x0.0.1/b/v"};
    QTest::newRow("other expression syntax")
        << "/a/*/(b|z)" << QVariant() << QStringList {"/a/x/b/c", "/a/x/bc", "/a/y/z"};
    QTest::newRow("invalid expression") << "/a/(*" << QVariant() << QStringList();
    QTest::newRow("map values compared key by key")
        << "/" << QVariant(tree({{"k", "1"}})) << QStringList();
}

void tst_QPropertyService::find()
{
    QFETCH(QString, pattern);
    QFETCH(QVariant, value);
    QFETCH(QStringList, expected);

    const auto store = storeWith(tree(
        {{"config",
             tree({{"devices",
                 tree({{"Dev1", tree({{"productCode", "1234"}})},
                     {"dev2", tree({{"productCode", 1234}})}, {"DEV3", tree({{"productCode", 99}})},
                     {"nested", tree({{"x", tree({{"productCode", 1234}})}})}})}})},
            {"a",
                tree({{"x", tree({{"bc", 1}, {"b", tree({{"c", 2}})}})}, {"y", tree({{"z", 3}})}})},
            {"net",
                tree({{"10.0.0.1", tree({{"a", tree({{"v", 1}})}})},
                    {"10x0.0.1", tree({{"b", tree({{"v", 2}})}})},
                    {"10.0.0.2", tree({{"c", tree({{"v", 3}})}})}})},
            {"empty", QVariantMap()}}));
    // Only the row with an uncompilable pattern expects the warning.
    if (QTest::currentDataTag() == QLatin1String("invalid expression"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invalid search pattern"));
    QCOMPARE(store->findPropertys(pattern, value), expected);
}

// Equal types compare directly. Otherwise, equality after conversion counts, so "5" and 5 match
// either way, but "five" and a string list do not. Maps match when they have the same size and
// keys and every value pair matches by this rule.
void tst_QPropertyService::compareValues_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("expected");

    QTest::newRow("same type equal") << QVariant(5) << QVariant(5) << true;
    QTest::newRow("same type different") << QVariant(5) << QVariant(6) << false;
    QTest::newRow("string digits and integer") << QVariant("5") << QVariant(5) << true;
    QTest::newRow("integer and string digits") << QVariant(5) << QVariant("5") << true;
    QTest::newRow("integer and other text") << QVariant(5) << QVariant("five") << false;
    QTest::newRow("not convertible") << QVariant(QStringList {"5"}) << QVariant(5) << false;
    QTest::newRow("maps equal") << QVariant(tree({{"k", 1}, {"j", "x"}}))
                                << QVariant(tree({{"k", 1}, {"j", "x"}})) << true;
    QTest::newRow("maps compared by this rule")
        << QVariant(tree({{"k", "1"}})) << QVariant(tree({{"k", 1}})) << true;
    QTest::newRow("maps with other keys")
        << QVariant(tree({{"k", 1}})) << QVariant(tree({{"j", 1}})) << false;
    QTest::newRow("maps of other size")
        << QVariant(tree({{"k", 1}})) << QVariant(tree({{"k", 1}, {"j", 1}})) << false;
    QTest::newRow("map and plain value") << QVariant(tree({{"k", 1}})) << QVariant(1) << false;
}

void tst_QPropertyService::compareValues()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, expected);
    QCOMPARE(compare(a, b), expected);
}

// A map node yields its children. Anything else yields a one-entry map from the last segment name
// to the value, which is invalid when the path is missing.
void tst_QPropertyService::infoProperty_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("map node gives its children")
        << "/m" << tree({{"x", 1}, {"y", tree({{"z", 2}})}});
    QTest::newRow("leaf") << "/m//x" << tree({{"x", 1}});
    QTest::newRow("list is not a map node")
        << "/l" << tree({{"l", QStringList {"one", "two", "three"}}});
    QTest::newRow("missing") << "/m/q" << tree({{"q", QVariant()}});
}

void tst_QPropertyService::infoProperty()
{
    QFETCH(QString, path);
    QFETCH(QVariantMap, expected);
    const auto store = storeWith(fixture());
    QCOMPARE(store->infoProperty(path), expected);
}

// writeProperty announces every write, even an unchanged one, while changeValue announces only a
// change. A removal is announced with an invalid value.
void tst_QPropertyService::announcements()
{
    const auto store = storeWith(QVariantMap());
    Listener listener;
    store->setMapping("/t/*", &listener, "changedValue");

    store->writeProperty("/t/v", 1);
    store->writeProperty("/t/v", 1); // announced again although unchanged
    store->changeValue("/t/v", 1); // unchanged: silent
    store->changeValue("/t/v", 2);
    store->removeProperty("/t/v", false);
    QCOMPARE(listener.calls, (Calls {{"/t/v", 1}, {"/t/v", 1}, {"/t/v", 2}, {"/t/v", QVariant()}}));
    QVERIFY(!store->contains("/t/v"));

    listener.calls.clear();
    store->clearMapping("/t/*", &listener);
    store->writeProperty("/t/v", 3);
    QVERIFY(listener.calls.isEmpty());
}

// The new name replaces the last named segment, so "/s/old/" becomes "/s/new".
void tst_QPropertyService::rename_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("newPath");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("leaf") << "/s/old"
                          << "/s/new" << QVariant(5);
    QTest::newRow("branch") << "/s/tree"
                            << "/s/new" << QVariant(tree({{"a", 1}, {"b", 2}}));
    QTest::newRow("trailing separator renames the last named segment") << "/s/old/"
                                                                       << "/s/new" << QVariant(5);
    QTest::newRow("missing path") << "/s/none"
                                  << "/s/new" << QVariant();
}

void tst_QPropertyService::rename()
{
    QFETCH(QString, path);
    QFETCH(QString, newPath);
    QFETCH(QVariant, value);

    const auto store = storeWith(tree({{"s", tree({{"other", 0}})}}));
    if (value.isValid())
        store->writeProperty(path, value);
    Listener listener;
    store->setMapping("/s/*", &listener, "changedValue");

    store->renameProperty(path, "new");
    // A rename is announced as a removal of the old path followed by a write to the new one. Even
    // a missing path ends as an entry with an invalid value under the new name.
    QCOMPARE(listener.calls, (Calls {{path, QVariant()}, {newPath, value}}));
    QVERIFY(store->contains(newPath));
    QCOMPARE(store->readProperty(newPath), value);
    QCOMPARE(store->readProperty("/s/other"), QVariant(0));
    // The old path must be gone; the second clause only allows for a row whose new path equals its
    // old one.
    QVERIFY(!store->contains(path) || path == newPath);
}

// Four threads mix writes, reads, searches and removals on overlapping keys. Each thread then
// rewrites all 50 of its own leaves with w * 1000 + i, so the final tree is fixed however the
// threads interleaved.
void tst_QPropertyService::concurrentWriters()
{
    const auto store = storeWith(QVariantMap());
    const int writers = 4;
    const int perWriter = 500;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back(QThread::create([&store, w]() {
            for (int i = 0; i < perWriter; ++i) {
                store->writeProperty(QString("/c/w%1/%2/v").arg(w).arg(i % 50), i);
                store->writeProperty("/c/shared", i);
                store->readProperty("/c");
                store->findPropertys("/c/*/1/v");
                if (i % 7 == 0)
                    store->removeProperty(QString("/c/w%1/%2").arg(w).arg((i + 1) % 50), false);
            }
            for (int i = 0; i < 50; ++i)
                store->writeProperty(QString("/c/w%1/%2/v").arg(w).arg(i), w * 1000 + i);
        }));
    }
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));

    QCOMPARE(store->findPropertys("/c/*/*/v").size(), writers * 50);
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < 50; ++i)
            QCOMPARE(
                store->readProperty(QString("/c/w%1/%2/v").arg(w).arg(i)), QVariant(w * 1000 + i));
    }
    QVERIFY(store->contains("/c/shared"));
}

// deep has 5000 "/d" segments, beyond the depth limit deepWritesRefused checks. The wildcard runs
// target the 64-character key oddPaths adds under /p.
void tst_QPropertyService::oddPaths_data()
{
    QTest::addColumn<QString>("path");

    QString deep;
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("/d");
    QTest::newRow("only separators") << "////";
    QTest::newRow("lone wildcard") << "*";
    QTest::newRow("double wildcard") << "**";
    QTest::newRow("wildcard after separators") << "///*";
    // Each "*" may stop anywhere in the long key: trying every split hangs.
    QTest::newRow("run of wildcards") << "/p/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    QTest::newRow("run of wildcards with expression syntax")
        << "/p/*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*(b)";
    QTest::newRow("unclosed set") << "/p/[*";
    QTest::newRow("lone backslash") << "\\";
    QTest::newRow("blank segments") << " / /x";
    QTest::newRow("very deep") << deep;
    QTest::newRow("very deep wildcard") << deep + QStringLiteral("/*");
}

// Whatever the path, every operation returns and the rest of the tree stays.
void tst_QPropertyService::oddPaths()
{
    QFETCH(QString, path);

    QVariantMap content = fixture();
    // Each "*a" in the wildcard rows may split this key in many places, and only "b" below it can
    // end a match.
    content.insert(QStringLiteral("p"), tree({{QString(64, QLatin1Char('a')), tree({{"b", 1}})}}));
    const auto store = storeWith(content);
    Listener listener;
    // Every operation, including bind and unbind, is run with the odd path; only two leaves
    // outside it are checked afterwards.
    store->setMapping(path, &listener, "changedValue");

    store->writeProperty(path, 1);
    store->changeValue(path, 2);
    store->readProperty(path);
    store->contains(path);
    store->findPropertys(path);
    store->findPropertys(path, 2);
    store->infoProperty(path);
    store->renameProperty(path, QStringLiteral("renamed"));
    QCOMPARE(store->readProperty("/m/y/z"), QVariant(2));
    QCOMPARE(store->readProperty("/a\\b"), QVariant(3));
    store->removeProperty(path);
    store->clearMapping(&listener);
}

// The segments cycle through 0 to 9, giving "0/1/2/.../9/0/1...". 1024 levels are stored; one more
// is refused, and the warning names the depth and cuts the path short with "...".
void tst_QPropertyService::deepWritesRefused()
{
    const auto store = storeWith(QVariantMap());
    QStringList segments;
    for (int i = 0; i < 1024; ++i)
        segments << QString::number(i % 10);
    const QString deepest = segments.join(QLatin1Char('/'));
    store->writeProperty(deepest, 1);
    QCOMPARE(store->readProperty(deepest), QVariant(1));

    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("ignoring a write 1025 levels deep at \"0/1/2/3/...\"$"));
    store->writeProperty(deepest + QStringLiteral("/x"), 2);
    QCOMPARE(store->readProperty(deepest), QVariant(1));
    QVERIFY(!store->contains(deepest + QStringLiteral("/x")));
}

void tst_QPropertyService::rootRemovalRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty path") << "";
    QTest::newRow("slash") << "/";
}

// A path variable left empty must not wipe every setting: removing or renaming
// the root is refused with a warning in the store's category, and nothing is announced.
void tst_QPropertyService::rootRemovalRefused()
{
    QFETCH(QString, path);
    const auto store = storeWith(fixture());
    Listener listener;
    // "*" binds to every path, so any announcement at all would be recorded.
    store->setMapping("*", &listener, "changedValue");
    capturedCategories().clear();
    // The previous handler is kept so QtTest still sees the messages that ignoreMessage expects.
    previousHandler() = qInstallMessageHandler(captureCategory);

    // Both values of the second argument are refused alike.
    for (bool flag : {false, true}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing to remove the root"));
        store->removeProperty(path, flag);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing to rename the root"));
    store->renameProperty(path, "moved");
    qInstallMessageHandler(previousHandler());

    QCOMPARE(store->readProperty("/"), QVariant(fixture()));
    QCOMPARE(listener.calls, Calls());
    // Two refused removals and one refused rename make three warnings, each in the qtkvo category.
    QCOMPARE(
        capturedCategories(), QStringList(QVector<QString>(3, QStringLiteral("qtkvo")).toList()));
}

// One segment more than MaxPathDepth is refused. A plain value is refused at the root, and the
// warning names its type, such as int or QString.
void tst_QPropertyService::refusedWritesNotAnnounced_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("warning");

    QStringList segments;
    for (int i = 0; i <= QPropertyServicePrivate::MaxPathDepth; ++i)
        segments << QStringLiteral("d");
    QTest::newRow("deeper than the limit")
        << segments.join(QLatin1Char('/')) << QVariant(1) << "ignoring a write 1025 levels deep";
    QTest::newRow("plain value at the root") << "/" << QVariant(5) << "ignoring a int value";
    QTest::newRow("plain value at the empty path") << "" << QVariant("x") << "ignoring a QString";
}

// Only what was stored is announced: a refused write reaches no binding.
void tst_QPropertyService::refusedWritesNotAnnounced()
{
    QFETCH(QString, path);
    QFETCH(QVariant, value);
    QFETCH(QString, warning);

    const auto store = storeWith(fixture());
    Listener listener;
    store->setMapping("*", &listener, "changedValue");
    // Each of the two calls below expects its own warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    store->writeProperty(path, value);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    store->changeValue(path, value);
    QCOMPARE(listener.calls, Calls());
    QCOMPARE(store->readProperty("/"), QVariant(fixture()));

    // A stored write next to it is still announced.
    store->writeProperty("/m/x", 2);
    QCOMPARE(listener.calls, (Calls {{"/m/x", 2}}));
}

// Builds the test's main function, which runs the slots in declaration order.
QTEST_MAIN(tst_QPropertyService)
#include "tst_qpropertyservice.moc"
