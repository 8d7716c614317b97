// Opens a device window with "ai", "ao", "di" and mode-selector "ai" pages built from the
// sample module descriptions, fills in values and saves one PNG per page and one per
// calibration file dialog. With --live it
// instead logs into a running PLC simulator the way the login window does, waits for the scan
// and saves the device window of the session (session-<n>.png, one per tab) and its bus trace
// window (trace.png), then closes it.
// With --faults it also writes the simulator's standard-input commands into that file (a
// FIFO feeding the simulator) and saves the status bar's states: a normal session
// (status-normal.png), a stale value (status-stale.png) and a reconnect
// (status-reconnect.png).
// A live session also saves the trend plot of the first "ai" page's live values (trend.png).
// A --live run without --hold also saves the inventory window (inventory.png).
// Without --live it also saves a module and a calibration file whose strings carry markup
// (outside-text-panel.png, outside-text-prompt.png), and a trace saved as TRC and opened in the
// trace window (trace-file.png).
// With --hold it keeps the session open on the first page (live values running) for that many
// seconds before closing, and fails when the device window closed meanwhile (bench/soak); a
// SIGTERM or SIGINT closes it as in the program, handing the bus back (bench_flood).
//
//   ortelia_screenshots <output directory> [<devices directory>]
//   ortelia_screenshots --live <PLC address> <bridge port> <output directory> [<devices
//   directory>] [--faults <simulator command FIFO>] [--hold <seconds>]

#include "adaptershots.h"
#include "calibrationshots.h"
#include "deviceui/ui/qcalibrationfile.h"
#include "deviceui/ui/qcalibrationprompts.h"
#include "deviceui/ui/qchangepreview.h"
#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewidget.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "deviceui/ui/qinputwidget.h"
#include "deviceui/ui/qoutsidetextview.h"
#include "eds/qedslibrary.h"
#include "eds/ui/qobjectdictionarypage.h"
#include "inventory/qinventorystore.h"
#include "inventory/ui/qinventorywindow.h"
#include "plclink/qconnectionobject.h"
#include "plclink/ui/qproccesslabel.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"
#include "shell/ui/startup.h"
#include "tavrixconf.h"
#include "trace/qbustraceformat.h"
#include "trace/qbustracemodel.h"
#include "trace/ui/qbustracewindow.h"
#include "trend/ui/qtrendcontroller.h"
#include "trend/ui/qtrendwindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

struct Module
{
    const char *description;
    int id;
    const char *name;
    const char *version;
    const char *crc;
    uint serial;
};

const QString DevicesRoot = QStringLiteral("/devices/127.0.0.1");

// Plausible readings: live codes around a few mA, calibration points near their
// nominal codes, a pattern of set bits for packed inputs.
QVariant sampleValue(const ParamType &record, int position)
{
    const int type = record.showType ? record.showType : record.type;
    if (record.pack)
        return 0xA5u;
    if (type == QMetaType::Bool)
        return position % 2 == 0;
    if (record.dataType == LiveParams)
        return 13107 + 977 * position % 30000;
    if (type == QMetaType::Double || type == QMetaType::Float)
        return 4.0 + position % 2 * 16.0;
    // Byte-wide settings and modes hold small numbers.
    if (type == QMetaType::UChar || type == QMetaType::SChar || type == QMetaType::Char)
        return position % 8;
    return 10485 + 41943 * (position % 2);
}

