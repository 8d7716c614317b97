/*
 * The main window of a device session: a form built in code (QConnectMainForm), one tab per module
 * page (a QDeviceWidget, inside a QScrollArea when added by insertPage), an identity panel, status
 * bar entries, and a Data menu and tool bar. User actions on the current page are handed to that
 * page. Writes go through previewWrite() and writePages(), and Import for all through each page's
 * prepareImport(), the prompts, previewRows(), confirmImport() and applyImport(). Reads are asked
 * for by emitting updated(id): on Update, after writes, and every second for the live parameters
 * of the current page. updatePendingState() recomputes the tab marks, the unwritten count and the
 * Write actions, and enforceWriteAccess() must follow any change to the actions so that a session
 * without write right never sees Write. Handlers keep QPointers because dialogs and writes spin
 * the event loop, and pages or the window may go away meanwhile.
 */
#include "deviceui/ui/qconnectmain.h"

#include "calibration/ui/qcalibrationmenu.h"
#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qdevicestatusbar.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qexcelexport.h"
#include "deviceui/ui/qoutsidetextview.h"
#include "deviceui/ui/qscreenfit.h"
#include "deviceui/ui/qsessionlog.h"
#include "inventory/ui/qinventorywindow.h"
#include "qpropertyservice.h"

#include "deviceui/ui/uilogging.h"
#include "eds/qedsdescription.h"
#include "plclink/ui/qproccesslabel.h"
#include "qpropertyservice.h"
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The account name that may write without the service password.
const char UserAccount[] = "user";
// Milliseconds between live reads of the current page.
const int LiveUpdateInterval = 1000;
// How long a comparison waits for the fresh read of its module.
const int CompareReadTimeout = 10000;
// Prefix of the tab text of a page with pending changes.
const QString PendingTabMark = QStringLiteral("\u2022 ");
// Longest module name, firmware, serial or checksum the identity panel shows uncut.
const int IdentityMaxChars = 40;
// The size of the window the first time it opens for a site (at most 90 % of the screen).
const QSize FirstRunSize(1100, 720);
// Longest module name a tab title shows uncut.
const int TabNameMaxChars = 24;
// When set, confirmClose() takes this answer instead of asking.
std::optional<QConnectMain::CloseAnswer> s_closeAnswer;
} // namespace

// The window's form, built in code; member names are the object names the
// private slots are connected by.
class QConnectMainForm
{
public:
    QAction *actionExit;
    QAction *actionExport;
    QAction *actionImport;
    QAction *actionWrite;
    QAction *actionImportAll;
    QAction *actionWriteAll;
    QAction *actionToolbar;
    QAction *actionUpdate;
    QAction *actionExport_to_excel;
    QAction *actionCompare;
    QWidget *centralwidget;
    QVBoxLayout *centralLayout;
    QHBoxLayout *horizontalLayout;
    QSplitter *splitter;
    QTabWidget *tabWidget;
    QGroupBox *groupBox;
    QVBoxLayout *verticalLayout;
    QLabel *label;
    QLabel *qlabelManufactCRC32;
    QLabel *label_2;
    QLabel *qlabelManufactSoftVersion;
    QLabel *label_3;
    QLabel *qlabelManufacDeviceName;
    QLabel *label_4;
    QLabel *qlabelSerialNumber;
    QMenuBar *menubar;
    QMenu *menuFile;
    QMenu *menuData;
    QMenu *menuView;
    QToolBar *toolBar;

    // Creates every widget and action, names them for connectSlotsByName(), and connects the View
    // menu.
    void setupUi(QMainWindow *window);
    // The labels that show the module's identity.
    QList<QLabel *> valueLabels() const
    {
        return {qlabelManufactCRC32, qlabelManufactSoftVersion, qlabelManufacDeviceName,
            qlabelSerialNumber};
    }
    void retranslateUi(QMainWindow *window);

private:
    // A QAction owned by window, named, with a themed icon only when icon is given.
    static QAction *action(QMainWindow *window, const char *name, const char *icon = nullptr);
    // Sets the object name that connectSlotsByName() matches against on_<name>_<signal> slots.
    template<typename T> static T *named(T *object, const char *name)
    {
        object->setObjectName(QLatin1String(name));
        return object;
    }
};

QAction *QConnectMainForm::action(QMainWindow *window, const char *name, const char *icon)
{
    QAction *a = named(new QAction(window), name);
    if (icon)
        a->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    return a;
}

void QConnectMainForm::setupUi(QMainWindow *window)
{
    // A first size only; restoreWindowState() replaces it.
    window->resize(696, 383);

    actionExit = action(window, "actionExit");
    actionExport = action(window, "actionExport", "document-export");
    // Export, Export to Excel and Compare start disabled and are enabled once a tab becomes
    // current.
    actionExport->setEnabled(false);
    actionImport = action(window, "actionImport", "document-import");
    actionWrite = action(window, "actionWrite", "document-save");
    actionWrite->setShortcut(QKeySequence::Save);
    actionImportAll = action(window, "actionImportAll", "document-import-all");
    actionWriteAll = action(window, "actionWriteAll", "document-save-all");
    actionWriteAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    actionToolbar = action(window, "actionToolbar");
    actionToolbar->setCheckable(true);
    actionToolbar->setChecked(true);
    actionUpdate = action(window, "actionUpdate", "document-refresh");
    actionUpdate->setShortcut(QKeySequence::Refresh);
    actionExport_to_excel = action(window, "actionExport_to_excel");
    actionExport_to_excel->setEnabled(false);
    actionExport_to_excel->setVisible(true);
    actionCompare = action(window, "actionCompare");
    actionCompare->setEnabled(false);

    centralwidget = named(new QWidget(window), "centralwidget");
    centralLayout = named(new QVBoxLayout(centralwidget), "centralLayout");
    // No margins, so the splitter and any busy note above it reach the window's edges.
    centralLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = named(new QHBoxLayout, "horizontalLayout");
    // Stretch 1: the splitter takes the height, while the busy note later inserted at index 0
    // keeps its fixed height above it.
    centralLayout->addLayout(horizontalLayout, 1);
    splitter = named(new QSplitter(Qt::Horizontal, centralwidget), "splitter");
    splitter->setChildrenCollapsible(false);
    horizontalLayout->addWidget(splitter, 1);
    tabWidget = named(new QTabWidget(splitter), "tabWidget");
    splitter->addWidget(tabWidget);

    groupBox = named(new QGroupBox(splitter), "groupBox");
    // Maximum width policy: the identity panel is no wider than its labels need.
    groupBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    verticalLayout = named(new QVBoxLayout(groupBox), "verticalLayout");
    label = named(new QLabel(groupBox), "label");
    qlabelManufactCRC32 = named(new QLabel(groupBox), "qlabelManufactCRC32");
    label_2 = named(new QLabel(groupBox), "label_2");
    qlabelManufactSoftVersion = named(new QLabel(groupBox), "qlabelManufactSoftVersion");
    label_3 = named(new QLabel(groupBox), "label_3");
    qlabelManufacDeviceName = named(new QLabel(groupBox), "qlabelManufacDeviceName");
    label_4 = named(new QLabel(groupBox), "label_4");
    qlabelSerialNumber = named(new QLabel(groupBox), "qlabelSerialNumber");
    // The identity values can be selected and copied.
    for (QLabel *value : valueLabels())
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *l : {label, qlabelManufactCRC32, label_2, qlabelManufactSoftVersion, label_3,
             qlabelManufacDeviceName, label_4, qlabelSerialNumber})
        verticalLayout->addWidget(l);
    verticalLayout->addStretch(1);
    splitter->addWidget(groupBox);
    // The tabs take any extra width and the identity panel keeps its own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    window->setCentralWidget(centralwidget);

    menubar = named(new QMenuBar(window), "menubar");
    menuFile = named(new QMenu(menubar), "menuFile");
    menuData = named(new QMenu(menubar), "menuData");
    menuView = named(new QMenu(menubar), "menuView");
    window->setMenuBar(menubar);

    toolBar = named(new QToolBar(window), "toolBar");
    toolBar->setMovable(false);
    window->addToolBar(Qt::TopToolBarArea, toolBar);

    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuData->menuAction());
    menubar->addAction(menuView->menuAction());
    menuFile->addAction(actionExit);
    menuView->addAction(actionToolbar);
    QAction *actionSessionLog = named(new QAction(window), "actionSessionLog");
    actionSessionLog->setText(QConnectMain::tr("Session &log…"));
    actionSessionLog->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    menuView->addAction(actionSessionLog);
    QAction *actionBusTrace = named(new QAction(window), "actionBusTrace");
    actionBusTrace->setText(QConnectMain::tr("Bus &trace…"));
    actionBusTrace->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    menuView->addAction(actionBusTrace);
    // The window only emits the request; the cast holds because setupUi() is called from
    // QConnectMain's constructor with this.
    QObject::connect(actionBusTrace, &QAction::triggered, window,
        [window] { emit static_cast<QConnectMain *>(window)->busTraceRequested(); });

    QAction *actionInventory = named(new QAction(window), "actionInventory");
    actionInventory->setText(QConnectMain::tr("&Inventory…"));
    menuView->addAction(actionInventory);

    QObject::connect(actionExit, &QAction::triggered, window, &QWidget::close);
    QObject::connect(actionSessionLog, &QAction::triggered, window,
        [window] { static_cast<QConnectMain *>(window)->showSessionLog(); });
    QObject::connect(actionInventory, &QAction::triggered, window,
        [window] { static_cast<QConnectMain *>(window)->showInventory(); });
    // Together with the next connection a two-way link: hiding the tool bar in any way unchecks
    // the action.
    QObject::connect(actionToolbar, &QAction::toggled, toolBar, &QWidget::setVisible);
    QObject::connect(toolBar, &QToolBar::visibilityChanged, actionToolbar, &QAction::setChecked);

    // Every text is set in retranslateUi(), not here.
    retranslateUi(window);
}

