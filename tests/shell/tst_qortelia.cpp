/*
 * Drives the QOrtelia login window through Qt Test: the sites tree, the edit fields, the save
 * dialogs, logins against a host that never answers, and logins against a PLC simulator process.
 * Each case runs in a fresh temporary working directory where init writes a sessions file and a
 * settings file with QSettings before any window is built, so the window loads them when it is
 * constructed and writes them back when it hides. The window and the tests share the process-wide
 * property service, read under "/sessions" and "/settings", and init clears both trees so no case
 * sees another's data. ModalAnswerer answers modal dialogs by polling from inside the nested loop
 * each dialog runs, so a trigger or click returns only after its dialogs were answered. Passwords
 * go to FakePasswordStore through the factory set in initTestCase.
 */
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "inventory/qinventorystore.h"
#include "inventory/ui/qinventorywindow.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "shell/ui/qortelia.h"
#include "shell/ui/qsessiondialog.h"
#include "shell/ui/qsessionsettingsmodel.h"
#include "shell/ui/qsessionsettingssortmodel.h"
#include "shell/ui/qsessionsettingsview.h"
#include "shell/ui/startup.h"

#include "../plcsim/plcsimprocess.h"
#include "fakepasswordstore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// The device window a session engine draws through its delegate.
QConnectMain *deviceWindowOf(QConnectionObject *engine)
{
    // findChild searches the whole tree below the engine; a null engine, or one without a
    // delegate, yields null, which the callers check with QVERIFY.
    auto *screen = engine ? engine->findChild<QDeviceWindowDelegate *>() : nullptr;
    return screen ? screen->window() : nullptr;
}

// Bound of every wait for a window, the link or the simulator: generous, a wait that succeeds
// ends early.
constexpr int WaitMs = 20000;

// Every case reads and writes sites and settings through this one process-wide instance, the same
// one the window uses, which is why init must clear it.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// Answers every modal dialog that comes up while a call runs, and notes what it saw:
// a message box by its text, any other dialog by its class name.
class ModalAnswerer : public QObject
{
public:
    using Handler = std::function<void(QWidget *dialog)>;

    explicit ModalAnswerer(Handler handler)
        : m_handler(std::move(handler))
    {
        // The poll runs only while some event loop runs, such as the nested one of QDialog::exec
        // or QMessageBox::exec; so a synchronous trigger or click returns with its dialogs already
        // answered and seen already filled.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            // m_last keeps a dialog from being answered twice while it is still closing; being a
            // QPointer it turns null once that dialog is deleted, so a later dialog at the same
            // address is not mistaken for it.
            if (!dialog || !dialog->isVisible() || dialog == m_last)
                return;
            m_last = dialog;
            auto *box = qobject_cast<QMessageBox *>(dialog);
            // Message boxes are recorded by their text so cases can compare against StopQuestion
            // and the other texts below; other dialogs are recorded by class name, e.g.
            // "QSessionDialog" or "QInputDialog".
            seen << (box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
            m_handler(dialog);
        });
        // A 20 ms poll answers quickly without busy waiting; the timer stops when the answerer is
        // destroyed, so a case ends the answering by letting it go out of scope or resetting it.
        m_timer.start(20);
    }

    // Presses the standard button of a message box.
    static void press(QWidget *dialog, QMessageBox::StandardButton button)
    {
        // Anything that is not a message box is left alone here; the handlers answer other dialogs
        // themselves.
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return;
        // A box without the requested button is rejected instead, so its nested loop still ends
        // and the case does not hang on it.
        if (QAbstractButton *pressed = box->button(button))
            pressed->click();
        else
            box->reject();
    }

    // Filled in the order the dialogs appeared; cases compare it whole, e.g. {"QSessionDialog",
    // StopQuestion, NoAnswerWarning} for a login started from the template.
    QStringList seen;

private:
    Handler m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Records every message logged while it lives (and passes it on).
class LogRecorder
{
public:
    LogRecorder()
    {
        // Only one recorder may live at a time: the static pointer routes the free handler
        // function to this instance, and the previous handler is kept both to forward to and to
        // restore.
        s_current = this;
        m_previous = qInstallMessageHandler(record);
    }
    ~LogRecorder()
    {
        // The previous handler is restored before the pointer is cleared, so record is never
        // reached after this object is gone.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    QStringList lines;

private:
    // Only the bare message text is stored, without category or type; the message is still
    // forwarded so the test log shows it.
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_current->lines << text;
        s_current->m_previous(type, context, text);
    }

    static inline LogRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Exact texts of the window's message boxes, matched against ModalAnswerer::seen: StopQuestion
// comes before a PLC login, NoAnswerWarning when the PLC does not answer, and LeaveQuestion when
// leaving a site with unsaved edits.
const QString StopQuestion = QStringLiteral("Do you want to STOP PLC-Stack?");
const QString NoAnswerWarning
    = QStringLiteral("Can't connect with PLC.\nCheck your network settings.");
const QString LeaveQuestion
    = QStringLiteral("You are editing a site. Do you want to save your changes?");

} // namespace

// Registers QOrtelia::Interface with the meta-type system, so a list of it can serve as a data
// column in interfaces_data.
Q_DECLARE_METATYPE(QOrtelia::Interface)

class tst_QOrtelia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once, then init before and cleanup after every case, and runs the
    // cases in declaration order; each *_data function feeds rows to the case of the same name.
    void initTestCase();
    void init();
    void cleanup();

    void startup();
    void settings_data();
    void settings();
    void hostileSettings_data();
    void hostileSettings();
    void refusedFilesKeptAtExit();
    void viewAndEdit();
    void lastSiteIsSelected_data();
    void lastSiteIsSelected();
    void leaveCheck_data();
    void leaveCheck();
    void saveSites();
    void adapterSite();
    void adapterLoginRefused();
    void saveStoresShownSite_data();
    void saveStoresShownSite();
    void saveAfterShownSiteDeleted();
    void newFolderAndDelete();
    void sitesNamedLikeTheTemplate();
    void renameKeepsTheSiteCurrent_data();
    void renameKeepsTheSiteCurrent();
    void cloneToNewSite();
    void passwordFollowsItsSite();
    void passwordsLeaveTheFile_data();
    void passwordsLeaveTheFile();
    void managerButton_data();
    void loginToSite_data();
    void loginToSite();
    void managerButton();
    void inventoryFromManagerMenu();
    void interfaces_data();
    void interfaces();
    void loginWithoutAnswer_data();
    void loginWithoutAnswer();
    void loginSimulator();
    // Last: it asks the application to quit.
    void terminationHandsTheBusBack();

private:
    void writeSessions(const QVariantMap &values) const;
    void writeSettings(const QVariantMap &values) const;
    // Relative to the temporary directory of the current case; the sessions file is named after
    // the application name set in initTestCase.
    QString sessionsFile() const { return m_work->filePath(QStringLiteral("Ortelia-500.ini")); }
    QString settingsFile() const { return m_work->filePath(QStringLiteral("settings.ini")); }
    // Searches all descendants by object name and yields null when no object of that name and type
    // exists.
    template<typename T> static T *child(QOrtelia &window, const char *name)
    {
        return window.findChild<T *>(QLatin1String(name));
    }
    static QSessionSettingsView *tree(QOrtelia &window)
    {
        return child<QSessionSettingsView>(window, "treeView");
    }
    static void clickSite(QOrtelia &window, const QString &path)
    {
        QSessionSettingsView *view = tree(window);
        // The tree shows a sort proxy over the session model, so the model index for the path is
        // mapped through the proxy before the view can place it.
        const QModelIndex index
            = view->sortModel()->mapFromSource(view->sessionModel()->findIndex(path));
        QVERIFY2(index.isValid(), qPrintable(path));
        // A real mouse click at the centre of the item goes through the same path a user's click
        // does, so it can raise the leave question or change the shown site.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

    // Recreated by init for every case, so each case writes and reads only its own files.
    std::unique_ptr<QTemporaryDir> m_work;
    // Kept so the test can step back out of the temporary directory before that directory is
    // removed.
    QString m_startDir;
};

void tst_QOrtelia::initTestCase()
{
    // Test mode points the standard locations at test-only folders, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    // The link's handshakes are debug messages, off by default; some cases look for them.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrixconf.debug=true"));
    // Both the window title and the sessions file name follow this name.
    QCoreApplication::setApplicationName(QStringLiteral("Ortelia-500"));
    m_startDir = QDir::currentPath();
    // Every window built afterwards keeps passwords in FakePasswordStore; the cases set and
    // inspect its contents and availability through its static functions.
    QOrtelia::setPasswordStoreFactory([] { return new FakePasswordStore; });
}

