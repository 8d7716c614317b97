/*
 * The site-manager dialog shown at start-up: a tree of saved sites from the property store beside
 * the fields of the chosen site, with buttons to edit, save, manage sites and log in.
 * QOrteliaPrivate holds the widgets, the shared flags (sessionRunning, loginRunning, linkReady)
 * and shownPath, and does the store work. QOrtelia maps tree, button and action signals onto those
 * calls. setEditMode loads fields from the store and storeRecord writes them back, while passwords
 * go to a QPasswordStore. A login saves the fields, then hands the session to a QConnectionObject
 * child, after a handshake over m_link for PLC sites.
 */
#include "shell/ui/qortelia.h"

#include "deviceui/ui/qoutsidetextview.h"
#include "shell/ui/qortelia_p.h"

#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "inventory/ui/qinventorywindow.h"
#include "plclink/qconnectionobject.h"
#include "qpropertyservice.h"
#include "qpropertyservicemodel.h"
#include "shell/qconfigloader.h"
#include "shell/qpasswordstore.h"
#include "shell/ui/qsessiondialog.h"
#include "shell/ui/qsessionsettingsmodel.h"
#include "shell/ui/qsessionsettingsview.h"
#include "shell/ui/shelllogging.h"

#include <QAction>
#include <QApplication>
#include <QCanBus>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QHostInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QNetworkInterface>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <qdrawutil.h>

namespace {

// The template site. It is rewritten with the blank record at each construction, refused by
// loginToSite, and never reads or writes the password store.
const QString TemplatePath = QStringLiteral("/sessions/New Site");
// Store key holding the path of the last login, read by selectLastSite at the next start.
const QString LastSitePath = QStringLiteral("/settings/lastSite");
const QString LoopbackAddress = QStringLiteral("127.0.0.1");
// Used when the fontsize setting is missing or outside 1..MaxFontPixelSize.
constexpr int DefaultFontPixelSize = 16;
constexpr int MaxFontPixelSize = 200;

// Every access goes through the QPropertyService singleton.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// A function-local static, so a factory set with setPasswordStoreFactory before a dialog is built
// is used by the next constructor. While it is empty, the constructor makes a
// QKeychainPasswordStore.
std::function<QPasswordStore *()> &passwordStoreFactory()
{
    static std::function<QPasswordStore *()> factory;
    return factory;
}

// Full store paths of the sites below path that hold a password.
void collectPasswords(const QString &path, const QVariantMap &map, QStringList *out)
{
    // Recurses into nested maps. For example, /sessions holding {A: {x: {password: "s"}}} adds
    // /sessions/A/x. Empty passwords are not collected.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().userType() == QMetaType::QVariantMap)
            collectPasswords(path + QLatin1Char('/') + it.key(), it.value().toMap(), out);
        else if (it.key() == QLatin1String("password") && !it.value().toString().isEmpty())
            *out << path;
    }
}

// Writes value into the widget's user property with its signals blocked.
void writeUserProperty(QWidget *widget, const QVariant &value)
{
    // Blocked so that filling a field emits no change signal; those signals are connected to
    // propertysEdit and would mark the dialog modified.
    const QSignalBlocker blocker(widget);
    const QMetaProperty user = widget->metaObject()->userProperty();
    // Widgets without a USER property, such as labels, are left alone.
    if (!user.isValid())
        return;
    // A list read back from INI text (a comma in a text field) is shown as one text.
    if (user.userType() == QMetaType::QString
        && (value.userType() == QMetaType::QStringList
            || value.userType() == QMetaType::QVariantList)) {
        user.write(widget, value.toStringList().join(QStringLiteral(", ")));
        return;
    }
    // An invalid value clears the field by writing a default of the property's own type, e.g. an
    // empty text for a line edit, 0 for a spin box, or false for a check box.
    user.write(widget, value.isValid() ? value : QVariant(user.userType(), nullptr));
}

} // namespace

// ---------------------------------------------------------------------------

QOrteliaPrivate::QOrteliaPrivate(QOrtelia *q)
    : q_ptr(q)
{ }

QOrteliaPrivate::~QOrteliaPrivate() = default;

// Parented to the dialog. The object name lets connectSlotsByName connect, for example,
// actionSave's triggered to on_actionSave_triggered.
QAction *QOrteliaPrivate::createAction(
    const char *name, const QString &text, const QString &shortcut)
{
    Q_Q(QOrtelia);
    auto *action = new QAction(text, q);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    return action;
}

