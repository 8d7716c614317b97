/*
 * Main window for a module's device pages. The form is built in code, and each QDeviceWidget page
 * sits in a scrolled tab, with tabs ordered by page id. The window forwards Data menu actions to
 * the current page and runs import for all pages. It compares the current page with a file once
 * the page has been read afresh. It keeps a capped session log and runs a one-second timer that
 * asks for live values of the current page. Write access comes from the session credentials and is
 * enforced after every change to the actions' states. The pages changed so far (m_changedPages)
 * decide whether Write all is on. A pending comparison lives in m_compare, guarded by a serial
 * number.
 */
#include "deviceui/qconnectmain.h"

#include "deviceui/qcalibrationfile.h"
#include "deviceui/qcalibrationprompts.h"
#include "deviceui/qchangepreview.h"
#include "deviceui/qdevicewidget.h"
#include "deviceui/qexcelexport.h"
#include "qpropertyservice.h"

#include "deviceui/uilogging.h"
#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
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
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// A session logged in with this account name may write whatever its password.
const char UserAccount[] = "user";
// Period in milliseconds of the live timer; each tick asks for the live parameters of the current
// page only.
const int LiveUpdateInterval = 1000;
// How long a comparison waits for the fresh read of its module.
const int CompareReadTimeout = 10000;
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
    QHBoxLayout *horizontalLayout;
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

    // Creates every widget and action. It must run before retranslateUi and valueLabels, which use
    // the pointers it sets.
    void setupUi(QMainWindow *window);
    // The labels that show the module's identity.
    QList<QLabel *> valueLabels() const
    {
        return {qlabelManufactCRC32, qlabelManufactSoftVersion, qlabelManufacDeviceName,
            qlabelSerialNumber};
    }
    void retranslateUi(QMainWindow *window);

private:
    static QAction *action(QMainWindow *window, const char *name, const char *icon = nullptr);
    // Sets the object name and returns the object, so that creation and naming fit in one
    // expression; connectSlotsByName later finds the on_<name>_<signal> slots by these names.
    template<typename T> static T *named(T *object, const char *name)
    {
        object->setObjectName(QLatin1String(name));
        return object;
    }
};

// Creates an action owned by the window, with its name and, when one is given, an icon looked up
// in the icon theme.
QAction *QConnectMainForm::action(QMainWindow *window, const char *name, const char *icon)
{
    QAction *a = named(new QAction(window), name);
    if (icon)
        a->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    return a;
}

void QConnectMainForm::setupUi(QMainWindow *window)
{
    window->resize(696, 383);

    actionExit = action(window, "actionExit");
    actionExport = action(window, "actionExport", "document-export");
    // Export, Export to excel and Compare start disabled; on_tabWidget_currentChanged enables them
    // once a tab is current.
    actionExport->setEnabled(false);
    actionImport = action(window, "actionImport", "document-import");
    actionWrite = action(window, "actionWrite", "document-save");
    actionWrite->setShortcut(QKeySequence::Save);
    actionImportAll = action(window, "actionImportAll", "document-import-all");
    actionWriteAll = action(window, "actionWriteAll", "document-save-all");
    actionWriteAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    actionToolbar = action(window, "actionToolbar");
    // Checkable and checked: it shows and hides the tool bar, and the tool bar's visibilityChanged
    // signal keeps the check in step when the bar is hidden some other way.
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
    horizontalLayout = named(new QHBoxLayout(centralwidget), "horizontalLayout");
    tabWidget = named(new QTabWidget(centralwidget), "tabWidget");
    // Stretch 1 gives the tab widget all spare width; the group box, with its Maximum horizontal
    // policy, stays no wider than its labels.
    horizontalLayout->addWidget(tabWidget, 1);

    groupBox = named(new QGroupBox(centralwidget), "groupBox");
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
    // Identity values can be selected with the mouse, so they can be copied.
    for (QLabel *value : valueLabels())
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *l : {label, qlabelManufactCRC32, label_2, qlabelManufactSoftVersion, label_3,
             qlabelManufacDeviceName, label_4, qlabelSerialNumber})
        verticalLayout->addWidget(l);
    verticalLayout->addStretch(1);
    horizontalLayout->addWidget(groupBox);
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
    // This action is not a form member: it is reached only through its menu entry, its shortcut
    // and the connection below.
    QAction *actionSessionLog = named(new QAction(window), "actionSessionLog");
    actionSessionLog->setText(QConnectMain::tr("Session &log…"));
    actionSessionLog->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    menuView->addAction(actionSessionLog);

    QObject::connect(actionExit, &QAction::triggered, window, &QWidget::close);
    // The cast relies on setupUi being called with a QConnectMain window, which the constructor
    // does.
    QObject::connect(actionSessionLog, &QAction::triggered, window,
        [window] { static_cast<QConnectMain *>(window)->showSessionLog(); });
    QObject::connect(actionToolbar, &QAction::toggled, toolBar, &QWidget::setVisible);
    QObject::connect(toolBar, &QToolBar::visibilityChanged, actionToolbar, &QAction::setChecked);

    // Sets every text once here; value labels get a placeholder that the first tab change
    // overwrites.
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
    // Placeholder only: on_tabWidget_currentChanged fills in the current module's identity.
    for (QLabel *value : valueLabels())
        value->setText(QConnectMain::tr("TextLabel"));
    menuFile->setTitle(QConnectMain::tr("&File"));
    menuData->setTitle(QConnectMain::tr("&Data"));
    menuView->setTitle(QConnectMain::tr("&View"));
    toolBar->setWindowTitle(QConnectMain::tr("Data"));
}