// Sessions and settings come from, and are saved to, files in a fresh working directory.
void tst_QOrtelia::init()
{
    // The window finds its files through the current directory, so the current directory must
    // point into the new temporary one before any window is built.
    m_work.reset(new QTemporaryDir);
    QVERIFY(m_work->isValid());
    QVERIFY(QDir::setCurrent(m_work->path()));
    // Both trees are dropped so that the window loads them again from the files written below, not
    // from a previous case.
    store()->removeProperty(QStringLiteral("/sessions"), false);
    store()->removeProperty(QStringLiteral("/settings"), false);
    FakePasswordStore::reset();
    // Writes three sites that many cases rely on: plc with no password, keeper with a password in
    // the file, and hall/x/y/deep, a host-only site three folders down. In INI form the part of
    // each key before its last slash becomes a group, e.g. [plc] host=10.0.0.5.
    writeSessions({{QStringLiteral("plc/host"), QStringLiteral("10.0.0.5")},
        {QStringLiteral("plc/port"), 502},
        {QStringLiteral("plc/username"), QStringLiteral("admin")},
        {QStringLiteral("keeper/host"), QStringLiteral("10.0.0.6")},
        {QStringLiteral("keeper/port"), 503},
        {QStringLiteral("keeper/username"), QStringLiteral("root")},
        {QStringLiteral("keeper/password"), QStringLiteral("stored-pw")},
        {QStringLiteral("hall/x/y/deep/host"), QStringLiteral("10.0.0.7")}});
    // 16 is also the size the window falls back to when it cannot use the written value, as
    // hostileSettings checks.
    writeSettings({{QStringLiteral("fontsize"), 16}});
}

void tst_QOrtelia::cleanup()
{
    // The current directory is left first, so the temporary directory is not in use when
    // QTemporaryDir removes it.
    QDir::setCurrent(m_startDir);
    m_work.reset();
}

void tst_QOrtelia::writeSessions(const QVariantMap &values) const
{
    // Values are merged into what the file already holds, so a case adds sites to those written by
    // init. The file is written when the QSettings object is destroyed at the end of this
    // function, before any window reads it.
    QSettings file(sessionsFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        file.setValue(it.key(), it.value());
}

void tst_QOrtelia::writeSettings(const QVariantMap &values) const
{
    QSettings file(settingsFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        file.setValue(it.key(), it.value());
}

void tst_QOrtelia::startup()
{
    // The groups key names folders that hold no site yet: here an empty top-level folder and a
    // nested one.
    writeSessions({{QStringLiteral("groups"), QStringList({"empty", "outer/inner"})}});
    QOrtelia window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Ortelia-500"));
    // The size the window takes with the settings written by init.
    QCOMPARE(window.size(), QSize(585, 450));

    const QList<QPair<const char *, const char *>> form = {
        {"treeView", "QSessionSettingsView"},
        {"groupBox", "QGroupBox"},
        {"label", "QLabel"},
        {"label_2", "QLabel"},
        {"label_3", "QLabel"},
        {"label_4", "QLabel"},
        {"host", "QLineEdit"},
        {"port", "QSpinBox"},
        {"username", "QLineEdit"},
        {"password", "QLineEdit"},
        {"pbEdit", "QPushButton"},
        {"pbSave", "QMenuPushButton"},
        {"pbCancel", "QPushButton"},
        {"labelEthItf", "QLabel"},
        {"ethItf", "QComboBox"},
        {"pbAbout", "QPushButton"},
        {"pbManager", "QMenuPushButton"},
        {"labelCAN", "QLabel"},
        {"can", "QComboBox"},
        {"pbLogin", "QPushButton"},
        {"buttonBox", "QDialogButtonBox"},
        {"actionSave", "QAction"},
        {"actionNewFolder", "QAction"},
        {"actionConfigTree", "QAction"},
    };
    // Each entry is checked by object name and by inherits, which takes the class name as a
    // string, so the widget's class is checked too; e.g. pbSave must be a QMenuPushButton.
    for (const auto &entry : form) {
        QObject *object = window.findChild<QObject *>(QLatin1String(entry.first));
        QVERIFY2(object, entry.first);
        QVERIFY2(object->inherits(entry.second), entry.first);
    }

    auto *password = child<QLineEdit>(window, "password");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->maxLength(), 32);
    auto *port = child<QSpinBox>(window, "port");
    QCOMPARE(port->maximum(), 10000);
    QCOMPARE(port->buttonSymbols(), QAbstractSpinBox::NoButtons);
    QCOMPARE(child<QComboBox>(window, "can")->count(), 2);
    QCOMPARE(child<QDialogButtonBox>(window, "buttonBox")->button(QDialogButtonBox::Close)->text(),
        QStringLiteral("Close"));

    // The template is selected and editable; Login waits for a host.
    QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/New Site"));
    // 6680 is the template's own port, not the port of any site written by init.
    QCOMPARE(port->value(), 6680);
    QVERIFY(!child<QLineEdit>(window, "host")->isReadOnly());
    QVERIFY(!child<QPushButton>(window, "pbLogin")->isEnabled());
    // isVisibleTo tells whether Cancel would show along with the window, since the window itself
    // is not shown in this case.
    QVERIFY(!child<QPushButton>(window, "pbCancel")->isVisibleTo(&window));
    QVERIFY(!child<QPushButton>(window, "pbSave")->isHidden());
    QVERIFY(child<QPushButton>(window, "pbEdit")->isHidden());

    // Folders listed under "groups" exist, the key itself is gone.
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/empty")).userType(),
        int(QMetaType::QVariantMap));
    // Folders are map nodes in the store, which is why /sessions/empty reads as a QVariantMap even
    // though it holds nothing.
    QVERIFY(store()->contains(QStringLiteral("/sessions/outer/inner")));
    QVERIFY(!store()->contains(QStringLiteral("/sessions/groups")));
}

void tst_QOrtelia::settings_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("moved");

    // Only the first row moves the window; a coordinate of zero or below leaves the window where
    // it is placed.
    QTest::newRow("both above 0") << 120 << 80 << true;
    QTest::newRow("x is 0") << 0 << 80 << false;
    QTest::newRow("y negative") << 120 << -5 << false;
}

void tst_QOrtelia::settings()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, moved);

    // QApplication::font is global and the window sets it from fontsize, so it is put back after
    // the window to give later cases the same starting font.
    const QFont before = QApplication::font();
    writeSettings({{QStringLiteral("fontsize"), 21}, {QStringLiteral("x"), x},
        {QStringLiteral("y"), y}, {QStringLiteral("conx"), 300}, {QStringLiteral("cony"), 200},
        {QStringLiteral("can"), 1}, {QStringLiteral("password"), QStringLiteral("from-settings")}});
    {
        // The inner scope destroys the window before settings.ini is read back below.
        QOrtelia window;
        QCOMPARE(QApplication::font().pixelSize(), 21);
        // The position equals the written point only in the first row; with x at 0 or y at -5 it
        // must differ.
        QCOMPARE(window.pos() == QPoint(x, y), moved);
        QCOMPARE(window.connPos(), QPoint(300, 200));
        QCOMPARE(child<QComboBox>(window, "can")->currentIndex(), 1);
        QCOMPARE(child<QLineEdit>(window, "password")->text(), QStringLiteral("from-settings"));

        // These new values must reach the file when the window hides; show followed by hide runs
        // that path without waiting for the window to be exposed.
        window.setConnPos(QPoint(11, 12));
        child<QComboBox>(window, "can")->setCurrentIndex(0);
        window.show();
        window.hide();
    }
    QApplication::setFont(before);

    // Hiding writes the window state and keeps the other keys.
    QSettings file(settingsFile(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("can")).toInt(), 0);
    QCOMPARE(file.value(QStringLiteral("conx")).toInt(), 11);
    QCOMPARE(file.value(QStringLiteral("cony")).toInt(), 12);
    // x and y are written back in every row, whatever values were read, so both keys exist.
    QVERIFY(file.contains(QStringLiteral("x")) && file.contains(QStringLiteral("y")));
    QCOMPARE(file.value(QStringLiteral("fontsize")).toInt(), 21);
}

// Settings files are edited by hand: no value may break the window.
void tst_QOrtelia::hostileSettings_data()
{
    QTest::addColumn<QVariantMap>("values");

    QTest::newRow("huge font") << QVariantMap {{QStringLiteral("fontsize"), 1000000}};
    QTest::newRow("negative font") << QVariantMap {{QStringLiteral("fontsize"), -3}};
    QTest::newRow("text font and position")
        << QVariantMap {{QStringLiteral("fontsize"), QStringLiteral("big")},
               {QStringLiteral("x"), QStringLiteral("left")},
               {QStringLiteral("y"), QStringLiteral("top")}};
    // The CAN combo has two entries, so index 7 matches no item.
    QTest::newRow("bus out of range") << QVariantMap {{QStringLiteral("can"), 7}};
    // Keys named after the form's widgets, with values of unrelated types; the checks below must
    // hold whatever the window makes of such keys.
    QTest::newRow("widgets of other kinds") << QVariantMap {
        {QStringLiteral("treeView"), QStringLiteral("x")}, {QStringLiteral("pbLogin"), true},
        {QStringLiteral("port"), QStringLiteral("not a port")}, {QStringLiteral("ethItf"), 3}};
}

void tst_QOrtelia::hostileSettings()
{
    QFETCH(QVariantMap, values);
    const QFont before = QApplication::font();
    // The scope guard puts the font back even when a failed check returns from the case early.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    writeSettings(values);
    {
        QOrtelia window;
        window.show();
        // Waiting for the window to be exposed ensures it ran its whole show path with the bad
        // values.
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
        // A size that makes no sense gives the default one.
        QCOMPARE(QApplication::font().pixelSize(), 16);
        // With can set to 7, the index must still be one of the two entries.
        QVERIFY(child<QComboBox>(window, "can")->currentIndex() <= 1);
        // The template is still shown and editable.
        QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/New Site"));
        QVERIFY(!child<QLineEdit>(window, "host")->isReadOnly());
        window.hide();
    }
}