void QConnectMainForm::retranslateUi(QMainWindow *window)
{
    Q_UNUSED(window)
    actionExit->setText(QConnectMain::tr("E&xit"));
    actionExport->setText(QConnectMain::tr("&Export"));
    actionImport->setText(QConnectMain::tr("&Import"));
    actionWrite->setText(QConnectMain::tr("&Write"));
    actionImportAll->setText(QConnectMain::tr("Import for all"));
    actionWriteAll->setText(QConnectMain::tr("Write all"));
    actionToolbar->setText(QConnectMain::tr("&Instrument panel"));
    actionUpdate->setText(QConnectMain::tr("&Update"));
    actionExport_to_excel->setText(QConnectMain::tr("E&xport to excel"));
    actionCompare->setText(QConnectMain::tr("&Compare with file..."));
    groupBox->setTitle(QConnectMain::tr("Modul description"));
    label->setText(QConnectMain::tr("CRC32:"));
    label_2->setText(QConnectMain::tr("Manufacturer Software Version:"));
    label_3->setText(QConnectMain::tr("Manufacturer Device Name:"));
    label_4->setText(QConnectMain::tr("Serial number"));
    // Placeholders until a tab becomes current and fills them.
    for (QLabel *value : valueLabels())
        value->setText(QConnectMain::tr("TextLabel"));
    menuFile->setTitle(QConnectMain::tr("&File"));
    menuData->setTitle(QConnectMain::tr("&Data"));
    menuView->setTitle(QConnectMain::tr("&View"));
    toolBar->setWindowTitle(QConnectMain::tr("Data"));
}

QConnectMain::QConnectMain(QWidget *parent, int x, int y)
    : QMainWindow(parent)
    , m_ui(new QConnectMainForm)
{
    // Set before setupUi() so that QIcon::fromTheme() there finds the actions' icons in this
    // theme.
    QIcon::setThemeName(QStringLiteral("Ortelia"));
    // Only a position with both coordinates positive is applied.
    if (x > 0 && y > 0)
        move(x, y);
    m_ui->setupUi(this);
    m_status = new QDeviceStatusBar(this);
    setStatusBar(m_status);
    m_log = new QSessionLog(this);
    connect(m_log, &QSessionLog::unreadChanged, m_status, &QDeviceStatusBar::setUnreadCount);
    connect(m_status, &QDeviceStatusBar::sessionLogRequested, this, &QConnectMain::showSessionLog);
    // Created before the menu is filled so that its entries join the Data menu.
    m_calibration = new QCalibrationMenu(this);
    // What a described module's page knows, as a device description for other CANopen tools.
    m_exportEds = new QAction(tr("Export &EDS…"), this);
    m_exportEds->setObjectName(QStringLiteral("actionExportEds"));
    connect(m_exportEds, &QAction::triggered, this, &QConnectMain::exportEds);
    // Fills the menu for the present write right, then hides Write if that right is missing.
    fillDataMenuAndToolBar();
    enforceWriteAccess();
    // Last: the slots are matched by object name, so every named child from setupUi() must exist
    // by now.
    QMetaObject::connectSlotsByName(this);
}

QConnectMain::~QConnectMain() = default;

void QConnectMain::setSessionCredentials(const QString &username, const QString &password)
{
    m_username = username;
    // Writing is allowed for the user account or for any user giving the service password.
    const bool allowed
        = username == QLatin1String(UserAccount) || QDeviceWidget::isServicePassword(password);
    // An unchanged right rebuilds nothing.
    if (allowed == m_writeAllowed)
        return;
    m_writeAllowed = allowed;
    fillDataMenuAndToolBar();
    // enforceWriteAccess() had hidden and disabled both Write actions; they are shown again and
    // the tab handler then gives them their real enabled state.
    if (m_writeAllowed) {
        for (QAction *a : {m_ui->actionWrite, m_ui->actionWriteAll}) {
            a->setVisible(true);
            a->setEnabled(true);
        }
        if (m_ui->tabWidget->count() > 0)
            on_tabWidget_currentChanged(m_ui->tabWidget->currentIndex());
    }
    // When the right was just withdrawn, this hides Write again after the rebuild.
    enforceWriteAccess();
    qCDebug(lcUi) << "session user" << username << (m_writeAllowed ? "may" : "may not") << "write";
}

bool QConnectMain::isWriteAllowed() const
{
    return m_writeAllowed;
}

QDeviceWidget *QConnectMain::page(int index) const
{
    // Null for an index with no tab, such as -1 when there are none.
    QWidget *tab = m_ui->tabWidget->widget(index);
    if (!tab)
        return nullptr;
    if (auto *page = qobject_cast<QDeviceWidget *>(tab))
        return page;
    // A tab from insertPage() is a QScrollArea; its page is found among its descendants.
    return tab->findChild<QDeviceWidget *>();
}

QDeviceWidget *QConnectMain::currentPage() const
{
    return page(m_ui->tabWidget->currentIndex());
}

int QConnectMain::pageCount() const
{
    return m_ui->tabWidget->count();
}

void QConnectMain::insertModuleTab(QWidget *page, int node, const QString &label)
{
    QTabWidget *tabs = m_ui->tabWidget;
    page->setProperty("id", node);
    // Kept sorted by id: inserted before the first tab with a greater id or with none, after tabs
    // of the same id. Ids 3 and 7 with node 5 give index 1.
    int at = tabs->count();
    for (int i = 0; i < tabs->count(); ++i) {
        const QVariant id = tabs->widget(i)->property("id");
        if (!id.isValid() || id.toInt() > node) {
            at = i;
            break;
        }
    }
    // The label is "title\nname": section 1 is everything after the first line break.
    const QString name = label.section(QLatin1Char('\n'), 1);
    QString title = label.section(QLatin1Char('\n'), 0, 0);
    // '&' is doubled so the tab bar shows it instead of making a shortcut of the next letter.
    if (!name.isEmpty())
        title += QLatin1Char('\n')
            + QOutsideText::elided(name, TabNameMaxChars)
                  .replace(QLatin1Char('&'), QLatin1String("&&"));
    tabs->insertTab(at, page, title);
    // The whole name as a tooltip only when the title shows it cut.
    if (QOutsideText::isElided(name, TabNameMaxChars))
        tabs->setTabToolTip(at, QOutsideTextView::toolTip(name));
    // The whole label is kept for the tooltip of a page that stops responding.
    page->setProperty("fullLabel", label);
}

