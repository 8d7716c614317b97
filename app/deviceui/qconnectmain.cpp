#include "deviceui/qconnectmain.h"

#include "deviceui/qcalibrationfile.h"
#include "deviceui/qdevicewidget.h"
#include "deviceui/qexcelexport.h"

#include "deviceui/uilogging.h"
#include "qpropertyservice.h"
#include <QAction>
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
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char UserAccount[] = "user";
const int LiveUpdateInterval = 1000;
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
    QWidget *centralwidget;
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
    window->resize(696, 383);

    actionExit = action(window, "actionExit");
    actionExport = action(window, "actionExport", "document-export");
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

    centralwidget = named(new QWidget(window), "centralwidget");
    horizontalLayout = named(new QHBoxLayout(centralwidget), "horizontalLayout");
    splitter = named(new QSplitter(Qt::Horizontal, centralwidget), "splitter");
    splitter->setChildrenCollapsible(false);
    horizontalLayout->addWidget(splitter, 1);
    tabWidget = named(new QTabWidget(splitter), "tabWidget");
    splitter->addWidget(tabWidget);

    groupBox = named(new QGroupBox(splitter), "groupBox");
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
    for (QLabel *value : valueLabels())
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *l : {label, qlabelManufactCRC32, label_2, qlabelManufactSoftVersion, label_3,
             qlabelManufacDeviceName, label_4, qlabelSerialNumber})
        verticalLayout->addWidget(l);
    verticalLayout->addStretch(1);
    splitter->addWidget(groupBox);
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

    QObject::connect(actionExit, &QAction::triggered, window, &QWidget::close);
    QObject::connect(actionSessionLog, &QAction::triggered, window,
        [window] { static_cast<QConnectMain *>(window)->showSessionLog(); });
    QObject::connect(actionToolbar, &QAction::toggled, toolBar, &QWidget::setVisible);
    QObject::connect(toolBar, &QToolBar::visibilityChanged, actionToolbar, &QAction::setChecked);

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
    groupBox->setTitle(QConnectMain::tr("Modul description"));
    label->setText(QConnectMain::tr("CRC32:"));
    label_2->setText(QConnectMain::tr("Manufacturer Software Version:"));
    label_3->setText(QConnectMain::tr("Manufacturer Device Name:"));
    label_4->setText(QConnectMain::tr("Serial number"));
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
    QIcon::setThemeName(QStringLiteral("Ortelia"));
    if (x > 0 && y > 0)
        move(x, y);
    m_ui->setupUi(this);
    fillDataMenuAndToolBar();
    enforceWriteAccess();
    QMetaObject::connectSlotsByName(this);
}

QConnectMain::~QConnectMain() = default;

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
    scroll->setWidgetResizable(true);
    scroll->setProperty("id", node);
    scroll->setWidget(page);

    int at = tabs->count();
    for (int i = 0; i < tabs->count(); ++i) {
        const QVariant id = tabs->widget(i)->property("id");
        if (!id.isValid() || id.toInt() >= node) {
            at = i;
            break;
        }
    }
    tabs->insertTab(at, scroll, label);
    tabs->setCurrentIndex(0);
}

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
    if (m_writeAllowed)
        return;
    for (QAction *a : {m_ui->actionWrite, m_ui->actionWriteAll}) {
        a->setEnabled(false);
        a->setVisible(false);
    }
}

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
    auto *label = findChild<QLabel *>(QStringLiteral("linkStatus"));
    return label ? label->text() : QString();
}

void QConnectMain::showStatusEvent(const QString &text)
{
    const QString line
        = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
    m_sessionLog.append(line);
    // The log is for reading, not for keeping everything: the oldest lines go first.
    while (m_sessionLog.size() > 10000)
        m_sessionLog.removeFirst();
    statusBar()->showMessage(line);
    if (auto *view = findChild<QPlainTextEdit *>(QStringLiteral("sessionLogView")))
        view->appendPlainText(line);
}

