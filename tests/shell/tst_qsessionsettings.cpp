/*
 * Tests the session tree built from the property store's "/sessions" subtree, the sort model and
 * tree view shown over it, and the dialog used to save a session. Each test writes records into
 * the shared property service, then builds a model or view and checks what it shows or does. Store
 * writes reach the model, pass through the sort model into the view, and the view reports clicks
 * through sessionChanged. Before it moves to another row, the view asks hasSessionChanged whether
 * it may. init() removes "/sessions" before every test, so no test sees another's records, and one
 * test gathers model tester warnings through a message handler.
 */
#include "qpropertyservice.h"
#include "shell/ui/qsessiondialog.h"
#include "shell/ui/qsessionsettingsmodel.h"
#include "shell/ui/qsessionsettingssortmodel.h"
#include "shell/ui/qsessionsettingsview.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Every test reads and writes through this one process-wide service, so records stay there until
// init() removes them.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// Builds a site record with host, port 502 and username "admin". A null password leaves the
// "password" key out entirely, while an empty non-null one would still add it.
QVariantMap site(const QString &host, const QString &password = QString())
{
    QVariantMap record {{QStringLiteral("host"), host}, {QStringLiteral("port"), 502},
        {QStringLiteral("username"), QStringLiteral("admin")}};
    if (!password.isNull())
        record.insert(QStringLiteral("password"), password);
    return record;
}

// Collects the model tester's complaints. A site is shown as a leaf although
// its fields are rows of the model; that one complaint is expected.
QStringList testerFailures;
// Set from qInstallMessageHandler's return value before collectTesterFailures is installed; that
// handler forwards to it, so it must not be null while installed.
QtMessageHandler previousHandler = nullptr;

// Swallows every qt.modeltest message and keeps only those not mentioning hasChildren as failures.
// Messages of any other category go on to the previous handler unchanged.
void collectTesterFailures(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "qt.modeltest") {
        if (!message.contains(QLatin1String("hasChildren")))
            testerFailures << message;
        return;
    }
    previousHandler(type, context, message);
}

} // namespace

class tst_QSessionSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void folderOrSite_data();
    void folderOrSite();
    void sortOrder();
    void followsStoreChanges();
    void clicks();
    void pressAskedFirst_data();
    void pressAskedFirst();
    void proposals_data();
    void proposals();
    void rename();
    void sessionDialog();

private:
    // Looks the path up in the session model, then maps it through the sort model. The proposals
    // test passes an empty path for its nothing-selected case.
    static QModelIndex viewIndex(QSessionSettingsView &view, const QString &path)
    {
        return view.sortModel()->mapFromSource(view.sessionModel()->findIndex(path));
    }
    // Reads the sort model's rows, so the names come in the order the user sees, not the store's
    // order.
    static QStringList shownNames(
        QSessionSettingsView &view, const QModelIndex &parent = QModelIndex())
    {
        QStringList names;
        for (int row = 0; row < view.sortModel()->rowCount(parent); ++row)
            names << view.sortModel()->index(row, 0, parent).data().toString();
        return names;
    }
};

// Test mode keeps the store away from the user's real configuration. Adding ":/icons" and
// selecting the Ortelia theme lets decoration icons be checked by name.
void tst_QSessionSettings::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QStringList themePaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(themePaths << QStringLiteral(":/icons"));
    QIcon::setThemeName(QStringLiteral("Ortelia"));
}

void tst_QSessionSettings::init()
{
    // Clears all session records so every test starts from an empty tree.
    store()->removeProperty(QStringLiteral("/sessions"), false);
}

// The "site keys in any case" row shows a capitalised "Host" key still makes a site. The "empty
// folder" row has no children yet must not get the site icon.
void tst_QSessionSettings::folderOrSite_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("icon");

    QTest::newRow("site") << QVariant(site(QStringLiteral("10.0.0.1"))) << false
                          << "network-server";
    QTest::newRow("site keys in any case")
        << QVariant(QVariantMap {{QStringLiteral("Host"), QStringLiteral("h")}}) << false
        << "network-server";
    QTest::newRow("folder") << QVariant(
        QVariantMap {{QStringLiteral("a"), site(QStringLiteral("h"))}})
                            << true << "directory";
    QTest::newRow("empty folder") << QVariant(QVariantMap()) << false << "directory";
}

