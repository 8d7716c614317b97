/*
 * Tests a tree model that mirrors one subtree of the shared property store. Each test writes or
 * removes store paths through the singleton, builds a model rooted at a path, and checks the rows,
 * values, flags and signals the model shows. init empties the store before every test, so no state
 * carries over between them. Most tests attach QAbstractItemModelTester, which checks the model's
 * consistency while the store changes under it. The shape helpers turn model and store into
 * comparable name trees, so the last test can compare whole trees after odd paths.
 */
#include "qpropertyservice.h"
#include "qpropertyservicemodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Every test reaches the same singleton through this helper, which is why init has to clear it.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// The names of the node's children, in model order.
QStringList names(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

// The model's node tree as nested maps of names (a leaf is an empty map).
QVariantMap modelShape(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QVariantMap out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // Recursion stops at nodes with zero rows, which become empty maps; because names are map
        // keys, two siblings with the same name would collapse into one entry.
        out.insert(index.data().toString(), modelShape(model, index));
    }
    return out;
}

// The same shape of a store subtree.
QVariantMap storeShape(const QVariant &value)
{
    QVariantMap out;
    // Anything that is not a map (an invalid value, a number, a string list) counts as a leaf and
    // gives an empty map, matching modelShape's leaves.
    if (value.userType() != QMetaType::QVariantMap)
        return out;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), storeShape(it.value()));
    return out;
}

} // namespace

class tst_QPropertyServiceModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void structure();
    void flags_data();
    void flags();
    void followsWrites();
    void followsRemovals();
    void editing();
    void loadingAtTheRoot();
    void ignoresPathsOutsideTheRoot();
    void oddAnnouncements_data();
    void oddAnnouncements();
};

void tst_QPropertyServiceModel::init()
{
    // The store refuses to remove its root: empty it key by key ("//" names the empty key).
    const QStringList keys = store()->readProperty("/").toMap().keys();
    for (const QString &key : keys)
        store()->removeProperty(key.isEmpty() ? QStringLiteral("//") : QLatin1Char('/') + key);
    // Confirms the root is now an empty map, so the next test starts with no data from earlier
    // ones.
    QCOMPARE(store()->readProperty("/"), QVariant(QVariantMap()));
}

void tst_QPropertyServiceModel::structure()
{
    store()->writeProperty("/sessions/a/x", 1);
    store()->writeProperty("/sessions/b", QStringList {"one", "two"});
    // The data exists before the model is built, so the model has to load existing entries when it
    // is constructed.
    QPropertyServiceModel model("/sessions");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.root(), QString("/sessions"));
    QCOMPARE(names(model), (QStringList {"a", "b"}));
    const QModelIndex a = model.index(0, 0);
    QCOMPARE(names(model, a), QStringList {"x"});
    QVERIFY(model.hasChildren(a));
    QVERIFY(!model.index(1, 0).data(Qt::DisplayRole).isNull());
    QVERIFY(!model.index(0, 1).data().isValid()); // a node with children shows no value
    // A string-list leaf shows its items joined with "; " in the value column.
    QCOMPARE(model.index(1, 1).data(), QVariant("one; two"));
    // EditRole returns the stored int itself, not display text.
    QCOMPARE(model.index(0, 1, a).data(Qt::EditRole), QVariant(1));
    QVERIFY(!model.index(0, 1, a).data(Qt::ToolTipRole).isValid());

    const QModelIndex x = model.index(0, 0, a);
    QCOMPARE(model.pathToIndex("sessions/a/x"), x);
    // Leading, doubled and trailing slashes are expected to be ignored when a path is resolved.
    QCOMPARE(model.pathToIndex("/sessions//a/x/"), x);
    // The root itself has no row, so it resolves to the invalid index.
    QVERIFY(!model.pathToIndex("sessions").isValid());
    QVERIFY(!model.pathToIndex("other/a/x").isValid());
    QVERIFY(!model.pathToIndex("sessions/a/q").isValid());
    QCOMPARE(model.indexToPath(x), QString("/sessions/a/x"));
    QCOMPARE(model.indexToName(x), QString("x"));
    QCOMPARE(model.findIndex("/sessions/a/x"), x);
    // findIndex takes a path relative to the root as well as an absolute one.
    QCOMPARE(model.findIndex("a/x"), x);
    QCOMPARE(model.findParent("/sessions/a/x"), a);
    // findParent returns the deepest ancestor that exists: "new" is absent here, so the result is
    // a.
    QCOMPARE(model.findParent("/sessions/a/new/deeper"), a);
    // The only existing ancestor of /sessions/c is the root, whose index is invalid.
    QVERIFY(!model.findParent("/sessions/c").isValid());

    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant("Name"));
    QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant("Value"));
    QCOMPARE(model.columnCount(), 2);

    // removeRows changes the model only.
    QVERIFY(model.removeRows(0, 5));
    // Asking for 5 rows when only 2 exist still succeeds and empties the top level.
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.removeRows(0, 1));
    QCOMPARE(store()->readProperty("/sessions/a/x"), QVariant(1));

    // A default-constructed model has an empty root and shows nothing.
    QPropertyServiceModel empty;
    QCOMPARE(empty.rowCount(), 0);
    QVERIFY(empty.root().isEmpty());
}