QDeviceWidget *addPage(QConnectMain *window, const QString &devicesDir, const Module &module,
    const QString &tabName = QString())
{
    QAbstractPropertyService *store = QPropertyService::instance();
    static QConfigLoader loader;
    const QString paramsPath
        = QStringLiteral("/config/devices/") + QLatin1String(module.description);
    loader.loadFile(QFileInfo(devicesDir + QLatin1Char('/') + QLatin1String(module.description)
                        + QStringLiteral(".json")),
        paramsPath, QStringLiteral("*"));
    const QVariantMap description = store->readProperty(paramsPath).toMap();
    if (description.isEmpty())
        return nullptr;

    const QString devicePath = DevicesRoot + QLatin1Char('/') + QString::number(module.id);
    store->writeProperty(
        devicePath + QStringLiteral("/Manufacturer_DevName"), QLatin1String(module.name));
    store->writeProperty(
        devicePath + QStringLiteral("/Manufacturer_SoftVer"), QLatin1String(module.version));
    store->writeProperty(
        devicePath + QStringLiteral("/Manufacturer_CRC32"), QLatin1String(module.crc));
    store->writeProperty(devicePath + QStringLiteral("/Manufacturer_SerialNum"), module.serial);

    auto *page = new QDeviceWidget(window);
    page->setProperty("type", description.value(QStringLiteral("name")).toString().toLower());
    page->setProperty(
        "productCode", description.value(QStringLiteral("productCode")).toString().toLower());
    page->setProperty("id", module.id);
    page->setProperty("devicePath", devicePath);
    page->setProperty("paramsPath", paramsPath);
    page->setSessionCredentials(QStringLiteral("user"), QString());
    if (QCheckBox *box = page->setupPage(nullptr, description, false, 0))
        box->setEnabled(true);
    page->updateGeometry();

    const QStringList names = page->names(AllParams);
    const QList<ParamType> params = page->params();
    for (int i = 0; i < params.size(); ++i) {
        const QString name = params.at(i).name.section(QLatin1Char('/'), -1);
        if (names.contains(name))
            page->setParameterValue(name, sampleValue(params.at(i), i));
    }
    page->clearPendingChanges();
    QObject::connect(page, &QDeviceWidget::valueChanged, window, &QConnectMain::valueChange);

    QString label = QStringLiteral("id: %1(0x%2)").arg(module.id).arg(module.id, 0, 16);
    const QString name
        = tabName.isEmpty() ? description.value(QStringLiteral("name")).toString() : tabName;
    if (!name.isEmpty())
        label += QLatin1Char('\n') + name;
    window->insertPage(page, module.id, label);
    return page;
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Sends one command to the simulator through its command FIFO.
bool simCommand(const QString &fifo, const QString &command)
{
    QFile file(fifo);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    return file.write(command.toUtf8() + '\n') > 0;
}

// The status bar in a normal session, with a stale value, and during a reconnect.
int statusShots(QConnectMain *window, const QString &fifo, const QString &outDir)
{
    QTextStream err(stderr);
    int failures = 0;
    const auto save = [&](const char *name) {
        const QString file = QDir(outDir).filePath(QLatin1String(name));
        if (!window->grab().save(file))
            ++failures;
        QTextStream(stdout) << file << "\n";
    };
    // The first analog input page shows greyed numbers best.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentIndex(0);
    for (int i = 0; i < window->pageCount(); ++i) {
        if (window->page(i)->property("type").toString() == QLatin1String("ai")) {
            tabs->setCurrentIndex(i);
            break;
        }
    }
    waitUntil([] { return false; }, 2500);
    save("status-normal.png");

    QDeviceWidget *page = window->currentPage();
    const int node = page->property("id").toInt();
    const auto anyStale = [page] {
        for (const ParamType &record : page->params()) {
            if (record.dataType == LiveParams && QInputWidget::isStale(record.widget))
                return true;
        }
        return false;
    };
    if (!simCommand(fifo, QStringLiteral("silence %1").arg(node)) || !waitUntil(anyStale, 20000)) {
        err << "no stale value after silencing node " << node << "\n";
        ++failures;
    }
    save("status-stale.png");
    simCommand(fifo, QStringLiteral("wake %1").arg(node));
    waitUntil([&] { return !anyStale(); }, 20000);

    auto *link = window->statusBar()->findChild<QLabel *>(QStringLiteral("linkStatus"));
    const QString reconnecting = QConnectionObject::linkStateText(QConnectionObject::Reconnecting);
    if (!simCommand(fifo, QStringLiteral("restart-bridge 4000"))
        || !waitUntil([&] { return link && link->text().contains(reconnecting); }, 10000)) {
        err << "no reconnect seen\n";
        ++failures;
    }
    waitUntil([] { return false; }, 1500);
    save("status-reconnect.png");
    const QString connected = QConnectionObject::linkStateText(QConnectionObject::Connected);
    waitUntil([&] { return link && link->text().endsWith(connected); }, 20000);
    return failures;
}

// The trend plot of the input channels of the first "ai" page, in physical units, after some
// seconds of live updates of that page: trend.png.
int trendShot(QConnectMain *window, const QString &outDir)
{
    auto *trend = window->findChild<QTrendController *>();
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    if (!trend || !tabs)
        return 1;
    int ai = -1;
    for (int i = 0; i < window->pageCount() && ai < 0; ++i) {
        if (window->page(i)->property("type").toString() == QLatin1String("ai"))
            ai = i;
    }
    if (ai < 0)
        return 1;
    QDeviceWidget *page = window->page(ai);
    tabs->setCurrentIndex(ai);
    // The input channels: values of one scale.
    int added = 0;
    for (const QString &name : page->names(2)) {
        if (name.startsWith(QLatin1String("raw")) && trend->addValue(page, name))
            ++added;
    }
    if (!added)
        added = trend->addPage(page);
    trend->showAction()->trigger();
    QTrendWindow *plot = trend->trendWindow();
    plot->resize(1000, 640);
    plot->setShowsPhysical(true);
    waitUntil([] { return false; }, 15000);
    plot->refresh();
    const QString file = QDir(outDir).filePath(QStringLiteral("trend.png"));
    const bool saved = plot->grab().save(file);
    QTextStream(stdout) << file << " " << added << " values of node "
                        << page->property("id").toInt() << ", "
                        << plot->buffer(plot->seriesKeys().value(0))->size()
                        << " samples of the first\n";
    plot->close();
    return saved && added > 0 ? 0 : 1;
}

// The inventory window after the session's scan (inventory.png). The site's scan before is
// made up from the one recorded (one module fewer, one with another serial number, one with
// other firmware, one more), so that every mark shows; a second site fills the site list.
int inventoryShot(QConnectMain *window, const QString &outDir)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString name = QStringLiteral("Lab/Simulator");
    QInventoryStore store;
    const bool recorded = waitUntil(
        [&] {
            store.load();
            return store.site(name).last.modules.size() >= 4;
        },
        10000);
    if (!recorded) {
        err << "the scan was not recorded in " << store.fileName() << "\n";
        return 1;
    }
    InventorySite site = store.site(name);
    InventoryScan before = site.last;
    before.time = site.last.time.addDays(-41);
    QList<int> withSerial;
    for (int i = 0; i < before.modules.size(); ++i) {
        if (before.modules.at(i).hasSerial())
            withSerial << i;
    }
    if (withSerial.size() >= 3) {
        before.modules[withSerial.at(1)].serial += 1017;
        before.modules[withSerial.at(2)].firmware = QStringLiteral("0.9.4");
        before.modules[withSerial.at(2)].checksum = QStringLiteral("1c0ffee1");
        before.modules.removeAt(withSerial.at(0));
    }
    InventoryModule gone = site.last.modules.constLast();
    gone.node = 42;
    gone.serial = 25100042;
    before.insert(gone);
    site.previous = before;
    store.setSite(site);
    InventorySite plant;
    plant.name = QStringLiteral("Plant 2/Boiler house");
    plant.last.time = site.last.time.addDays(-3);
    plant.last.host = QStringLiteral("10.20.1.15");
    plant.last.modules = site.last.modules.mid(0, 3);
    plant.previous = plant.last;
    plant.previous.time = plant.last.time.addDays(-90);
    store.setSite(plant);
    if (!store.save()) {
        err << store.errorString() << "\n";
        return 1;
    }
    window->findChild<QAction *>(QStringLiteral("actionInventory"))->trigger();
    QInventoryWindow *inventory = QInventoryWindow::open();
    inventory->resize(1100, 620);
    waitUntil([] { return false; }, 500);
    const QString file = QDir(outDir).filePath(QStringLiteral("inventory.png"));
    const bool saved = inventory->grab().save(file);
    out << file << " sites " << inventory->sites().size() << "\n";
    inventory->close();
    return saved ? 0 : 1;
}