// Damaged sites and settings files are left as they are when the window goes; what the run
// changed is saved beside them, and a message says where.
void tst_QOrtelia::refusedFilesKeptAtExit()
{
    // A settings file with readable keys, followed by one value made of a byte run repeated 60000
    // times, so the value is very long; the file must come back byte for byte after the run.
    QByteArray deep = "[service]\npassword=pw\nunlock=1234\n[General]\nfontsize=20\na=@Variant(";
    for (int i = 0; i < 60000; ++i)
        deep += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    deep += ")\n";
    // A sessions file holding one site whose icon value the window refuses, so this file must be
    // kept as it is as well.
    const QByteArray sites
        = "[Lab]\nSimulator/host=127.0.0.2\nSimulator/icon=@Variant(\\0\\0\\0@\\0)\n";
    // The files are written raw with QFile rather than QSettings, so the bytes on disk are exactly
    // the ones compared after the window goes.
    for (const auto &file : {qMakePair(settingsFile(), deep), qMakePair(sessionsFile(), sites)}) {
        QFile out(file.first);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file.second);
    }
    // Made before the window and kept after it, so it catches the message raised when the window
    // goes, after the window's own loops have ended.
    ModalAnswerer answerer([](QWidget *dialog) { ModalAnswerer::press(dialog, QMessageBox::Ok); });
    {
        QOrtelia window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
        // A site made in this run.
        store()->writeProperty(QStringLiteral("/sessions/Lab/Bench/host"), "10.0.0.9");
        // The site written just before is a change of this run, which gives the window something
        // of its own to save beside the refused files.
        window.hide();
    }
    // QTRY spins the event loop, which lets the answerer see a message shown after the window was
    // destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen.isEmpty(), WaitMs);
    for (const auto &file : {qMakePair(settingsFile(), deep), qMakePair(sessionsFile(), sites)}) {
        QFile in(file.first);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY2(in.readAll() == file.second, qPrintable(file.first));
        const QString name = QFileInfo(file.first).fileName();
        // Exactly one copy, matched by the wildcard after ".recovered-", must lie beside each
        // refused file.
        QCOMPARE(QDir(m_work->path()).entryList({name + ".recovered-*"}, QDir::Files).size(), 1);
        // The message names each file by its native path, so both paths are searched for in all
        // recorded texts together.
        QVERIFY2(answerer.seen.join('\n').contains(QDir::toNativeSeparators(file.first)),
            qPrintable(answerer.seen.join('\n')));
    }
}

void tst_QOrtelia::viewAndEdit()
{
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    auto *host = child<QLineEdit>(window, "host");
    auto *password = child<QLineEdit>(window, "password");

    // keeper is the site whose password sits in the sessions file; when it is shown, its password
    // fills the password box too.
    clickSite(window, QStringLiteral("/sessions/keeper"));
    QCOMPARE(host->text(), QStringLiteral("10.0.0.6"));
    QCOMPARE(child<QSpinBox>(window, "port")->value(), 503);
    QCOMPARE(password->text(), QStringLiteral("stored-pw"));
    QVERIFY(host->isReadOnly());
    QVERIFY(child<QPushButton>(window, "pbLogin")->isEnabled());
    QVERIFY(child<QPushButton>(window, "pbSave")->isHidden());

    // Typing into the read-only host changes nothing and must not mark the window as modified.
    QTest::keyClicks(host, QStringLiteral("9"));
    QCOMPARE(host->text(), QStringLiteral("10.0.0.6"));
    QVERIFY(!window.property("modified").toBool());

    // Edit by itself marks the window modified, so the flag is cleared by hand below to see that
    // typing sets it again.
    QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
    QVERIFY(!host->isReadOnly());
    QVERIFY(window.property("modified").toBool());
    QVERIFY(child<QPushButton>(window, "pbCancel")->isVisible());
    window.setProperty("modified", false);
    host->selectAll();
    QTest::keyClicks(host, QStringLiteral("10.9.9.9"));
    QVERIFY(window.property("modified").toBool());

    // Cancel puts back the stored values as well as the read-only state; the store was never
    // written during the edit.
    QTest::mouseClick(child<QPushButton>(window, "pbCancel"), Qt::LeftButton);
    QCOMPARE(host->text(), QStringLiteral("10.0.0.6"));
    QVERIFY(host->isReadOnly());
    QVERIFY(!window.property("modified").toBool());
    QVERIFY(!child<QPushButton>(window, "pbCancel")->isVisible());
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/keeper/host")).toString(),
        QStringLiteral("10.0.0.6"));
}

void tst_QOrtelia::leaveCheck_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("storedHost");

    QTest::newRow("cancel keeps the site") << int(QMessageBox::Cancel) << "/sessions/plc"
                                           << "10.0.0.5";
    QTest::newRow("no drops the edit") << int(QMessageBox::No) << "/sessions/keeper"
                                       << "10.0.0.5";
    QTest::newRow("yes saves the edit") << int(QMessageBox::Yes) << "/sessions/keeper"
                                        << "10.9.9.9";
}

void tst_QOrtelia::leaveCheck()
{
    QFETCH(int, answer);
    QFETCH(QString, shown);
    QFETCH(QString, storedHost);

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, QStringLiteral("/sessions/plc"));
    QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
    auto *host = child<QLineEdit>(window, "host");
    host->selectAll();
    QTest::keyClicks(host, QStringLiteral("10.9.9.9"));

    // Created only now, so the one dialog it sees is the question raised by leaving the edited
    // site; clickSite returns after that question was answered.
    ModalAnswerer answerer([&](QWidget *dialog) {
        ModalAnswerer::press(dialog, QMessageBox::StandardButton(answer));
    });
    clickSite(window, QStringLiteral("/sessions/keeper"));
    QCOMPARE(answerer.seen, QStringList({LeaveQuestion}));
    QCOMPARE(tree(window)->currentPath(), shown);
    // Only Cancel keeps the edit open, and with it the modified flag.
    QCOMPARE(window.property("modified").toBool(), answer == QMessageBox::Cancel);
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/plc/host")).toString(), storedHost);
}

