#ifndef QCALIBRATIONMENU_H
#define QCALIBRATIONMENU_H

#include "calibration/qcalibrationrun.h"

#include <QObject>
#include <QPointer>

class QAction;
class QConnectMain;
class QDeviceWidget;
class QMenu;
class QCalibrationWizard;

// The device window's way into guided calibration: "Calibration wizard..." and
// "Calibration history..." in the Data menu and as buttons on each calibratable page,
// and the "calibration overdue" mark on the tabs of modules past their due date.
class QCalibrationMenu : public QObject
{
    Q_OBJECT
public:
    explicit QCalibrationMenu(QConnectMain *window);

    QAction *wizardAction() const { return m_wizard; }
    QAction *historyAction() const { return m_history; }
    void addTo(QMenu *menu);
    // A page was put into a tab: its buttons, and the tab's overdue mark.
    void pageInserted(QDeviceWidget *page);
    // Sets or removes the overdue mark of the page's tab.
    void markTab(QDeviceWidget *page);

    // Opens the wizard for a page (not modal); null when the page cannot be calibrated or
    // the session may not write.
    QCalibrationWizard *openWizard(QDeviceWidget *page);
    void openHistory(QDeviceWidget *page);
    // Writes back, through the page, what the module held before a run (after the user saw
    // them; in test mode without asking). False with *error when nothing or not everything
    // was written.
    bool restoreRun(QDeviceWidget *page, const QCalibrationRun &run, QString *error = nullptr);

private:
    void updateActions();

    QPointer<QConnectMain> m_window;
    QAction *m_wizard;
    QAction *m_history;
};

#endif // QCALIBRATIONMENU_H