// Non-positive x or y leaves the placement to the window system.
QConnectMain::QConnectMain(QWidget *parent, int x, int y)
    : QMainWindow(parent)
    , m_ui(new QConnectMainForm)
{
    // Set before setupUi so that the QIcon::fromTheme calls there search this theme.
    QIcon::setThemeName(QStringLiteral("Ortelia"));
    if (x > 0 && y > 0)
        move(x, y);
    m_ui->setupUi(this);
    // The order matters: the Data menu and tool bar are filled from the current write right, then
    // Write and Write all are hidden if it is missing, and slots are connected by name only after
    // every object has its name.
    fillDataMenuAndToolBar();
    enforceWriteAccess();
    QMetaObject::connectSlotsByName(this);
}

QConnectMain::~QConnectMain() = default;

// A session may write when its user name is "user" or its password is a service password. When the
// right does not change, nothing is rebuilt. When it is granted, Write and Write all are shown and
// enabled again, and the tab handler is re-run so that Write is enabled only if the current page
// has pending changes.
void QConnectMain::setSessionCredentials(const QString &username, const QString &password)
{
    m_username = username;
    const bool allowed
        = username == QLatin1String(UserAccount) || QDeviceWidget::isServicePassword(password);
    if (allowed == m_writeAllowed)
        return;
    m_writeAllowed = allowed;
    fillDataMenuAndToolBar();
    if (m_writeAllowed) {
        for (QAction *a : {m_ui->actionWrite, m_ui->actionWriteAll}) {
            a->setVisible(true);
            a->setEnabled(true);
        }
        if (m_ui->tabWidget->count() > 0)
            on_tabWidget_currentChanged(m_ui->tabWidget->currentIndex());
    }
    enforceWriteAccess();
    qCDebug(lcUi) << "session user" << username << (m_writeAllowed ? "may" : "may not") << "write";
}

bool QConnectMain::isWriteAllowed() const
{
    return m_writeAllowed;
}