void QConnectMain::insertPage(QDeviceWidget *page, int node, const QString &label)
{
    QTabWidget *tabs = m_ui->tabWidget;
    // The style sheet is set once, on the first page: taller tabs for two-line titles and centred
    // spin boxes; unpolish and polish apply it at once.
    if (tabs->styleSheet().isEmpty()) {
        tabs->setStyleSheet(QStringLiteral("QTabBar::tab {min-height: 48}")
            + QStringLiteral(" QAbstractSpinBox{qproperty-alignment: AlignCenter;}"));
        tabs->style()->unpolish(tabs);
        tabs->style()->polish(tabs);
    }
    // Pages are taller than the window: each tab scrolls. The scroll area carries the page's id
    // so that tabs are ordered by it.
    auto *scroll = new QScrollArea(tabs);
    scroll->setWidgetResizable(true);
    scroll->setProperty("id", node);
    scroll->setWidget(page);

    // Unlike insertModuleTab(), a tab with the same id is passed by only when its id is smaller:
    // ids 3 and 5 with node 5 give index 1, before the existing 5.
    int at = tabs->count();
    for (int i = 0; i < tabs->count(); ++i) {
        const QVariant id = tabs->widget(i)->property("id");
        if (!id.isValid() || id.toInt() >= node) {
            at = i;
            break;
        }
    }
    // The first line is ours; what follows is the module's name: cut, written out, and with
    // its '&' kept from turning into a shortcut.
    QString title = label.section(QLatin1Char('\n'), 0, 0);
    const QString name = label.section(QLatin1Char('\n'), 1);
    if (!name.isEmpty()) {
        title += QLatin1Char('\n')
            + QOutsideText::elided(name, TabNameMaxChars)
                  .replace(QLatin1Char('&'), QLatin1String("&&"));
    }
    tabs->insertTab(at, scroll, title);
    if (QOutsideText::isElided(name, TabNameMaxChars))
        tabs->setTabToolTip(at, QOutsideTextView::toolTip(name));
    scroll->setProperty("fullLabel", label);
    // A module found later (or back) does not take the user's view.
    if (busyNote())
        tabs->setCurrentIndex(0);
    // The calibration menu learns of each page once it is in its tab.
    m_calibration->pageInserted(page);
}

void QConnectMain::setCurrentPage(QDeviceWidget *page)
{
    const int i = tabIndexOf(page);
    if (i >= 0)
        m_ui->tabWidget->setCurrentIndex(i);
}

void QConnectMain::removePage(QDeviceWidget *page)
{
    if (!page)
        return;
    QTabWidget *tabs = m_ui->tabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *tab = tabs->widget(i);
        // Matches the page's own tab or the scroll area that holds it.
        if (tab == page || (tab && tab->isAncestorOf(page))) {
            QWidget *focused = QApplication::focusWidget();
            // Focus inside the tab being removed, or on the tab itself, counts as the page having
            // it.
            const bool hadFocus = focused && (focused == tab || tab->isAncestorOf(focused));
            // The focus must not wander into the editor of the page that becomes current.
            if (i == tabs->currentIndex() || hadFocus)
                tabs->tabBar()->setFocus(Qt::OtherFocusReason);
            // removeTab() does not delete the widget: a wrapping scroll area is hidden and deleted
            // later here, and the page itself below.
            tabs->removeTab(i);
            if (tab != page) {
                tab->hide();
                tab->deleteLater();
            }
            break;
        }
    }
    // The page is handled even when no tab held it.
    page->dropEditors();
    page->hide();
    page->deleteLater();
    // The count and the Write actions are recomputed without the page.
    updatePendingState();
}

// Write and Write all appear in the Data menu and on the tool bar only for a
// session that may write.
void QConnectMain::fillDataMenuAndToolBar()
{
    // Both are rebuilt from scratch on each call, so calling again adds no duplicates; clear()
    // only removes the actions, which the window keeps owning.
    QConnectMainForm &ui = *m_ui;
    ui.menuData->clear();
    ui.menuData->addAction(ui.actionUpdate);
    ui.menuData->addSeparator();
    if (m_writeAllowed) {
        ui.menuData->addAction(ui.actionWrite);
        ui.menuData->addAction(ui.actionWriteAll);
        ui.menuData->addSeparator();
    }
    ui.menuData->addAction(ui.actionExport);
    ui.menuData->addAction(ui.actionExport_to_excel);
    ui.menuData->addAction(m_exportEds);
    ui.menuData->addSeparator();
    ui.menuData->addAction(ui.actionImport);
    ui.menuData->addAction(ui.actionImportAll);
    ui.menuData->addAction(ui.actionCompare);
    if (m_calibration)
        m_calibration->addTo(ui.menuData);

    ui.toolBar->clear();
    if (m_writeAllowed) {
        ui.toolBar->addAction(ui.actionWrite);
        ui.toolBar->addAction(ui.actionWriteAll);
        ui.toolBar->addSeparator();
    }
    ui.toolBar->addAction(ui.actionExport);
    ui.toolBar->addAction(ui.actionImport);
    ui.toolBar->addAction(ui.actionImportAll);
    ui.toolBar->addSeparator();
    ui.toolBar->addAction(ui.actionUpdate);
}

// Hidden and disabled actions neither show nor answer their shortcuts; run after
// every change of the actions' states.
void QConnectMain::enforceWriteAccess()
{
    // With the right nothing is forced; updatePendingState() decides whether Write is enabled.
    if (m_writeAllowed)
        return;
    for (QAction *a : {m_ui->actionWrite, m_ui->actionWriteAll}) {
        a->setEnabled(false);
        a->setVisible(false);
    }
}

void QConnectMain::setLinkStatus(const QString &text, StatusLevel level, bool announce)
{
    QLabel *label = statusLabel("linkStatus");
    // Indexed by level, so level must be 0, 1 or 2; the first entry removes any style.
    static const char *const colours[]
        = {"", "color: #a05a00; font-weight: bold;", "color: #c00000; font-weight: bold;"};
    // Set once a second by the session: restyled only when the level changes.
    if (label->styleSheet() != QLatin1String(colours[level]))
        label->setStyleSheet(QLatin1String(colours[level]));
    // The shown text goes through visible(), while the event logged below keeps the raw text.
    const QString shown = tr("Link: %1").arg(QOutsideText::visible(text));
    // An unchanged text returns before announcing, so the once-a-second calls do not flood the
    // session log.
    if (label->text() == shown)
        return;
    label->setText(shown);
    if (announce)
        showStatusEvent(tr("Link: %1").arg(text));
}

