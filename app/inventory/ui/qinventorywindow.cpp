/*
 * Shows the stored inventory in one top-level window: sites on top, the chosen site's modules
 * below, then a message line and export buttons. reload() reads the inventory file into
 * m_inventory and the site model, then chooses the site again. Each change of the current site row
 * goes through showSite(), which fills the module model and sets the title above it. Exports write
 * m_inventory, the data last loaded. open() keeps at most one window through a guarded pointer and
 * reloads it if it already exists.
 */
#include "inventory/ui/qinventorywindow.h"

#include "deviceui/ui/qscreenfit.h"

#include "deviceui/ui/qoutsidetextview.h"

#include "deviceui/ui/uilogging.h"
#include "inventory/qinventorystore.h"
#include "inventory/ui/qinventoryexport.h"
#include "inventory/ui/qinventorymodel.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The QPointer becomes null once the window is deleted on close, so the next open() builds a new
// one.
QPointer<QInventoryWindow> &theWindow()
{
    static QPointer<QInventoryWindow> window;
    return window;
}

// Read-only tables that select one whole row; the row height follows the font plus some padding.
QTableView *newTable(QWidget *parent, const char *name)
{
    auto *view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    return view;
}

} // namespace

QInventoryWindow::QInventoryWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_fileName(QInventoryStore::defaultFileName())
    , m_siteModel(new QInventorySiteModel(this))
    , m_moduleModel(new QInventoryModuleModel(this))
{
    setObjectName(QStringLiteral("inventoryWindow"));
    setWindowTitle(tr("Inventory"));

    m_siteView = newTable(this, "inventorySites");
    m_siteView->setModel(m_siteModel);
    m_moduleView = newTable(this, "inventoryModules");
    m_moduleView->setModel(m_moduleModel);

    auto *sitesBox = new QWidget(this);
    auto *sitesLayout = new QVBoxLayout(sitesBox);
    sitesLayout->setContentsMargins(0, 0, 0, 0);
    sitesLayout->addWidget(new QLabel(tr("Sites"), sitesBox));
    sitesLayout->addWidget(m_siteView);
    auto *modulesBox = new QWidget(this);
    auto *modulesLayout = new QVBoxLayout(modulesBox);
    modulesLayout->setContentsMargins(0, 0, 0, 0);
    m_modulesTitle = new QLabel(modulesBox);
    m_modulesTitle->setObjectName(QStringLiteral("inventoryModulesTitle"));
    m_modulesTitle->setTextFormat(Qt::PlainText);
    modulesLayout->addWidget(m_modulesTitle);
    modulesLayout->addWidget(m_moduleView);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(sitesBox);
    splitter->addWidget(modulesBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("inventoryMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();

    auto *buttons = new QDialogButtonBox(this);
    auto *xlsx = buttons->addButton(tr("Export to XLSX…"), QDialogButtonBox::ActionRole);
    xlsx->setObjectName(QStringLiteral("exportXlsx"));
    auto *csv = buttons->addButton(tr("Export to CSV…"), QDialogButtonBox::ActionRole);
    csv->setObjectName(QStringLiteral("exportCsv"));
    buttons->addButton(QDialogButtonBox::Close);
    connect(xlsx, &QPushButton::clicked, this, &QInventoryWindow::exportXlsx);
    connect(csv, &QPushButton::clicked, this, &QInventoryWindow::exportCsv);
    // The Close button emits rejected, which closes the window; with the WA_DeleteOnClose that
    // open() sets, closing also deletes it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    // Connected after setModel, because setModel gives the view a new selection model. reload()
    // below then fills both tables.
    connect(m_siteView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { showSite(current.row()); });
    resize(900, 560);
    reload();
}

QInventoryWindow::~QInventoryWindow() = default;

void QInventoryWindow::setFileName(const QString &fileName)
{
    m_fileName = fileName;
    reload();
}

void QInventoryWindow::reload()
{
    // The name is taken before setSites resets the model and loses the selection, so the same site
    // can be chosen again after loading.
    const QString chosen = currentSite();
    QInventoryStore store(m_fileName);
    if (store.load()) {
        // Skipped entries are reported as a problem while the rest are still shown. A failed load
        // shows the store's error, and whatever sites() returns is shown all the same.
        setMessage(store.skippedEntries() > 0
                ? tr("%n entry(ies) of the inventory file could not be read and are left out.",
                    nullptr, store.skippedEntries())
                : QString(),
            store.skippedEntries() > 0);
    } else {
        setMessage(store.errorString(), true);
    }
    m_inventory = store.sites();
    m_siteModel->setSites(m_inventory);
    m_siteView->resizeColumnsToContents();
    const int row = m_siteModel->rowOf(chosen);
    // Falls back to the first site. With no sites, site(0) has an empty name and rowOf finds no
    // row, so showSite(-1) below sets the title for an empty inventory.
    selectSite(row >= 0 ? chosen : m_siteModel->site(0).name);
    if (m_inventory.isEmpty())
        showSite(-1);
}

void QInventoryWindow::selectSite(const QString &name)
{
    const int row = m_siteModel->rowOf(name);
    if (row < 0)
        return;
    m_siteView->setCurrentIndex(m_siteModel->index(row, 0));
    // Same row as before: the selection model does not tell, the modules may be new all the same.
    showSite(row);
}

QString QInventoryWindow::currentSite() const
{
    // With no current row, row -1 gives a default site and so an empty name.
    return m_siteModel->site(m_siteView->currentIndex().row()).name;
}

QString QInventoryWindow::message() const
{
    // The label keeps its last text while hidden, so its visibility decides what is returned.
    return m_message->isHidden() ? QString() : m_message->text();
}

void QInventoryWindow::showSite(int row)
{
    // An invalid row gives a default site with no name, which selects the title for having no
    // site.
    const InventorySite site = m_siteModel->site(row);
    m_moduleModel->setSite(site);
    m_moduleView->resizeColumnsToContents();
    if (!site.isValid())
        m_modulesTitle->setText(m_inventory.isEmpty()
                ? tr("No site has been scanned yet. A scan after the login records its modules.")
                : tr("Modules"));
    else if (!site.previous.isValid())
        m_modulesTitle->setText(
            tr("Modules of %1: first scan, %2")
                .arg(QOutsideText::elided(site.name), inventoryTimeText(site.last.time)));
    else
        m_modulesTitle->setText(
            tr("Modules of %1: scan of %2 against %3")
                .arg(QOutsideText::elided(site.name), inventoryTimeText(site.last.time),
                    inventoryTimeText(site.previous.time)));
    // The title shows the name cut short; the whole name goes in the tooltip only when it was cut.
    m_modulesTitle->setToolTip(
        QOutsideText::isElided(site.name) ? QOutsideTextView::toolTip(site.name) : QString());
}

void QInventoryWindow::setMessage(const QString &text, bool problem)
{
    m_message->setText(QOutsideText::visible(text, true));
    m_message->setStyleSheet(problem ? QStringLiteral("color: #a00000;") : QString());
    // An empty text hides the line, so setMessage(QString(), false) clears it.
    m_message->setVisible(!text.isEmpty());
}

bool QInventoryWindow::exportTo(const QString &fileName, QString *errorString)
{
    QString error;
    // The suffix chooses the format, ignoring case; any name not ending in .xlsx is written as
    // CSV.
    const bool ok = fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)
        ? exportInventoryXlsx(m_inventory, fileName, &error)
        : exportInventoryCsv(m_inventory, fileName, &error);
    // errorString receives the writer's message, which is empty on success.
    if (errorString)
        *errorString = error;
    if (ok)
        setMessage(tr("Exported to %1").arg(QDir::toNativeSeparators(fileName)), false);
    return ok;
}

void QInventoryWindow::exportXlsx()
{
    askAndExport(tr("Excel workbook (*.xlsx)"), QStringLiteral("xlsx"));
}

void QInventoryWindow::exportCsv()
{
    askAndExport(tr("CSV file (*.csv)"), QStringLiteral("csv"));
}

void QInventoryWindow::askAndExport(const QString &filter, const QString &suffix)
{
    // Suggests inventory-<today>.<suffix> in the documents folder.
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/inventory-%1.%2")
              .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), suffix);
    QString fileName
        = QFileDialog::getSaveFileName(this, tr("Export inventory"), suggested, filter);
    if (fileName.isEmpty())
        return;
    // Adds the suffix when the chosen name lacks it, so "report" becomes "report.csv" on a CSV
    // export and exportTo picks the intended format.
    if (!fileName.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        fileName += QLatin1Char('.') + suffix;
    QString error;
    if (!exportTo(fileName, &error))
        QOutsideTextView::message(this, QMessageBox::Warning, tr("Error"),
            tr("%1\nChoose another file or folder.").arg(error));
}

QInventoryWindow *QInventoryWindow::open(const QString &site)
{
    QPointer<QInventoryWindow> &window = theWindow();
    if (!window) {
        window = new QInventoryWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        ScreenFit::placeCentred(window, window->size());
    } else {
        // A window that is already open reloads, so it shows the file as it is now.
        window->reload();
    }
    // An empty site name keeps the selection that reload restored.
    if (!site.isEmpty())
        window->selectSite(site);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void QInventoryWindow::reloadOpen()
{
    // Reloads a window only if one is open; none is created.
    if (QInventoryWindow *window = theWindow())
        window->reload();
}
