/*
 * Walks the calibration wizard through a live session and saves screenshots, certificates and a
 * history view. Calibration history is redirected to a temporary directory, and service and
 * certificate settings are written to the property store. On the first suitable current input
 * page, three older runs are seeded and a converter point is shifted through the simulator's FIFO.
 * The code then steps the wizard, feeding each measured nominal to the simulator until the reading
 * is stable. On the first current output page it opens the wizard only up to the measuring step
 * and then cancels it. The unlock setting and history directory are restored at the end.
 */
#include "calibrationshots.h"

#include "calibration/qcalibrationhistory.h"
#include "calibration/ui/qcalibrationcertificatewriter.h"
#include "calibration/ui/qcalibrationhistoryview.h"
#include "calibration/ui/qcalibrationmenu.h"
#include "calibration/ui/qcalibrationwizard.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "qpropertyservice.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

namespace {

// Unlike a plain pause, this returns true as soon as the condition holds and false on expiry
// without checking again. Events run in 50 ms slices.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// Each line opens the FIFO, writes the line with a newline and closes it when the file goes out of
// scope. It is false if opening fails or nothing is written; callers ignore the result.
bool command(const QString &fifo, const QString &line)
{
    QFile file(fifo);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && file.write(line.toUtf8() + '\n') > 0;
}

// A page qualifies only if its type matches, the wizard supports it and it reports a non-empty
// serial number, since history is kept per serial.
QDeviceWidget *firstPage(QConnectMain *window, const QString &type)
{
    for (int i = 0; i < window->pageCount(); ++i) {
        QDeviceWidget *page = window->page(i);
        // Modules up to node 3 are not asked for their identity: no serial, no history.
        if (page && page->property("type").toString() == type && QCalibrationWizard::supports(page)
            && !page->identity().value(QStringLiteral("serialNumber")).toString().isEmpty())
            return page;
    }
    return nullptr;
}

void showTab(QConnectMain *window, QDeviceWidget *page)
{
    // Selects every tab that contains the page. The window is expected to have a child named
    // tabWidget.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(page))
            tabs->setCurrentIndex(i);
    }
}

// Older runs of a module, so that the history shows drift: as-found errors growing by the year.
void seedHistory(const QDeviceWidget *page)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Rows are years, oldest first, and columns are channels 1 and 2. In year 0, channel 2 finds
    // 3.999 at 4 and 19.9995 at 20, because the high point gets half the drift.
    const double drift[][2] = {{0.002, -0.001}, {0.007, -0.005}, {0.013, -0.009}};
    for (int year = 0; year < 3; ++year) {
        QCalibrationRun run;
        run.kind = QCalibrationRun::Input;
        run.outcome = QCalibrationRun::Completed;
        run.identity = page->identity();
        // Runs finish 1200, 800 and 400 days ago, and each starts 15 minutes earlier. The
        // instrument is due 8 months after each run.
        run.finished = now.addDays(-400 * (3 - year));
        run.started = run.finished.addSecs(-900);
        run.technician = QStringLiteral("S. Ivanov");
        run.instrument = {QStringLiteral("Process calibrator"), QStringLiteral("PC-2231"),
            run.finished.date().addMonths(8)};
        for (int channel : {1, 2}) {
            QCalibrationRun::Channel c;
            c.channel = channel;
            QCalibrationRun::Point low;
            low.nominal = 4;
            low.asFound = 4 + drift[year][channel - 1];
            low.asLeft = 4.0003;
            QCalibrationRun::Point high;
            high.nominal = 20;
            high.asFound = 20 + drift[year][channel - 1] / 2;
            high.asLeft = 19.9998;
            c.points = {low, high};
            run.channels.append(c);
        }
        CalibrationHistory::append(run);
    }
}

} // namespace