QStringList QConnectMain::sessionLog() const
{
    return m_sessionLog;
}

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

void QConnectMain::on_actionImportAll_triggered()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Import"), QString(), QCalibrationFile::importFilters());
    if (files.isEmpty())
        return;
    // Packed bits are written as they load, which spins the event loop.
    QList<QPointer<QDeviceWidget>> pages;
    for (int i = 0; i < m_ui->tabWidget->count(); ++i) {
        if (QDeviceWidget *page = this->page(i))
            pages.append(page);
    }
    for (const QPointer<QDeviceWidget> &page : qAsConst(pages)) {
        if (page)
            page->importData(files);
    }
}

// The engine's write spins the event loop: pages (and tabs) may go away meanwhile,
// so the id is taken before writing; no update is asked for a page that went away.
int QConnectMain::writePage(QDeviceWidget *page)
{
    const int id = page->property("id").toInt();
    page->writeData(page->pendingChanges(), true);
    return id;
}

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

    for (QAction *a : {ui.actionWrite, ui.actionWriteAll, ui.actionImportAll, ui.actionImport,
             ui.actionUpdate, ui.actionExport, ui.actionExport_to_excel})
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

void QConnectMain::startUpdateData()
{
    // Started again after every scan pass: one timer only.
    if (m_timerId > 0)
        killTimer(m_timerId);
    m_timerId = startTimer(LiveUpdateInterval, Qt::CoarseTimer);
}

void QConnectMain::stopTimerEvent()
{
    if (m_timerId > 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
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
        this, tr("Export to excel"), suggested, tr("Excel workbook (*.xlsx)"));
    if (fileName.isEmpty() || !page)
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".xlsx");
    QString error;
    if (!exportToExcel(page, fileName, &error))
        QMessageBox::critical(this, tr("Error"), error, QMessageBox::Ok);
}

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

void QConnectMain::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    emit changePos(QPoint(x(), y()));
}

void QConnectMain::closeEvent(QCloseEvent *event)
{
    stopTimerEvent();
    saveWindowState();
    event->accept();
}

QLabel *QConnectMain::statusLabel(const char *name)
{
    auto *label = statusBar()->findChild<QLabel *>(QLatin1String(name));
    if (!label) {
        label = new QLabel(statusBar());
        label->setObjectName(QLatin1String(name));
        statusBar()->addPermanentWidget(label);
    }
    return label;
}

void QConnectMain::setBusStatistics(int framesPerSecond, double load)
{
    QLabel *label = statusLabel("busTraffic");
    label->setText(tr("Bus %1%, %2 frames/s")
                       .arg(QString::number(load * 100.0, 'f', load < 0.1 ? 1 : 0))
                       .arg(framesPerSecond));
    label->setToolTip(tr("Bus traffic of the last second, as a share of a 250 kbit/s bus"));
}

void QConnectMain::setSessionCounters(quint64 timeouts, quint64 aborts, quint64 droppedLines)
{
    QLabel *label = statusLabel("sessionCounters");
    label->setText(
        tr("Timeouts %1, aborts %2, dropped lines %3").arg(timeouts).arg(aborts).arg(droppedLines));
    label->setToolTip(tr("Requests without answer, abort answers from modules, and bus lines "
                         "given up, since the session started"));
}

void QConnectMain::setPageAge(qint64 ms)
{
    QLabel *label = statusLabel("pageAge");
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
        statusBar()->insertPermanentWidget(0, box);
    }
    if (k <= 0 || n <= 0) {
        box->hide();
        return;
    }
    box->findChild<QLabel *>(QStringLiteral("scanProgressText"))
        ->setText(tr("module %1 of %2: %3").arg(k).arg(n).arg(productName));
    auto *bar = box->findChild<QProgressBar *>(QStringLiteral("scanProgressBar"));
    bar->setRange(0, n);
    bar->setValue(k - 1);
    box->show();
}