void QConnectMain::setBusyNote(const QString &text)
{
    // A note exists only while the window is busy.
    auto *note = qobject_cast<QProccessLabel *>(busyNote());
    if (text.isEmpty()) {
        if (!note)
            return;
        // Ending the busy state: the splitter is enabled again and each action gets back the state
        // saved when the note appeared; actions deleted meanwhile are skipped through their
        // QPointer.
        m_ui->splitter->setEnabled(true);
        for (const auto &entry : qAsConst(m_busyActions)) {
            if (entry.first)
                entry.first->setEnabled(entry.second);
        }
        m_busyActions.clear();
        // Out of the window at once, so that a new note is a fresh one.
        m_ui->centralLayout->removeWidget(note);
        note->hide();
        // Taken out of centralwidget's children at once, so busyNote() no longer finds it even
        // before deleteLater() runs.
        note->setParent(nullptr);
        note->deleteLater();
        // The Write actions were held off while busy; this gives them their real state.
        updatePendingState();
        return;
    }
    if (!note) {
        // Only when the first note appears: it goes above the splitter, the splitter is disabled,
        // and the five actions' states are saved and turned off. Later texts only update the note,
        // so the saved states stay those from before the busy time.
        note = new QProccessLabel;
        // Made a plain child widget before being parented.
        note->setWindowFlags(Qt::Widget);
        note->setObjectName(QStringLiteral("busyNote"));
        note->setParent(m_ui->centralwidget);
        m_ui->centralLayout->insertWidget(0, note);
        m_ui->splitter->setEnabled(false);
        for (QAction *a : {m_ui->actionUpdate, m_ui->actionWrite, m_ui->actionWriteAll,
                 m_ui->actionImport, m_ui->actionImportAll}) {
            m_busyActions.append(qMakePair(QPointer<QAction>(a), a->isEnabled()));
            a->setEnabled(false);
        }
    }
    note->setText(text);
    // One line spacing per painted line plus 12 px: three lines at 16 px give 60.
    const int lines = QProccessLabel::paintLines(text, 0).size();
    note->setFixedHeight(note->fontMetrics().lineSpacing() * lines + 12);
    note->show();
}

QWidget *QConnectMain::busyNote() const
{
    // Only a direct child of centralwidget with this name counts.
    return m_ui->centralwidget->findChild<QProccessLabel *>(
        QStringLiteral("busyNote"), Qt::FindDirectChildrenOnly);
}

QString QConnectMain::linkStatus() const
{
    auto *label = findChild<QLabel *>(QStringLiteral("linkStatus"));
    return label ? label->text() : QString();
}

void QConnectMain::showStatusEvent(const QString &text)
{
    // The latest event shows for a while; all of them stay in the session log.
    statusBar()->showMessage(m_log->append(text), 15000);
}

QStringList QConnectMain::sessionLog() const
{
    return m_log->lines();
}

void QConnectMain::showInventory()
{
    QInventoryWindow::open(m_site);
}

void QConnectMain::showSessionLog()
{
    m_log->show();
}

void QConnectMain::resumeUpdate()
{
    m_updatesStopped = false;
    // Update is enabled only when there is a current page.
    m_ui->actionUpdate->setEnabled(currentPage() != nullptr);
    startUpdateData();
}

void QConnectMain::notUpdate()
{
    // The link is gone for good: tab changes must not offer Update again.
    m_updatesStopped = true;
    m_ui->actionUpdate->setEnabled(false);
}

void QConnectMain::valueChange(bool change)
{
    // sender() is the page that emitted the signal; a direct call has none, and then only the
    // recount below runs.
    QWidget *page = qobject_cast<QWidget *>(sender());
    if (page) {
        if (change) {
            if (!m_changedPages.contains(page))
                m_changedPages.append(page);
        } else {
            m_changedPages.removeAll(page);
        }
    }
    updatePendingState();
}

int QConnectMain::pendingCount() const
{
    int count = 0;
    // The total of pending changes over every page, not the number of pages.
    for (int i = 0; i < pageCount(); ++i) {
        if (QDeviceWidget *p = page(i))
            count += p->pendingChanges().size();
    }
    return count;
}

void QConnectMain::updatePendingState()
{
    QTabWidget *tabs = m_ui->tabWidget;
    // Rebuilt from each page's own state on every call.
    m_changedPages.clear();
    for (int i = 0; i < tabs->count(); ++i) {
        QDeviceWidget *p = page(i);
        const bool pending = p && p->hasPendingChanges();
        if (pending)
            m_changedPages.append(p);
        QString text = tabs->tabText(i);
        // The mark is removed before it is perhaps added again, so a tab never carries it twice.
        if (text.startsWith(PendingTabMark))
            text.remove(0, PendingTabMark.size());
        tabs->setTabText(i, pending ? PendingTabMark + text : text);
    }
    QLabel *label = statusLabel("pendingStatus");
    const int count = pendingCount();
    // %n picks the plural; with nothing pending the status entry is hidden.
    label->setText(count > 0 ? tr("%n change(s) not written", nullptr, count) : QString());
    m_status->setEntryVisible(label, count > 0);

    QDeviceWidget *current = currentPage();
    m_ui->actionWrite->setEnabled(current && current->hasPendingChanges());
    m_ui->actionWriteAll->setEnabled(!m_changedPages.isEmpty());
    // While busy, both Write actions stay off whatever is pending.
    if (busyNote()) {
        m_ui->actionWrite->setEnabled(false);
        m_ui->actionWriteAll->setEnabled(false);
    }
    // Last, so a session without write right has Write hidden whatever the lines above set.
    enforceWriteAccess();
}

QString QConnectMain::moduleLabel(QDeviceWidget *p) const
{
    return p->moduleLabel();
}

namespace {

QString shownValue(const QVariant &value)
{
    if (!value.isValid())
        return QConnectMain::tr("not read");
    // Doubles and floats are shown with 8 significant digits: 0.1f becomes "0.1" instead of its
    // long binary expansion.
    if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 8);
    return value.toString();
}

} // namespace

bool QConnectMain::previewWrite(const QList<QDeviceWidget *> &pages)
{
    QVector<QChangePreviewRow> rows;
    // Stays true only if every pending change is on the current page and among its last edited
    // names; then no preview is shown, since the user has just made those edits.
    bool onlyLastEdit = true;
    QDeviceWidget *current = currentPage();
    for (QDeviceWidget *p : pages) {
        const QVariantMap pending = p->pendingChanges();
        const QStringList lastEdit = p->lastEditNames();
        for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
            if (p != current || !lastEdit.contains(it.key()))
                onlyLastEdit = false;
            QWidget *editor = p->editor(it.key());
            // The value on the module is read from the editor's "oldValue" property; a missing
            // editor shows "not read".
            rows.append({moduleLabel(p), p->parameterLabel(it.key()),
                shownValue(editor ? editor->property("oldValue") : QVariant()),
                shownValue(it.value())});
        }
    }
    // Nothing pending also counts as going ahead.
    if (rows.isEmpty() || onlyLastEdit)
        return true;
    return QChangePreviewDialog::confirm(this, tr("Write"),
        tr("%n value(s) will be written to the modules:", nullptr, rows.size()), rows);
}

bool QConnectMain::writePages(const QList<QDeviceWidget *> &pages)
{
    if (!previewWrite(pages))
        return false;
    // writePage() spins the event loop: pages removed meanwhile are skipped through their
    // QPointer.
    QList<QPointer<QDeviceWidget>> guarded;
    for (QDeviceWidget *p : pages)
        guarded.append(p);
    // If the window itself is destroyed during a write, this returns at once without touching any
    // member.
    const QPointer<QConnectMain> self(this);
    QList<int> ids;
    for (const QPointer<QDeviceWidget> &p : qAsConst(guarded)) {
        if (!self)
            return false;
        if (!p)
            continue;
        const int id = writePage(p);
        // An id is kept only when the page still exists after its write and the id is at least 1.
        if (p && id >= 1)
            ids.append(id);
    }
    if (!self)
        return false;
    // Reads are asked for only after every write, so each written page is read again.
    for (int id : qAsConst(ids))
        emit updated(id);
    updatePendingState();
    return true;
}

void QConnectMain::setCloseAnswerForTest(std::optional<CloseAnswer> answer)
{
    s_closeAnswer = answer;
}