void QOrteliaPrivate::setupForm()
{
    Q_Q(QOrtelia);
    q->setWindowTitle(QOrtelia::tr("Ortelia-500"));
    q->resize(585, 450);
    // Read-only widgets get the window background. setEditMode changes readOnly and repolishes the
    // widget so this rule is applied again.
    q->setStyleSheet(QStringLiteral("*[readOnly=\"true\"]{ background-color: palette(window);}"));

    treeView = new QSessionSettingsView(q);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    groupBox = new QGroupBox(QOrtelia::tr("Session"), q);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *fields = new QGridLayout(groupBox);
    // Each label gets its field as buddy. The field's object name is also the store key that
    // applySettings and setEditMode look up with findChild, e.g. "interface" for canInterface.
    const auto addField = [&](int row, const char *labelName, const QString &text, QWidget *field,
                              const char *fieldName) {
        auto *label = new QLabel(text, groupBox);
        label->setObjectName(QLatin1String(labelName));
        label->setBuddy(field);
        field->setObjectName(QLatin1String(fieldName));
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row, 1);
    };
    host = new QLineEdit(groupBox);
    port = new QSpinBox(groupBox);
    // Ports run from 0 to 10000; a stored value outside that range is clamped by the spin box.
    port->setRange(0, 10000);
    port->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    port->setButtonSymbols(QAbstractSpinBox::NoButtons);
    username = new QLineEdit(groupBox);
    password = new QLineEdit(groupBox);
    password->setEchoMode(QLineEdit::Password);
    password->setMaxLength(32);
    siteKind = new QComboBox(groupBox);
    // The item data is the stored kind. Index 1 is the adapter, which setEditMode relies on when
    // it picks the index.
    siteKind->addItem(QOrtelia::tr("PLC"), QStringLiteral("plc"));
    siteKind->addItem(QOrtelia::tr("CAN adapter"), QStringLiteral("adapter"));
    siteKind->setToolTip(QOrtelia::tr("A PLC whose CAN bus is reached through its bridge, or a "
                                      "CAN adapter on this computer (a module on the bench)"));
    addField(10, "labelSiteKind", QOrtelia::tr("Site kind:"), siteKind, "siteKind");
    addField(11, "label", QOrtelia::tr("Host name:"), host, "host");
    addField(12, "label_2", QOrtelia::tr("Port number:"), port, "port");
    plugin = new QComboBox(groupBox);
    plugin->setEditable(true);
    // Offers the plugins that Qt's CAN bus reports. The box stays editable so a name can also be
    // typed.
    plugin->addItems(QCanBus::instance()->plugins());
    plugin->setToolTip(QOrtelia::tr("The Qt CAN plugin of the adapter"));
    addField(13, "labelPlugin", QOrtelia::tr("CAN plugin:"), plugin, "plugin");
    canInterface = new QComboBox(groupBox);
    canInterface->setEditable(true);
    canInterface->setToolTip(QOrtelia::tr("The adapter's interface (\"can0\" for SocketCAN)"));
    addField(14, "labelInterface", QOrtelia::tr("Interface:"), canInterface, "interface");
    bitrate = new QComboBox(groupBox);
    bitrate->setEditable(true);
    bitrate->addItems({QStringLiteral("125000"), QStringLiteral("250000"), QStringLiteral("500000"),
        QStringLiteral("1000000")});
    bitrate->setCurrentText(QStringLiteral("250000"));
    bitrate->setToolTip(QOrtelia::tr("Bit rate of the bus in bit/s (SocketCAN interfaces keep "
                                     "the one set with \"ip link\")"));
    addField(15, "labelBitrate", QOrtelia::tr("Bit rate:"), bitrate, "bitrate");
    listenOnly = new QCheckBox(QOrtelia::tr("Listen only (trace without sending)"), groupBox);
    listenOnly->setObjectName(QStringLiteral("listenOnly"));
    fields->addWidget(listenOnly, 16, 1);
    addField(17, "label_3", QOrtelia::tr("User name:"), username, "username");
    addField(18, "label_4", QOrtelia::tr("Password:"), password, "password");
    senders = new QLineEdit(groupBox);
    senders->setToolTip(QOrtelia::tr("Further addresses of the PLC whose bus data is accepted, "
                                     "separated by commas (the bridge link's address always is)"));
    senders->setPlaceholderText(QOrtelia::tr("only the host"));
    addField(19, "label_5", QOrtelia::tr("Bus senders:"), senders, "senders");
    // The labels are found by the object names given in addField. plcOnly and adapterOnly are the
    // two widget sets that showSiteKind shows or hides.
    for (const char *name : {"label", "label_2", "label_5"})
        plcOnly << groupBox->findChild<QLabel *>(QLatin1String(name));
    plcOnly << host << port << senders;
    for (const char *name : {"labelPlugin", "labelInterface", "labelBitrate"})
        adapterOnly << groupBox->findChild<QLabel *>(QLatin1String(name));
    adapterOnly << plugin << canInterface << bitrate << listenOnly;

    pbEdit = new QPushButton(QOrtelia::tr("&Edit"), q);
    pbEdit->setObjectName(QStringLiteral("pbEdit"));
    // pbSave and pbManager get their menus in the constructor. save_aboutToShow and
    // manager_aboutToShow build the entries each time a menu is shown.
    pbSave = new QMenuPushButton(QOrtelia::tr("Save"), q);
    pbSave->setObjectName(QStringLiteral("pbSave"));
    pbCancel = new QPushButton(QOrtelia::tr("Cancel"), q);
    pbCancel->setObjectName(QStringLiteral("pbCancel"));
    auto *editButtons = new QHBoxLayout;
    editButtons->addStretch();
    editButtons->addWidget(pbEdit);
    editButtons->addWidget(pbSave);
    editButtons->addWidget(pbCancel);

    auto *labelEthItf = new QLabel(QOrtelia::tr("Interface:"), q);
    labelEthItf->setObjectName(QStringLiteral("labelEthItf"));
    ethItf = new QComboBox(q);
    ethItf->setObjectName(QStringLiteral("ethItf"));
    labelEthItf->setBuddy(ethItf);
    auto *labelCAN = new QLabel(QOrtelia::tr("CAN bus:"), q);
    labelCAN->setObjectName(QStringLiteral("labelCAN"));
    can = new QComboBox(q);
    can->setObjectName(QStringLiteral("can"));
    // The index, 0 or 1, is the bus number handed to the session in on_pbLogin_clicked.
    can->addItems({QOrtelia::tr("CAN1"), QOrtelia::tr("CAN2")});
    labelCAN->setBuddy(can);
    auto *link = new QGridLayout;
    link->addWidget(labelEthItf, 0, 0);
    link->addWidget(ethItf, 0, 1);
    link->addWidget(labelCAN, 1, 0);
    link->addWidget(can, 1, 1);
    // The local interface and bus choices concern PLC sites only, so they are hidden for adapter
    // sites as well.
    plcOnly << labelEthItf << ethItf << labelCAN << can;

    pbAbout = new QPushButton(QOrtelia::tr("About"), q);
    pbAbout->setObjectName(QStringLiteral("pbAbout"));
    pbManager = new QMenuPushButton(QOrtelia::tr("Manager"), q);
    pbManager->setObjectName(QStringLiteral("pbManager"));
    pbLogin = new QPushButton(QOrtelia::tr("Login"), q);
    pbLogin->setObjectName(QStringLiteral("pbLogin"));
    auto *loginButtons = new QHBoxLayout;
    loginButtons->addWidget(pbAbout);
    loginButtons->addStretch();
    loginButtons->addWidget(pbManager);
    loginButtons->addWidget(pbLogin);

    auto *side = new QVBoxLayout;
    side->addWidget(groupBox);
    side->addLayout(editButtons);
    side->addLayout(link);
    side->addStretch();
    side->addLayout(loginButtons);

    auto *top = new QHBoxLayout;
    top->addWidget(treeView, 1);
    top->addLayout(side, 1);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, q);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto *layout = new QVBoxLayout(q);
    layout->addLayout(top);
    layout->addWidget(buttonBox);

    actionSave = createAction("actionSave", QOrtelia::tr("&Save"), QStringLiteral("Alt+S"));
    actionSaveAs = createAction("actionSaveAs", QOrtelia::tr("Save As"), QStringLiteral("Alt+A"));
    actionSaveDefaults = createAction("actionSaveDefaults", QOrtelia::tr("Save Defaults"));
    actionDelete = createAction("actionDelete", QOrtelia::tr("&Delete"), QStringLiteral("Alt+D"));
    actionEdit = createAction("actionEdit", QOrtelia::tr("&Edit"), QStringLiteral("Alt+E"));
    actionRename = createAction("actionRename", QOrtelia::tr("&Rename"), QStringLiteral("Alt+R"));
    actionNewFolder
        = createAction("actionNewFolder", QOrtelia::tr("&New Folder"), QStringLiteral("Alt+W"));
    actionCloneToNewSite = createAction(
        "actionCloneToNewSite", QOrtelia::tr("&Clone to New Site"), QStringLiteral("Alt+C"));
    actionReset = createAction("actionReset", QOrtelia::tr("&Reset"), QStringLiteral("Alt+R"));
    actionLogin = createAction("actionLogin", QOrtelia::tr("&Login"));
    actionConfigTree = createAction("actionConfigTree", QOrtelia::tr("Config tree"));
    actionAbout = createAction("actionAbout", QOrtelia::tr("About"));
    actionAbout->setToolTip(QOrtelia::tr("About"));
    // The site inventory, with the chosen site's scans when it has any.
    actionInventory = createAction("actionInventory", QOrtelia::tr("&Inventory…"));
    QObject::connect(actionInventory, &QAction::triggered, q, [this] {
        QInventoryWindow::open(QSessionSettingsView::relativePath(treeView->currentPath()));
    });

    // Close leads to QOrtelia::reject, which first lets open device windows refuse to close.
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, q, &QDialog::reject);
    QObject::connect(buttonBox, &QDialogButtonBox::clicked, q, &QDialog::accept);
    // Typing in a field marks the dialog modified. on_treeView_hasSessionChanged then asks about
    // saving before another site is shown.
    QObject::connect(host, &QLineEdit::textEdited, q, &QOrtelia::propertysEdit);
    QObject::connect(username, &QLineEdit::textEdited, q, &QOrtelia::propertysEdit);
    QObject::connect(senders, &QLineEdit::textEdited, q, &QOrtelia::propertysEdit);
    QObject::connect(port, &QSpinBox::textChanged, q, &QOrtelia::propertysEdit);
    QObject::connect(password, &QLineEdit::textChanged, q, &QOrtelia::propertysEdit);
    QObject::connect(host, &QLineEdit::textEdited, q, [this] {
        updateInterfaceBox();
        updateLoginButton();
    });
    // activated fires only on a user choice, so the programmatic index change in setEditMode does
    // not mark the dialog modified.
    QObject::connect(siteKind, QOverload<int>::of(&QComboBox::activated), q, [this, q] {
        showSiteKind();
        q->setProperty("modified", true);
    });
    // A different plugin name reloads its devices into the interface list.
    QObject::connect(plugin, &QComboBox::currentTextChanged, q, [this, q] {
        fillInterfaces();
        q->propertysEdit(QString());
    });
    QObject::connect(canInterface, &QComboBox::currentTextChanged, q, [this, q] {
        updateLoginButton();
        q->propertysEdit(QString());
    });
    QObject::connect(bitrate, &QComboBox::currentTextChanged, q, &QOrtelia::propertysEdit);
    QObject::connect(listenOnly, &QCheckBox::toggled, q, [q] { q->propertysEdit(QString()); });
    // Sets the initial visibility for the first kind, PLC.
    showSiteKind();
    // Must run after every child widget and action has its object name.
    QMetaObject::connectSlotsByName(q);
}