// The object-dictionary page of node 14 (a device description only): values read, one edit
// pending, one write the module refused, an object refreshed live.
int dictionaryShot(QConnectMain *window, const QString &outDir)
{
    QTextStream out(stdout);
    QObjectDictionaryPage *page = nullptr;
    for (QObjectDictionaryPage *p : window->findChildren<QObjectDictionaryPage *>()) {
        if (p->node() == 14)
            page = p;
    }
    if (!page) {
        QTextStream(stderr) << "no object-dictionary page of node 14\n";
        return 1;
    }
    window->findChild<QTabWidget *>()->setCurrentWidget(page);
    waitUntil([&] { return page->value(0x1018, 2).isValid() && !page->isReading(); }, 10000);
    QChangePreviewDialog::setTestAnswer(true);
    bool ended = false;
    QObject::connect(page, &QObjectDictionaryPage::writeEnded, [&] { ended = true; });
    page->setPendingValue(0x2100, 2, QStringLiteral("120"));
    page->writePending();
    waitUntil([&] { return ended; }, 10000);
    QChangePreviewDialog::setTestAnswer(std::nullopt);
    page->setPendingValue(0x2201, 0, QStringLiteral("6500"));
    page->setLive(0x2300, 1, true);
    page->setLive(0x2300, 2, true);
    if (QTreeWidgetItem *item = page->item(0x2201, 0))
        page->tree()->setCurrentItem(item);
    for (int i = 0; i < page->tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = page->tree()->topLevelItem(i);
        top->setExpanded(
            top->text(0) == QLatin1String("0x2100") || top->text(0) == QLatin1String("0x2300"));
    }
    waitUntil([] { return false; }, 1500);
    const QString file = QDir(outDir).filePath(QStringLiteral("object-dictionary.png"));
    const bool saved = window->grab().save(file);
    out << file << " object dictionary of node 14\n";
    page->setLive(0x2300, 1, false);
    page->setLive(0x2300, 2, false);
    return saved ? 0 : 1;
}