bool QConnectMain::confirmClose()
{
    // A second close while the question is open is refused instead of asking twice.
    if (m_confirmingClose)
        return false;
    const int count = pendingCount();
    if (count == 0)
        return true;
    // The application's "terminating" property closes without asking.
    if (qApp->property("terminating").toBool()) {
        // Ended by a signal: close without asking, so that the bus is handed back.
        qCWarning(lcUi) << "terminating:" << count << "pending changes not written";
        return true;
    }
    // The rollback resets the flag on every return path below.
    const QScopedValueRollback<bool> guard(m_confirmingClose, true);
    const QPointer<QConnectMain> self(this);
    CloseAnswer answer = CancelClose;
    if (s_closeAnswer) {
        answer = *s_closeAnswer;
    } else {
        QMessageBox box(QMessageBox::Question, tr("Confirm"),
            tr("%n value(s) changed on the modules' pages have not been written.", nullptr, count),
            QMessageBox::NoButton, this);
        box.setInformativeText(tr("Write them before closing?"));
        QPushButton *write = box.addButton(tr("&Write"), QMessageBox::AcceptRole);
        QPushButton *discard = box.addButton(tr("&Discard"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(write);
        // Without write right only Discard or Cancel can be chosen.
        if (!m_writeAllowed)
            write->setEnabled(false);
        box.exec();
        if (!self)
            return false;
        // Escape or closing the box matches neither button, so the answer stays CancelClose.
        if (box.clickedButton() == write)
            answer = WritePending;
        else if (box.clickedButton() == discard)
            answer = DiscardPending;
    }
    qCInfo(lcUi) << "closing with" << count << "pending changes:" << answer;
    switch (answer) {
    case CancelClose:
        return false;
    case DiscardPending:
        for (int i = 0; i < pageCount(); ++i) {
            if (QDeviceWidget *p = page(i))
                p->discardPendingChanges();
        }
        updatePendingState();
        return true;
    case WritePending:
        break;
    }
    // A WritePending test answer without write right still keeps the window open.
    if (!m_writeAllowed)
        return false;
    QList<QDeviceWidget *> pages;
    for (int i = 0; i < pageCount(); ++i) {
        if (QDeviceWidget *p = page(i))
            pages.append(p);
    }
    // False when the preview was cancelled or the window went away during the writes.
    if (!writePages(pages) || !self)
        return false;
    // Values that failed to write stay pending, and the window stays open rather than lose them.
    const int left = pendingCount();
    if (left > 0) {
        showStatusEvent(
            tr("%n change(s) could not be written; the window stays open", nullptr, left));
        return false;
    }
    return true;
}

void QConnectMain::on_actionExport_triggered()
{
    if (QDeviceWidget *page = currentPage())
        page->exportData();
}

void QConnectMain::on_actionImport_triggered()
{
    if (QDeviceWidget *page = currentPage())
        page->importData();
}

void QConnectMain::on_actionImportAll_triggered()
{
    // The last calibration directory from the property service; an empty one leaves the dialog's
    // default.
    const QString dir = QPropertyService::instance()
                            ->readProperty(QStringLiteral("/settings/calibrationFiles/directory"))
                            .toString();
    const QStringList files
        = QFileDialog::getOpenFileNames(this, tr("Import"), dir, QCalibrationFile::importFilters());
    if (files.isEmpty())
        return;
    importForAll(files);
}

bool QConnectMain::importForAll(const QStringList &files)
{
    const QPointer<QConnectMain> self(this);
    // entries and choices are filled side by side: entry.choice is the position of the entry's
    // ModuleChoice.
    struct Entry
    {
        QPointer<QDeviceWidget> page;
        QDeviceWidget::ImportPlan plan;
        int choice = -1;
    };
    QVector<Entry> entries;
    QVector<QCalibrationPrompts::ModuleChoice> choices;
    for (int i = 0; i < m_ui->tabWidget->count(); ++i) {
        QDeviceWidget *page = this->page(i);
        if (!page)
            continue;
        Entry entry;
        entry.page = page;
        QCalibrationPrompts::ModuleChoice choice;
        choice.module = page->moduleLabel();
        choice.serialNumber = page->identity().value(QStringLiteral("serialNumber")).toString();
        QString error;
        if (!page->prepareImport(files, &entry.plan, &error) || entry.plan.files.isEmpty()) {
            // Refused when prepareImport() fails or finds no file; the status wording depends on
            // why: another product, no error or the incorrect-information error, or any other
            // error.
            choice.refused = true;
            // The details of a refusal are the page's own import's to show.
            if (entry.plan.match == QCalibrationValues::OtherProduct)
                choice.status = tr("nothing: the file is of another product");
            else if (error.isEmpty() || error == QCalibrationValues::incorrectInformation())
                choice.status = tr("nothing: no file for this module type");
            else
                choice.status = tr("nothing: the file does not fit this module");
        } else if (entry.plan.match == QCalibrationValues::SameUnit) {
            // Same unit: calibration is proposed, and its box stays locked because otherUnit is
            // false.
            choice.withCalibration = true;
            choice.status = tr("all values (same unit)");
        } else {
            choice.otherUnit = true;
            // Every match other than SameUnit is offered as another unit; only OtherSerial gets
            // the wording with a serial number.
            choice.status = entry.plan.match == QCalibrationValues::OtherSerial
                ? tr("settings; calibration points if ticked (another unit)")
                : tr("settings; calibration points if ticked (unit not named in the file)");
        }
        entry.choice = choices.size();
        choices.append(choice);
        entries.append(entry);
    }
    // The error is shown only when every module refused, and also when there is no page at all.
    bool any = false;
    for (const auto &choice : qAsConst(choices))
        any = any || !choice.refused;
    if (!any) {
        QCalibrationPrompts::error(
            this, tr("None of the modules can take the chosen files. Nothing was loaded."));
        return false;
    }
    // self is checked after each modal step, since the window may close while a dialog is open.
    if (!QCalibrationPrompts::chooseModules(this, &choices) || !self)
        return false;

    QVector<QChangePreviewRow> rows;
    for (const Entry &entry : qAsConst(entries)) {
        const auto &choice = choices.at(entry.choice);
        // Rows come only from pages still present and not refused, with calibration as each
        // module's box was left.
        if (entry.page && !choice.refused)
            rows += entry.page->previewRows(entry.plan, choice.withCalibration);
    }
    // No rows means the modules already hold every value: nothing is applied and false is
    // returned.
    if (rows.isEmpty()) {
        QCalibrationPrompts::information(this, tr("The modules already hold these values."));
        return false;
    }
    if (!QDeviceWidget::confirmImport(this, rows) || !self)
        return false;

    // Packed bits are written as they load, which spins the event loop.
    int applied = 0;
    // Only modules where applyImport() changed something are named in the closing message.
    QStringList modules;
    for (const Entry &entry : qAsConst(entries)) {
        const auto &choice = choices.at(entry.choice);
        if (!self)
            return false;
        if (!entry.page || choice.refused)
            continue;
        // applyImport() gives the number of values it changed.
        const int count = entry.page->applyImport(entry.plan, choice.withCalibration);
        if (count > 0) {
            applied += count;
            modules << choice.module;
        }
    }
    if (!self)
        return false;
    QStringList names;
    for (const QString &file : files)
        names << QDir::toNativeSeparators(file);
    QCalibrationPrompts::information(this,
        tr("%1 was loaded into %2 (values changed: %3). Write them to store them in the "
           "modules.")
            .arg(names.join(QLatin1String(", ")), modules.join(QLatin1String(", ")))
            .arg(applied));
    // True only when some value changed.
    return applied > 0;
}

void QConnectMain::on_actionCompare_triggered()
{
    // A QPointer, since the page may go away while the file dialog is open.
    const QPointer<QDeviceWidget> page = currentPage();
    if (!page)
        return;
    const QString dir = QPropertyService::instance()
                            ->readProperty(QStringLiteral("/settings/calibrationFiles/directory"))
                            .toString();
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Compare with file"), dir, QCalibrationFile::importFilters());
    // The page must still exist and still be current when the dialog closes.
    if (fileName.isEmpty() || !page || page != currentPage())
        return;
    compareWithFile(fileName);
}

void QConnectMain::compareWithFile(const QString &fileName)
{
    QDeviceWidget *page = currentPage();
    if (!page)
        return;
    // A comparison still waiting is dropped: its connection goes and the serial moves on, so its
    // timer does nothing.
    if (m_compare.readConnection)
        disconnect(m_compare.readConnection);
    m_compare.page = page;
    m_compare.fileName = fileName;
    const int serial = ++m_compare.serial;
    // The first moduleValuesRead after the request shows the comparison with fresh values.
    m_compare.readConnection
        = connect(page, &QDeviceWidget::moduleValuesRead, this, [this] { showComparison(true); });
    // The engine may be busy or gone: the values last read are shown after a while.
    QTimer::singleShot(CompareReadTimeout, this, [this, serial] {
        // Only if no other comparison started or ended meanwhile (the same serial) and the page
        // still exists.
        if (m_compare.serial == serial && m_compare.page)
            showComparison(false);
    });
    // The read is asked for through updated(id); a page without a positive id gets no request, and
    // the timeout then shows its last values.
    const int id = page->property("id").toInt();
    if (id > 0)
        emit updated(id);
}

void QConnectMain::showComparison(bool fresh)
{
    // One-shot: the connection is dropped, the serial moved on so that a pending timer ignores it,
    // and the page forgotten before anything is shown.
    if (m_compare.readConnection)
        disconnect(m_compare.readConnection);
    m_compare.readConnection = {};
    ++m_compare.serial;
    const QPointer<QDeviceWidget> page = m_compare.page;
    m_compare.page.clear();
    if (!page)
        return;
    const QString fileName = m_compare.fileName;
    const QString title = tr("Compare with file");
    const QString shown = QDir::toNativeSeparators(fileName);

    QVariantMap values;
    QString error;
    const QString pageType = page->property("type").toString();
    // The suffix is checked first so that an unsupported file gets its own message.
    if (QCalibrationFile::format(fileName) == QCalibrationFile::Unsupported) {
        QCalibrationPrompts::error(this,
            tr("\"%1\" was not read: calibration files end in .ini, .conf or .json.").arg(shown));
        return;
    }
    // The file's values, keyed by editor name.
    if (!QCalibrationValues::read(fileName, pageType, &values, &error)) {
        QCalibrationPrompts::error(this, error);
        return;
    }
    QVector<QCalibrationPrompts::Difference> rows;
    for (const ParamType &record : page->params()) {
        // Buttons are actions, not values.
        const int type = record.showType ? record.showType : record.type;
        // The shown type, when non-zero, decides over the stored type.
        if (!record.widget || type == QParamData::ButtonType
            || qobject_cast<const QAbstractButton *>(record.widget.data()))
            continue;
        const QString name = record.widget->objectName();
        const auto it = values.constFind(name);
        // Names absent from the file, or with invalid values, are not compared.
        if (it == values.constEnd() || !it->isValid())
            continue;
        const QVariant module = page->moduleValue(record);
        // The file value is first turned into what the editor would take; when that gives nothing,
        // the raw value is compared.
        const QVariant usable = QCalibrationFile::usableEditorValue(record.widget, *it);
        const QVariant file = usable.isValid() ? usable : *it;
        // Equal text counts as the same; otherwise two numbers are compared fuzzily after adding
        // 1, so that values at zero compare too: module 0 and file 1e-14 count as equal.
        bool same = module.toString() == file.toString();
        bool numbers = false;
        const double a = module.toDouble(&numbers);
        bool otherNumber = false;
        const double b = file.toDouble(&otherNumber);
        if (!same && numbers && otherNumber)
            same = qFuzzyCompare(1.0 + a, 1.0 + b);
        if (!same)
            rows.append(
                {QDeviceWidget::parameterLabel(record), module.toString(), file.toString()});
    }
    QString text = rows.isEmpty()
        ? tr("Module %1 holds every value of \"%2\".").arg(page->moduleLabel(), shown)
        : tr("Values of \"%1\" that differ from module %2: %3.")
              .arg(shown, page->moduleLabel())
              .arg(rows.size());
    // The note tells the user the values may be old.
    if (!fresh)
        text += QLatin1Char('\n')
            + tr("The module did not answer in time: its values as last read.");
    QCalibrationPrompts::showDifferences(this, title, text, rows);
}

// The engine's write spins the event loop: pages (and tabs) may go away meanwhile,
// so the id is taken before writing; no update is asked for a page that went away.
int QConnectMain::writePage(QDeviceWidget *page)
{
    const int id = page->property("id").toInt();
    // The id is read before writing because the page may be gone afterwards.
    page->writeData(page->pendingChanges(), true);
    return id;
}

void QConnectMain::on_actionWrite_triggered()
{
    QDeviceWidget *page = currentPage();
    // The write right and pending changes are checked here as well as in the action's state.
    if (!m_writeAllowed || !page || !page->hasPendingChanges())
        return;
    writePages({page});
}

void QConnectMain::on_actionWriteAll_triggered()
{
    if (!m_writeAllowed)
        return;
    // Every page is visited (and read again afterwards); only pending values are sent.
    QList<QDeviceWidget *> pages;
    // Write all does nothing unless at least one page has pending changes.
    bool pending = false;
    for (int i = 0; i < m_ui->tabWidget->count(); ++i) {
        if (QDeviceWidget *page = this->page(i)) {
            pages.append(page);
            pending = pending || page->hasPendingChanges();
        }
    }
    if (pending)
        writePages(pages);
}

void QConnectMain::on_tabWidget_currentChanged(int index)
{
    QConnectMainForm &ui = *m_ui;
    // Without tabs, every menu and tool bar action is shown but disabled, then Write is hidden
    // again for a session without write right.
    if (index < 0) {
        const QList<QAction *> actions = ui.menuData->actions() + ui.toolBar->actions();
        for (QAction *a : actions) {
            if (a->isSeparator())
                continue;
            a->setVisible(true);
            a->setEnabled(false);
        }
        enforceWriteAccess();
        return;
    }

    QWidget *tab = ui.tabWidget->widget(index);
    QDeviceWidget *page = this->page(index);
    // The identity comes from the page, or from the tab itself when it holds no page.
    QWidget *identityOf = page ? page : tab;
    const QString indent = QStringLiteral("    ");
    // Each panel label paired with the identity key it shows.
    const QList<QPair<QLabel *, const char *>> identity {
        {ui.qlabelManufacDeviceName, "Manufacturer_DevName"},
        {ui.qlabelManufactSoftVersion, "Manufacturer_SoftVer"},
        {ui.qlabelManufactCRC32, "Manufacturer_CRC32"},
        {ui.qlabelSerialNumber, "Manufacturer_SerialNum"},
    };
    // What the module reported: plain text, cut so that the panel keeps its width.
    for (const auto &entry : identity)
        QOutsideTextView::setLabel(entry.first,
            moduleIdentity(identityOf, QLatin1String(entry.second)).toString(), IdentityMaxChars,
            indent);

    // Everything is enabled first; the lines below and updatePendingState() then narrow it.
    for (QAction *a : {ui.actionWrite, ui.actionWriteAll, ui.actionImportAll, ui.actionImport,
             ui.actionUpdate, ui.actionExport, ui.actionExport_to_excel, ui.actionCompare})
        a->setEnabled(true);
    if (m_updatesStopped)
        ui.actionUpdate->setEnabled(false);

    QDeviceWidget *current = currentPage();
    const QString type = current ? current->property("type").toString() : QString();
    // di and do pages hide Write, Write all and Import for all; di pages also hide Import.
    const bool digital = type == QLatin1String("di") || type == QLatin1String("do");
    ui.actionWrite->setVisible(!digital);
    ui.actionWriteAll->setVisible(!digital);
    ui.actionImportAll->setVisible(!digital);
    ui.actionImport->setVisible(type != QLatin1String("di"));
    // Gives the Write actions their real enabled state after the blanket enable above.
    updatePendingState();
}

void QConnectMain::on_actionUpdate_triggered()
{
    QDeviceWidget *page = currentPage();
    if (!page)
        return;
    const int id = page->property("id").toInt();
    // A page without a positive id gets no read request.
    if (id > 0)
        emit updated(id);
}

void QConnectMain::startUpdateData()
{
    // Started again after every scan pass: one timer only.
    if (m_timerId > 0)
        killTimer(m_timerId);
    // A coarse timer may drift by a few percent, which a one-second poll allows.
    m_timerId = startTimer(LiveUpdateInterval, Qt::CoarseTimer);
}

void QConnectMain::stopTimerEvent()
{
    if (m_timerId > 0) {
        killTimer(m_timerId);
        // Zero marks that no timer runs.
        m_timerId = 0;
    }
}

void QConnectMain::exportEds()
{
    const QPointer<QDeviceWidget> page = currentPage();
    if (!page)
        return;
    const QVariantMap description = QPropertyService::instance()
                                        ->readProperty(page->property("paramsPath").toString())
                                        .toMap();
    // Base 0 parses "0x1A" as hex and "26" as decimal; text that does not parse gives 0.
    const quint32 productCode = page->property("productCode").toString().toUInt(nullptr, 0);
    // The suggested name uses the code in decimal, e.g. 26.eds.
    QString fileName = QFileDialog::getSaveFileName(this, tr("Export EDS"),
        QStringLiteral("%1.eds").arg(productCode), tr("Electronic data sheets (*.eds)"));
    // The page may have gone while the dialog was open.
    if (fileName.isEmpty() || !page)
        return;
    // .eds is added only when the user typed no suffix.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".eds");
    QString error;
    if (!QEdsDescription::fromDescription(description, productCode)
             .save(fileName, QEdsFile::Eds, &error))
        QOutsideTextView::message(this, QMessageBox::Critical, tr("Error"), error);
}

void QConnectMain::on_actionExport_to_excel_triggered()
{
    // The page may go away (its module gone) while the dialog is open.
    const QPointer<QDeviceWidget> page = currentPage();
    if (!page)
        return;
    const QString suggested
        = QStringLiteral("%1-%2.xlsx")
              .arg(page->property("type").toString(), page->property("id").toString());
    QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export to Excel"), suggested, tr("Excel workbook (*.xlsx)"));
    if (fileName.isEmpty() || !page)
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xlsx");
    QString error;
    if (!exportToExcel(page, fileName, &error))
        QOutsideTextView::message(this, QMessageBox::Critical, tr("Error"), error);
}

void QConnectMain::timerEvent(QTimerEvent *event)
{
    // Timers that are not the live-update timer go to the base class.
    if (m_timerId <= 0 || event->timerId() != m_timerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    // A hidden window asks for no reads.
    if (isHidden())
        return;
    QDeviceWidget *page = currentPage();
    if (!page)
        return;
    const QVariant id = page->property("id");
    // Only the live parameters of the current page are asked for.
    if (id.isValid())
        emit updated(id.toInt(), static_cast<int>(LiveParams));
}

void QConnectMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Reported after the base class has handled the move.
    emit changePos(QPoint(x(), y()));
}

void QConnectMain::closeEvent(QCloseEvent *event)
{
    // An ignored event keeps the window open.
    if (!confirmClose()) {
        event->ignore();
        return;
    }
    stopTimerEvent();
    // The geometry is saved only when the close goes ahead.
    saveWindowState();
    event->accept();
}

QLabel *QConnectMain::statusLabel(const char *name)
{
    // What gives way first when the bar is narrow: traffic and counters; the link state and
    // the count of unwritten changes never do.
    static const QHash<QString, int> priorities {
        {QStringLiteral("linkStatus"), QDeviceStatusBar::Essential},
        {QStringLiteral("pendingStatus"), QDeviceStatusBar::Essential},
        {QStringLiteral("noDescription"), QDeviceStatusBar::High},
        {QStringLiteral("adapterBus"), QDeviceStatusBar::High},
        {QStringLiteral("pageAge"), QDeviceStatusBar::Normal},
        {QStringLiteral("busTraffic"), QDeviceStatusBar::Low},
        {QStringLiteral("sessionCounters"), QDeviceStatusBar::Low},
    };
    const QString key = QLatin1String(name);
    // A name missing from the table gets Normal priority.
    return m_status->entry(key, priorities.value(key, QDeviceStatusBar::Normal));
}

void QConnectMain::setBusStatistics(int framesPerSecond, double load)
{
    QLabel *label = statusLabel("busTraffic");
    // The load is a fraction: 0.05 shows as "5.0", 0.45 as "45".
    label->setText(tr("Bus %1% · %2 frames/s")
                       .arg(QString::number(load * 100.0, 'f', load < 0.1 ? 1 : 0))
                       .arg(framesPerSecond));
    label->setToolTip(tr("Bus traffic of the last second, as a share of a 250 kbit/s bus"));
}

void QConnectMain::setSessionCounters(
    quint64 timeouts, quint64 aborts, quint64 droppedLines, quint64 unexpected)
{
    QLabel *label = statusLabel("sessionCounters");
    QString text
        = tr("Timeouts %1 · aborts %2 · dropped %3").arg(timeouts).arg(aborts).arg(droppedLines);
    // Rare on a sound link: shown once there are some.
    if (unexpected > 0)
        text += tr(" · unexpected %1").arg(unexpected);
    label->setText(text);
    label->setToolTip(tr("Requests without answer, abort answers from modules, bus lines given "
                         "up (dropped), and answers that belonged to no request (unexpected: "
                         "late or repeated ones, dropped), since the session started"));
}

void QConnectMain::setPageAge(qint64 ms)
{
    QLabel *label = statusLabel("pageAge");
    // A negative age means never read. Under a minute it shows seconds with one decimal (12345 ms
    // gives "12.3 s"), and after that whole minutes (150000 ms gives "2 min").
    if (ms < 0)
        label->setText(tr("Page not read yet"));
    else if (ms < 60000)
        label->setText(tr("Page %1 s old").arg(QString::number(ms / 1000.0, 'f', 1)));
    else
        label->setText(tr("Page %1 min old").arg(ms / 60000));
}

void QConnectMain::setScanProgress(int k, int n, const QString &productName)
{
    auto *box = statusBar()->findChild<QWidget *>(QStringLiteral("scanProgress"));
    // Built on the first call and found again by name on later ones.
    if (!box) {
        box = new QWidget(statusBar());
        box->setObjectName(QStringLiteral("scanProgress"));
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(box);
        text->setObjectName(QStringLiteral("scanProgressText"));
        auto *bar = new QProgressBar(box);
        bar->setObjectName(QStringLiteral("scanProgressBar"));
        bar->setMaximumWidth(120);
        bar->setTextVisible(false);
        layout->addWidget(text);
        layout->addWidget(bar);
        m_status->addEntry(box, QDeviceStatusBar::High);
    }
    // While the scan runs there is no page whose age would matter; the room goes to the scan.
    QLabel *age = statusLabel("pageAge");
    // k or n not positive ends the progress: the box hides and the page age shows again.
    if (k <= 0 || n <= 0) {
        m_status->setEntryVisible(box, false);
        m_status->setEntryVisible(age, true);
        return;
    }
    m_status->setEntryVisible(age, false);
    auto *text = box->findChild<QLabel *>(QStringLiteral("scanProgressText"));
    text->setTextFormat(Qt::PlainText);
    text->setText(tr("module %1 of %2: %3")
                      .arg(k)
                      .arg(n)
                      .arg(QOutsideText::elided(productName, IdentityMaxChars)));
    text->setToolTip(QOutsideText::isElided(productName, IdentityMaxChars)
            ? QOutsideTextView::toolTip(productName)
            : QString());
    auto *bar = box->findChild<QProgressBar *>(QStringLiteral("scanProgressBar"));
    bar->setRange(0, n);
    // The bar counts finished modules: k = 1 of n = 4 shows 0 of 4.
    bar->setValue(k - 1);
    m_status->setEntryVisible(box, true);
}

void QConnectMain::showNoDescription(int node, quint32 productCode)
{
    // The product code is shown as lowercase hex: 500 gives 0x1f4.
    const QString text
        = tr("node %1: no description for product code 0x%2").arg(node).arg(productCode, 0, 16);
    QLabel *label = statusLabel("noDescription");
    // The entries live in the label's "entries" property without duplicates: one shows its own
    // text, more show their count, and the tooltip lists them all.
    QStringList entries = label->property("entries").toStringList();
    if (!entries.contains(text))
        entries.append(text);
    label->setProperty("entries", entries);
    label->setText(entries.size() == 1
            ? entries.first()
            : tr("%n module(s) without description", nullptr, entries.size()));
    label->setToolTip(entries.join(QLatin1Char('\n')));
    label->setStyleSheet(QStringLiteral("color: #a05a00;"));
    // Logged on every call, even for an entry already listed.
    showStatusEvent(text);
}

int QConnectMain::tabIndexOf(QDeviceWidget *page) const
{
    QTabWidget *tabs = m_ui->tabWidget;
    for (int i = 0; page && i < tabs->count(); ++i) {
        QWidget *tab = tabs->widget(i);
        if (tab == page || (tab && tab->isAncestorOf(page)))
            return i;
    }
    return -1;
}

void QConnectMain::setPageNotResponding(QDeviceWidget *page, const QDateTime &since, bool announce)
{
    const int i = tabIndexOf(page);
    if (i < 0)
        return;
    QTabWidget *tabs = m_ui->tabWidget;
    QWidget *tab = tabs->widget(i);
    // The tab's text is saved only once, so repeated calls do not save the not-responding text as
    // the original.
    if (!tab->property("respondingLabel").isValid())
        tab->setProperty("respondingLabel", tabs->tabText(i));
    const QString label = tab->property("respondingLabel").toString();
    const QString note
        = tr("not responding since %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
    // Text only: the tab keeps its place, and neither the current tab nor the focus moves.
    tabs->setTabText(i, label.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') + note);
    // The tooltip joins the whole label, or the saved title when there is none, with the note.
    const QString full = tab->property("fullLabel").toString();
    tabs->setTabToolTip(i,
        QOutsideTextView::toolTip(
            QOutsideText::visible(full.isEmpty() ? label : full, true) + QLatin1Char('\n') + note,
            true));
    // The disabled text colour marks the tab as silent.
    tabs->tabBar()->setTabTextColor(i, palette().color(QPalette::Disabled, QPalette::WindowText));
    const int node = page->property("id").toInt();
    auto *close = new QToolButton(tabs->tabBar());
    close->setObjectName(QStringLiteral("closeSilentPage"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(tr("Close the page of this module"));
    // The node is captured by value, so the button asks for that module's page even if the tabs
    // move.
    connect(close, &QToolButton::clicked, this, [this, node] { emit pageCloseRequested(node); });
    // Any earlier button is deleted before the new one takes its place, so repeated calls leave
    // one button.
    delete tabs->tabBar()->tabButton(i, QTabBar::RightSide);
    tabs->tabBar()->setTabButton(i, QTabBar::RightSide, close);
    if (announce)
        showStatusEvent(tr("%1 is not responding since %2")
                            .arg(page->moduleLabel(), since.toString(QStringLiteral("HH:mm:ss"))));
}

void QConnectMain::setPageResponding(QDeviceWidget *page, bool announce)
{
    const int i = tabIndexOf(page);
    if (i < 0)
        return;
    QTabWidget *tabs = m_ui->tabWidget;
    QWidget *tab = tabs->widget(i);
    const QVariant label = tab->property("respondingLabel");
    // A page not marked as silent is left as it is.
    if (!label.isValid())
        return;
    tabs->setTabText(i, label.toString());
    const QString name = tab->property("fullLabel").toString().section(QLatin1Char('\n'), 1);
    tabs->setTabToolTip(i,
        QOutsideText::isElided(name, TabNameMaxChars) ? QOutsideTextView::toolTip(name)
                                                      : QString());
    // An invalid colour gives the tab its default text colour again.
    tabs->tabBar()->setTabTextColor(i, QColor());
    if (QWidget *close = tabs->tabBar()->tabButton(i, QTabBar::RightSide)) {
        tabs->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);
        close->deleteLater();
    }
    // Clearing the saved text makes isPageNotResponding() false.
    tab->setProperty("respondingLabel", QVariant());
    if (announce)
        showStatusEvent(tr("%1 responds again").arg(page->moduleLabel()));
}

bool QConnectMain::isPageNotResponding(QDeviceWidget *page) const
{
    const int i = tabIndexOf(page);
    return i >= 0 && m_ui->tabWidget->widget(i)->property("respondingLabel").isValid();
}

namespace {

// Below "/settings", written back to its file with the other settings.
QString windowStatePath(const QString &site)
{
    // Site paths hold "/", the store's separator.
    return QStringLiteral("/settings/deviceWindows/") + QString::fromLatin1(site.toUtf8().toHex());
}

} // namespace

void QConnectMain::restoreWindowState(const QString &site)
{
    m_site = site;
    // Without a site no stored state is read, and the window opens at the first-run size.
    const QVariantMap state = site.isEmpty()
        ? QVariantMap()
        : QPropertyService::instance()->readProperty(windowStatePath(site)).toMap();
    // Geometry and splitter are stored as base64 text in a map under the site's path.
    const QByteArray geometry
        = QByteArray::fromBase64(state.value(QStringLiteral("geometry")).toString().toLatin1());
    // The first time: a size that shows the status bar whole, centred; later the size and
    // place the user left, kept inside the screen (which may have changed).
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        ScreenFit::placeCentred(this, FirstRunSize);
    else
        ScreenFit::keepInside(this);
    // Without a site the splitter keeps its layout, and saveWindowState() stores nothing.
    if (site.isEmpty())
        return;
    const QByteArray split
        = QByteArray::fromBase64(state.value(QStringLiteral("splitter")).toString().toLatin1());
    if (!split.isEmpty())
        m_ui->splitter->restoreState(split);
}

void QConnectMain::saveWindowState() const
{
    if (m_site.isEmpty())
        return;
    // The site path is the hex of the site's UTF-8 bytes: "ab" gives "6162".
    QPropertyService::instance()->writeProperty(windowStatePath(m_site),
        QVariantMap {{QStringLiteral("geometry"), QString::fromLatin1(saveGeometry().toBase64())},
            {QStringLiteral("splitter"),
                QString::fromLatin1(m_ui->splitter->saveState().toBase64())}});
}

QCalibrationMenu *QConnectMain::calibrationMenu() const
{
    return m_calibration;
}

// The session's way to the bus and the adapter's bus errors, kept apart from the link state.
void QConnectMain::setSessionRoute(const QString &route, const QString &busErrors, bool critical)
{
    // The label is always set; only the bus-error entry below can hide.
    QLabel *label = statusLabel("sessionRoute");
    label->setText(tr("Via %1").arg(QOutsideText::visible(route)));
    label->setToolTip(tr("Which way this session reaches the CAN bus"));
    QLabel *errors = statusLabel("adapterBus");
    // No reported bus errors gives an empty text, and the entry is hidden.
    const QString shown
        = busErrors.isEmpty() ? QString() : tr("CAN bus: %1").arg(QOutsideText::visible(busErrors));
    // Critical errors are styled; otherwise the style is removed.
    errors->setStyleSheet(
        critical ? QStringLiteral("color: #c00000; font-weight: bold;") : QString());
    errors->setToolTip(tr("What the CAN adapter reports of the bus: error frames, error warning, "
                          "error-passive, bus-off, and errors of the adapter itself"));
    m_status->setEntryVisible(errors, !shown.isEmpty());
    // An unchanged text returns before announcing, so repeated reports do not flood the log.
    if (errors->text() == shown)
        return;
    errors->setText(shown);
    if (!shown.isEmpty())
        showStatusEvent(tr("CAN bus: %1").arg(busErrors));
}