void QOrteliaPrivate::applySettings()
{
    Q_Q(QOrtelia);
    // /settings holds the keys that hideEvent writes, plus any key named after a child widget.
    const QVariantMap settings = store()->readProperty(QStringLiteral("/settings")).toMap();
    int fontSize = DefaultFontPixelSize;
    int x = 0;
    int y = 0;
    QSize size;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString &key = it.key();
        if (key == QLatin1String("fontsize")) {
            // A hand-edited size that no screen can show falls back to the default.
            const int size = it.value().toInt();
            fontSize = size > 0 && size <= MaxFontPixelSize ? size : DefaultFontPixelSize;
        } else if (key == QLatin1String("x")) {
            x = it.value().toInt();
        } else if (key == QLatin1String("y")) {
            y = it.value().toInt();
        } else if (key == QLatin1String("width")) {
            size.setWidth(it.value().toInt());
        } else if (key == QLatin1String("height")) {
            size.setHeight(it.value().toInt());
        } else if (key == QLatin1String("conx")) {
            q->m_conx = it.value().toInt();
        } else if (key == QLatin1String("cony")) {
            q->m_cony = it.value().toInt();
        } else if (QWidget *widget = q->findChild<QWidget *>(key)) {
            // can is stored as an index (see hideEvent), so it is set through currentIndex rather
            // than as text.
            if (key == QLatin1String("can")) {
                const QSignalBlocker blocker(widget);
                widget->setProperty("currentIndex", it.value().toInt());
            } else {
                writeUserProperty(widget, it.value());
            }
        }
    }
    // The font is set for the whole application, so windows opened later use it too.
    QFont font = QApplication::font();
    font.setPixelSize(fontSize);
    QApplication::setFont(font);
    // The size the user left, within reason (a hand-edited one may be anything).
    if (size.width() >= 200 && size.height() >= 150 && size.width() <= 10000
        && size.height() <= 10000)
        q->resize(size);
    // A coordinate of 0 or below leaves the window where the system placed it; x 0 with y 300, for
    // example, does not move it.
    if (x > 0 && y > 0)
        q->move(x, y);
}

// A filled menu: a press on the button's main part triggers its default action.
bool QOrteliaPrivate::isAdapterKind() const
{
    // Reads the combo's item data, not its translated text.
    return siteKind->currentData().toString() == QLatin1String("adapter");
}

void QOrteliaPrivate::showSiteKind()
{
    const bool adapter = isAdapterKind();
    // Widgets in neither list (username, password, site kind) stay visible for both kinds.
    for (QWidget *w : qAsConst(plcOnly))
        w->setVisible(!adapter);
    for (QWidget *w : qAsConst(adapterOnly))
        w->setVisible(adapter);
    // Login needs a host for a PLC site but an interface for an adapter site, so the button state
    // is worked out again.
    updateLoginButton();
}

void QOrteliaPrivate::fillInterfaces()
{
    // What the user typed is put back after the refill, even when the plugin reports no such
    // device.
    const QString typed = canInterface->currentText();
    QString error;
    const QList<QCanBusDeviceInfo> found
        = QCanBus::instance()->availableDevices(plugin->currentText().trimmed(), &error);
    // Blocked so that clearing and refilling do not emit currentTextChanged, which would rerun
    // updateLoginButton and mark the dialog modified.
    const QSignalBlocker blocker(canInterface);
    canInterface->clear();
    for (const QCanBusDeviceInfo &info : found)
        canInterface->addItem(info.name());
    canInterface->setCurrentText(typed);
}

void QOrteliaPrivate::startAdapterSession()
{
    Q_Q(QOrtelia);
    // An adapter site needs no handshake. The engine gets no link (nullptr) and is connected
    // straight away.
    const QString path = treeView->currentPath();
    const QString name = QSessionSettingsView::relativePath(path);
    // Written before connecting, so the next start selects this site.
    store()->writeProperty(LastSitePath, path);
    auto *engine
        = new QConnectionObject(q, q->m_conx, q->m_cony, nullptr, pbLogin, &sessionRunning);
    auto *screen = new QDeviceWindowDelegate(engine);
    QObject::connect(screen, &QDeviceWindowDelegate::deviceWindowMoved, q, &QOrtelia::setConnPos);
    // Stored keys not shown in the fields are kept. The fields override kind, plugin, interface,
    // bitrate, listenOnly and username.
    QVariantMap session = store()->readProperty(path).toMap();
    session.insert(QStringLiteral("kind"), QStringLiteral("adapter"));
    session.insert(QStringLiteral("plugin"), plugin->currentText().trimmed());
    session.insert(QStringLiteral("interface"), canInterface->currentText().trimmed());
    session.insert(QStringLiteral("bitrate"), bitrate->currentText().trimmed().toInt());
    session.insert(QStringLiteral("listenOnly"), listenOnly->isChecked());
    session.insert(QStringLiteral("username"), username->text());
    // A password in the store wins. Otherwise the typed one is used, except that a non-template
    // site with an empty field uses its saved secret.
    if (session.value(QStringLiteral("password")).toString().isEmpty())
        session.insert(QStringLiteral("password"),
            password->text().isEmpty() && !isTemplate(path) ? savedPassword(path)
                                                            : password->text());
    engine->setSession(name, session, 0, QString());
    qCInfo(lcShell).noquote() << "login to adapter site" << name;
    // The engine holds pbLogin and &sessionRunning and updates both itself when the session ends.
    sessionRunning = true;
    pbLogin->setEnabled(false);
    QMetaObject::invokeMethod(engine, "connect", Qt::DirectConnection);
}

void QOrteliaPrivate::attachMenu(QPushButton *button, QMenu *menu)
{
    button->addAction(menu->menuAction());
    // UniqueConnection keeps a repeated show from connecting the default twice, which would
    // trigger it twice per press.
    if (QAction *action = menu->defaultAction())
        QObject::connect(
            button, &QPushButton::pressed, action, &QAction::trigger, Qt::UniqueConnection);
}

void QOrteliaPrivate::releaseMenu(QPushButton *button, QMenu *menu)
{
    // Undoes attachMenu and empties the menu. The next plain press then finds it empty and emits
    // aboutToShow so it is filled again (see QMenuPushButton::mousePressEvent).
    button->removeAction(menu->menuAction());
    if (QAction *action = menu->defaultAction())
        QObject::disconnect(button, &QPushButton::pressed, action, &QAction::trigger);
    menu->clear();
    menu->setDefaultAction(nullptr);
}

QVariantMap QOrteliaPrivate::templateRecord()
{
    // A blank PLC site with port 6680.
    return QVariantMap {{QStringLiteral("host"), QString()}, {QStringLiteral("port"), 6680},
        {QStringLiteral("username"), QString()}, {QStringLiteral("password"), QString()}};
}