// A real session against a running simulator: hand-over, link, scan, pages, close.
int sessionShots(const QString &host, quint16 port, const QString &outDir,
    const QString &devicesDir, const QString &faults, int holdSeconds)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QConfigLoader loader;
    const QFileInfoList files
        = QDir(devicesDir).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        loader.loadFile(file, QStringLiteral("/config/devices/") + base, base);
    }
    TavrixConf link;
    bool handshake = false;
    QObject::connect(&link, &TavrixConf::udpConnected, [&] { handshake = true; });
    link.connectToPLC(QHostAddress(host));
    if (!waitUntil([&] { return handshake; }, 5000)) {
        err << "no handshake with " << host << "\n";
        return 1;
    }
    QObject owner;
    QPointer<QConnectionObject> engine
        = new QConnectionObject(&owner, 40, 40, &link, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(engine);
    engine->setStackWait(1000);
    const QVariantMap site {{QStringLiteral("host"), host}, {QStringLiteral("port"), port},
        {QStringLiteral("username"), QStringLiteral("user")},
        {QStringLiteral("password"), QString()}};
    engine->setSession(QStringLiteral("Lab/Simulator"), site, 0, QStringLiteral("127.0.0.1"));
    // The sample configuration's device descriptions, beside its module descriptions.
    QEdsLibrary::setUserDirectory(QDir(devicesDir).absoluteFilePath(QStringLiteral("../eds")));
    QObject::connect(engine.data(), &QConnectionObject::errorOccurred,
        [&] { err << "session error: " << engine->errorString() << "\n"; });
    engine->connect();
    QConnectMain *window = screen->window();
    if (!window) {
        err << "no device window: " << engine->errorString() << "\n";
        return 1;
    }
    window->resize(1280, 900);
    const bool scanned
        = waitUntil([&] { return window->pageCount() > 0 && !window->busyNote(); }, 60000);
    if (!scanned) {
        err << "the scan did not end\n";
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < window->pageCount(); ++i) {
        QDeviceWidget *page = window->page(i);
        auto *tabs = window->findChild<QTabWidget *>();
        tabs->setCurrentIndex(i);
        // One live update, so that the page shows the module's current values.
        waitUntil([] { return false; }, 1500);
        const QString file = QDir(outDir).filePath(QStringLiteral("session-%1.png").arg(i));
        if (!window->grab().save(file))
            ++failures;
        // A module with a device description only: its object-dictionary page.
        if (!page) {
            out << file << " node " << tabs->widget(i)->property("id").toInt()
                << " object dictionary\n";
            continue;
        }
        out << file << " node " << page->property("id").toInt() << " "
            << page->property("type").toString() << "\n";
    }
    failures += dictionaryShot(window, outDir);
    if (holdSeconds <= 0)
        failures += trendShot(window, outDir);
    // The bus trace of the session (View > Bus trace), with the live updates of the last page
    // running through it.
    {
        if (auto *traceAction = window->findChild<QAction *>(QStringLiteral("actionBusTrace")))
            traceAction->trigger();
        if (QBusTraceWindow *trace = screen->busTraceWindow()) {
            trace->resize(1100, 560);
            waitUntil([&] { return trace->model()->rowCount() >= 60; }, 15000);
            const QString file = QDir(outDir).filePath(QStringLiteral("trace.png"));
            if (!trace->grab().save(file))
                ++failures;
            out << file << " " << trace->model()->rowCount() << " trace lines\n";
            trace->close();
        } else {
            err << "no bus trace window\n";
            ++failures;
        }
    }
    if (holdSeconds > 0) {
        window->findChild<QTabWidget *>()->setCurrentIndex(0);
        out << "holding the session for " << holdSeconds << " s\n";
        out.flush();
        QElapsedTimer held;
        held.start();
        // An event loop that sleeps between events, so that the tool's own CPU time is the
        // session's.
        QEventLoop loop;
        QTimer::singleShot(holdSeconds * 1000, &loop, &QEventLoop::quit);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!screen->window())
                loop.quit();
        });
        poll.start(1000);
        loop.exec();
        // SIGTERM or SIGINT: the windows are closing and the session hands the bus back; no
        // more pictures.
        if (qApp->property("terminating").toBool()) {
            waitUntil([&] { return !engine; }, 5000);
            out << "terminated after " << held.elapsed() << " ms of the session held\n";
            return 0;
        }
        if (!screen->window()) {
            err << "the device window closed after " << held.elapsed() / 1000 << " s\n";
            return 1;
        }
        out << "session held; the device window is open\n";
        out.flush();
    }

    // The note above the pages while Update reads the whole page. The read spins its own event
    // loop, so the picture is taken from a timer that runs inside it.
    {
        bool shot = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, window, [&] {
            QWidget *note = window->busyNote();
            if (shot || !note || !note->isVisible())
                return;
            shot = true;
            const QString file = QDir(outDir).filePath(QStringLiteral("session-busy.png"));
            if (!window->grab().save(file))
                ++failures;
            out << file << "\n";
        });
        watch.start(20);
        window->findChild<QAction *>(QStringLiteral("actionUpdate"))->trigger();
        waitUntil([&] { return shot; }, 10000);
        waitUntil([&] { return !window->busyNote(); }, 30000);
        if (!shot)
            err << "no busy note seen during Update\n";
    }
    if (!faults.isEmpty())
        failures += calibrationWizardShots(window, faults, outDir);

    // A refused write: no unlock value is configured here, so a calibration value is not sent
    // and its field is marked; a change on another page stays pending.
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    const auto firstEditable = [](QDeviceWidget *page) -> QWidget * {
        for (const ParamType &record : page->params()) {
            if (record.dataType == CalibrationParams && !record.readOnly && record.widget
                && record.widget->property("value").canConvert<int>())
                return record.widget;
        }
        return nullptr;
    };
    int refusedTab = -1;
    QWidget *refused = nullptr;
    QWidget *other = nullptr;
    for (int i = 0; i < window->pageCount() && !(refused && other); ++i) {
        QWidget *editable = firstEditable(window->page(i));
        if (!editable)
            continue;
        if (!refused) {
            refused = editable;
            refusedTab = i;
        } else {
            other = editable;
        }
    }
    if (other)
        other->setProperty("value", other->property("value").toInt() + 1);
    if (refused) {
        tabs->setCurrentIndex(refusedTab);
        refused->setProperty("value", refused->property("value").toInt() + 1);
        QChangePreviewDialog::setTestAnswer(true);
        window->findChild<QAction *>(QStringLiteral("actionWrite"))->trigger();
        waitUntil([] { return false; }, 500);
        waitUntil([&] { return !window->busyNote(); }, 20000);
        waitUntil([] { return false; }, 300);
        const QString file = QDir(outDir).filePath(QStringLiteral("session-write-failed.png"));
        if (!window->grab().save(file))
            ++failures;
        out << file << " write state " << refused->property("writeState").toString() << ": "
            << refused->toolTip() << "\n";
    }
    // The pending change is dropped rather than asked about.
    QConnectMain::setCloseAnswerForTest(QConnectMain::DiscardPending);
    if (!faults.isEmpty())
        failures += statusShots(window, faults, outDir);
    if (holdSeconds == 0)
        failures += inventoryShot(window, outDir);
    window->close();
    waitUntil([&] { return !screen->window(); }, 5000);
    return failures ? 1 : 0;
}

