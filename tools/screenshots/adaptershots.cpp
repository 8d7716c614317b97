/*
 * Drives a device-window session over a CAN adapter and saves screenshots of its status bar.
 * Device descriptions are loaded first. A connection object is opened on an adapter site, and the
 * code waits for the window and for the end of the scan. It grabs the status bar during live
 * traffic. It then injects controller error frames into the session's adapter link and grabs the
 * bar again. Each wait spins the Qt event loop, so the session's signals and timers run in
 * between.
 */
#include "adaptershots.h"

#include "deviceui/ui/qconnectmain.h"
#include "deviceui/ui/qdevicewindowdelegate.h"
#include "plclink/qcanadapterlink.h"
#include "plclink/qconnectionobject.h"
#include "shell/qconfigloader.h"

#include <QCanBusFrame>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QStatusBar>
#include <QTextStream>

#include <functional>

namespace {

// Spins the event loop in 50 ms slices until the condition holds or the deadline passes. It
// returns the condition checked once more, so a condition that always returns false turns it into
// a plain pause.
bool waitFor(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace

int adapterShots(
    const QString &plugin, const QString &iface, const QString &outDir, const QString &devicesDir)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QConfigLoader loader;
    const QFileInfoList files
        = QDir(devicesDir).entryInfoList({QStringLiteral("*.json")}, QDir::Files);
    for (const QFileInfo &file : files) {
        // The part before the first dot names the device: "ai.x.json" is loaded as "ai" under
        // /config/devices/ai.
        const QString base = file.fileName().section(QLatin1Char('.'), 0, 0);
        loader.loadFile(file, QStringLiteral("/config/devices/") + base, base);
    }
    QObject owner;
    // A QPointer turns null when the connection object is destroyed, which lets the waits below
    // notice that the session has gone.
    QPointer<QConnectionObject> engine
        = new QConnectionObject(&owner, 40, 40, nullptr, nullptr, nullptr);
    auto *screen = new QDeviceWindowDelegate(engine);
    const QVariantMap site {{QStringLiteral("kind"), QStringLiteral("adapter")},
        {QStringLiteral("plugin"), plugin}, {QStringLiteral("interface"), iface},
        {QStringLiteral("bitrate"), 500000}, {QStringLiteral("username"), QStringLiteral("user")},
        {QStringLiteral("password"), QString()}};
    engine->setSession(QStringLiteral("Bench/Adapter"), site, 0, QString());
    QObject::connect(engine.data(), &QConnectionObject::errorOccurred,
        [&] { err << "session error: " << engine->errorString() << "\n"; });
    engine->connect();
    // Waits up to 10 s for either the window or the end of the engine. A timeout and a vanished
    // engine both end the run with 1.
    if (!waitFor([&] { return !engine || screen->window(); }, 10000) || !engine) {
        err << "no adapter session\n";
        return 1;
    }
    QConnectMain *window = screen->window();
    window->resize(2100, 900);
    // Pages present and no busy note mean the scan has finished; this waits up to 60 s for that.
    if (!waitFor([&] { return window->pageCount() > 0 && !window->busyNote(); }, 60000)) {
        err << "the scan over the adapter did not end\n";
        return 1;
    }
    // A second of live updates, so that the traffic figures are the bus's.
    waitFor([] { return false; }, 1500);
    int failures = 0;
    // Only the status bar is grabbed. A failed save is counted, yet its path is still printed.
    const auto save = [&](const char *name) {
        const QString file = QDir(outDir).filePath(QLatin1String(name));
        if (!window->statusBar()->grab().save(file))
            ++failures;
        out << file << "\n";
    };
    save("status-adapter.png");

    // What the controller reports when the bus goes bad: a few error frames, the last one
    // saying error-passive (as SocketCAN hands them on).
    if (auto *adapter = engine->findChild<QCanAdapterLink *>()) {
        QVector<QCanBusFrame> frames;
        // Two protocol-violation frames and a controller-error frame. Byte 1 is zero in the first
        // two and is set only in the last one.
        for (int i = 0; i < 3; ++i) {
            QCanBusFrame frame(QCanBusFrame::ErrorFrame);
            frame.setError(
                i < 2 ? QCanBusFrame::ProtocolViolationError : QCanBusFrame::ControllerError);
            QByteArray data(8, '\0');
            data[1] = char(i < 2 ? 0x00 : 0x20);
            frame.setPayload(data);
            frames << frame;
        }
        // The frames go straight into the link as if received, stamped with the current time in
        // milliseconds.
        adapter->processFrames(frames, QDateTime::currentMSecsSinceEpoch());
        waitFor([] { return false; }, 300);
        save("status-adapter-errors.png");
    } else {
        err << "no adapter link in the session\n";
        ++failures;
    }
    engine->close();
    // Waits up to 5 s for the engine to be destroyed. The count of failed saves is returned, while
    // the early exits above return 1.
    waitFor([&] { return !engine; }, 5000);
    return failures;
}
