/*
 * Wires calibration into the device window. The constructor creates the wizard and history
 * actions, both parented to the window and acting on its current page; addTo puts them in a menu
 * and refreshes their enabled state each time it opens; pageInserted adds the same two commands as
 * buttons on a calibratable page and marks its tab. openWizard and openHistory create dialogs
 * deleted on close and give them guarded page pointers, so a page closed meanwhile is not touched.
 * A finished wizard re-marks the tab, and a restore request from the history ends in restoreRun.
 */
#include "calibration/ui/qcalibrationmenu.h"

#include "calibration/qaudittrail.h"
#include "calibration/qcalibrationhistory.h"
#include "calibration/ui/qcalibrationhistoryview.h"
#include "calibration/ui/qcalibrationwizard.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/uilogging.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

namespace {

QString serialOf(const QDeviceWidget *page)
{
    // Trimmed, so a serial of spaces counts as unknown; an empty result disables the history
    // action and clears any overdue mark.
    return page->identity().value(QStringLiteral("serialNumber")).toString().trimmed();
}

} // namespace

QCalibrationMenu::QCalibrationMenu(QConnectMain *window)
    : QObject(window)
    , m_window(window)
    , m_wizard(new QAction(tr("Calibration &wizard..."), window))
    , m_history(new QAction(tr("Calibration &history..."), window))
{
    m_wizard->setObjectName(QStringLiteral("actionCalibrationWizard"));
    m_history->setObjectName(QStringLiteral("actionCalibrationHistory"));
    connect(m_wizard, &QAction::triggered, this, [this] {
        // m_window is a QPointer: after the window is gone a triggered action does nothing.
        if (m_window)
            openWizard(m_window->currentPage());
    });
    connect(m_history, &QAction::triggered, this, [this] {
        if (m_window)
            openHistory(m_window->currentPage());
    });
}

void QCalibrationMenu::addTo(QMenu *menu)
{
    menu->addSeparator();
    menu->addAction(m_wizard);
    menu->addAction(m_history);
    // UniqueConnection makes a second addTo on the same menu connect only once, so updateActions
    // is not run twice per opening.
    connect(
        menu, &QMenu::aboutToShow, this, &QCalibrationMenu::updateActions, Qt::UniqueConnection);
    updateActions();
}

void QCalibrationMenu::updateActions()
{
    QDeviceWidget *page = m_window ? m_window->currentPage() : nullptr;
    // The wizard needs a page, write permission and a supported page kind; the history needs only
    // a known serial.
    m_wizard->setEnabled(page && m_window->isWriteAllowed() && QCalibrationWizard::supports(page));
    m_history->setEnabled(page && !serialOf(page).isEmpty());
}