void QConnectMain::showNoDescription(int node, quint32 productCode)
{
    const QString text
        = tr("node %1: no description for product code 0x%2").arg(node).arg(productCode, 0, 16);
    QLabel *label = statusLabel("noDescription");
    QStringList entries = label->property("entries").toStringList();
    if (!entries.contains(text))
        entries.append(text);
    label->setProperty("entries", entries);
    label->setText(entries.size() == 1
            ? entries.first()
            : tr("%n module(s) without description", nullptr, entries.size()));
    label->setToolTip(entries.join(QLatin1Char('\n')));
    label->setStyleSheet(QStringLiteral("color: #a05a00;"));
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

void QConnectMain::setPageNotResponding(QDeviceWidget *page, const QDateTime &since)
{
    const int i = tabIndexOf(page);
    if (i < 0)
        return;
    QTabWidget *tabs = m_ui->tabWidget;
    QWidget *tab = tabs->widget(i);
    if (!tab->property("respondingLabel").isValid())
        tab->setProperty("respondingLabel", tabs->tabText(i));
    const QString label = tab->property("respondingLabel").toString();
    const QString note
        = tr("not responding since %1").arg(since.toString(QStringLiteral("HH:mm:ss")));
    // Text only: the tab keeps its place, and neither the current tab nor the focus moves.
    tabs->setTabText(i, label.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') + note);
    tabs->setTabToolTip(i, label + QLatin1Char('\n') + note);
    tabs->tabBar()->setTabTextColor(i, palette().color(QPalette::Disabled, QPalette::WindowText));
    const int node = page->property("id").toInt();
    auto *close = new QToolButton(tabs->tabBar());
    close->setObjectName(QStringLiteral("closeSilentPage"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setToolTip(tr("Close the page of this module"));
    connect(close, &QToolButton::clicked, this, [this, node] { emit pageCloseRequested(node); });
    delete tabs->tabBar()->tabButton(i, QTabBar::RightSide);
    tabs->tabBar()->setTabButton(i, QTabBar::RightSide, close);
    showStatusEvent(tr("Module %1 is not responding since %2")
                        .arg(node)
                        .arg(since.toString(QStringLiteral("HH:mm:ss"))));
}

void QConnectMain::setPageResponding(QDeviceWidget *page)
{
    const int i = tabIndexOf(page);
    if (i < 0)
        return;
    QTabWidget *tabs = m_ui->tabWidget;
    QWidget *tab = tabs->widget(i);
    const QVariant label = tab->property("respondingLabel");
    if (!label.isValid())
        return;
    tabs->setTabText(i, label.toString());
    tabs->setTabToolTip(i, QString());
    tabs->tabBar()->setTabTextColor(i, QColor());
    if (QWidget *close = tabs->tabBar()->tabButton(i, QTabBar::RightSide)) {
        tabs->tabBar()->setTabButton(i, QTabBar::RightSide, nullptr);
        close->deleteLater();
    }
    tab->setProperty("respondingLabel", QVariant());
    showStatusEvent(tr("Module %1 responds again").arg(page->property("id").toInt()));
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
    if (site.isEmpty())
        return;
    const QVariantMap state
        = QPropertyService::instance()->readProperty(windowStatePath(site)).toMap();
    const QByteArray geometry
        = QByteArray::fromBase64(state.value(QStringLiteral("geometry")).toString().toLatin1());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray split
        = QByteArray::fromBase64(state.value(QStringLiteral("splitter")).toString().toLatin1());
    if (!split.isEmpty())
        m_ui->splitter->restoreState(split);
}

void QConnectMain::saveWindowState() const
{
    if (m_site.isEmpty())
        return;
    QPropertyService::instance()->writeProperty(windowStatePath(m_site),
        QVariantMap {{QStringLiteral("geometry"), QString::fromLatin1(saveGeometry().toBase64())},
            {QStringLiteral("splitter"),
                QString::fromLatin1(m_ui->splitter->saveState().toBase64())}});
}