bool QOrteliaPrivate::isTemplate(const QString &path) const
{
    return path == TemplatePath;
}

void QOrteliaPrivate::updateInterfaceBox()
{
    // The box is rebuilt only when the list changes, so the user's choice survives host edits that
    // change nothing.
    const QStringList offered = QOrtelia::offeredAddresses(localAddresses, host->text().trimmed());
    QStringList shown;
    for (int i = 0; i < ethItf->count(); ++i)
        shown << ethItf->itemText(i);
    if (shown == offered)
        return;
    const QString current = ethItf->currentText();
    const QSignalBlocker blocker(ethItf);
    ethItf->clear();
    ethItf->addItems(offered);
    // The previous choice is kept if it is still offered, and a loopback host forces 127.0.0.1. If
    // no entry is found, qMax turns -1 into 0 and the first entry is chosen.
    int index = offered.indexOf(current);
    if (QOrtelia::isLoopbackHost(host->text().trimmed()))
        index = offered.indexOf(LoopbackAddress);
    ethItf->setCurrentIndex(qMax(0, index));
}

void QOrteliaPrivate::updateLoginButton(bool focus)
{
    // Login needs a host or an interface to connect to, and no login or session already under way.
    const bool named = isAdapterKind() ? !canInterface->currentText().trimmed().isEmpty()
                                       : !host->text().isEmpty();
    const bool enabled = named && !sessionRunning && !loginRunning;
    pbLogin->setEnabled(enabled);
    // Focus moves only when asked, e.g. from setEditMode or the end of a login, so that Return
    // then logs in.
    if (enabled && focus)
        pbLogin->setFocus();
}

QString QOrteliaPrivate::storeRecord(const QString &name, bool savePassword)
{
    Q_Q(QOrtelia);
    // A PLC record is host, port and username. senders is added below when it is typed or already
    // stored, so a cleared list is saved as empty.
    QVariantMap record {
        {QStringLiteral("host"), host->text()},
        {QStringLiteral("port"), port->value()},
        {QStringLiteral("username"), username->text()},
    };
    // Names are relative to the tree model's root; /sessions is used when there is no model.
    const QString root
        = treeView->sessionModel() ? treeView->sessionModel()->root() : QStringLiteral("/sessions");
    const QString path = root + QLatin1Char('/') + name;
    const QString sendersText = senders->text().trimmed();
    if (!sendersText.isEmpty() || store()->contains(path + QStringLiteral("/senders")))
        record.insert(QStringLiteral("senders"), sendersText);
    // A PLC site keeps exactly its keys; an adapter site has its own, and a site that changed
    // its kind loses the other kind's.
    const QStringList plcKeys {
        QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("senders")};
    const QStringList adapterKeys {QStringLiteral("kind"), QStringLiteral("plugin"),
        QStringLiteral("interface"), QStringLiteral("bitrate"), QStringLiteral("listenOnly")};
    // For an adapter site the record is replaced as a whole, so no PLC key is written.
    if (isAdapterKind()) {
        record = {{QStringLiteral("kind"), QStringLiteral("adapter")},
            {QStringLiteral("plugin"), plugin->currentText().trimmed()},
            {QStringLiteral("interface"), canInterface->currentText().trimmed()},
            {QStringLiteral("bitrate"), bitrate->currentText().trimmed().toInt()},
            {QStringLiteral("listenOnly"), listenOnly->isChecked()},
            {QStringLiteral("username"), username->text()}};
    }
    // Removes the stored keys of the kind not chosen. A site switched from adapter to PLC, for
    // example, loses kind, plugin, interface, bitrate and listenOnly.
    for (const QString &key : isAdapterKind() ? plcKeys : adapterKeys) {
        if (store()->contains(path + QLatin1Char('/') + key))
            store()->removeProperty(path + QLatin1Char('/') + key, false);
    }
    // The password goes to the secret service, never into the sessions file; one read from an
    // older file moves there as well.
    const QString legacy = store()->readProperty(path + QStringLiteral("/password")).toString();
    // A typed password is passed on only with savePassword; otherwise only a password already in
    // the store moves on. Saving without the option therefore sends nothing typed to the password
    // store.
    const QString secret = savePassword && !password->text().isEmpty() ? password->text() : legacy;
    store()->writeProperty(path, record);
    // After the save the store holds no password for the site. The secret, if there is one, is
    // handed to storePassword.
    store()->removeProperty(path + QStringLiteral("/password"), false);
    if (!secret.isEmpty())
        storePassword(path, secret);
    // A save ends the modified state, so switching sites afterwards asks nothing.
    q->setProperty("modified", false);
    return path;
}

// Stores the fields at the selected site. The password goes along only when the
// site already keeps one, which the user asked for when saving it.
QString QOrteliaPrivate::saveSite()
{
    // The fields go back to the site they were read from, never to a folder or to
    // another site that became current without showing its fields.
    const QString path = shownPath;
    QSessionSettingsModel *model = treeView->sessionModel();
    // The fields are written back only to the site they were loaded from. Fields shown for the
    // template, for example, go through Save As and get a new name.
    const QModelIndex shown = model->findIndex(path);
    if (path.isEmpty() || isTemplate(path) || !store()->contains(path) || !shown.isValid()
        || model->isFolder(shown))
        return saveSiteAs();
    // The password is saved again only when the field holds one and a secret was already saved, so
    // a password typed for one login stays unsaved.
    const bool keepsPassword = !password->text().isEmpty() && !savedPassword(path).isEmpty();
    return storeRecord(QSessionSettingsView::relativePath(path), keepsPassword);
}

QString QOrteliaPrivate::saveSiteAs()
{
    Q_Q(QOrtelia);
    const QModelIndex index = treeView->currentIndex();
    QSessionDialog dialog(q);
    dialog.setName(QSessionSettingsView::proposedSiteName(host->text(), username->text()));
    const QStringList folders = treeView->topLevelFolders();
    for (const QString &folder : folders)
        dialog.addFolder(folder);
    dialog.setFolder(treeView->proposedFolder(index));
    dialog.setPassword(!password->text().isEmpty());
    if (dialog.exec() != QDialog::Accepted)
        return QString();

    // Blank parts are dropped: folder A with name B gives A/B, and no folder with name B gives B.
    // storeRecord adds the root, giving /sessions/A/B.
    QStringList parts;
    for (const QString &part : {dialog.folder(), dialog.name()}) {
        if (!part.trimmed().isEmpty())
            parts << part;
    }
    // Without a name the fields would land directly below the root as bogus sites.
    if (parts.isEmpty())
        return QString();
    const QString path = storeRecord(parts.join(QLatin1Char('/')), dialog.savePassword());
    treeView->selectPath(path);
    return path;
}

void QOrteliaPrivate::newFolder()
{
    Q_Q(QOrtelia);
    bool ok = false;
    const QString text = QInputDialog::getText(q, QOrtelia::tr("Create Site Folder"),
        QOrtelia::tr("New folder name:"), QLineEdit::Normal,
        treeView->proposedNewFolder(treeView->currentIndex()), &ok);
    // Cancel or an empty name creates nothing.
    if (!ok || text.isEmpty())
        return;
    // The path is /sessions/ plus the typed text, whatever is selected in the tree.
    store()->writeProperty(QStringLiteral("/sessions/") + text, QVariantMap());
}