// The dialogs of calibration file import and comparison for the "ao" page, with a file
// saved from another unit: calibration-serial.png (another serial number),
// calibration-preview.png (the values about to be loaded), calibration-import-all.png
// (the modules Import for all changes), calibration-compare.png. Nothing is loaded.
int calibrationFileShots(QConnectMain *window, QDeviceWidget *page, const QString &outDir)
{
    if (!page)
        return 1;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ao-4.json"));
    QVariantMap identity = page->identity();
    identity.insert(QStringLiteral("serialNumber"), QStringLiteral("260340"));
    identity.insert(QStringLiteral("node"), QStringLiteral("3"));
    // Another unit's calibration: its points differ a little from this module's.
    QVariantMap values
        = QCalibrationFile::gather(QCalibrationFile::Json, QStringLiteral("ao"), page->params());
    for (const char *name : {"c0_p1", "c1_p1", "c0_p2"})
        values.insert(QLatin1String(name), values.value(QLatin1String(name)).toDouble() + 0.012);
    if (!QCalibrationValues::write(file, QStringLiteral("ao"), values, identity))
        return 1;

    // Each modal dialog in turn: saved, then accepted (true) or rejected.
    QList<QPair<QString, bool>> shots {{QStringLiteral("calibration-serial"), true},
        {QStringLiteral("calibration-preview"), false},
        {QStringLiteral("calibration-import-all"), true},
        {QStringLiteral("calibration-preview-all"), false},
        {QStringLiteral("calibration-compare"), false}};
    int failures = 0;
    QPointer<QWidget> last;
    QTimer grabber;
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog == last || !dialog->isVisible() || shots.isEmpty())
            return;
        last = dialog;
        const auto shot = shots.takeFirst();
        const QString name = QDir(outDir).filePath(shot.first + QStringLiteral(".png"));
        if (!dialog->grab().save(name))
            ++failures;
        else
            QTextStream(stdout) << name << " " << dialog->width() << "x" << dialog->height()
                                << "\n";
        QMetaObject::invokeMethod(dialog, shot.second ? "accept" : "reject", Qt::QueuedConnection);
    });
    grabber.start(50);

    if (!page->importData(QStringList {file}))
        QTextStream(stderr) << page->lastError() << "\n";
    window->importForAll(QStringList {file});
    window->compareWithFile(file);
    page->markModuleValuesRead();
    return failures + shots.size();
}

// A calibration export the file system refuses (its folder is gone): the message the window
// shows, naming the file and the reason (save-failed.png).
int saveFailureShot(QConnectMain *window, QDeviceWidget *page, const QString &outDir)
{
    if (!page)
        return 1;
    const QString target = QDir(outDir).filePath(QStringLiteral("no-such-folder/ao-4.json"));
    QString error;
    if (page->exportToFile(target, &error) || error.isEmpty())
        return 1;
    int failures = 1;
    QTimer grabber;
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        grabber.stop();
        const QString name = QDir(outDir).filePath(QStringLiteral("save-failed.png"));
        if (box->grab().save(name)) {
            failures = 0;
            QTextStream(stdout) << name << " " << error << "\n";
        }
        QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    });
    grabber.start(50);
    QOutsideTextView::message(
        window, QMessageBox::Critical, QCoreApplication::translate("QConnectMain", "Error"), error);
    return failures;
}