void tst_QOrtelia::saveSites()
{
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    auto *host = child<QLineEdit>(window, "host");
    auto *username = child<QLineEdit>(window, "username");
    auto *password = child<QLineEdit>(window, "password");
    auto *actionSave = child<QAction>(window, "actionSave");

    // The template is saved through the dialog; its proposals come from the fields.
    QTest::keyClicks(host, QStringLiteral("10.1.1.1"));
    QTest::keyClicks(username, QStringLiteral("u"));
    QTest::keyClicks(password, QStringLiteral("typed-pw"));
    QString proposedName;
    QString proposedFolder;
    bool passwordOffered = false;
    QStringList folders;
    {
        ModalAnswerer answerer([&](QWidget *widget) {
            auto *dialog = qobject_cast<QSessionDialog *>(widget);
            QVERIFY(dialog);
            proposedName = dialog->name();
            proposedFolder = dialog->folder();
            passwordOffered = dialog->hasPassword();
            auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("folder"));
            for (int i = 0; i < combo->count(); ++i)
                folders << combo->itemText(i);
            // The folder and name chosen here make the new site's path /sessions/hall/fresh.
            dialog->setFolder(QStringLiteral("hall"));
            dialog->setName(QStringLiteral("fresh"));
            dialog->accept();
        });
        // trigger runs the dialog's nested loop, in which the answerer fills in the dialog and
        // accepts it; trigger returns once the site is stored.
        actionSave->trigger();
        QCOMPARE(answerer.seen, QStringList({"QSessionDialog"}));
    }
    QCOMPARE(proposedName, QStringLiteral("u@10.1.1.1"));
    QCOMPARE(proposedFolder, QString());
    QVERIFY(passwordOffered);
    QCOMPARE(folders, QStringList({"<none>", "hall"}));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/hall/fresh/host")).toString(),
        QStringLiteral("10.1.1.1"));
    // The dialog offered the password, but the handler left that choice untouched, and the typed
    // password must not appear under the site in the store.
    QVERIFY2(!store()->contains(QStringLiteral("/sessions/hall/fresh/password")),
        "password kept unasked");
    QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/hall/fresh"));
    // The new site stays in editing mode, showing what was stored.
    QVERIFY(!host->isReadOnly());
    QVERIFY(child<QPushButton>(window, "pbSave")->isVisible());
    QVERIFY(!child<QPushButton>(window, "pbEdit")->isVisible());
    QCOMPARE(host->text(), QStringLiteral("10.1.1.1"));
    QVERIFY(!window.property("modified").toBool());

    // Save on a site that keeps no password stores none.
    clickSite(window, QStringLiteral("/sessions/plc"));
    // plc keeps no password, so the password typed here must not be stored under it.
    QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
    QTest::keyClicks(password, QStringLiteral("typed-pw"));
    actionSave->trigger();
    QVERIFY(!store()->contains(QStringLiteral("/sessions/plc/password")));
    QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/plc"));

    // A site that keeps one gets the new one.
    clickSite(window, QStringLiteral("/sessions/keeper"));
    QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
    password->clear();
    QTest::keyClicks(password, QStringLiteral("new-pw"));
    actionSave->trigger();
    // A site that keeps a password has it written to the password store under the site's path,
    // never among the site's keys.
    QCOMPARE(FakePasswordStore::secrets().value(QStringLiteral("/sessions/keeper")),
        QStringLiteral("new-pw"));
    QVERIFY(!store()->contains(QStringLiteral("/sessions/keeper/password")));

    // Save As onto it with the box cleared merges: the stored password stays.
    {
        // Save As onto the existing name keeper, with savePassword off, merges into that site, so
        // the secret new-pw saved earlier stays.
        QString folder;
        ModalAnswerer answerer([&](QWidget *widget) {
            auto *dialog = qobject_cast<QSessionDialog *>(widget);
            QVERIFY(dialog);
            folder = dialog->folder();
            dialog->setName(QStringLiteral("keeper"));
            dialog->setSavePassword(false);
            dialog->accept();
        });
        child<QAction>(window, "actionSaveAs")->trigger();
        QCOMPARE(answerer.seen.size(), 1);
    }
    QCOMPARE(FakePasswordStore::secrets().value(QStringLiteral("/sessions/keeper")),
        QStringLiteral("new-pw"));

    // Save As proposes the folder right above the site and, without a user name, the host.
    clickSite(window, QStringLiteral("/sessions/hall/x/y/deep"));
    {
        ModalAnswerer answerer([&](QWidget *widget) {
            auto *dialog = qobject_cast<QSessionDialog *>(widget);
            QVERIFY(dialog);
            proposedName = dialog->name();
            proposedFolder = dialog->folder();
            // A blank name and an empty folder are set, but the dialog is rejected, so nothing is
            // saved.
            dialog->setName(QStringLiteral(" "));
            dialog->setFolder(QString());
            dialog->reject();
        });
        child<QAction>(window, "actionSaveAs")->trigger();
    }
    QCOMPARE(proposedFolder, QStringLiteral("y"));
    QCOMPARE(proposedName, QStringLiteral("10.0.0.7"));

    // Hiding writes the sessions file; it is read back to check that no password went into it and
    // that the template "New Site" was never written as a site.
    window.hide();
    QSettings file(sessionsFile(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("hall/fresh/host")).toString(), QStringLiteral("10.1.1.1"));
    QVERIFY(!file.contains(QStringLiteral("keeper/password")));
    QVERIFY(!file.contains(QStringLiteral("plc/password")));
    // Only keeper has a secret: neither the password typed on the template nor the one typed for
    // plc was stored.
    QCOMPARE(FakePasswordStore::secrets().keys(), QStringList({"/sessions/keeper"}));
    for (const QString &key : file.allKeys())
        QVERIFY2(!key.contains(QLatin1String("New Site"), Qt::CaseInsensitive), qPrintable(key));
}

// A site of the CAN adapter kind is saved with its own keys and shown again as one; the PLC
// sites keep exactly theirs.
void tst_QOrtelia::adapterSite()
{
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    // siteKind switches the form between a PLC site (host, port, network interface) and a CAN
    // adapter site (plugin, interface, bitrate).
    auto *kind = child<QComboBox>(window, "siteKind");
    auto *plugin = child<QComboBox>(window, "plugin");
    auto *iface = child<QComboBox>(window, "interface");
    auto *bitrate = child<QComboBox>(window, "bitrate");
    auto *host = child<QLineEdit>(window, "host");
    auto *login = child<QPushButton>(window, "pbLogin");
    QVERIFY(kind && plugin && iface && bitrate);
    QVERIFY(host->isVisible());
    QVERIFY(!plugin->isVisible());

    kind->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which QComboBox emits only on a user's
    // choice, so the signal is emitted by hand to make the form switch.
    emit kind->activated(1);
    QVERIFY(!host->isVisible());
    QVERIFY(!child<QComboBox>(window, "ethItf")->isVisible());
    QVERIFY(plugin->isVisible() && iface->isVisible() && bitrate->isVisible());
    // The interface list is filled from the chosen plugin; for virtualcan it must offer can0.
    plugin->setCurrentText(QStringLiteral("virtualcan"));
    // The plugin's interfaces are offered.
    QVERIFY(iface->findText(QStringLiteral("can0")) >= 0);
    // Login needs an interface: with an empty one it stays disabled, and can1 enables it even
    // though only can0 was looked up in the list.
    iface->setCurrentText(QString());
    QVERIFY(!login->isEnabled());
    iface->setCurrentText(QStringLiteral("can1"));
    QVERIFY(login->isEnabled());
    bitrate->setCurrentText(QStringLiteral("500000"));
    QTest::keyClicks(child<QLineEdit>(window, "username"), QStringLiteral("bench"));
    {
        ModalAnswerer answerer([](QWidget *widget) {
            auto *dialog = qobject_cast<QSessionDialog *>(widget);
            QVERIFY(dialog);
            dialog->setName(QStringLiteral("bench"));
            dialog->accept();
        });
        child<QAction>(window, "actionSave")->trigger();
        QCOMPARE(answerer.seen, QStringList({"QSessionDialog"}));
    }
    // The new site is read as a whole map to check that it holds the adapter keys and no host.
    const QVariantMap saved = store()->readProperty(QStringLiteral("/sessions/bench")).toMap();
    QCOMPARE(saved.value(QStringLiteral("kind")).toString(), QStringLiteral("adapter"));
    QCOMPARE(saved.value(QStringLiteral("plugin")).toString(), QStringLiteral("virtualcan"));
    QCOMPARE(saved.value(QStringLiteral("interface")).toString(), QStringLiteral("can1"));
    QCOMPARE(saved.value(QStringLiteral("bitrate")).toInt(), 500000);
    QVERIFY(!saved.contains(QStringLiteral("host")));

    // Shown as it was saved, and a PLC site as a PLC site.
    clickSite(window, QStringLiteral("/sessions/plc"));
    QCOMPARE(kind->currentIndex(), 0);
    QVERIFY(host->isVisible() && !plugin->isVisible());
    clickSite(window, QStringLiteral("/sessions/bench"));
    QCOMPARE(kind->currentIndex(), 1);
    QVERIFY(!host->isVisible() && plugin->isVisible());
    QCOMPARE(plugin->currentText(), QStringLiteral("virtualcan"));
    QCOMPARE(iface->currentText(), QStringLiteral("can1"));
    QCOMPARE(bitrate->currentText(), QStringLiteral("500000"));
    // Outside editing the choices are fixed.
    QVERIFY(!kind->isEnabled() && !plugin->isEnabled());

    // A PLC site saved again keeps exactly its keys.
    clickSite(window, QStringLiteral("/sessions/plc"));
    // plc is opened for editing and saved unchanged, which must write back only its own three keys
    // and none of the adapter ones.
    QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
    child<QAction>(window, "actionSave")->trigger();

    window.hide();
    QSettings file(sessionsFile(), QSettings::IniFormat);
    // childKeys lists only the keys directly in the plc group; sorted, they must be exactly host,
    // port and username.
    file.beginGroup(QStringLiteral("plc"));
    QStringList plcKeys = file.childKeys();
    plcKeys.sort();
    QCOMPARE(plcKeys, QStringList({"host", "port", "username"}));
    QCOMPARE(file.value(QStringLiteral("host")).toString(), QStringLiteral("10.0.0.5"));
    file.endGroup();
    QCOMPARE(file.value(QStringLiteral("bench/kind")).toString(), QStringLiteral("adapter"));
    QCOMPARE(file.value(QStringLiteral("bench/interface")).toString(), QStringLiteral("can1"));
    QVERIFY(!file.contains(QStringLiteral("bench/host")));
}

// The login of an adapter site asks nothing about stopping a PLC; an adapter that cannot be
// opened is told to the user, and the login window is free again.
void tst_QOrtelia::adapterLoginRefused()
{
    // nosuchcan names no plugin that can be loaded, so opening the adapter must fail.
    writeSessions({{QStringLiteral("bench/kind"), QStringLiteral("adapter")},
        {QStringLiteral("bench/plugin"), QStringLiteral("nosuchcan")},
        {QStringLiteral("bench/interface"), QStringLiteral("can0")},
        {QStringLiteral("bench/bitrate"), 250000}});
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, QStringLiteral("/sessions/bench"));
    auto *login = child<QPushButton>(window, "pbLogin");
    QVERIFY(login->isEnabled());
    QString shown;
    {
        // The handler records the text of any message box and presses Ok; press leaves any other
        // dialog alone.
        ModalAnswerer answerer([&](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                shown = box->text();
            ModalAnswerer::press(dialog, QMessageBox::Ok);
        });
        login->click();
        // The failure may be reported after click returns, so the wait spins the event loop until
        // a dialog has been seen.
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.seen.isEmpty(), WaitMs);
        QVERIFY2(!answerer.seen.contains(StopQuestion), qPrintable(answerer.seen.join('|')));
    }
    QVERIFY2(shown.contains(QStringLiteral("no CAN plugin \"nosuchcan\"")), qPrintable(shown));
    // Login is enabled again once the failed attempt is over, and no session counts as running.
    QTRY_VERIFY_WITH_TIMEOUT(login->isEnabled(), WaitMs);
    QVERIFY(!window.isSessionRunning());
}