void QOrteliaPrivate::deleteSite()
{
    const QString path = treeView->currentPath();
    if (path.isEmpty())
        return;
    // Collected before the removal, since afterwards the store no longer lists the sites whose
    // secrets must go.
    const QStringList sites = sitesBelow(path);
    // Removed rather than overwritten with an invalid value, which would leave the key behind.
    store()->removeProperty(path, false);
    QString error;
    for (const QString &site : sites) {
        // Password store failures are ignored; the site is gone from the store either way.
        if (passwords && !isTemplate(site))
            passwords->removePassword(site, &error);
    }
}

QStringList QOrteliaPrivate::sitesBelow(const QString &path)
{
    // A map holding host or kind, or an empty map, counts as one site; any other map is a folder
    // searched recursively. For example, /sessions/A = {x: {host}, y: {}} gives /sessions/A/x and
    // /sessions/A/y. A non-map value gives nothing.
    const QVariant value = store()->readProperty(path);
    if (value.userType() != QMetaType::QVariantMap)
        return QStringList();
    const QVariantMap map = value.toMap();
    if (map.contains(QStringLiteral("host")) || map.contains(QStringLiteral("kind"))
        || map.isEmpty())
        return QStringList(path);
    QStringList sites;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().userType() == QMetaType::QVariantMap)
            sites << sitesBelow(path + QLatin1Char('/') + it.key());
    }
    return sites;
}

void QOrteliaPrivate::movePasswordEntries(const QString &oldPath, const QString &newPath)
{
    if (!passwords)
        return;
    // Called after a rename, so sites are listed under the new path and each old path is rebuilt
    // from it. With old /sessions/A and new /sessions/B, /sessions/B/x is looked up as
    // /sessions/A/x.
    const QStringList sites = sitesBelow(newPath);
    for (const QString &site : sites) {
        const QString old = oldPath + site.mid(newPath.size());
        QString secret;
        QString error;
        if (!passwords->readPassword(old, &secret, &error) || secret.isEmpty())
            continue;
        // The old entry is removed only after the copy succeeded, so a failure leaves the secret
        // where it was.
        if (passwords->writePassword(site, secret, &error))
            passwords->removePassword(old, &error);
    }
}

bool QOrteliaPrivate::storePassword(const QString &path, const QString &secret)
{
    Q_Q(QOrtelia);
    QString error;
    // A missing store and a failed write are treated alike: each is logged, and the user is told
    // once per dialog.
    if (passwords && passwords->writePassword(path, secret, &error))
        return true;
    qCWarning(lcShell).noquote() << "the password of" << path << "is not saved:" << error;
    if (!passwordNoticeShown) {
        passwordNoticeShown = true;
        QOutsideTextView::message(q, QMessageBox::Warning, QOrtelia::tr("Warning"),
            QOrtelia::tr("The password could not be saved: no secret service answered (%1).\n"
                         "Passwords are never kept in the sessions file; enter it at login.")
                .arg(error),
            QMessageBox::Ok);
    }
    return false;
}

// Called from hideEvent. Every non-empty password still in /sessions is sent to the password store
// and then removed from the property store, even when the write failed. The template's password is
// only removed.
void QOrteliaPrivate::movePasswords()
{
    QStringList sites;
    collectPasswords(QStringLiteral("/sessions"),
        store()->readProperty(QStringLiteral("/sessions")).toMap(), &sites);
    for (const QString &site : qAsConst(sites)) {
        const QString key = site + QStringLiteral("/password");
        if (!isTemplate(site)) {
            QString error;
            const QString secret = store()->readProperty(key).toString();
            if (!passwords || !passwords->writePassword(site, secret, &error))
                qCWarning(lcShell).noquote()
                    << "the password of" << site
                    << "is dropped from the sessions file and not saved:" << error;
        }
        store()->removeProperty(key, false);
    }
}

QString QOrteliaPrivate::savedPassword(const QString &path)
{
    const QString inStore = store()->readProperty(path + QStringLiteral("/password")).toString();
    // A password in the store wins, and the template never reads the password store.
    if (!inStore.isEmpty() || !passwords || isTemplate(path))
        return inStore;
    QString secret;
    QString error;
    // A failed read leaves secret empty, so the caller sees no saved password.
    passwords->readPassword(path, &secret, &error);
    return secret;
}

void QOrteliaPrivate::saveDefaults()
{
    const QString path = treeView->currentPath();
    // The current site's stored value becomes the template. When a folder is current, its whole
    // map is copied as it is.
    if (!path.isEmpty() && !isTemplate(path))
        store()->writeProperty(TemplatePath, store()->readProperty(path));
}

// ---------------------------------------------------------------------------

QOrtelia::QOrtelia(QWidget *parent)
    : QDialog(parent)
    , d_ptr(new QOrteliaPrivate(this))
{
    Q_D(QOrtelia);
    // modified is a dynamic property read by on_treeView_hasSessionChanged; it starts false.
    setProperty("modified", false);
    d->setupForm();
    d->loader.reset(new QConfigLoader);
    // A factory set by setPasswordStoreFactory takes precedence over the keychain store named
    // after the application.
    d->passwords.reset(passwordStoreFactory()
            ? passwordStoreFactory()()
            : new QKeychainPasswordStore(QCoreApplication::applicationName()));

    // A string list under /sessions/groups becomes one empty entry per non-blank name and is then
    // removed. For example, [A, B] gives /sessions/A and /sessions/B.
    const QString groupsPath = QStringLiteral("/sessions/groups");
    const QStringList groups = store()->readProperty(groupsPath).toStringList();
    for (const QString &group : groups) {
        if (!group.trimmed().isEmpty())
            store()->writeProperty(QStringLiteral("/sessions/") + group, QVariantMap());
    }
    store()->removeProperty(groupsPath, false);

    d->saveMenu = new QMenu(this);
    connect(d->saveMenu, &QMenu::aboutToShow, this, &QOrtelia::save_aboutToShow);
    connect(d->saveMenu, &QMenu::aboutToHide, this, &QOrtelia::save_aboutToHide);
    // Both menus start empty. Their aboutToShow fills them, and QMenuPushButton also emits it
    // before a plain press.
    d->pbSave->setMenu(d->saveMenu);
    d->managerMenu = new QMenu(this);
    connect(d->managerMenu, &QMenu::aboutToShow, this, &QOrtelia::manager_aboutToShow);
    connect(d->managerMenu, &QMenu::aboutToHide, this, &QOrtelia::manager_aboutToHide);
    d->pbManager->setMenu(d->managerMenu);
    // Cancel is shown only while an existing site is being edited (see on_pbEdit_clicked).
    d->pbCancel->hide();
    if (QPushButton *close = d->buttonBox->button(QDialogButtonBox::Close)) {
        close->setText(tr("Close"));
        // Focus lands here while Login is disabled: Return must not end the program.
        close->setAutoDefault(false);
        close->setDefault(false);
    }

    // Reset to the blank record and selected, so the fields start from it unless selectLastSite
    // finds another site.
    store()->writeProperty(TemplatePath, d->templateRecord());
    d->treeView->selectPath(TemplatePath);
    connect(d->treeView->sessionModel(), &QSessionSettingsModel::renamed, this,
        [d](const QString &oldPath, const QString &newPath) {
            // A rename of the shown site, or of a folder above it, moves shownPath along. Shown
            // /sessions/A/x with A renamed to B becomes /sessions/B/x.
            if (d->shownPath == oldPath || d->shownPath.startsWith(oldPath + QLatin1Char('/')))
                d->shownPath = newPath + d->shownPath.mid(oldPath.size());
            d->movePasswordEntries(oldPath, newPath);
        });

    // Runs after setupForm, because settings are applied to its widgets by name.
    d->applySettings();
    selectLastSite();

    m_shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+H")), this);
    connect(m_shortcut, &QShortcut::activated, this, &QOrtelia::slotShortcutCtrlH);
    // udpConnected sets linkReady, which on_pbLogin_clicked waits for.
    connect(&m_link, &TavrixConf::udpConnected, this, &QOrtelia::slotUdpConnected);

    // The local addresses are read once here and reused by updateInterfaceBox.
    d->localAddresses = interfaceAddresses(systemInterfaces());
    d->updateInterfaceBox();
    d->ethItf->setCurrentIndex(0);
}