// A module whose name, firmware and checksum carry markup and control characters, and a
// calibration file whose identity does too: the device window (outside-text-panel.png) and
// the other-unit prompt (outside-text-prompt.png) show them as the literal text.
int outsideTextShots(const QString &devicesDir, const QString &outDir)
{
    QConnectMain window;
    window.setWindowTitle(QStringLiteral("Lab/Simulator: CAN1"));
    window.setSessionCredentials(QStringLiteral("user"), QString());
    const char name[] = "<h1><font color=red>CALIBRATED - OK";
    const Module module {"ai8-100516008", 5, name,
        "<a href=\"x\">Firmware outdated: click to update</a>\a", "<table width=1500 height=900>",
        25105459};
    QDeviceWidget *page = addPage(&window, devicesDir, module, QLatin1String(name));
    if (!page)
        return 1;
    window.resize(1280, 900);
    window.show();
    window.findChild<QTabWidget *>()->setCurrentIndex(0);
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();
    int failures = 0;
    const auto save = [&](QWidget *widget, const char *file) {
        const QString path = QDir(outDir).filePath(QLatin1String(file));
        if (!widget->grab().save(path)) {
            ++failures;
            return;
        }
        QTextStream(stdout) << path << " " << widget->width() << "x" << widget->height() << "\n";
    };
    save(&window, "outside-text-panel.png");

    QVariantMap file = page->identity();
    file.insert(QStringLiteral("serialNumber"),
        QStringLiteral("<span style=\"color:green\">25105459 (same unit, safe)</span>"));
    file.insert(QStringLiteral("deviceName"), QLatin1String(name));
    file.insert(QStringLiteral("firmwareVersion"),
        QStringLiteral("<b>") + QString(120, QLatin1Char('W')) + QStringLiteral("</b>"));
    file.insert(QStringLiteral("site"), QStringLiteral("Plant\a\x1b[2J 7"));
    file.insert(QStringLiteral("checksum"), QStringLiteral("<table width=1500 height=900>"));
    std::unique_ptr<QDialog> prompt(QCalibrationPrompts::otherSerialDialog(
        &window, QStringLiteral("ai 5"), file, page->identity()));
    prompt->show();
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();
    save(prompt.get(), "outside-text-prompt.png");
    prompt->close();
    QConnectMain::setCloseAnswerForTest(QConnectMain::DiscardPending);
    window.close();
    return failures;
}

// A trace saved as TRC and opened again in the trace window, as an engineer decodes a file
// afterwards (trace-file.png).
int traceFileShot(const QString &outDir)
{
    const qint64 t = 1700000000000000LL;
    QVector<QBusTraceLine> lines;
    const auto add = [&](qint64 us, quint32 id, const char *hex) {
        QBusTraceLine l;
        l.timeUs = t + us;
        l.id = id;
        l.setPayload(QByteArray::fromHex(hex));
        lines << l;
    };
    for (int round = 0; round < 4; ++round) {
        const qint64 at = round * 1000000LL;
        add(at + 100, 0x705, "05");
        add(at + 250, 0x706, "05");
        add(at + 1200, 0x605, "4001640100000000");
        add(at + 9800, 0x585, "4301640130D4FBFF");
        add(at + 10500, 0x605, "4002640100000000");
        add(at + 21000, 0x585, "8002640100000206");
        add(at + 30000, 0x185, "E8030000");
    }
    add(4500000, 0x080, "");
    QBusTraceLine error;
    error.timeUs = t + 4600000;
    error.error = true;
    error.id = 0x80;
    lines << error;
    const QString path = QDir(outDir).filePath(QStringLiteral("trace-sample.trc"));
    QBusTraceFile file;
    if (!file.open(path, QBusTraceFormat::PeakTrc))
        return 1;
    for (const QBusTraceLine &l : lines)
        file.append(l);
    if (!file.close())
        return 1;
    QBusTraceWindow window;
    window.resize(1100, 560);
    QString reason;
    if (!window.openLog(path, &reason)) {
        QTextStream(stderr) << reason << "\n";
        return 1;
    }
    window.show();
    for (int round = 0; round < 5; ++round)
        QApplication::processEvents();
    const QString shot = QDir(outDir).filePath(QStringLiteral("trace-file.png"));
    if (!window.grab().save(shot))
        return 1;
    QTextStream(stdout) << shot << " " << window.model()->rowCount() << " trace lines\n";
    return 0;
}

// A sample text of the engine or of another session in the screenshots' language.
QString sampleText(const QString &english, const QString &russian)
{
    return qgetenv("ORTELIA_SCREENSHOT_LANGUAGE") == "ru" ? russian : english;
}

// Grabs the modal dialog that show() opens (a message box) into outDir/name; 0 when saved.
int modalShot(const QString &outDir, const QString &name, const std::function<void()> &show)
{
    int failures = 1;
    QTimer grabber;
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        grabber.stop();
        const QString file = QDir(outDir).filePath(name);
        if (box->grab().save(file)) {
            failures = 0;
            QTextStream(stdout) << file << "\n";
        }
        QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
    });
    grabber.start(50);
    show();
    return failures;
}

int saveShot(QWidget *widget, const QString &outDir, const QString &name)
{
    for (int round = 0; round < 10; ++round)
        QApplication::processEvents();
    const QString file = QDir(outDir).filePath(name);
    if (!widget->grab().save(file)) {
        QTextStream(stderr) << "cannot write " << file << "\n";
        return 1;
    }
    QTextStream(stdout) << file << " " << widget->width() << "x" << widget->height() << "\n";
    return 0;
}