void tst_QPropertyServiceModel::flags_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("editable");

    // Only the root that begins with /status is expected to give editable values; one that merely
    // contains "status" further on is not.
    QTest::newRow("below /status") << "/status" << true;
    QTest::newRow("/status further on") << "/config/status" << false;
}

void tst_QPropertyServiceModel::flags()
{
    QFETCH(QString, root);
    QFETCH(bool, editable);
    store()->writeProperty(root + "/x", 1);
    QPropertyServiceModel model(root);
    QCOMPARE(bool(model.flags(model.index(0, 1)) & Qt::ItemIsEditable), editable);
    // The name column is not flagged editable in either case.
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsSelectable);
}

void tst_QPropertyServiceModel::followsWrites()
{
    store()->writeProperty("/w/a/b/c", 1);
    store()->writeProperty("/w/a/z", 2);
    QPropertyServiceModel model("/w");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies start after construction, so the initial load is not counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex a = model.index(0, 0);

    // A new path goes at the end of its deepest existing ancestor.
    store()->writeProperty("/w/a/b2/new/leaf", 3);
    // b2 is appended after z even though it sorts before z.
    QCOMPARE(names(model, a), (QStringList {"b", "z", "b2"}));
    // The whole new branch b2/new/leaf arrives as one insertion under a, with first row 2
    // (arguments are parent, first, last).
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(0).toModelIndex(), a);
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(model.pathToIndex("w/a/b2/new/leaf").data(), QVariant("leaf"));

    // An existing leaf changes in place.
    store()->writeProperty("/w/a/z", 5);
    // One dataChanged covers the changed row from column 0 to column 1.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(1, 0, a));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(1, 1, a));
    QCOMPARE(model.index(1, 1, a).data(), QVariant(5));

    // A map written onto a branch merges; a plain value replaces it.
    store()->writeProperty("/w/a/b", QVariantMap {{"d", 4}});
    QCOMPARE(names(model, model.index(0, 0, a)), (QStringList {"c", "d"}));
    // The plain value drops b's children, and the row becomes a leaf showing 9.
    store()->writeProperty("/w/a/b", 9);
    QCOMPARE(model.rowCount(model.index(0, 0, a)), 0);
    QCOMPARE(model.index(0, 1, a).data(), QVariant(9));
}

void tst_QPropertyServiceModel::followsRemovals()
{
    store()->writeProperty("/r/a/b/c", 1);
    store()->writeProperty("/r/k", 2);
    QPropertyServiceModel model("/r");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The store prunes /r/a/b and /r/a with their last leaf; the model follows.
    store()->removeProperty("/r/a/b/c", false);
    // Only k is left, because removing c left b and then a empty and the model dropped both.
    QCOMPARE(names(model), QStringList {"k"});

    // Removing a path that does not exist changes nothing.
    store()->removeProperty("/r/missing", false);
    QCOMPARE(names(model), QStringList {"k"});

    // Deleting by writing an invalid value keeps the key in the store, but
    // the model takes it as a removal.
    store()->writeProperty("/r/k", QVariant());
    // The model drops k even though the store still holds the key.
    QCOMPARE(model.rowCount(), 0);
}