// The site of the last login is selected again at the next start, while it exists.
void QOrtelia::selectLastSite()
{
    Q_D(QOrtelia);
    const QString last = store()->readProperty(LastSitePath).toString();
    // The template and any site no longer in the store are not selected.
    if (!last.isEmpty() && last != TemplatePath && store()->contains(last))
        d->treeView->selectPath(last);
}

bool QOrtelia::loginToSite(const QString &name)
{
    Q_D(QOrtelia);
    const QString path = QStringLiteral("/sessions/") + name;
    const QVariant site = store()->readProperty(path);
    // Only a stored map with a host qualifies. The name is relative to /sessions, e.g. A/x.
    if (name.isEmpty() || path == TemplatePath || site.userType() != QMetaType::QVariantMap
        || !site.toMap().contains(QStringLiteral("host")))
        return false;
    d->treeView->selectPath(path);
    // Queued, so the login starts from the event loop once main has reached exec.
    QTimer::singleShot(0, this, &QOrtelia::on_pbLogin_clicked);
    return true;
}

QOrtelia::~QOrtelia()
{
    // Engines hold the Login button and the session flag: end them while both exist.
    const auto engines = findChildren<QConnectionObject *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(engines);
}

// The previous store is released through reset and passwordStore is taken over.
void QOrtelia::setPasswordStore(QPasswordStore *passwordStore)
{
    Q_D(QOrtelia);
    d->passwords.reset(passwordStore);
}

QPasswordStore *QOrtelia::passwordStore() const
{
    Q_D(const QOrtelia);
    return d->passwords.get();
}

void QOrtelia::setPasswordStoreFactory(std::function<QPasswordStore *()> factory)
{
    passwordStoreFactory() = std::move(factory);
}

TavrixConf *QOrtelia::configLink()
{
    return &m_link;
}

QConfigLoader *QOrtelia::configLoader() const
{
    Q_D(const QOrtelia);
    return d->loader.get();
}

QPoint QOrtelia::connPos() const
{
    return QPoint(m_conx, m_cony);
}

bool QOrtelia::isSessionRunning() const
{
    Q_D(const QOrtelia);
    return d->sessionRunning;
}

QStringList QOrtelia::localAddresses() const
{
    Q_D(const QOrtelia);
    return d->localAddresses;
}

QStringList QOrtelia::interfaceAddresses(const QList<Interface> &interfaces)
{
    QStringList result;
    for (const Interface &interface : interfaces) {
        if (!interface.running || interface.hardwareAddress == QLatin1String("00:00:00:00:00:00"))
            continue;
        for (const QHostAddress &address : interface.addresses) {
            const QString text = address.toString();
            if (address.protocol() == QAbstractSocket::IPv4Protocol
                && text.contains(QLatin1Char('.')) && text != LoopbackAddress)
                result << text;
        }
    }
    return result;
}

// Copies QNetworkInterface data into plain Interface records, the input that interfaceAddresses
// filters.
QList<QOrtelia::Interface> QOrtelia::systemInterfaces()
{
    QList<Interface> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        Interface entry;
        entry.running = networkInterface.flags().testFlag(QNetworkInterface::IsRunning);
        entry.hardwareAddress = networkInterface.hardwareAddress();
        const auto entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &address : entries)
            entry.addresses << address.ip();
        result << entry;
    }
    return result;
}

QStringList QOrtelia::offeredAddresses(const QStringList &local, const QString &host)
{
    QStringList result = local;
    // A PLC reachable only over loopback (a simulator) is reached from 127.0.0.1.
    if (isLoopbackHost(host) && !result.contains(LoopbackAddress))
        result.prepend(LoopbackAddress);
    return result;
}

bool QOrtelia::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return address.protocol() == QAbstractSocket::IPv4Protocol
        && address.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8);
}

// Loads the stored site at path into the fields and makes them editable or read-only. shownPath
// records where the fields came from, which saveSite relies on.
void QOrtelia::setEditMode(const QString &path, bool editing)
{
    Q_D(QOrtelia);
    d->shownPath = path;
    d->pbSave->setVisible(editing);
    d->pbEdit->setVisible(!editing);

    // The names are anchored so only the field widgets match, not labels such as labelInterface.
    static const QRegularExpression fieldNames(
        QStringLiteral("^host$|^port$|^username$|^password$|^senders$|^plugin$|^interface$|"
                       "^bitrate$|^listenOnly$"));
    const auto fields = findChildren<QWidget *>(fieldNames);
    for (QWidget *field : fields) {
        // Cleared first, so a key missing from this site leaves the field empty instead of showing
        // the previous site's value.
        writeUserProperty(field, QVariant());
        const QSignalBlocker blocker(field);
        field->setProperty("readOnly", !editing);
        field->style()->unpolish(field);
        // Unpolish and polish apply the readOnly style sheet rule to the new value.
        field->style()->polish(field);
    }

    const QVariantMap site = store()->readProperty(path).toMap();
    for (auto it = site.cbegin(); it != site.cend(); ++it) {
        // Keys are matched to object names. kind matches no field widget, so it is handled
        // separately below.
        if (QWidget *widget = findChild<QWidget *>(it.key()))
            writeUserProperty(widget, it.value());
    }
    // The adapter's choices are fixed outside editing (a combo box has no read-only mode).
    for (QWidget *field : {static_cast<QWidget *>(d->siteKind), static_cast<QWidget *>(d->plugin),
             static_cast<QWidget *>(d->canInterface), static_cast<QWidget *>(d->bitrate),
             static_cast<QWidget *>(d->listenOnly)})
        field->setEnabled(editing);
    {
        const QSignalBlocker blocker(d->siteKind);
        // Blocked because a kind shown by loading is not an edit.
        d->siteKind->setCurrentIndex(
            site.value(QStringLiteral("kind")).toString() == QLatin1String("adapter") ? 1 : 0);
    }
    d->showSiteKind();
    // A long list shows from its start.
    d->senders->setCursorPosition(0);
    d->updateInterfaceBox();
    // true lets Login take the focus when it is enabled, so Return logs in.
    d->updateLoginButton(true);
}

void QOrtelia::on_actionSave_triggered()
{
    Q_D(QOrtelia);
    // Taken before the save, since afterwards the current path may be the newly named site.
    const bool wasTemplate = d->isTemplate(d->shownPath);
    const QString stored = d->saveSite();
    // A cancelled Save As leaves the edit as it is: reloading would drop what was typed.
    if (stored.isEmpty())
        return;
    // A site just made from the template stays open for editing.
    setEditMode(d->treeView->currentPath(), wasTemplate);
    d->pbCancel->hide();
    if (!wasTemplate && !stored.isEmpty())
        d->treeView->selectPath(stored);
}

void QOrtelia::on_actionSaveAs_triggered()
{
    Q_D(QOrtelia);
    d->saveSiteAs();
}

void QOrtelia::on_actionSaveDefaults_triggered()
{
    Q_D(QOrtelia);
    d->saveDefaults();
}

void QOrtelia::on_actionNewFolder_triggered()
{
    Q_D(QOrtelia);
    d->newFolder();
}

void QOrtelia::on_actionLogin_triggered()
{
    on_pbLogin_clicked();
}

void QOrtelia::on_actionEdit_triggered()
{
    on_pbEdit_clicked();
}