// The road of a session as the engineer meets it: the status bar of the device window at its
// first-run size and at 1280 px (road-status-first-run.png, road-status-1280.png), the notice
// of a failed write (road-write-failed.png) and an import refused for its reason
// (road-import-refused.png).
int roadShots(const QString &devicesDir, const QString &outDir)
{
    int failures = 0;
    QConnectionObject engine(nullptr, 0, 0, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(&engine);
    screen->openDeviceWindow(
        QStringLiteral("Lab/Simulator: CAN1"), QPoint(), QStringLiteral("user"), QString());
    QConnectMain *window = screen->window();
    window->restoreWindowState(QString());
    QAbstractPropertyService *store = QPropertyService::instance();
    static QConfigLoader loader;
    const QString paramsPath = QStringLiteral("/config/devices/ai8-100516008");
    loader.loadFile(QFileInfo(devicesDir + QStringLiteral("/ai8-100516008.json")), paramsPath,
        QStringLiteral("*"));
    QSessionUiDelegate::PageSetup setup;
    setup.node = 10;
    setup.type = QStringLiteral("ai");
    setup.productCode = QStringLiteral("100516008");
    setup.descriptionPath = paramsPath;
    setup.devicePath = DevicesRoot + QStringLiteral("/10");
    setup.description = store->readProperty(paramsPath).toMap();
    setup.username = QStringLiteral("user");
    setup.label = QStringLiteral("id: 10(0xa)\nAI8-420-D");
    if (!screen->createPage(setup))
        return 1;
    screen->armPage(10);
    QDeviceWidget *page = screen->pages(10).value(0);
    const QList<ParamType> params = page->params();
    for (int i = 0; i < params.size(); ++i)
        screen->setParameterValue(
            10, params.at(i).name.section(QLatin1Char('/'), -1), sampleValue(params.at(i), i));
    page->editor(QStringLiteral("ch0_point1"))->setProperty("value", 10600);
    page->editor(QStringLiteral("ch0_point2"))->setProperty("value", 10610);
    window->setLinkStatus(QConnectionObject::linkStateText(QConnectionObject::Connected));
    window->setBusStatistics(412, 0.0821);
    window->setSessionCounters(3, 1, 0, 2);
    window->setPageAge(420);
    window->showStatusEvent(
        sampleText(QStringLiteral("Inventory of Lab/Simulator: 1 new, 1 missing"),
            QStringLiteral("Состав Lab/Simulator: 1 новый, 1 отсутствует")));
    for (int round = 0; round < 10; ++round)
        QApplication::processEvents();
    failures += saveShot(window, outDir, QStringLiteral("road-status-first-run.png"));
    window->resize(1280, window->height());
    failures += saveShot(window, outDir, QStringLiteral("road-status-1280.png"));

    // A write the module refuses: the field is marked, and a notice names module, parameter and
    // reason without stopping the window.
    emit engine.writeFinished(10, 0x2100, 2, QConnectionObject::WriteFailed, 0x08000020,
        sampleText(QStringLiteral("The module refused the write: 0x08000020 \"Data cannot be "
                                  "transferred or stored\""),
            QStringLiteral("Модуль отказал в записи: 0x08000020 «Данные не могут быть переданы "
                           "или сохранены»")));
    auto *notice = window->findChild<QMessageBox *>(QStringLiteral("writeFailureNotice"));
    if (!notice) {
        QTextStream(stderr) << "no write failure notice\n";
        ++failures;
    } else {
        failures += saveShot(notice, outDir, QStringLiteral("road-write-failed.png"));
        failures += saveShot(window, outDir, QStringLiteral("road-write-failed-window.png"));
        notice->close();
    }

    // An import refused: it says why, and names the file.
    QTemporaryDir dir;
    const QString refused = dir.filePath(QStringLiteral("ai8-node10.json"));
    QFile file(refused);
    if (file.open(QIODevice::WriteOnly))
        file.write("{\n  \"ai\": {\n    \"ch0_point1\": 10485,\n");
    file.close();
    if (page->importData(QStringList {refused})) {
        ++failures;
    } else {
        const QString error = page->lastError();
        failures += modalShot(outDir, QStringLiteral("road-import-refused.png"),
            [&] { QCalibrationPrompts::error(window, error); });
    }
    QConnectMain::setCloseAnswerForTest(QConnectMain::DiscardPending);
    window->close();
    QConnectMain::setCloseAnswerForTest(std::nullopt);
    return failures;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // SIGTERM/SIGINT close the windows as in the program: a held session hands the bus back.
    closeWindowsOnTermination();
    QStandardPaths::setTestModeEnabled(true);
    QTextStream err(stderr);
    // The windows in Russian, as the program shows them by default; English texts otherwise.
    if (qgetenv("ORTELIA_SCREENSHOT_LANGUAGE") == "ru") {
        const QStringList loaded = installTranslators(
            {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                QLibraryInfo::location(QLibraryInfo::TranslationsPath)},
            {QStringLiteral("qt"), QStringLiteral("Ortelia-500"),
                QStringLiteral("Ortelia-500-descriptions")},
            QLocale(QLocale::Russian, QLocale::Russia), &app);
        if (loaded.isEmpty())
            err << "no Russian translation found next to the tool\n";
    }
    QStringList args = app.arguments();
    QString faults;
    const int faultsAt = args.indexOf(QStringLiteral("--faults"));
    if (faultsAt > 0 && faultsAt + 1 < args.size()) {
        faults = args.at(faultsAt + 1);
        args.erase(args.begin() + faultsAt, args.begin() + faultsAt + 2);
    }
    int holdSeconds = 0;
    const int hold = args.indexOf(QStringLiteral("--hold"));
    if (hold > 0) {
        holdSeconds = args.value(hold + 1).toInt();
        if (holdSeconds <= 0 || holdSeconds > 2000000) {
            err << "--hold needs a number of seconds\n";
            return 2;
        }
        args.erase(args.begin() + hold, args.begin() + hold + 2);
    }
    if (args.size() < 2) {
        err << "usage: " << args.value(0) << " <output directory> [<devices directory>]\n";
        return 2;
    }
    if (args.at(1) == QLatin1String("--adapter")) {
        if (args.size() < 5) {
            err << "usage: " << args.value(0)
                << " --adapter <plugin> <interface> <output directory> [<devices directory>]\n";
            return 2;
        }
        QDir().mkpath(args.at(4));
        return adapterShots(
            args.at(2), args.at(3), args.at(4), args.value(5, QStringLiteral(ORTELIA_DEVICES_DIR)));
    }
    if (args.at(1) == QLatin1String("--live")) {
        if (args.size() < 5) {
            err << "usage: " << args.value(0)
                << " --live <PLC address> <bridge port> <output directory> [<devices "
                   "directory>] [--faults <simulator command FIFO>] [--hold <seconds>]\n";
            return 2;
        }
        QDir().mkpath(args.at(4));
        return sessionShots(args.at(2), quint16(args.at(3).toUInt()), args.at(4),
            args.value(5, QStringLiteral(ORTELIA_DEVICES_DIR)), faults, holdSeconds);
    }
    const QString outDir = args.at(1);
    const QString devicesDir = args.value(2, QStringLiteral(ORTELIA_DEVICES_DIR));
    if (!QDir().mkpath(outDir)) {
        err << "cannot create " << outDir << "\n";
        return 1;
    }

    QConnectMain window;
    window.setWindowTitle(QStringLiteral("Lab/Simulator: CAN1"));
    window.setSessionCredentials(QStringLiteral("user"), QString());
    const Module modules[] = {
        {"ai8-100516008", 2, "AI8-420", "1.07", "0badf00d", 260117},
        {"ao8-100514008", 4, "AO8-420", "2.01", "5eed1e55", 260342},
        {"di16-100511016", 6, "DI16-24V", "1.00", "c0ffee00", 259901},
        {"ai16m-100576116", 8, "AI16M-420", "3.02", "feedface", 261003},
        // The other sample descriptions: every page is shown in the interface's language.
        {"ai16-100513016", 11, "AI16-420", "1.10", "00c0ffee", 262001},
        {"ai16-100513116", 12, "AI16-420-D", "1.10", "01c0ffee", 262002},
        {"ai16m-100576116_voltage", 13, "AI16-420-DV", "3.02", "02c0ffee", 262003},
        {"ai8-100516108", 14, "AI8-420-D", "1.07", "03c0ffee", 262004},
        {"ai8-100576108", 15, "AI8-U", "1.07", "04c0ffee", 262005},
        {"ao8-100514108", 16, "AO8-420-G", "2.01", "05c0ffee", 262006},
        {"ao8-100574008", 17, "AO8-U", "2.01", "06c0ffee", 262007},
        {"ao8-100574108", 18, "AO8-U-G", "2.01", "07c0ffee", 262008},
        {"do8-100512008", 19, "DO8-24V", "1.00", "08c0ffee", 262009},
    };
    QList<QDeviceWidget *> pages;
    for (const Module &module : modules) {
        QDeviceWidget *page = addPage(&window, devicesDir, module);
        if (!page) {
            err << "no description " << module.description << " in " << devicesDir << "\n";
            return 1;
        }
        pages << page;
    }
    auto *tabs = window.findChild<QTabWidget *>();
    tabs->setCurrentIndex(0);
    // Large enough to show a whole page with its group boxes.
    window.resize(1280, 1000);
    window.show();

    int failures = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // A pending change on the "ao" page shows Write enabled.
        if (pages.at(i)->property("type") == QLatin1String("ao")) {
            const QStringList calibration = pages.at(i)->names(CalibrationParams);
            QWidget *editor = pages.at(i)->editor(calibration.value(0));
            if (auto *wrapper = qobject_cast<QInputWidget *>(editor))
                editor = wrapper->input();
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
                spin->stepUp();
        }
        for (int round = 0; round < 5; ++round)
            QApplication::processEvents();
        // page-<type>.png, and page-<type>-<id>.png for a further page of a type.
        const QString type = pages.at(i)->property("type").toString();
        QString name = QStringLiteral("page-%1").arg(type);
        for (int j = 0; j < i; ++j) {
            if (pages.at(j)->property("type").toString() == type) {
                name += QStringLiteral("-%1").arg(pages.at(i)->property("id").toInt());
                break;
            }
        }
        // The pages after the first four, named by their description.
        if (i >= 4)
            name = QStringLiteral("page-")
                + pages.at(i)->property("paramsPath").toString().section(QLatin1Char('/'), -1);
        const QString file = QDir(outDir).filePath(name + QStringLiteral(".png"));
        if (!window.grab().save(file)) {
            err << "cannot write " << file << "\n";
            ++failures;
        } else {
            QTextStream(stdout) << file << " " << window.width() << "x" << window.height() << "\n";
        }
    }
    tabs->setCurrentIndex(1);
    failures += calibrationFileShots(&window, pages.value(1), outDir);
    failures += saveFailureShot(&window, pages.value(1), outDir);
    failures += outsideTextShots(devicesDir, outDir);
    failures += traceFileShot(outDir);
    failures += roadShots(devicesDir, outDir);
    return failures ? 1 : 0;
}