// A tab is either the page itself or the scroll area holding it, where the first QDeviceWidget
// descendant is taken. Null for an index with no tab.
QDeviceWidget *QConnectMain::page(int index) const
{
    QWidget *tab = m_ui->tabWidget->widget(index);
    if (!tab)
        return nullptr;
    if (auto *page = qobject_cast<QDeviceWidget *>(tab))
        return page;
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

// The style sheet is set on the first insertion only (while the tab widget has none), and the
// widget is re-polished so it takes effect at once.
void QConnectMain::insertPage(QDeviceWidget *page, int node, const QString &label)
{
    QTabWidget *tabs = m_ui->tabWidget;
    if (tabs->styleSheet().isEmpty()) {
        tabs->setStyleSheet(QStringLiteral("QTabBar::tab {min-height: 48}")
            + QStringLiteral(" QAbstractSpinBox{qproperty-alignment: AlignCenter;}"));
        tabs->style()->unpolish(tabs);
        tabs->style()->polish(tabs);
    }
    // Pages are taller than the window: each tab scrolls. The scroll area carries the page's id
    // so that tabs are ordered by it.
    auto *scroll = new QScrollArea(tabs);
    // Resizable, so the page fills the tab's width and scrolls only vertically when taller.
    scroll->setWidgetResizable(true);
    scroll->setProperty("id", node);
    scroll->setWidget(page);

    // The new tab goes before the first tab whose id is at least node, or that has no id, else at
    // the end. Example: with tab ids 2 and 5, node 3 gives at = 1; node 5 goes before the existing
    // 5; node 7 goes last.
    int at = tabs->count();
    for (int i = 0; i < tabs->count(); ++i) {
        const QVariant id = tabs->widget(i)->property("id");
        if (!id.isValid() || id.toInt() >= node) {
            at = i;
            break;
        }
    }
    tabs->insertTab(at, scroll, label);
    // Every insertion makes the first tab current, which runs the tab-changed handler.
    tabs->setCurrentIndex(0);
}

// Finds the tab that is the page or contains it and removes it, then takes the page's editors away
// and hides and deletes the page. The holding scroll area is deleted too. Both deletions wait for
// the event loop, so a call that comes from the page itself is unaffected. A null page does
// nothing.
void QConnectMain::removePage(QDeviceWidget *page)
{
    if (!page)
        return;
    QTabWidget *tabs = m_ui->tabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *tab = tabs->widget(i);
        if (tab == page || (tab && tab->isAncestorOf(page))) {
            tabs->removeTab(i);
            if (tab != page) {
                tab->hide();
                tab->deleteLater();
            }
            break;
        }
    }
    page->dropEditors();
    page->hide();
    page->deleteLater();
}

// Write and Write all appear in the Data menu and on the tool bar only for a
// session that may write.
void QConnectMain::fillDataMenuAndToolBar()
{
    // Rebuilds both the menu and the tool bar from scratch, so repeated calls never duplicate
    // entries. The shared actions are owned by the window and survive clear().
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
    ui.menuData->addSeparator();
    ui.menuData->addAction(ui.actionImport);
    ui.menuData->addAction(ui.actionImportAll);
    ui.menuData->addAction(ui.actionCompare);

    // Tool bar order: write actions (only with the write right), export and import, then Update.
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
    // With the write right nothing is forced; any other state left by the callers stands.
    if (m_writeAllowed)
        return;
    for (QAction *a : {m_ui->actionWrite, m_ui->actionWriteAll}) {
        a->setEnabled(false);
        a->setVisible(false);
    }
}

// The label is created on first use as a permanent status bar widget, found again by its object
// name. When the text is unchanged the method returns early, so the session log gets one line per
// change of link state, not per call.
void QConnectMain::setLinkStatus(const QString &text)
{
    auto *label = statusBar()->findChild<QLabel *>(QStringLiteral("linkStatus"));
    if (!label) {
        label = new QLabel(statusBar());
        label->setObjectName(QStringLiteral("linkStatus"));
        statusBar()->addPermanentWidget(label);
    }
    if (label->text() == tr("Link: %1").arg(text))
        return;
    label->setText(tr("Link: %1").arg(text));
    showStatusEvent(tr("Link: %1").arg(text));
}

QString QConnectMain::linkStatus() const
{
    // Empty until setLinkStatus has run once.
    auto *label = findChild<QLabel *>(QStringLiteral("linkStatus"));
    return label ? label->text() : QString();
}