void QOrtelia::on_actionRename_triggered()
{
    Q_D(QOrtelia);
    const QModelIndex index = d->treeView->currentIndex();
    if (index.isValid())
        d->treeView->edit(index);
}

void QOrtelia::on_actionDelete_triggered()
{
    Q_D(QOrtelia);
    d->deleteSite();
}

// The template takes the shown site's fields (not its password) and opens for editing; saving
// it asks for the new site's name.
void QOrtelia::on_actionCloneToNewSite_triggered()
{
    Q_D(QOrtelia);
    const QString source = d->shownPath;
    // Nothing is cloned from the template, from an empty path, or from a site that no longer
    // exists.
    if (source.isEmpty() || d->isTemplate(source) || !store()->contains(source))
        return;
    // Starts from the blank record, so keys the site lacks keep their defaults and no password is
    // copied.
    QVariantMap record = d->templateRecord();
    const QVariantMap site = store()->readProperty(source).toMap();
    for (const QString &key :
        {QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("username"),
            QStringLiteral("senders"), QStringLiteral("kind"), QStringLiteral("plugin"),
            QStringLiteral("interface"), QStringLiteral("bitrate"), QStringLiteral("listenOnly")}) {
        if (site.contains(key))
            record.insert(key, site.value(key));
    }
    store()->writeProperty(TemplatePath, record);
    d->treeView->selectPath(TemplatePath);
    // Marked modified, so switching away asks whether to save the clone.
    setProperty("modified", true);
}