void tst_QSessionSettings::folderOrSite()
{
    QFETCH(QVariant, value);
    QFETCH(bool, folder);
    QFETCH(QString, icon);

    QSessionSettingsModel model;
    QCOMPARE(model.columnCount(), 1);
    // The model exists before this write, so finding the node proves it follows store changes.
    store()->writeProperty(QStringLiteral("/sessions/node"), value);
    const QModelIndex index = model.findIndex(QStringLiteral("/sessions/node"));
    QVERIFY(index.isValid());
    QCOMPARE(model.hasChildren(index), folder);
    const QIcon decoration = index.data(Qt::DecorationRole).value<QIcon>();
    // Only the site icon is compared by name; for folders any non-null icon other than the site
    // one passes.
    if (icon == QLatin1String("network-server"))
        QCOMPARE(decoration.name(), icon);
    else
        QVERIFY(decoration.name() != QLatin1String("network-server") && !decoration.isNull());
    QVERIFY(model.flags(index) & Qt::ItemIsEditable);
}

// Template first, folders by name, sites in the order the model holds them.
void tst_QSessionSettings::sortOrder()
{
    store()->writeProperty(QStringLiteral("/sessions"),
        QVariantMap {{QStringLiteral("b"), site(QStringLiteral("1"))},
            {QStringLiteral("Z"), QVariantMap {{QStringLiteral("z1"), site("2")}}},
            {QStringLiteral("New Site"), site(QString())}});
    QSessionSettingsView view;
    // "b" was written before "a", yet "a" is expected last, so sites keep the model's order rather
    // than name order. Folder "A" is created after the view exists.
    store()->writeProperty(QStringLiteral("/sessions/a"), site(QStringLiteral("3")));
    store()->writeProperty(QStringLiteral("/sessions/A/s"), site(QStringLiteral("4")));
    QCOMPARE(shownNames(view), QStringList({"New Site", "A", "Z", "b", "a"}));
    // Folders are shown expanded, including one that appeared after the view was built.
    QVERIFY(view.isExpanded(viewIndex(view, QStringLiteral("/sessions/A"))));
    QVERIFY(view.isExpanded(viewIndex(view, QStringLiteral("/sessions/Z"))));
}