// Each line is stamped "HH:mm:ss text". It is kept in the log, shown in the status bar until the
// next message, and appended to the log view if its dialog has been created.
void QConnectMain::showStatusEvent(const QString &text)
{
    const QString line
        = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
    m_sessionLog.append(line);
    // The log is for reading, not for keeping everything: the oldest lines go first.
    while (m_sessionLog.size() > 10000)
        m_sessionLog.removeFirst();
    statusBar()->showMessage(line);
    // A dialog created later loads the whole log at once (showSessionLog), so no line is lost
    // either way.
    if (auto *view = findChild<QPlainTextEdit *>(QStringLiteral("sessionLogView")))
        view->appendPlainText(line);
}

QStringList QConnectMain::sessionLog() const
{
    return m_sessionLog;
}

// One dialog per window, found by its object name. Closing it only hides it, so the next call
// shows the same dialog, which stays up to date through showStatusEvent. It is not modal.
void QConnectMain::showSessionLog()
{
    auto *dialog = findChild<QDialog *>(QStringLiteral("sessionLog"));
    if (!dialog) {
        dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("sessionLog"));
        dialog->setWindowTitle(tr("Session log"));
        auto *view = new QPlainTextEdit(dialog);
        view->setObjectName(QStringLiteral("sessionLogView"));
        view->setReadOnly(true);
        view->setPlainText(m_sessionLog.join(QLatin1Char('\n')));
        auto *layout = new QVBoxLayout(dialog);
        layout->addWidget(view);
        dialog->resize(640, 360);
    }
    dialog->show();
    dialog->raise();
}

// Clears the stop set by notUpdate, offers Update only when a page is current, and restarts the
// live timer.
void QConnectMain::resumeUpdate()
{
    m_updatesStopped = false;
    m_ui->actionUpdate->setEnabled(currentPage() != nullptr);
    startUpdateData();
}

void QConnectMain::notUpdate()
{
    // The link is gone for good: tab changes must not offer Update again.
    m_updatesStopped = true;
    m_ui->actionUpdate->setEnabled(false);
}