// The fields go back to the site they show, whatever item became current meanwhile:
// a folder (a click on it shows nothing) or a site reached by keyboard.
void tst_QOrtelia::saveStoresShownSite_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("edited");

    QTest::newRow("folder clicked") << "/sessions/hall" << false;
    QTest::newRow("site reached by keyboard") << "/sessions/keeper" << true;
}

void tst_QOrtelia::saveStoresShownSite()
{
    QFETCH(QString, current);
    QFETCH(bool, edited);

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    auto *host = child<QLineEdit>(window, "host");
    clickSite(window, QStringLiteral("/sessions/plc"));
    if (edited) {
        QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
        host->clear();
        QTest::keyClicks(host, QStringLiteral("10.9.9.9"));
        QSessionSettingsView *view = tree(window);
        // Setting the current index on the view, as keyboard navigation does, moves the current
        // item to keeper without the click path, so the fields still show the edited plc.
        view->setCurrentIndex(
            view->sortModel()->mapFromSource(view->sessionModel()->findIndex(current)));
    } else {
        clickSite(window, current);
    }
    QCOMPARE(tree(window)->currentPath(), current);
    const QString expectedHost = edited ? QStringLiteral("10.9.9.9") : QStringLiteral("10.0.0.5");
    QCOMPARE(host->text(), expectedHost);

    // Save must open no dialog here; if one came up, rejecting it keeps the case from hanging and
    // seen shows which dialog it was.
    ModalAnswerer answerer([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
    child<QAction>(window, "actionSave")->trigger();
    QCOMPARE(answerer.seen, QStringList());
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/plc/host")).toString(), expectedHost);
    QVERIFY(!store()->contains(QStringLiteral("/sessions/hall/host")));
    QVERIFY(store()->contains(QStringLiteral("/sessions/hall/x/y/deep/host")));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/keeper/host")).toString(),
        QStringLiteral("10.0.0.6"));
    // After Save the current item goes back to the saved site, and its fields turn read-only.
    QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/plc"));
    QVERIFY(host->isReadOnly());
}

// A site that went away while shown is not brought back by Save: it asks for a name.
void tst_QOrtelia::saveAfterShownSiteDeleted()
{
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, QStringLiteral("/sessions/plc"));
    // Deleting the shown site leaves its values in the fields; Save then treats them as a new site
    // and asks for a name.
    child<QAction>(window, "actionDelete")->trigger();
    QVERIFY(!store()->contains(QStringLiteral("/sessions/plc")));
    ModalAnswerer answerer([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
    // The name dialog is rejected, so plc stays gone.
    child<QAction>(window, "actionSave")->trigger();
    QCOMPARE(answerer.seen, QStringList({"QSessionDialog"}));
    QVERIFY(!store()->contains(QStringLiteral("/sessions/plc")));
}

void tst_QOrtelia::newFolderAndDelete()
{
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, QStringLiteral("/sessions/plc"));
    QString proposal;
    {
        ModalAnswerer answerer([&](QWidget *widget) {
            // The dialog is a QInputDialog titled "Create Site Folder" that proposes "/New
            // folder"; the answer "made/inner" makes two nested folders in one go.
            auto *input = qobject_cast<QInputDialog *>(widget);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("Create Site Folder"));
            proposal = input->textValue();
            input->setTextValue(QStringLiteral("made/inner"));
            input->accept();
        });
        child<QAction>(window, "actionNewFolder")->trigger();
    }
    QCOMPARE(proposal, QStringLiteral("/New folder"));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/made/inner")).userType(),
        int(QMetaType::QVariantMap));

    {
        // The second request is rejected; exactly one dialog must have been seen.
        ModalAnswerer answerer([&](QWidget *widget) { qobject_cast<QDialog *>(widget)->reject(); });
        child<QAction>(window, "actionNewFolder")->trigger();
        QCOMPARE(answerer.seen.size(), 1);
    }

    // With plc shown, Save Defaults copies its fields into the template, so the host of New Site
    // becomes plc's 10.0.0.5.
    child<QAction>(window, "actionSaveDefaults")->trigger();
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/New Site/host")).toString(),
        QStringLiteral("10.0.0.5"));

    // Rename edits the name in place.
    child<QAction>(window, "actionRename")->trigger();
    // Rename opens an item editor, a QLineEdit inside the tree's viewport, filled with the current
    // name.
    auto *editor = tree(window)->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("plc"));
    editor->setText(QStringLiteral("renamed"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The edited name is committed through the model, which may finish after keyClick returns,
    // hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(store()->contains(QStringLiteral("/sessions/renamed/host")), WaitMs);
    QVERIFY(!store()->contains(QStringLiteral("/sessions/plc")));
    // The renamed site is made current again before Delete, which acts on the current site.
    tree(window)->selectPath(QStringLiteral("/sessions/renamed"));

    child<QAction>(window, "actionDelete")->trigger();
    QVERIFY(!store()->contains(QStringLiteral("/sessions/renamed")));
    QVERIFY(
        !tree(window)->sessionModel()->findIndex(QStringLiteral("/sessions/renamed")).isValid());
}

// Only the template itself opens for editing; a site that carries its name is a site.
void tst_QOrtelia::sitesNamedLikeTheTemplate()
{
    // Two sites whose names contain the template's name: "my new site" in other letter case and
    // with a prefix, and a site inside a folder whose name starts with "New Site".
    writeSessions({{QStringLiteral("my new site/host"), QStringLiteral("10.0.0.8")},
        {QStringLiteral("New Site folder/s/host"), QStringLiteral("10.0.0.9")}});
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    auto *host = child<QLineEdit>(window, "host");
    // Both open read-only with Edit visible, like any other site; only the exact path
    // /sessions/New Site opens for editing.
    for (const QString &path :
        {QStringLiteral("/sessions/my new site"), QStringLiteral("/sessions/New Site folder/s")}) {
        clickSite(window, path);
        QCOMPARE(tree(window)->currentPath(), path);
        QVERIFY2(host->isReadOnly(), qPrintable(path));
        QVERIFY(child<QPushButton>(window, "pbEdit")->isVisible());
    }
    clickSite(window, QStringLiteral("/sessions/New Site"));
    QVERIFY(!host->isReadOnly());
}

// A renamed site stays the current item; Edit and Save then go to it, never to the neighbour
// that took its row.
void tst_QOrtelia::renameKeepsTheSiteCurrent_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("neighbour");

    // The tree is sorted, so each new name puts the site on the other side of its neighbour:
    // "a-plc" sorts before keeper, and "zz-keeper" sorts after plc.
    QTest::newRow("moves before its neighbour") << "/sessions/plc"
                                                << "a-plc"
                                                << "/sessions/keeper";
    QTest::newRow("moves after its neighbour") << "/sessions/keeper"
                                               << "zz-keeper"
                                               << "/sessions/plc";
}

void tst_QOrtelia::renameKeepsTheSiteCurrent()
{
    QFETCH(QString, site);
    QFETCH(QString, newName);
    QFETCH(QString, neighbour);

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, site);
    // The neighbour's whole map and the site's host are noted before the rename, to check
    // afterwards that Edit and Save reached the renamed site and left the neighbour as it was.
    const QVariantMap before = store()->readProperty(neighbour).toMap();
    const QString oldHost = store()->readProperty(site + QStringLiteral("/host")).toString();

    child<QAction>(window, "actionRename")->trigger();
    auto *editor = tree(window)->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(newName);
    QTest::keyClick(editor, Qt::Key_Return);
    const QString renamed = QStringLiteral("/sessions/") + newName;
    QTRY_VERIFY_WITH_TIMEOUT(store()->contains(renamed), WaitMs);
    // The current item follows the renamed site to its new row.
    QCOMPARE(tree(window)->currentPath(), renamed);

    QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
    auto *host = child<QLineEdit>(window, "host");
    // The fields show the renamed site's own host, not the neighbour's.
    QCOMPARE(host->text(), oldHost);
    host->clear();
    QTest::keyClicks(host, QStringLiteral("10.1.2.3"));
    ModalAnswerer answerer([](QWidget *dialog) { qobject_cast<QDialog *>(dialog)->reject(); });
    child<QAction>(window, "actionSave")->trigger();
    QCOMPARE(answerer.seen, QStringList());
    QCOMPARE(store()->readProperty(renamed + QStringLiteral("/host")).toString(),
        QStringLiteral("10.1.2.3"));
    QCOMPARE(store()->readProperty(neighbour).toMap(), before);
    // The old path is gone: the rename moved the site rather than copying it.
    QVERIFY(!store()->contains(site));
}