void tst_QSessionSettings::followsStoreChanges()
{
    // Installed before the testers exist so their warnings during the writes are caught. The inner
    // block destroys view and testers before the old handler is restored.
    previousHandler = qInstallMessageHandler(collectTesterFailures);
    testerFailures.clear();
    {
        QSessionSettingsView view;
        QAbstractItemModelTester sessionTester(
            view.sessionModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        QAbstractItemModelTester sortTester(
            view.sortModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        // Sequence under test: replace the whole subtree, create folder g implicitly through a
        // deep path, change a site in place, add an empty map, delete t by writing a null
        // QVariant, then rename s to r.
        store()->writeProperty(QStringLiteral("/sessions"),
            QVariantMap {{QStringLiteral("s"), site(QStringLiteral("h"))},
                {QStringLiteral("f"), QVariantMap {{QStringLiteral("t"), site("x")}}}});
        store()->writeProperty(QStringLiteral("/sessions/f/g/u"), site(QStringLiteral("y")));
        store()->writeProperty(
            QStringLiteral("/sessions/s"), site(QStringLiteral("h"), QStringLiteral("pw")));
        store()->writeProperty(QStringLiteral("/sessions/empty"), QVariantMap());
        // Folder g was never written directly; it came from writing /sessions/f/g/u, and it is
        // still expanded.
        QVERIFY(view.isExpanded(viewIndex(view, QStringLiteral("/sessions/f/g"))));
        store()->writeProperty(QStringLiteral("/sessions/f/t"), QVariant());
        store()->renameProperty(QStringLiteral("/sessions/s"), QStringLiteral("r"));
        QCOMPARE(shownNames(view), QStringList({"f", "empty", "r"}));
        QCOMPARE(
            shownNames(view, viewIndex(view, QStringLiteral("/sessions/f"))), QStringList({"g"}));
    }
    qInstallMessageHandler(previousHandler);
    // Checked after the old handler is back, so a failure prints normally.
    QVERIFY2(testerFailures.isEmpty(), qPrintable(testerFailures.join(QLatin1Char('\n'))));
}

void tst_QSessionSettings::clicks()
{
    store()->writeProperty(QStringLiteral("/sessions"),
        QVariantMap {{QStringLiteral("f"), QVariantMap {{QStringLiteral("s"), site("h")}}},
            {QStringLiteral("e"), QVariantMap()}});
    QSessionSettingsView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));
    // The first argument of each sessionChanged is the chosen path.
    QSignalSpy changed(&view, &QSessionSettingsView::sessionChanged);

    const auto clickOn = [&](const QString &path) {
        const QModelIndex index = viewIndex(view, path);
        QVERIFY(index.isValid());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
    };
    clickOn(QStringLiteral("/sessions/f"));
    // Clicking a folder that has children emits nothing.
    QCOMPARE(changed.size(), 0);
    clickOn(QStringLiteral("/sessions/f/s"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.takeFirst().first().toString(), QStringLiteral("/sessions/f/s"));
    // An empty folder is handled like a site.
    clickOn(QStringLiteral("/sessions/e"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.takeFirst().first().toString(), QStringLiteral("/sessions/e"));

    // Selecting from code moves the current path but emits no sessionChanged, so the count stays
    // at 1.
    view.selectPath(QStringLiteral("/sessions/f/s"));
    QCOMPARE(view.currentPath(), QStringLiteral("/sessions/f/s"));
    QCOMPARE(changed.size(), 1);
}

// "answer" is what the hasSessionChanged handler returns. With 1 the selection stays and no click
// is reported. With 2 it moves and clicked fires twice. With 0 it moves with one click.
void tst_QSessionSettings::pressAskedFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<int>("extraClicks");

    QTest::newRow("stay") << 1 << false << 0;
    QTest::newRow("settled") << 2 << true << 1;
    QTest::newRow("nothing pending") << 0 << true << 0;
}

void tst_QSessionSettings::pressAskedFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, moves);
    QFETCH(int, extraClicks);

    store()->writeProperty(QStringLiteral("/sessions"),
        QVariantMap {{QStringLiteral("a"), site("1")}, {QStringLiteral("b"), site("2")}});
    QSessionSettingsView view;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));
    view.selectPath(QStringLiteral("/sessions/a"));
    int asked = 0;
    // The view receives this lambda's return value from emitting hasSessionChanged, so the answer
    // steers what the press does.
    connect(&view, &QSessionSettingsView::hasSessionChanged, &view, [&] {
        ++asked;
        return answer;
    });
    QSignalSpy clicked(&view, &QAbstractItemView::clicked);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
        view.visualRect(viewIndex(view, QStringLiteral("/sessions/b"))).center());
    // The view asks exactly once per press, whatever the answer.
    QCOMPARE(asked, 1);
    QCOMPARE(
        view.currentPath(), moves ? QStringLiteral("/sessions/b") : QStringLiteral("/sessions/a"));
    QCOMPARE(clicked.size(), (moves ? 1 : 0) + extraClicks);
}

// "folder" is the folder proposed for a new site: the last name of the containing folder, or empty
// at top level. "newFolder" is where a new folder is suggested, relative to "/sessions". For
// example, /sessions/x/y/s gives "y" and "x/y/New folder", while folder /sessions/x gives "" and
// "x/New folder".
void tst_QSessionSettings::proposals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("newFolder");

    QTest::newRow("top-level site") << "/sessions/top"
                                    << ""
                                    << "/New folder";
    QTest::newRow("site in a folder") << "/sessions/x/y/s"
                                      << "y"
                                      << "x/y/New folder";
    QTest::newRow("folder") << "/sessions/x"
                            << ""
                            << "x/New folder";
    QTest::newRow("nested folder") << "/sessions/x/y"
                                   << "x"
                                   << "x/y/New folder";
    QTest::newRow("empty folder counts as a site") << "/sessions/e"
                                                   << ""
                                                   << "/New folder";
    QTest::newRow("nothing selected") << ""
                                      << ""
                                      << "/New folder";
}