void QCalibrationMenu::pageInserted(QDeviceWidget *page)
{
    if (!page)
        return;
    // Every inserted page gets its tab mark, whether or not it can be calibrated; only
    // calibratable pages get the buttons.
    markTab(page);
    if (!QCalibrationWizard::supports(page))
        return;
    // The buttons go below the page's calibration table.
    auto *box = page->findChild<QGroupBox *>(QStringLiteral("Calibration"));
    auto *grid = box ? qobject_cast<QGridLayout *>(box->layout()) : nullptr;
    auto *row = new QHBoxLayout;
    auto *wizard = new QPushButton(tr("Calibration wizard..."), page);
    wizard->setObjectName(QStringLiteral("calibrationWizardButton"));
    auto *history = new QPushButton(tr("Calibration history..."), page);
    history->setObjectName(QStringLiteral("calibrationHistoryButton"));
    row->addWidget(wizard);
    row->addWidget(history);
    row->addStretch();
    if (grid) {
        // Appended as a new bottom row spanning every column of the grid.
        grid->addLayout(row, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (auto *pageGrid = qobject_cast<QGridLayout *>(page->layout())) {
        pageGrid->addLayout(row, pageGrid->rowCount(), 0, 1, pageGrid->columnCount());
    } else {
        // With no grid to hold them, the row and both buttons are deleted again and the page is
        // left without them.
        delete row;
        delete wizard;
        delete history;
        return;
    }
    // The QPointer turns null if the page is destroyed, and openWizard and openHistory both return
    // at once on a null page.
    QPointer<QDeviceWidget> guarded(page);
    connect(wizard, &QPushButton::clicked, this, [this, guarded] { openWizard(guarded); });
    connect(history, &QPushButton::clicked, this, [this, guarded] { openHistory(guarded); });
    // Set once at insertion from the session's write permission; openWizard still checks the
    // permission itself on every click.
    wizard->setEnabled(m_window && m_window->isWriteAllowed());
}

void QCalibrationMenu::markTab(QDeviceWidget *page)
{
    auto *tabs
        = m_window ? m_window->findChild<QTabWidget *>(QStringLiteral("tabWidget")) : nullptr;
    if (!tabs || !page)
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *tab = tabs->widget(i);
        // The page may sit inside a container widget, so a tab whose widget is an ancestor of the
        // page also matches.
        if (tab != page && !(tab && tab->isAncestorOf(page)))
            continue;
        // The mark ends the tab's last line, beside the module's name.
        const QString mark = QStringLiteral(" - ") + QCalibrationHistoryView::overdueText();
        QString text = tabs->tabText(i);
        // The old mark is removed first, so repeated calls never stack it: "AO-4 - overdue" keeps
        // one mark while overdue and loses it once the module is due again.
        text.remove(mark);
        const QString serial = serialOf(page);
        // A module without a serial is never marked overdue.
        const bool overdue = !serial.isEmpty() && CalibrationHistory::isOverdue(serial);
        tabs->setTabText(i, overdue ? text + mark : text);
        tabs->setTabIcon(
            i, overdue ? tabs->style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
        if (overdue)
            qCInfo(lcUi) << "module" << page->moduleLabel() << "serial" << serial
                         << "is past its calibration due date"
                         << CalibrationHistory::dueDate(serial);
        // Only the first matching tab is updated.
        return;
    }
}

QCalibrationWizard *QCalibrationMenu::openWizard(QDeviceWidget *page)
{
    // Same conditions as the menu action, checked again because the page buttons are not
    // re-enabled when the permission changes.
    if (!page || !m_window || !m_window->isWriteAllowed() || !QCalibrationWizard::supports(page))
        return nullptr;
    auto *wizard = new QCalibrationWizard(page, m_window);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDeviceWidget> guarded(page);
    // A finished run can move the due date, so the tab mark is recomputed if the page still
    // exists.
    connect(wizard, &QDialog::finished, this, [this, guarded] {
        if (guarded)
            markTab(guarded);
    });
    // open() returns at once; the wizard lives on until it closes and deletes itself.
    wizard->open();
    return wizard;
}

void QCalibrationMenu::openHistory(QDeviceWidget *page)
{
    if (!page || !m_window)
        return;
    auto *view = new QCalibrationHistoryView(serialOf(page), page->moduleLabel(), m_window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDeviceWidget> guarded(page);
    connect(view, &QCalibrationHistoryView::restoreRequested, this,
        [this, guarded, view](const QCalibrationRun &run) {
            QString error;
            // The error is shown only when restoreRun set one; declining the question returns
            // false with an empty error, so nothing is shown.
            if (guarded && !restoreRun(guarded, run, &error) && !error.isEmpty())
                QCalibrationPrompts::error(view, error);
        });
    view->open();
}

bool QCalibrationMenu::restoreRun(QDeviceWidget *page, const QCalibrationRun &run, QString *error)
{
    QVariantMap values;
    QStringList preview;
    for (const QCalibrationRun::Channel &c : run.channels) {
        // Old values from every channel go into one map; invalid values are skipped, and a name
        // found in two channels keeps the later channel's value.
        for (auto it = c.oldValues.cbegin(); it != c.oldValues.cend(); ++it) {
            if (!it.value().isValid())
                continue;
            values.insert(it.key(), it.value());
            preview << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
        }
    }
    if (!page || values.isEmpty() || !m_window || !m_window->isWriteAllowed()) {
        if (error)
            *error = tr("The run keeps no values to restore.");
        return false;
    }
    const QString question = tr("Write back what the module held before the run of %1?\n%2")
                                 .arg(run.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                                     preview.join(QLatin1Char('\n')));
    // In test mode the question is skipped and the write goes ahead at once.
    if (!QCalibrationPrompts::isTestMode()
        && QMessageBox::question(m_window, tr("Restore calibration"), question) != QMessageBox::Yes)
        return false;
    qCInfo(lcUi).noquote() << "restoring" << page->moduleLabel() << "to before the run of"
                           << run.finished.toString(Qt::ISODate) << ":" << preview.join(", ");
    // The source is set only around the write, so its audit records are attributed to this restore
    // and later writes are not.
    QAuditTrail::setSource(QStringLiteral("restore of run ") + run.certificateNumber);
    page->writeData(values, true);
    QAuditTrail::setSource(QString());
    return true;
}