// A saved password follows its site through a rename (its own, or its folder's) and goes with
// it when the site is deleted.
void tst_QOrtelia::passwordFollowsItsSite()
{
    // Secrets are keyed by site path, so they are put straight into the fake store before the
    // window is built.
    FakePasswordStore::secrets().insert(QStringLiteral("/sessions/plc"), QStringLiteral("pw1"));
    FakePasswordStore::secrets().insert(
        QStringLiteral("/sessions/hall/x/y/deep"), QStringLiteral("pw2"));
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    QSessionSettingsModel *model = tree(window)->sessionModel();
    // setData on a site or folder index renames it; renaming the folder hall/x also moves the
    // secret of the site below it, from /sessions/hall/x/y/deep to /sessions/hall/x2/y/deep.
    QVERIFY(model->setData(model->findIndex(QStringLiteral("/sessions/plc")), "plc2"));
    QVERIFY(model->setData(model->findIndex(QStringLiteral("/sessions/hall/x")), "x2"));
    QCOMPARE(FakePasswordStore::secrets(),
        (QMap<QString, QString> {{QStringLiteral("/sessions/plc2"), QStringLiteral("pw1")},
            {QStringLiteral("/sessions/hall/x2/y/deep"), QStringLiteral("pw2")}}));
    clickSite(window, QStringLiteral("/sessions/plc2"));
    // Deleting plc2 removes its secret, and the other secret stays.
    child<QAction>(window, "actionDelete")->trigger();
    QCOMPARE(FakePasswordStore::secrets().keys(), QStringList({"/sessions/hall/x2/y/deep"}));
}

// Clone puts the shown site's fields into the template, without its password, ready to be
// saved under a new name; the site itself is untouched.
void tst_QOrtelia::cloneToNewSite()
{
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, QStringLiteral("/sessions/keeper"));
    // keeper's map is saved before the clone, to check at the end that the clone left the site
    // untouched.
    const QVariantMap keeper = store()->readProperty(QStringLiteral("/sessions/keeper")).toMap();
    child<QAction>(window, "actionCloneToNewSite")->trigger();

    QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/New Site"));
    auto *host = child<QLineEdit>(window, "host");
    QVERIFY(!host->isReadOnly());
    QCOMPARE(host->text(), QStringLiteral("10.0.0.6"));
    QCOMPARE(child<QSpinBox>(window, "port")->value(), 503);
    QCOMPARE(child<QLineEdit>(window, "username")->text(), QStringLiteral("root"));
    // keeper's password from the file is not carried over into the template.
    QVERIFY(child<QLineEdit>(window, "password")->text().isEmpty());

    ModalAnswerer answerer([](QWidget *dialog) {
        auto *save = qobject_cast<QSessionDialog *>(dialog);
        QVERIFY(save);
        save->setName(QStringLiteral("copy"));
        save->accept();
    });
    // The template has no site to write to, so Save opens the name dialog; the copy is stored as
    // /sessions/copy with keeper's host and port.
    child<QAction>(window, "actionSave")->trigger();
    QCOMPARE(answerer.seen, QStringList({"QSessionDialog"}));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/copy/host")).toString(),
        QStringLiteral("10.0.0.6"));
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/copy/port")).toInt(), 503);
    QCOMPARE(store()->readProperty(QStringLiteral("/sessions/keeper")).toMap(), keeper);
}

// A password read from the sessions file moves to the secret store at the next save and leaves
// the file; without a secret service it is not saved anywhere, and the user hears of it once.
void tst_QOrtelia::passwordsLeaveTheFile_data()
{
    QTest::addColumn<bool>("available");

    QTest::newRow("secret service") << true;
    QTest::newRow("no secret service") << false;
}

void tst_QOrtelia::passwordsLeaveTheFile()
{
    QFETCH(bool, available);
    // available() returns a reference, so this switches the fake store between taking secrets and
    // refusing them as if no secret service answered.
    FakePasswordStore::available() = available;
    QStringList seen;
    {
        QOrtelia window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
        // Two saves with a password: at most one notice.
        ModalAnswerer answerer(
            [](QWidget *dialog) { ModalAnswerer::press(dialog, QMessageBox::Ok); });
        // The same site is saved twice, with a new password each time; in the refusing row the
        // notice may come only once, so seen ends with a single entry.
        for (const char *typed : {"first-pw", "second-pw"}) {
            clickSite(window, QStringLiteral("/sessions/keeper"));
            QTest::mouseClick(child<QPushButton>(window, "pbEdit"), Qt::LeftButton);
            auto *password = child<QLineEdit>(window, "password");
            password->clear();
            QTest::keyClicks(password, QLatin1String(typed));
            child<QAction>(window, "actionSave")->trigger();
            QVERIFY(!store()->contains(QStringLiteral("/sessions/keeper/password")));
            // When the service answers, the stored secret is removed after each save, so each save
            // finds the fake store without an entry for keeper.
            if (available)
                FakePasswordStore::secrets().remove(QStringLiteral("/sessions/keeper"));
        }
        // The site never saved: its password from the file moves at the hide.
        store()->writeProperty(QStringLiteral("/sessions/plc/password"), QStringLiteral("old-pw"));
        // The password written just before stands in for one read from the file, on a site not
        // saved in this run; the hide moves it to the secret store when the service answers, and
        // drops it from the store either way.
        window.hide();
        seen = answerer.seen;
    }
    // The exact notice text expected once in the refusing row.
    const QString notice = QStringLiteral("The password could not be saved: no secret service "
                                          "answered (no secret service).\nPasswords are never "
                                          "kept in the sessions file; enter it at login.");
    QCOMPARE(seen, available ? QStringList() : QStringList(notice));
    QCOMPARE(FakePasswordStore::secrets().value(QStringLiteral("/sessions/plc")),
        available ? QStringLiteral("old-pw") : QString());
    QVERIFY(!store()->contains(QStringLiteral("/sessions/plc/password")));
    // The sessions file is read as raw text, so a password in any key or group would still be
    // found.
    const QString text = [this] {
        QFile file(sessionsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    // keeper's host shows that the file was written at all, so the absence checks below carry
    // weight.
    QVERIFY(text.contains(QLatin1String("10.0.0.6")));
    for (const char *secret : {"stored-pw", "first-pw", "second-pw", "old-pw"})
        QVERIFY2(!text.contains(QLatin1String(secret)), secret);
}

void tst_QOrtelia::managerButton_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("triggered");

    // A click on the main part of the Manager button runs a default action chosen by the current
    // site: Login for a site with a host, Clone to New Site for one without, and nothing for the
    // template.
    QTest::newRow("site with a host logs in") << "/sessions/plc"
                                              << "actionLogin";
    QTest::newRow("site without a host") << "/sessions/hostless"
                                         << "actionCloneToNewSite";
    QTest::newRow("template") << "/sessions/New Site"
                              << "";
}

void tst_QOrtelia::managerButton()
{
    QFETCH(QString, path);
    QFETCH(QString, triggered);

    // A site with only a port, and so without a host.
    writeSessions({{QStringLiteral("hostless/port"), 1}});
    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    tree(window)->selectPath(path);
    QList<QAction *> actions = window.findChildren<QAction *>();
    QStringList fired;
    // Every action of the window records its object name when triggered, so the one action the
    // button runs shows up in fired.
    for (QAction *action : actions)
        connect(action, &QAction::triggered, &window,
            [&fired, action] { fired << action->objectName(); });

    // Logging in asks first; No ends it.
    ModalAnswerer answerer([](QWidget *dialog) { ModalAnswerer::press(dialog, QMessageBox::No); });
    auto *manager = child<QPushButton>(window, "pbManager");
    // Press and release at 4 pixels from the left edge, halfway down, make the click that runs the
    // default action.
    QTest::mousePress(manager, Qt::LeftButton, {}, QPoint(4, manager->height() / 2));
    QTest::mouseRelease(manager, Qt::LeftButton, {}, QPoint(4, manager->height() / 2));
    QCOMPARE(fired, triggered.isEmpty() ? QStringList() : QStringList(triggered));
    // Only the login asks the Stop question, and No ends that login before any connection object
    // exists.
    QCOMPARE(answerer.seen,
        triggered == QLatin1String("actionLogin") ? QStringList(StopQuestion) : QStringList());
    QVERIFY(window.findChildren<QConnectionObject *>().isEmpty());
}

void tst_QOrtelia::loginToSite_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("started");

    // Only a path that names a site starts a login; a folder, the template and an unknown name
    // make loginToSite return false.
    QTest::newRow("site in folders") << "hall/x/y/deep" << true;
    QTest::newRow("folder") << "hall" << false;
    QTest::newRow("template") << "New Site" << false;
    QTest::newRow("no such site") << "nowhere" << false;
}

// A site named on the command line is selected and its login started, the PLC question still
// asked (No ends it here); a name that is no site starts nothing.
void tst_QOrtelia::loginToSite()
{
    QFETCH(QString, name);
    QFETCH(bool, started);

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    ModalAnswerer answerer([](QWidget *dialog) { ModalAnswerer::press(dialog, QMessageBox::No); });
    // loginToSite returns whether it started a login; the Stop question then comes later from the
    // event loop, so the case waits for it.
    QCOMPARE(window.loginToSite(name), started);
    if (started) {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen, QStringList(StopQuestion), WaitMs);
        QCOMPARE(tree(window)->currentPath(), QStringLiteral("/sessions/") + name);
    } else {
        // One pass of the event loop gives any posted question a chance to show before the case
        // checks that none came.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.seen, QStringList());
    }
    QVERIFY(window.findChildren<QConnectionObject *>().isEmpty());
}