// Returns 0 when nothing is modified, 1 when the question is cancelled or closed, and 2 after
// saving or discarding the edit.
int QOrtelia::on_treeView_hasSessionChanged()
{
    Q_D(QOrtelia);
    if (!property("modified").toBool())
        return 0;
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Confirm"),
        tr("You are editing a site. Do you want to save your changes?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return 1;
    if (answer == QMessageBox::Yes)
        on_actionSave_triggered();
    // Either way the fields are reloaded read-only from the current site, so answering No drops
    // the typed values.
    setEditMode(d->treeView->currentPath(), false);
    d->pbCancel->hide();
    setProperty("modified", false);
    return 2;
}

void QOrtelia::on_treeView_sessionChanged(const QString &path)
{
    Q_D(QOrtelia);
    setEditMode(path, d->isTemplate(path));
}

void QOrtelia::on_pbEdit_clicked()
{
    Q_D(QOrtelia);
    // The site whose fields are shown, even when a folder was clicked since.
    setEditMode(d->shownPath.isEmpty() ? d->treeView->currentPath() : d->shownPath, true);
    d->pbCancel->show();
    setProperty("modified", true);
}

void QOrtelia::on_pbCancel_clicked()
{
    Q_D(QOrtelia);
    // Reloading from the store drops the edits.
    setEditMode(d->shownPath.isEmpty() ? d->treeView->currentPath() : d->shownPath, false);
    d->pbCancel->hide();
    setProperty("modified", false);
}

void QOrtelia::on_pbLogin_clicked()
{
    Q_D(QOrtelia);
    // The waits below run the event loop: a second press must not start a second login.
    if (d->loginRunning || d->sessionRunning)
        return;
    // Engines of ended sessions stay behind as children; their device window is gone.
    const auto engines = findChildren<QConnectionObject *>(QString(), Qt::FindDirectChildrenOnly);
    for (QConnectionObject *engine : engines) {
        // Ended engines are deleted here rather than when their session ends; an engine with an
        // open device window is kept.
        if (!engine->hasDeviceWindow())
            delete engine;
    }
    d->loginRunning = true;
    d->updateLoginButton();
    // Runs on every return below: it aborts a pending host lookup, clears loginRunning and enables
    // Login again.
    const auto finish = qScopeGuard([d] {
        if (d->lookupId >= 0)
            QHostInfo::abortHostLookup(d->lookupId);
        d->lookupId = -1;
        d->loginRunning = false;
        d->updateLoginButton(true);
    });

    // The fields are saved first. For the template this is Save As, and a cancel there still lets
    // the login go on with the unsaved fields.
    on_actionSave_triggered();
    if (d->isAdapterKind()) {
        d->startAdapterSession();
        return;
    }

    QMessageBox question(QMessageBox::Warning, tr("Warning"), tr("Do you want to STOP PLC-Stack?"),
        QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::Yes);
    // Answering No, or closing the box, ends the login; the scope guard then enables Login again.
    if (question.exec() != QMessageBox::Yes)
        return;

    const QString path = d->treeView->currentPath();
    const QString name = QSessionSettingsView::relativePath(path);
    store()->writeProperty(LastSitePath, path);
    // The fields as they are now: the waits below let the user select another site.
    QString host = d->host->text().trimmed();
    const int port = d->port->value();
    const QString username = d->username->text();
    const QString password = d->password->text();
    const QString senders = d->senders->text().trimmed();
    // Bus 1 only for the second entry (CAN2), otherwise 0.
    const quint16 bus = d->can->currentIndex() == 1 ? 1 : 0;
    const QString localAddress = d->ethItf->currentText();

    d->linkReady = false;
    d->resolvedHost.clear();
    // A literal address is connected at once and a host name is resolved first. An empty host
    // connects nothing, so the wait below ends on its timeout.
    const QHostAddress address(host);
    if (!address.isNull()) {
        m_link.connectToPLC(address);
    } else if (!host.isEmpty()) {
        d->lookupId = QHostInfo::lookupHost(host, this, [this, d](const QHostInfo &info) {
            // A late answer for a login that has ended is dropped.
            if (info.lookupId() != d->lookupId)
                return;
            d->lookupId = -1;
            const auto addresses = info.addresses();
            QHostAddress chosen = addresses.isEmpty() ? QHostAddress() : addresses.first();
            for (const QHostAddress &found : addresses) {
                if (found.protocol() == QAbstractSocket::IPv4Protocol) {
                    chosen = found;
                    break;
                }
            }
            if (chosen.isNull())
                return;
            d->resolvedHost = chosen.toString();
            m_link.connectToPLC(chosen);
        });
    }

    // Up to 3 s for the handshake, woken by its answer rather than by polling. The event loop
    // runs meanwhile (the login button is disabled, so a second login cannot start here).
    if (!d->linkReady) {
        QEventLoop wait;
        QTimer::singleShot(3000, &wait, &QEventLoop::quit);
        const QMetaObject::Connection answered = connect(
            &m_link, &TavrixConf::udpConnected, &wait, &QEventLoop::quit, Qt::QueuedConnection);
        // The QPointer becomes null if the dialog is destroyed during the wait, and then nothing
        // more of it is touched.
        QPointer<QOrtelia> self(this);
        wait.exec();
        disconnect(answered);
        if (!self)
            return;
    }
    if (!d->linkReady) {
        QMessageBox::warning(this, tr("Warning"),
            tr("Can't connect with PLC.\nCheck your network settings."), QMessageBox::Ok);
        if (!d->linkReady)
            return;
    }

    // The engine, a direct child of the dialog, gets the link, the Login button and the session
    // flag. It is deleted by the destructor, or at a later login once its device window is gone.
    auto *engine
        = new QConnectionObject(this, m_conx, m_cony, &m_link, d->pbLogin, &d->sessionRunning);
    // The engine draws through its delegate; the device window's position is kept here.
    auto *screen = new QDeviceWindowDelegate(engine);
    connect(screen, &QDeviceWindowDelegate::deviceWindowMoved, this, &QOrtelia::setConnPos);
    const QRect frame = geometry();
    // Centres the engine's progress label on the dialog's frame.
    engine->centerProgressLabel(frame.left(), frame.top(), frame.right(), frame.bottom());
    // The stored site as shown in the fields (a template whose Save As was cancelled
    // is stored without them), with the address a host name resolved to; a password
    // typed but not kept serves this session only.
    if (!d->resolvedHost.isEmpty())
        host = d->resolvedHost;
    QVariantMap session = store()->readProperty(path).toMap();
    session.insert(QStringLiteral("host"), host);
    session.insert(QStringLiteral("port"), port);
    session.insert(QStringLiteral("username"), username);
    session.insert(QStringLiteral("senders"), senders);
    if (session.value(QStringLiteral("password")).toString().isEmpty())
        session.insert(QStringLiteral("password"),
            password.isEmpty() && !d->isTemplate(path) ? d->savedPassword(path) : password);
    engine->setSession(name, session, bus, localAddress);

    // Marked before the engine runs: it clears the flag itself when the session
    // ends, possibly before connect() returns.
    d->linkReady = false;
    d->sessionRunning = true;
    d->pbLogin->setEnabled(false);
    // DirectConnection runs connect at once, as a method invoked by name.
    QMetaObject::invokeMethod(engine, "connect", Qt::DirectConnection);
}

void QOrtelia::on_pbAbout_clicked()
{
    const QString text = QStringLiteral("<p align='center'>") + tr("Version") + tr(": ")
        + QStringLiteral("%1.%2.%3.%4").arg(2).arg(7).arg(3).arg(0) + QStringLiteral("<br>")
        + tr("Revision") + tr(": ") + QString() + QStringLiteral("<br>") + tr("of")
        + QStringLiteral("<br>") + QStringLiteral("17.05.2022") + QLatin1Char(' ')
        + QStringLiteral("10:39:39") + QStringLiteral("<br>") + QStringLiteral("</p>");
    QMessageBox::information(this, tr("Information"), text, QMessageBox::Ok);
}

// Every field signal ends here; the argument is ignored.
void QOrtelia::propertysEdit(const QString &)
{
    setProperty("modified", true);
}

// Save As is offered only away from the template, whose Save already asks for a name.
void QOrtelia::save_aboutToShow()
{
    Q_D(QOrtelia);
    QMenu *menu = d->saveMenu;
    menu->clear();
    menu->addAction(d->actionSave);
    if (!d->isTemplate(d->treeView->currentPath()))
        menu->addAction(d->actionSaveAs);
    menu->addSeparator();
    menu->addAction(d->actionSaveDefaults);
    // Save is the default, so a plain press on the button saves.
    menu->setDefaultAction(d->actionSave);
    d->attachMenu(d->pbSave, menu);
}

void QOrtelia::save_aboutToHide()
{
    Q_D(QOrtelia);
    d->releaseMenu(d->pbSave, d->saveMenu);
}

void QOrtelia::manager_aboutToShow()
{
    Q_D(QOrtelia);
    QMenu *menu = d->managerMenu;
    menu->clear();
    // The template's menu sets no default action, so a plain press on Manager triggers nothing
    // there.
    if (d->isTemplate(d->treeView->currentPath())) {
        menu->addAction(d->actionSaveAs);
        menu->addAction(d->actionReset);
        menu->addSeparator();
        menu->addAction(d->actionSaveDefaults);
        menu->addSeparator();
        menu->addAction(d->actionNewFolder);
    } else {
        d->updateLoginButton();
        const bool hasHost = !d->host->text().isEmpty();
        if (hasHost) {
            menu->addAction(d->actionLogin);
            menu->addSeparator();
        }
        menu->addAction(d->actionEdit);
        menu->addAction(d->actionRename);
        menu->addAction(d->actionDelete);
        menu->addAction(d->actionCloneToNewSite);
        menu->addSeparator();
        menu->addAction(d->actionSaveDefaults);
        menu->addSeparator();
        menu->addAction(d->actionNewFolder);
        // The default is Login for a site with a host, otherwise Clone to New Site.
        menu->setDefaultAction(hasHost ? d->actionLogin : d->actionCloneToNewSite);
    }
    menu->addSeparator();
    menu->addAction(d->actionInventory);
    d->attachMenu(d->pbManager, menu);
}

void QOrtelia::manager_aboutToHide()
{
    Q_D(QOrtelia);
    d->releaseMenu(d->pbManager, d->managerMenu);
}

void QOrtelia::on_actionConfigTree_triggered()
{
    // Opens a top-level window of its own, deleted on close, that shows the whole store from /.
    auto *view = new QTreeView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(tr("Config tree"));
    view->setModel(new QPropertyServiceModel(QStringLiteral("/"), view));
    view->expandAll();
    view->resize(600, 500);
    view->show();
}

void QOrtelia::on_can_activated(int) { }

// Keeps the device window's last position. hideEvent saves it as conx/cony, and the next engine is
// created with it.
void QOrtelia::setConnPos(QPoint pos)
{
    m_conx = pos.x();
    m_cony = pos.y();
}

// Runs whenever the dialog is hidden, including when it closes, so settings and sites are written
// each time.
void QOrtelia::hideEvent(QHideEvent *event)
{
    Q_D(QOrtelia);
    // Window geometry, bus index and device window position go to /settings, which are the keys
    // applySettings reads back.
    store()->writeProperty(QStringLiteral("/settings"),
        QVariantMap {{QStringLiteral("can"), d->can->currentIndex()},
            {QStringLiteral("x"), pos().x()}, {QStringLiteral("y"), pos().y()},
            {QStringLiteral("width"), width()}, {QStringLiteral("height"), height()},
            {QStringLiteral("conx"), m_conx}, {QStringLiteral("cony"), m_cony}});
    // Runs before saveAll, so any password left under /sessions is out of the store before it is
    // written out.
    d->movePasswords();
    d->loader->saveAll();
    // Sites and settings are saved as the window goes: whatever went wrong is said now. The box
    // does not wait for an answer here, so that a termination (SIGTERM) still ends the program;
    // it is a window of its own, as this one may be deleted next.
    const QStringList messages = d->loader->takeMessages();
    // Ending on a signal nobody may be there to read it: the log has every message.
    if (!messages.isEmpty() && !qApp->property("terminating").toBool()) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"),
            messages.join(QStringLiteral("\n\n")), QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    QDialog::hideEvent(event);
}

void QOrtelia::reject()
{
    // Each open device window may refuse to close. One refusal keeps this dialog open, and the log
    // notes that changes were not written.
    const auto engines = findChildren<QConnectionObject *>(QString(), Qt::FindDirectChildrenOnly);
    for (QConnectionObject *engine : engines) {
        auto *screen = dynamic_cast<QDeviceWindowDelegate *>(engine->uiDelegate());
        QConnectMain *deviceWindow = screen ? screen->window() : nullptr;
        if (deviceWindow && deviceWindow->isVisible() && !deviceWindow->close()) {
            qCInfo(lcShell) << "closing the login window cancelled: changes not written";
            return;
        }
    }
    QDialog::reject();
}

// Return and Enter log in when Login is enabled and never reach the dialog's default handling,
// which would press Close and so end the program.
void QOrtelia::keyPressEvent(QKeyEvent *event)
{
    Q_D(QOrtelia);
    if (event->modifiers() <= Qt::KeypadModifier
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // Login must be both enabled and visible to be clicked; otherwise the key is only
        // swallowed.
        if (d->pbLogin->isEnabled() && d->pbLogin->isVisible())
            d->pbLogin->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void QOrtelia::slotShortcutCtrlH()
{
    on_pbAbout_clicked();
}

// Sets the flag that the login wait checks. It stays set until the next login clears it.
void QOrtelia::slotUdpConnected()
{
    Q_D(QOrtelia);
    d->linkReady = true;
}