int calibrationWizardShots(QConnectMain *window, const QString &fifo, const QString &outDir)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    int failures = 0;
    // Waits 200 ms before grabbing. A failed save is counted and reported, and a saved one prints
    // its path.
    auto save = [&](QWidget *widget, const QString &name) {
        pause(200); // layouts settle
        const QString file = QDir(outDir).filePath(name);
        if (!widget->grab().save(file)) {
            ++failures;
            err << "not saved: " << file << "\n";
        } else {
            out << file << "\n";
        }
    };
    // The temporary directory is deleted when the function returns, after the history directory
    // has been reset below.
    QTemporaryDir history;
    CalibrationHistory::setDirectory(history.path());
    QAbstractPropertyService *store = QPropertyService::instance();
    const QString unlockPath = QStringLiteral("/settings/service/unlock");
    // The old unlock value is kept so that it can be written back at the end.
    const QVariant unlock = store->readProperty(unlockPath);
    store->writeProperty(unlockPath, QStringLiteral("0x5C3A91E7"));

    // The issuer and signatory the certificate names.
    const QString settings = QStringLiteral("/settings/calibration/");
    store->writeProperty(settings + QStringLiteral("organisation"),
        QStringLiteral("Metrology laboratory of the service department"));
    store->writeProperty(settings + QStringLiteral("signatoryName"), QStringLiteral("A. Smirnov"));
    store->writeProperty(
        settings + QStringLiteral("signatoryFunction"), QStringLiteral("Head of laboratory"));
    store->writeProperty(settings + QStringLiteral("decisionRule"), QStringLiteral("guardBand"));
    QDeviceWidget *input = firstPage(window, QStringLiteral("ai"));
    if (input) {
        const int node = input->property("id").toInt();
        seedHistory(input);
        window->calibrationMenu()->markTab(input);
        showTab(window, input);
        // Channel 1's 4 mA point drifted 60 codes away from its converter.
        QWidget *point = input->editor(QStringLiteral("ch0_point1"));
        // The point's old code comes from its editor, with a fixed fallback when the editor is
        // missing. Sixty is added through the simulator's set command.
        const int present = point ? point->property("oldValue").toInt() : 10485;
        command(fifo, QStringLiteral("set %1 0x2100 2 %2").arg(node).arg(present + 60));
        pause(300);
        // The update action makes the window read the shifted value back. The following 3 s pause
        // lets the overdue tab show.
        window->findChild<QAction *>(QStringLiteral("actionUpdate"))->trigger();
        pause(3000);
        save(window, QStringLiteral("wizard-overdue-tab.png"));

        // A QPointer goes null if the wizard is destroyed, and each check below relies on that.
        QPointer<QCalibrationWizard> wizard = window->calibrationMenu()->openWizard(input);
        wizard->setChannels({1, 2});
        wizard->setTechnician(QStringLiteral("I. Petrova"));
        wizard->setInstrument({QStringLiteral("Process calibrator"), QStringLiteral("PC-2231"),
            QDate::currentDate().addMonths(7), QStringLiteral("CPC 6"),
            QStringLiteral("K-2025/114"), 0.01, 0.001});
        wizard->setCustomer(QStringLiteral("Heat & Power Plant 4"));
        wizard->setEnvironment(22.5, 41);
        wizard->setStabilityWindow(1500);
        wizard->setSamplePeriod(200);
        pause(300);
        save(wizard, QStringLiteral("wizard-setup.png"));
        bool first = true;
        wizard->advance();
        // One loop pass covers one measured point. Each pass sends the channel and nominal the
        // wizard asks for, waits up to 20 s for stability and advances. The settling and stable
        // shots are taken only on the first point.
        while (wizard && wizard->step() == QCalibrationWizard::MeasureStep) {
            command(fifo,
                QStringLiteral("input %1 %2 %3 0.0008")
                    .arg(node)
                    .arg(wizard->measuredChannel())
                    .arg(wizard->measuredNominal()));
            if (first) {
                pause(700);
                save(wizard, QStringLiteral("wizard-input-settling.png"));
            }
            if (!waitFor([&] { return wizard && wizard->isStable(); }, 20000)) {
                err << "no stable reading: " << (wizard ? wizard->problem() : QString()) << "\n";
                ++failures;
                break;
            }
            if (first)
                save(wizard, QStringLiteral("wizard-input-stable.png"));
            first = false;
            wizard->advance();
            // Advancing from the last point lands on review, which is saved and passed so the loop
            // ends.
            if (wizard && wizard->step() == QCalibrationWizard::ReviewStep) {
                save(wizard, QStringLiteral("wizard-review.png"));
                wizard->advance();
            }
        }
        if (wizard && wizard->step() == QCalibrationWizard::SummaryStep) {
            save(wizard, QStringLiteral("wizard-summary.png"));
            const QCalibrationRun run = wizard->run();
            QString error;
            // The XLSX is written only if the PDF succeeded, and both report into the same error
            // string.
            if (!CalibrationCertificateWriter::writePdf(
                    run, QDir(outDir).filePath(QStringLiteral("certificate.pdf")), &error)
                || !CalibrationCertificateWriter::writeXlsx(
                    run, QDir(outDir).filePath(QStringLiteral("certificate.xlsx")), &error)) {
                err << error << "\n";
                ++failures;
            }
            wizard->advance();
        } else {
            ++failures;
        }
        // Advancing past the summary is expected to close the wizard; this waits up to 3 s for it
        // to go.
        waitFor([&] { return !wizard; }, 3000);
        QCalibrationHistoryView view(
            input->identity().value(QStringLiteral("serialNumber")).toString(),
            input->moduleLabel(), window);
        view.show();
        pause(500);
        save(&view, QStringLiteral("calibration-history.png"));
        // Marks the tab again now that the new run is in the history.
        window->calibrationMenu()->markTab(input);
    } else {
        ++failures;
    }

    QDeviceWidget *output = firstPage(window, QStringLiteral("ao"));
    if (output) {
        showTab(window, output);
        pause(1500);
        QPointer<QCalibrationWizard> wizard = window->calibrationMenu()->openWizard(output);
        wizard->setChannels({1});
        wizard->advance();
        // The first advance shows the output warning and the second the measuring step, where a
        // meter value is entered by hand.
        save(wizard, QStringLiteral("wizard-output-warning.png"));
        wizard->advance();
        wizard->setMeterValue(4.0123);
        save(wizard, QStringLiteral("wizard-output-measure.png"));
        // Cancelling saves no run for the output module.
        wizard->reject();
        waitFor([&] { return !wizard; }, 3000);
    } else {
        ++failures;
    }
    store->writeProperty(unlockPath, unlock);
    // Resets the history directory before the temporary one is deleted.
    CalibrationHistory::setDirectory(QString());
    return failures;
}