// The Manager menu opens the site inventory with the chosen site.
void tst_QOrtelia::inventoryFromManagerMenu()
{
    // One saved inventory entry for the site named plc, with one module, so the inventory window
    // has that site to show.
    QInventoryStore inventory;
    InventorySite site;
    site.name = QStringLiteral("plc");
    site.last.time = QDateTime::currentDateTimeUtc();
    InventoryModule module;
    module.node = 5;
    module.productCode = 100516008;
    site.last.modules = {module};
    inventory.setSite(site);
    QVERIFY(inventory.save());

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    tree(window)->selectPath(QStringLiteral("/sessions/plc"));
    QMenu *menu = child<QPushButton>(window, "pbManager")->menu();
    QVERIFY(menu);
    // aboutToShow is emitted without opening the menu, which makes the window fill the menu; the
    // inventory action must be among its entries.
    emit menu->aboutToShow();
    auto *action = child<QAction>(window, "actionInventory");
    QVERIFY(menu->actions().contains(action));
    // aboutToHide is emitted to match, as the real menu does when it closes.
    emit menu->aboutToHide();
    action->trigger();
    // open returns the inventory window that the action has already shown; it must show the site
    // chosen in the tree.
    QPointer<QInventoryWindow> shown = QInventoryWindow::open();
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->currentSite(), QStringLiteral("plc"));
    shown->close();
    // The guarded pointer turns null once the closed window is deleted.
    QTRY_VERIFY(!shown);
    // The saved inventory file is removed so that later cases start without it.
    QFile::remove(inventory.fileName());
}

void tst_QOrtelia::interfaces_data()
{
    QTest::addColumn<QList<QOrtelia::Interface>>("interfaces");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("offered");

    const QString mac = QStringLiteral("52:54:00:12:34:56");
    const QString zero = QStringLiteral("00:00:00:00:00:00");
    const QHostAddress lan(QStringLiteral("192.168.1.10"));
    const QHostAddress second(QStringLiteral("10.0.0.2"));
    const QHostAddress six(QStringLiteral("fe80::1"));
    const QHostAddress mapped(QStringLiteral("::ffff:192.168.1.11"));
    const QHostAddress loop(QStringLiteral("127.0.0.1"));

    // The IPv4 addresses of a running interface are offered in their order; the IPv6 link-local
    // address is left out.
    QTest::newRow("running with hardware address")
        << QList<QOrtelia::Interface>({{true, mac, {lan, six, second}}}) << "192.168.1.1"
        << QStringList({"192.168.1.10", "10.0.0.2"});
    // An interface that is not running offers nothing.
    QTest::newRow("not running") << QList<QOrtelia::Interface>({{false, mac, {lan}}}) << "10.0.0.1"
                                 << QStringList();
    // The interface whose hardware address is all zeros is skipped; the other interface still
    // offers its address.
    QTest::newRow("all-zero hardware address")
        << QList<QOrtelia::Interface>({{true, zero, {lan}}, {true, mac, {second}}}) << "10.0.0.1"
        << QStringList({"10.0.0.2"});
    // Loopback, IPv6 and IPv4-mapped IPv6 addresses are all left out, which leaves the list empty.
    QTest::newRow("loopback and IPv6 left out")
        << QList<QOrtelia::Interface>({{true, mac, {loop, six, mapped}}}) << "10.0.0.1"
        << QStringList();
    QTest::newRow("loopback PLC gets 127.0.0.1 first") << QList<QOrtelia::Interface>(
        {{true, mac, {lan}}}) << "127.0.0.2" << QStringList({"127.0.0.1", "192.168.1.10"});
    // localhost counts as loopback even when there are no interfaces at all.
    QTest::newRow("localhost") << QList<QOrtelia::Interface>() << "localhost"
                               << QStringList({"127.0.0.1"});
    QTest::newRow("not loopback") << QList<QOrtelia::Interface>() << "128.0.0.1" << QStringList();
}

void tst_QOrtelia::interfaces()
{
    QFETCH(QList<QOrtelia::Interface>, interfaces);
    QFETCH(QString, host);
    QFETCH(QStringList, offered);

    // interfaceAddresses turns the interface list into candidate addresses, and offeredAddresses
    // filters and orders them for the host; both are static, so this case builds no window.
    QCOMPARE(QOrtelia::offeredAddresses(QOrtelia::interfaceAddresses(interfaces), host), offered);
}

// Logging in from the template opens Save As first; without an answer from the
// PLC the window warns and starts no session.
void tst_QOrtelia::loginWithoutAnswer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("contacted");

    // An address is contacted as typed; localhost is resolved first, so the handshake log names
    // 127.0.0.1.
    QTest::newRow("address") << "127.0.0.9"
                             << "127.0.0.9";
    QTest::newRow("host name") << "localhost"
                               << "127.0.0.1";
}

void tst_QOrtelia::loginWithoutAnswer()
{
    QFETCH(QString, host);
    QFETCH(QString, contacted);

    // Records the handshake debug lines that the filter rule set in initTestCase lets through.
    LogRecorder log;

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    QTest::keyClicks(child<QLineEdit>(window, "host"), host);
    auto *login = child<QPushButton>(window, "pbLogin");
    QVERIFY(login->isEnabled());
    // 127.0.0.1 is offered for a PLC on the loopback network.
    QCOMPARE(child<QComboBox>(window, "ethItf")->currentText(), QStringLiteral("127.0.0.1"));

    // Held in a unique_ptr so it can be stopped before the second answerer starts; otherwise both
    // answerers would poll and act on the same dialog.
    auto answerer = std::make_unique<ModalAnswerer>([](QWidget *dialog) {
        // The save dialog raised from the template is rejected and the login goes on; the Stop
        // question is answered Yes so the handshake is reached, and the warning is answered Ok.
        if (qobject_cast<QSessionDialog *>(dialog))
            qobject_cast<QDialog *>(dialog)->reject();
        else if (qobject_cast<QMessageBox *>(dialog)->text() == StopQuestion)
            ModalAnswerer::press(dialog, QMessageBox::Yes);
        else
            ModalAnswerer::press(dialog, QMessageBox::Ok);
    });
    login->click();
    // click returns after all three dialogs, which must come in this order: the save dialog, the
    // Stop question, then the warning.
    QCOMPARE(answerer->seen, QStringList({"QSessionDialog", StopQuestion, NoAnswerWarning}));
    answerer.reset();
    // Host names are resolved before the link is asked.
    QVERIFY2(
        log.lines.contains(QStringLiteral("handshake with QHostAddress(\"%1\")").arg(contacted)),
        qPrintable(log.lines.join(QLatin1Char('\n'))));
    // A failed login leaves no engine behind and leaves Login enabled.
    QVERIFY(window.findChildren<QConnectionObject *>().isEmpty());
    QVERIFY(!window.isSessionRunning());
    QVERIFY(login->isEnabled());

    // Return logs in again and never closes the window: not on Close, where the focus goes
    // while Login is disabled, nor on the window itself.
    ModalAnswerer again([](QWidget *dialog) {
        // No to the Stop question ends each new login before any connection is made; the save
        // dialog is rejected as before.
        if (qobject_cast<QMessageBox *>(dialog))
            ModalAnswerer::press(dialog, QMessageBox::No);
        else
            qobject_cast<QDialog *>(dialog)->reject();
    });
    QPushButton *close = window.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close);
    close->setFocus();
    // Return on the Close button logs in again instead of closing the window.
    QTest::keyClick(close, Qt::Key_Return);
    QVERIFY(window.isVisible());
    QVERIFY2(again.seen.count(StopQuestion) == 1, qPrintable(again.seen.join(", ")));
    // Keypad Enter is sent with KeypadModifier, as the real key arrives.
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(window.isVisible());
    QVERIFY2(again.seen.count(StopQuestion) == 2, qPrintable(again.seen.join(", ")));
}

// The whole hand-over against the simulator: handshake, engine, device window, close.
void tst_QOrtelia::lastSiteIsSelected_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("selected");
    QTest::newRow("site") << "/sessions/keeper"
                          << "/sessions/keeper";
    QTest::newRow("deep site") << "/sessions/hall/x/y/deep"
                               << "/sessions/hall/x/y/deep";
    // A lastSite that is no longer a site falls back to the template, as does having no lastSite
    // at all.
    QTest::newRow("site gone") << "/sessions/removed"
                               << "/sessions/New Site";
    QTest::newRow("none") << QString() << "/sessions/New Site";
}

// The site of the last login is selected at the next start, while it exists.
void tst_QOrtelia::lastSiteIsSelected()
{
    QFETCH(QString, last);
    QFETCH(QString, selected);
    if (!last.isEmpty())
        writeSettings({{QStringLiteral("lastSite"), last}});
    // The selection is made during construction, so the window need not be shown.
    QOrtelia window;
    QCOMPARE(child<QSessionSettingsView>(window, "treeView")->currentPath(), selected);
}