void tst_QPropertyServiceModel::editing()
{
    store()->writeProperty("/e/m/old/x", 1);
    store()->writeProperty("/e/m/zz", 2);
    store()->writeProperty("/e/leaf", 3);
    QPropertyServiceModel model("/e");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Row 0 is "leaf", since the store's map keeps keys sorted and "leaf" comes before "m".
    QVERIFY(model.setData(model.index(0, 1), 7));
    QCOMPARE(store()->readProperty("/e/leaf"), QVariant(7));
    QCOMPARE(changed.size(), 1);
    // Only EditRole writes; with DisplayRole the write is refused and the stored 7 stays.
    QVERIFY(!model.setData(model.index(0, 1), 8, Qt::DisplayRole));
    QCOMPARE(store()->readProperty("/e/leaf"), QVariant(7));

    // A renamed branch moves to the end of its parent's rows.
    const QModelIndex m = model.index(1, 0);
    // Editing a name in column 0 moves the whole subtree in the store from old to new.
    QVERIFY(model.setData(model.index(0, 0, m), "new"));
    QCOMPARE(store()->readProperty("/e/m/new/x"), QVariant(1));
    QVERIFY(!store()->contains("/e/m/old"));
    QCOMPARE(names(model, m), (QStringList {"zz", "new"}));
    // The renamed row keeps its child x.
    QCOMPARE(names(model, model.index(1, 0, m)), QStringList {"x"});
}

void tst_QPropertyServiceModel::loadingAtTheRoot()
{
    // The root /load does not exist yet, so the model starts empty.
    QPropertyServiceModel model("/load");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // A whole map written at the root arrives as one insertion, with rows in sorted key order a,
    // b.
    store()->writeProperty("/load", QVariantMap {{"b", QVariantMap {{"host", "h"}}}, {"a", 1}});
    QCOMPARE(names(model), (QStringList {"a", "b"}));
    QCOMPARE(inserted.size(), 1);

    // A second file at the same root adds only what is new.
    store()->writeProperty("/load", QVariantMap {{"b", QVariantMap {{"port", 2}}}, {"c", 3}});
    QCOMPARE(names(model), (QStringList {"a", "b", "c"}));
    // b's children merge: host stays and port is added.
    QCOMPARE(names(model, model.index(1, 0)), (QStringList {"host", "port"}));

    // Removing the root path itself empties the model.
    store()->removeProperty("/load", false);
    QCOMPARE(model.rowCount(), 0);
}

void tst_QPropertyServiceModel::ignoresPathsOutsideTheRoot()
{
    QPropertyServiceModel model("/sessions");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    store()->writeProperty("/x/sessions/a", 1); // found by the binding's unanchored expression
    // /sessionsX shares the root's text as a prefix but is a different key, so it must not show.
    store()->writeProperty("/sessionsX/a", 1);
    QCOMPARE(model.rowCount(), 0);
    store()->writeProperty("/sessions/a", 1);
    QCOMPARE(names(model), QStringList {"a"});
}

void tst_QPropertyServiceModel::oddAnnouncements_data()
{
    QTest::addColumn<QString>("path");

    // Builds a path of 1000 "d" segments below /r.
    QString deep = QStringLiteral("/r");
    for (int i = 0; i < 1000; ++i)
        deep += QStringLiteral("/d");
    QTest::newRow("trailing separators") << "/r/a///";
    QTest::newRow("only separators below the root") << "/r////";
    QTest::newRow("wildcard as a key") << "/r/*";
    QTest::newRow("wildcards on the way") << "/r/**/x";
    QTest::newRow("blank segment") << "/r/ /x";
    QTest::newRow("backslash") << "/r/a\\b";
    QTest::newRow("below a leaf") << "/r/a/x/y";
    QTest::newRow("deep") << deep;
    // Twice as long, with "/r" repeated halfway along.
    QTest::newRow("deeper than the store takes") << deep + deep;
}

// Whatever path the store announces, the model keeps the store's shape.
void tst_QPropertyServiceModel::oddAnnouncements()
{
    QFETCH(QString, path);
    // A branch and a leaf give the odd paths something to collide with, such as "below a leaf"
    // writing under the leaf x.
    store()->writeProperty("/r/a/x", 1);
    store()->writeProperty("/r/b", 2);
    QPropertyServiceModel model("/r");
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    store()->writeProperty(path, 3);
    // The expected tree comes from the store rather than being fixed, so the check holds whether
    // the store accepts, refuses or reshapes the path.
    QCOMPARE(modelShape(model), storeShape(store()->readProperty("/r")));
    // Unlike the other tests, this removal uses removeProperty's default second argument.
    store()->removeProperty(path);
    QCOMPARE(modelShape(model), storeShape(store()->readProperty("/r")));
}

// Generates main; the moc include that follows is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(tst_QPropertyServiceModel)
#include "tst_qpropertyservicemodel.moc"