// Slot for a page's change signal; the sender is the page. Any change enables Write. The sender
// clears it only when it is the current page, or when there is no sender. m_changedPages holds
// QPointers, and entries of deleted pages are dropped, so Write all stays on while any live page
// has changes. Example: page A has changes, and current page B reports none: Write goes off but
// Write all stays on.
void QConnectMain::valueChange(bool change)
{
    QWidget *page = qobject_cast<QWidget *>(sender());
    // Only the current page may take Write back; another tab's changes offer it.
    if (change || !page || page == currentPage())
        m_ui->actionWrite->setEnabled(change);
    if (page) {
        if (change) {
            if (!m_changedPages.contains(page))
                m_changedPages.append(page);
        } else {
            m_changedPages.removeAll(page);
        }
    }
    m_changedPages.removeAll(QPointer<QWidget>());
    m_ui->actionWriteAll->setEnabled(!m_changedPages.isEmpty());
    enforceWriteAccess();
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

// The dialog opens in the directory stored in the property service; cancelling does nothing.
void QConnectMain::on_actionImportAll_triggered()
{
    const QString dir = QPropertyService::instance()
                            ->readProperty(QStringLiteral("/settings/calibrationFiles/directory"))
                            .toString();
    const QStringList files
        = QFileDialog::getOpenFileNames(this, tr("Import"), dir, QCalibrationFile::importFilters());
    if (files.isEmpty())
        return;
    importForAll(files);
}

// Import of the chosen files into every page, in phases. Each page first plans its import without
// changing anything, and every phase afterwards asks before going on. The phases: each page's
// plan, the module choice, a preview of the changes, confirmation, applying, and a summary. The
// dialogs spin the event loop, so both the window (self) and each page (a QPointer) are checked
// after every step. Returns true only if some value changed.
bool QConnectMain::importForAll(const QStringList &files)
{
    const QPointer<QConnectMain> self(this);
    struct Entry
    {
        QPointer<QDeviceWidget> page;
        QDeviceWidget::ImportPlan plan;
        // Index into choices; the chooser dialog may edit choices, but entries stay parallel to
        // them through this index.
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
        // A page refuses when its plan fails or holds no file; it is still listed, with a reason,
        // so the user sees why it gets nothing.
        if (!page->prepareImport(files, &entry.plan, &error) || entry.plan.files.isEmpty()) {
            choice.refused = true;
            // The details of a refusal are the page's own import's to show.
            if (entry.plan.match == QCalibrationValues::OtherProduct)
                choice.status = tr("nothing: the file is of another product");
            else if (error.isEmpty() || error == QCalibrationValues::incorrectInformation())
                choice.status = tr("nothing: no file for this module type");
            else
                choice.status = tr("nothing: the file does not fit this module");
        } else if (entry.plan.match == QCalibrationValues::SameUnit) {
            // The same unit takes its calibration points too; other units take only the settings
            // unless the user ticks calibration in the chooser.
            choice.withCalibration = true;
            choice.status = tr("all values (same unit)");
        } else {
            choice.otherUnit = true;
            choice.status = entry.plan.match == QCalibrationValues::OtherSerial
                ? tr("settings; calibration points if ticked (another unit)")
                : tr("settings; calibration points if ticked (unit not named in the file)");
        }
        entry.choice = choices.size();
        choices.append(choice);
        entries.append(entry);
    }
    bool any = false;
    for (const auto &choice : qAsConst(choices))
        any = any || !choice.refused;
    // Without a single page that can take a file, the user gets one error and no dialog.
    if (!any) {
        QCalibrationPrompts::error(
            this, tr("None of the modules can take the chosen files. Nothing was loaded."));
        return false;
    }
    if (!QCalibrationPrompts::chooseModules(this, &choices) || !self)
        return false;

    // Preview rows come only from accepted, live pages. withCalibration is read after the chooser,
    // which may have changed it.
    QVector<QChangePreviewRow> rows;
    for (const Entry &entry : qAsConst(entries)) {
        const auto &choice = choices.at(entry.choice);
        if (entry.page && !choice.refused)
            rows += entry.page->previewRows(entry.plan, choice.withCalibration);
    }
    // Nothing would change, so nothing is asked or applied.
    if (rows.isEmpty()) {
        QCalibrationPrompts::information(this, tr("The modules already hold these values."));
        return false;
    }
    if (!QDeviceWidget::confirmImport(this, rows) || !self)
        return false;

    // Packed bits are written as they load, which spins the event loop.
    int applied = 0;
    QStringList modules;
    for (const Entry &entry : qAsConst(entries)) {
        const auto &choice = choices.at(entry.choice);
        if (!self)
            return false;
        if (!entry.page || choice.refused)
            continue;
        // applyImport returns how many values changed; only modules with at least one change are
        // named in the summary.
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
    return applied > 0;
}

void QConnectMain::on_actionCompare_triggered()
{
    // A QPointer, because the page may go away while the file dialog is open. The comparison also
    // runs only if the page is still the current one.
    const QPointer<QDeviceWidget> page = currentPage();
    if (!page)
        return;
    const QString dir = QPropertyService::instance()
                            ->readProperty(QStringLiteral("/settings/calibrationFiles/directory"))
                            .toString();
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Compare with file"), dir, QCalibrationFile::importFilters());
    if (fileName.isEmpty() || !page || page != currentPage())
        return;
    compareWithFile(fileName);
}

// Starts a comparison of the current page with a file. It asks for a fresh read of the module
// through updated(id) and shows the result when the page reports moduleValuesRead. After
// CompareReadTimeout it shows the values as last read instead. For a page without a positive id no
// read is asked for, so only the timeout shows the result.
void QConnectMain::compareWithFile(const QString &fileName)
{
    QDeviceWidget *page = currentPage();
    if (!page)
        return;
    // A comparison still waiting is superseded: its connection goes, and its timer no longer
    // matches the new serial.
    if (m_compare.readConnection)
        disconnect(m_compare.readConnection);
    m_compare.page = page;
    m_compare.fileName = fileName;
    // Example: the serial becomes 3. If the read answers, showComparison raises it to 4, so timer
    // 3 does nothing; if not, timer 3 still matches after 10 s and shows the old values.
    const int serial = ++m_compare.serial;
    m_compare.readConnection
        = connect(page, &QDeviceWidget::moduleValuesRead, this, [this] { showComparison(true); });
    // The engine may be busy or gone: the values last read are shown after a while.
    QTimer::singleShot(CompareReadTimeout, this, [this, serial] {
        if (m_compare.serial == serial && m_compare.page)
            showComparison(false);
    });
    const int id = page->property("id").toInt();
    if (id > 0)
        emit updated(id);
}

// Runs once per comparison. The connection is dropped, the serial is raised and the page is
// cleared before anything else, so a late read signal or timer finds nothing to show.
void QConnectMain::showComparison(bool fresh)
{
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
    // Checked before reading, because read() returns true and no values for other suffixes, which
    // would report every value as equal.
    if (QCalibrationFile::format(fileName) == QCalibrationFile::Unsupported) {
        QCalibrationPrompts::error(this,
            tr("\"%1\" was not read: calibration files end in .ini, .conf or .json.").arg(shown));
        return;
    }
    if (!QCalibrationValues::read(fileName, pageType, &values, &error)) {
        QCalibrationPrompts::error(this, error);
        return;
    }
    QVector<QCalibrationPrompts::Difference> rows;
    // Only parameters with an editor, that the file names with a valid value, are compared;
    // buttons by type, display type or widget class are skipped.
    for (const ParamType &record : page->params()) {
        // Buttons are actions, not values.
        const int type = record.showType ? record.showType : record.type;
        if (!record.widget || type == QParamData::ButtonType
            || qobject_cast<const QAbstractButton *>(record.widget.data()))
            continue;
        const QString name = record.widget->objectName();
        const auto it = values.constFind(name);
        if (it == values.constEnd() || !it->isValid())
            continue;
        const QVariant module = page->moduleValue(record);
        // The file value is converted as the editor would take it, so "1" and true, or 2.0 and 2,
        // are not reported as different; a value the editor cannot take is compared as read.
        const QVariant usable = QCalibrationFile::usableEditorValue(record.widget, *it);
        const QVariant file = usable.isValid() ? usable : *it;
        // Text first, then numbers. qFuzzyCompare on 1 + a and 1 + b also works near zero, where
        // comparing a and b directly would fail. Example: module 0.1 and file "0.10" differ as
        // text but compare equal as 1.1.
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
    // Marks a result that may predate the module's current values.
    if (!fresh)
        text += QLatin1Char('\n')
            + tr("The module did not answer in time: its values as last read.");
    QCalibrationPrompts::showDifferences(this, title, text, rows);
}

// The engine's write spins the event loop: pages (and tabs) may go away meanwhile,
// so the id is taken before writing; no update is asked for a page that went away.
int QConnectMain::writePage(QDeviceWidget *page)
{
    // A page without an id property gives 0, for which callers ask no update.
    const int id = page->property("id").toInt();
    page->writeData(page->pendingChanges(), true);
    return id;
}

// Writes the current page and, if the window and page both survived the write and the page has a
// positive id, asks for its values again.
void QConnectMain::on_actionWrite_triggered()
{
    QDeviceWidget *page = currentPage();
    if (!m_writeAllowed || !page)
        return;
    const QPointer<QConnectMain> self(this);
    const QPointer<QDeviceWidget> written(page);
    const int id = writePage(page);
    if (self && written && id > 0)
        emit updated(id);
}

// The pages are collected as QPointers before writing, because each write spins the event loop.
// Pages that vanish are skipped. Updates are asked only after all writes, and only for pages still
// alive with a positive id.
void QConnectMain::on_actionWriteAll_triggered()
{
    if (!m_writeAllowed)
        return;
    QList<QPointer<QDeviceWidget>> pages;
    for (int i = 0; i < m_ui->tabWidget->count(); ++i) {
        if (QDeviceWidget *page = this->page(i))
            pages.append(page);
    }
    const QPointer<QConnectMain> self(this);
    QList<int> ids;
    for (const QPointer<QDeviceWidget> &page : qAsConst(pages)) {
        if (!self)
            return;
        if (!page)
            continue;
        const int id = writePage(page);
        if (page && id >= 1)
            ids.append(id);
    }
    if (!self)
        return;
    for (int id : qAsConst(ids))
        emit updated(id);
}

// Index -1 means no tab is left: every Data action is shown but disabled. Otherwise the identity
// labels are filled from the page, or from the tab when it holds no page.
void QConnectMain::on_tabWidget_currentChanged(int index)
{
    QConnectMainForm &ui = *m_ui;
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
    QWidget *identityOf = page ? page : tab;
    const QString indent = QStringLiteral("    ");
    const QList<QPair<QLabel *, const char *>> identity {
        {ui.qlabelManufacDeviceName, "Manufacturer_DevName"},
        {ui.qlabelManufactSoftVersion, "Manufacturer_SoftVer"},
        {ui.qlabelManufactCRC32, "Manufacturer_CRC32"},
        {ui.qlabelSerialNumber, "Manufacturer_SerialNum"},
    };
    for (const auto &entry : identity)
        entry.first->setText(
            indent + moduleIdentity(identityOf, QLatin1String(entry.second)).toString());

    // Everything is enabled first and then narrowed. With updates stopped, Update is off. "di" and
    // "do" pages hide Write, Write all and Import for all, and "di" pages also hide Import. Write
    // is on only with pending changes. Last, enforceWriteAccess removes the write actions for
    // sessions without the right.
    for (QAction *a : {ui.actionWrite, ui.actionWriteAll, ui.actionImportAll, ui.actionImport,
             ui.actionUpdate, ui.actionExport, ui.actionExport_to_excel, ui.actionCompare})
        a->setEnabled(true);
    if (m_updatesStopped)
        ui.actionUpdate->setEnabled(false);

    QDeviceWidget *current = currentPage();
    const QString type = current ? current->property("type").toString() : QString();
    const bool digital = type == QLatin1String("di") || type == QLatin1String("do");
    ui.actionWrite->setVisible(!digital);
    ui.actionWriteAll->setVisible(!digital);
    ui.actionImportAll->setVisible(!digital);
    ui.actionImport->setVisible(type != QLatin1String("di"));
    ui.actionWrite->setEnabled(current && current->hasPendingChanges());
    enforceWriteAccess();
}

void QConnectMain::on_actionUpdate_triggered()
{
    QDeviceWidget *page = currentPage();
    if (!page)
        return;
    const int id = page->property("id").toInt();
    if (id > 0)
        emit updated(id);
}

// A running timer is killed first, so the window never holds more than one live timer.
void QConnectMain::startUpdateData()
{
    // Started again after every scan pass: one timer only.
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = startTimer(LiveUpdateInterval, Qt::CoarseTimer);
}

// Zero marks that no timer runs; timerEvent ignores its events then.
void QConnectMain::stopTimerEvent()
{
    if (m_timerId > 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

// The suggested name is "<type>-<id>.xlsx", such as "ai-3.xlsx". A name without a suffix gets
// ".xlsx" ("report" becomes "report.xlsx"), while "report.txt" is kept as given.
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
        this, tr("Export to excel"), suggested, tr("Excel workbook (*.xlsx)"));
    if (fileName.isEmpty() || !page)
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xlsx");
    QString error;
    if (!exportToExcel(page, fileName, &error))
        QMessageBox::critical(this, tr("Error"), error, QMessageBox::Ok);
}

// Events of other timers go to the base class. A hidden window or no current page skips the tick,
// and the timer keeps running. Otherwise the current page's id is emitted with LiveParams.
void QConnectMain::timerEvent(QTimerEvent *event)
{
    if (m_timerId <= 0 || event->timerId() != m_timerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (isHidden())
        return;
    QDeviceWidget *page = currentPage();
    if (!page)
        return;
    const QVariant id = page->property("id");
    if (id.isValid())
        emit updated(id.toInt(), static_cast<int>(LiveParams));
}

// Reports the window's new position after each move.
void QConnectMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    emit changePos(QPoint(x(), y()));
}

// Stops the live timer, so no more updates are asked for, and always lets the window close.
void QConnectMain::closeEvent(QCloseEvent *event)
{
    stopTimerEvent();
    event->accept();
}