void tst_QOrtelia::loginSimulator()
{
    // program() is empty when the simulator was not built, and the case is then skipped rather
    // than failed.
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("127.0.0.4")}),
        qPrintable(sim.logText()));
    const QString secret = QStringLiteral("sim-secret-pw");
    // The sim site carries a password in the file; it must reach the engine's session but appear
    // in no log line.
    writeSessions({{QStringLiteral("sim/host"), sim.address().toString()},
        {QStringLiteral("sim/port"), sim.tcpPort()},
        {QStringLiteral("sim/username"), QStringLiteral("service")},
        {QStringLiteral("sim/password"), secret}});

    LogRecorder log;

    QOrtelia window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, WaitMs));
    clickSite(window, QStringLiteral("/sessions/sim"));
    auto *login = child<QPushButton>(window, "pbLogin");
    QVERIFY(login->isEnabled());
    QCOMPARE(child<QComboBox>(window, "ethItf")->currentText(), QStringLiteral("127.0.0.1"));

    // Every datagram of the config link is recorded; the first argument of the first one must read
    // "ok".
    QSignalSpy handshake(window.configLink(), &TavrixConf::udpDatagram);
    int secondPresses = 0;
    // Only message boxes schedule a second Login press, and the case expects exactly one: the Stop
    // question. That press runs 100 ms later, while the login still waits, and must start nothing.
    auto answerer = std::make_unique<ModalAnswerer>([&](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            ModalAnswerer::press(
                box, box->text() == StopQuestion ? QMessageBox::Yes : QMessageBox::Ok);
            // A press while the login waits starts nothing.
            QTimer::singleShot(100, &window, [&] {
                ++secondPresses;
                window.on_pbLogin_clicked();
            });
        }
    });
    // The simulator's log size before the login, so waitForLog looks only at lines written after
    // it.
    const int mark = sim.logSize();
    // click returns only when the login is done, after the nested loops of its dialogs and waits,
    // so the counts checked below are final.
    login->click();

    QCOMPARE(secondPresses, 1);
    // Besides the question, only the engine's own busy label and connection dialog came up.
    QCOMPARE(answerer->seen.count(StopQuestion), 1);
    QVERIFY2(!answerer->seen.contains(NoAnswerWarning), qPrintable(answerer->seen.join(", ")));
    answerer.reset();
    QVERIFY(!handshake.isEmpty());
    QCOMPARE(handshake.first().first().toString(), QStringLiteral("ok"));
    // The simulator logs the start command that the login sends.
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"start can2udp;\""), WaitMs, mark));

    const QList<QConnectionObject *> engines = window.findChildren<QConnectionObject *>();
    QCOMPARE(engines.size(), 1);
    QPointer<QConnectionObject> engine = engines.first();
    QCOMPARE(engine->sessionName(), QStringLiteral("sim"));
    // A successful login records its site as lastSite, which is read back at the next start, as
    // lastSiteIsSelected shows.
    QCOMPARE(store()->readProperty(QStringLiteral("/settings/lastSite")).toString(),
        QStringLiteral("/sessions/sim"));
    QCOMPARE(engine->session().value(QStringLiteral("password")).toString(), secret);
    QVERIFY(window.isSessionRunning());
    // While the session runs, Login stays disabled.
    QVERIFY(!login->isEnabled());
    QPointer<QConnectMain> deviceWindow = deviceWindowOf(engine);
    QVERIFY(deviceWindow);
    QVERIFY(deviceWindow->isVisible());

    // While the session runs, another site leaves Login disabled.
    clickSite(window, QStringLiteral("/sessions/plc"));
    QVERIFY(!login->isEnabled());

    // Closing the device window ends the session: the engine goes, Login comes back, and the
    // simulator logs the stop command.
    deviceWindow->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSessionRunning(), WaitMs);
    QVERIFY(login->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!deviceWindow, WaitMs);
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), WaitMs, mark));

    // A second session on the same window, this time with the module descriptions for pages;
    // the ended session's engine is cleared away.
    QConfigLoader devices;
    // Device descriptions are loaded from the source tree's config/devices folder, each under
    // /config/devices/<base>, where base is the file name up to its first dot, e.g. abc.json under
    // /config/devices/abc.
    const QFileInfoList files = QDir(QStringLiteral(ORTELIA_SOURCE_DIR "/config/devices"))
                                    .entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        QVERIFY(devices.loadFile(file, QStringLiteral("/config/devices/") + base, base));
    }
    clickSite(window, QStringLiteral("/sessions/sim"));
    {
        ModalAnswerer again(
            [](QWidget *dialog) { ModalAnswerer::press(dialog, QMessageBox::Yes); });
        login->click();
        QVERIFY2(again.seen.count(StopQuestion) == 1, qPrintable(again.seen.join(", ")));
        QVERIFY2(!again.seen.contains(NoAnswerWarning), qPrintable(again.seen.join(", ")));
    }
    // The first engine was deleted when its session ended, so its guarded pointer is null and the
    // window holds one engine, the new one.
    QVERIFY(!engine);
    const QList<QConnectionObject *> second = window.findChildren<QConnectionObject *>();
    QCOMPARE(second.size(), 1);
    QPointer<QConnectMain> secondWindow = deviceWindowOf(second.first());
    QVERIFY(secondWindow);
    // The pages come from the loaded descriptions, and the busy note clears once they are filled;
    // that may take longer than one standard wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        secondWindow->pageCount() > 0 && !secondWindow->busyNote(), 3 * WaitMs);

    // Closing the login window with a change not written asks first; cancel keeps it all open,
    // discard ends the session (the bus handed back) and the program with it.
    QSpinBox *editable = nullptr;
    // The first enabled, writable spin box that can still go up by one becomes the change left
    // unwritten.
    for (int i = 0; i < secondWindow->pageCount() && !editable; ++i) {
        for (QSpinBox *spin : secondWindow->page(i)->findChildren<QSpinBox *>()) {
            if (spin->isEnabled() && !spin->isReadOnly() && spin->maximum() > spin->value()) {
                editable = spin;
                break;
            }
        }
    }
    QVERIFY(editable);
    editable->setValue(editable->value() + 1);
    // The change counts as pending until it has been written to the device.
    QTRY_VERIFY_WITH_TIMEOUT(secondWindow->pendingCount() > 0, WaitMs);
    // setCloseAnswerForTest fixes the answer to the close question so that no dialog opens;
    // CancelClose keeps the login window, the device window and the session open.
    QConnectMain::setCloseAnswerForTest(QConnectMain::CancelClose);
    window.reject();
    QVERIFY(window.isVisible());
    QVERIFY(secondWindow && secondWindow->isVisible());
    QVERIFY(window.isSessionRunning());
    const int beforeClose = sim.logSize();
    // DiscardPending drops the change and lets the close go through: the session ends and the
    // simulator logs the stop after beforeClose. The answer is reset to nullopt right after, so
    // later closes ask again.
    QConnectMain::setCloseAnswerForTest(QConnectMain::DiscardPending);
    window.reject();
    QConnectMain::setCloseAnswerForTest(std::nullopt);
    QVERIFY(!window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isSessionRunning(), WaitMs);
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), WaitMs, beforeClose));
    QVERIFY(login->isEnabled());

    // No recorded log line, across both sessions, may contain the password.
    for (const QString &line : qAsConst(log.lines))
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

// SIGTERM with a session open: the windows close and the PLC gets its bus back.
void tst_QOrtelia::terminationHandsTheBusBack()
{
    if (PlcSimProcess::program().isEmpty())
        QSKIP("the simulator is not built");
    PlcSimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--address"), QStringLiteral("127.0.0.5")}),
        qPrintable(sim.logText()));
    writeSessions({{QStringLiteral("sim/host"), sim.address().toString()},
        {QStringLiteral("sim/port"), sim.tcpPort()},
        {QStringLiteral("sim/username"), QStringLiteral("user")}});
    // Installs the handling that closes the windows on SIGTERM; it must be in place before the
    // signal is sent below.
    closeWindowsOnTermination();

    // Held in a unique_ptr so the window can be destroyed at a chosen moment, after it has been
    // hidden.
    auto window = std::make_unique<QOrtelia>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitMs));
    clickSite(*window, QStringLiteral("/sessions/sim"));
    {
        // Every message box is answered Yes, including the Stop question; other dialogs are left
        // alone.
        ModalAnswerer answerer([](QWidget *dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                ModalAnswerer::press(box, QMessageBox::Yes);
        });
        child<QPushButton>(*window, "pbLogin")->click();
    }
    QVERIFY(sim.waitForLog(QStringLiteral("config: \"start can2udp;\""), WaitMs));
    QVERIFY(window->isSessionRunning());
    // Marks the simulator log at the signal, so only the lines written from then on count.
    const int mark = sim.logSize();

    ::kill(::getpid(), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), WaitMs);
    // What the program does once its event loop has ended.
    window.reset();
    // After the mark, the simulator must log the stop of the session and then the start of
    // plc_serialmonitor.
    QVERIFY2(sim.waitForLog(QStringLiteral("config: \"stop can2udp;\""), WaitMs, mark),
        qPrintable(sim.logText()));
    QVERIFY2(sim.waitForLog(QStringLiteral("config: \"start plc_serialmonitor;\""), WaitMs, mark),
        qPrintable(sim.logText()));
}

// QTEST_MAIN builds a QApplication, which the widget cases need, and runs the cases in declaration
// order.
QTEST_MAIN(tst_QOrtelia)
#include "tst_qortelia.moc"