void tst_QSessionSettings::proposals()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, newFolder);

    store()->writeProperty(QStringLiteral("/sessions/top"), site("1"));
    store()->writeProperty(QStringLiteral("/sessions/x/y/s"), site("2"));
    store()->writeProperty(QStringLiteral("/sessions/e"), QVariantMap());
    QSessionSettingsView view;
    const QModelIndex index = viewIndex(view, path);
    QCOMPARE(view.proposedFolder(index), folder);
    QCOMPARE(view.proposedNewFolder(index), newFolder);
    // The empty map "e" is listed as a top-level folder here, after "x", though proposals treat it
    // as a site.
    QCOMPARE(view.topLevelFolders(), QStringList({"x", "e"}));
}

void tst_QSessionSettings::rename()
{
    store()->writeProperty(QStringLiteral("/sessions"),
        QVariantMap {{QStringLiteral("s"), site("1")}, {QStringLiteral("t"), site("2")},
            {QStringLiteral("e"), QVariantMap()}});
    QSessionSettingsModel model;
    // Renaming through setData moves the fields under the new key in the store and removes the old
    // key.
    QVERIFY(
        model.setData(model.findIndex(QStringLiteral("/sessions/s")), QStringLiteral("renamed")));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/renamed/host")).toString(),
        QStringLiteral("1"));
    QVERIFY(!store()->contains(QStringLiteral("/sessions/s")));

    // An empty folder stays a folder under its new name.
    QVERIFY(
        model.setData(model.findIndex(QStringLiteral("/sessions/e")), QStringLiteral("folder")));
    // The renamed empty folder is still an empty map, not dropped or nulled.
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/folder")).userType(),
        int(QMetaType::QVariantMap));
    QVERIFY(!store()->contains(QStringLiteral("/sessions/e")));

    // A name taken by a sibling, or an empty one, is refused: no two sites merge.
    QVERIFY(
        !model.setData(model.findIndex(QStringLiteral("/sessions/t")), QStringLiteral("renamed")));
    // A whitespace-only name is refused just like a sibling's name.
    QVERIFY(!model.setData(model.findIndex(QStringLiteral("/sessions/t")), QStringLiteral(" ")));
    // After both refusals, t and renamed keep their own hosts, so nothing was overwritten.
    QCOMPARE(
        store()->readProperty(QStringLiteral("/sessions/t/host")).toString(), QStringLiteral("2"));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/renamed/host")).toString(),
        QStringLiteral("1"));
}

void tst_QSessionSettings::sessionDialog()
{
    QSessionDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Save session a site"));
    auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("folder"));
    QVERIFY(combo && combo->isEditable());
    QCOMPARE(dialog.folder(), QString());
    dialog.addFolder(QStringLiteral("a"));
    dialog.setFolder(QStringLiteral("a"));
    QCOMPARE(combo->count(), 2);
    dialog.setFolder(QStringLiteral("A"));
    QCOMPARE(combo->count(), 3);
    QCOMPARE(dialog.folder(), QStringLiteral("A"));
    dialog.setFolder(QString());
    QCOMPARE(combo->currentText(), QStringLiteral("<none>"));
    QCOMPARE(dialog.folder(), QString());

    dialog.setName(QStringLiteral("site"));
    QCOMPARE(dialog.name(), QStringLiteral("site"));
    // savePassword() reads true only while hasPassword() does.
    dialog.setSavePassword(true);
    dialog.setPassword(true);
    QVERIFY(dialog.hasPassword());
    QVERIFY(dialog.savePassword());
    // Without a password there is nothing to save, whatever the box shows.
    dialog.setPassword(false);
    QVERIFY(!dialog.hasPassword());
    QVERIFY(!dialog.savePassword());
    // With no host the name is "session" even when a user is given. A host alone is used as is;
    // host and user give "u@h".
    QCOMPARE(QSessionSettingsView::proposedSiteName(QString(), QStringLiteral("u")),
        QStringLiteral("session"));
    QCOMPARE(QSessionSettingsView::proposedSiteName(QStringLiteral("h"), QString()),
        QStringLiteral("h"));
    QCOMPARE(QSessionSettingsView::proposedSiteName(QStringLiteral("h"), QStringLiteral("u")),
        QStringLiteral("u@h"));
}

QTEST_MAIN(tst_QSessionSettings)
#include "tst_qsessionsettings.moc"
