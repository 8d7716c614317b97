/*
 * Ties the simulated system together: it owns two CanBus instances, the UDP Bridge, an optional
 * AdapterBus, the ConfigService and the SdoModules, which are keyed by bus and node. Frames from
 * the bridge, the adapter, the modules' frameOut signals, background traffic and the send command
 * are all submitted to a bus. Every frame a bus transmits comes back through onFrame, which routes
 * SDO requests and NMT resets to modules, queues their answers with a modelled delay, feeds the
 * meter and forwards the frame to the bridge and the adapter. Text commands reach runCommand
 * through execute and change this state at run time.
 */
#include "simulator.h"

#include "edsobjects.h"
#include "helptext.h"
#include "simlog.h"

#include <QDir>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace plcsim {

namespace {
// With buses 0 and 1 and nodes up to 127 every key is distinct; for example, bus 1 node 5 gives
// 261. The same key indexes m_modules, m_lastAnswerReadyNs and the meter's transfer state.
int moduleKey(int bus, int node)
{
    return bus * 256 + node;
}

// Base 0 accepts decimal, 0x-prefixed hexadecimal and leading-zero octal, so "0x10" gives 16 and
// "010" gives 8. Text outside [min, max] or not a number is refused, and *out is left unchanged.
bool toInt(const QString &text, int *out, int min, int max)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 0);
    if (!ok || v < min || v > max)
        return false;
    *out = int(v);
    return true;
}

// Accepts 0 to 100 inclusive, fractions allowed. Anything else is refused and *out is left
// unchanged.
bool toPercent(const QString &text, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || v < 0 || v > 100)
        return false;
    *out = v;
    return true;
}
} // namespace

// The two generators come from the same seed but are separate, so draws for answer timing do not
// shift the sequence used for background frames and junk lines. A run with a given seed therefore
// repeats both.
Simulator::Simulator(const Options &options, const BusSpec &bus, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_bus(bus)
    , m_random(options.seed)
    , m_timingRandom(options.seed ^ 0x7A11E5u)
{
    // Both buses are always created, whatever the bus description holds. Frames a bus drops
    // because it is overloaded appear only in verbose mode.
    for (int i = 0; i < 2; ++i) {
        m_buses[i] = new CanBus(i, bus.bitrate, this);
        connect(m_buses[i], &CanBus::frameTransmitted, this, &Simulator::onFrame);
        connect(m_buses[i], &CanBus::frameDropped, this, [i](const CanFrame &f) {
            logDetail(QStringLiteral("bus can%1 overloaded: frame %2 dropped")
                          .arg(i)
                          .arg(f.id, 3, 16, QLatin1Char('0')));
        });
    }
    // The bridge always listens on the simulator's own address, whatever address its own options
    // carry.
    Bridge::Options bridgeOptions = options.bridge;
    bridgeOptions.address = options.address;
    m_bridge = new Bridge(bridgeOptions, options.seed, this);
    m_bridge->setLoss(options.lossPercent);
    m_bridge->setDuplicate(options.duplicatePercent);
    connect(m_bridge, &Bridge::datagramSent, this, [this] { m_meter.forwarded(nowNs()); });
    // The bus number is masked to 0 or 1, so a request can only land on one of the two buses.
    connect(m_bridge, &Bridge::request, this,
        [this](const CanFrame &frame) { m_buses[frame.bus & 1]->submit(frame, nowNs()); });
    QString plugin, iface;
    // An adapter exists only when the canbus option parses as a plugin and interface. Its frames
    // are stamped with the adapter's bus and marked fromAdapter, and onFrame checks that mark so
    // they are not sent back to the adapter.
    if (AdapterBus::parseSpec(options.canbus, &plugin, &iface)) {
        m_adapter = new AdapterBus(plugin, iface, 0, options.seed, this);
        m_adapter->setLoss(options.lossPercent);
        m_adapter->setDuplicate(options.duplicatePercent);
        connect(m_adapter, &AdapterBus::frameReceived, this, [this](CanFrame frame) {
            frame.bus = m_adapter->bus();
            frame.fromAdapter = true;
            m_buses[frame.bus]->submit(frame, nowNs());
        });
    }
    m_config = new ConfigService(options.address, options.configPort, this);
    m_config->setUnsignedKeyFields(options.handshakeUnsigned);
    connect(m_config, &ConfigService::serviceCommand, this, &Simulator::onServiceCommand);

    // A 10 ms precise timer drives onBackgroundTick. It runs only while some bus has background
    // load.
    m_backgroundTimer.setInterval(10);
    m_backgroundTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_backgroundTimer, &QTimer::timeout, this, &Simulator::onBackgroundTick);
    // Only bus 0 takes the start-up load, capped at maxLoadPercent; bus 1 is set only by the load
    // command.
    m_load[0] = qBound(0.0, options.loadPercent, double(maxLoadPercent));
}

bool Simulator::start(QString *error)
{
    // The address check, the mirror, the config service, the bridge and the adapter all come
    // before any module is created, so a failure returns before any module exists.
    if (!isLoopback(m_options.address)) {
        *error = QStringLiteral("%1 is not a loopback address (127.0.0.0/8)")
                     .arg(m_options.address.toString());
        return false;
    }
    if (!m_options.mirror.isNull() && !m_bridge->setForeignMirror(m_options.mirror, error))
        return false;
    if (!m_config->start(error))
        return false;
    // With requireStart the bridge is not started here; onServiceCommand starts it when the config
    // service reports a can2udp start.
    if (!m_options.requireStart && !m_bridge->start(error))
        return false;
    if (m_options.requireStart)
        logEvent(QStringLiteral("bridge: refuses TCP until \"start can2udp;\" arrives"));
    if (m_adapter && !m_adapter->join(error))
        return false;
    // Boot delays start at 10 ms and step by 7 ms modulo 200 (10, 17, 24, ...), so the boot-up
    // frames of many modules are spread out. After a stagger of 196, the 30th module wraps to 3,
    // which gives 13 ms.
    int stagger = 0;
    for (const ModuleSpec &spec : qAsConst(m_bus.modules)) {
        if (!addModule(spec, 10 + stagger, error))
            return false;
        stagger = (stagger + 7) % 200;
    }
    // Fault options are applied only once every module exists. A node that matches no module is
    // skipped without a message.
    for (int node : qAsConst(m_options.silent)) {
        if (SdoModule *m = findModule(node))
            m->setSilent(true);
    }
    for (int node : qAsConst(m_options.toggleError)) {
        if (SdoModule *m = findModule(node))
            m->armToggleError();
    }
    for (int node : qAsConst(m_options.abortSegment)) {
        if (SdoModule *m = findModule(node))
            m->armSegmentAbort();
    }
    // Only start-up load on bus 0 starts the timer here; the load command starts it later when
    // needed.
    if (m_load[0] > 0)
        m_backgroundTimer.start();
    m_lastBackgroundNs = nowNs();
    logEvent(
        QStringLiteral("bus: %1 module(s), %2 bit/s, answer delay %3 ms%4, heartbeat %5 ms%6")
            .arg(m_modules.size())
            .arg(m_bus.bitrate)
            .arg(m_bus.answerDelayMs)
            .arg(m_bus.answerJitterMs > 0
                    ? QStringLiteral(" + 0..%1 ms jitter").arg(m_bus.answerJitterMs)
                    : QString())
            .arg(m_bus.heartbeatMs)
            .arg(m_bus.lateAnswerPercent > 0 ? QStringLiteral(", %1% of the answers %2 ms late")
                                                   .arg(m_bus.lateAnswerPercent)
                                                   .arg(m_bus.lateAnswerMs)
                                             : QString()));
    return true;
}

// Modules and the config service are left running; only background traffic and the bridge stop.
void Simulator::stop()
{
    m_backgroundTimer.stop();
    m_bridge->stop(QStringLiteral("simulator ends"));
}

// When the same node exists on both buses, the bus 0 module is returned, so a command that takes a
// node id reaches the bus 1 module only when bus 0 has no such node.
SdoModule *Simulator::findModule(int node) const
{
    if (SdoModule *m = m_modules.value(moduleKey(0, node)))
        return m;
    return m_modules.value(moduleKey(1, node));
}

bool Simulator::addModule(const ModuleSpec &spec, int bootDelayMs, QString *error)
{
    // A duplicate bus/node pair is refused before the module is built.
    const int key = moduleKey(spec.bus, spec.node);
    if (m_modules.contains(key)) {
        *error = QStringLiteral("node %1 already exists on can%2").arg(spec.node).arg(spec.bus);
        return false;
    }
    auto *module = new SdoModule(spec, m_bus, m_options.seed, this);
    // Module frames, heartbeats and boot-up frames included, take the same masked submit path as
    // bridge requests.
    connect(module, &SdoModule::frameOut, this,
        [this](const CanFrame &frame) { m_buses[frame.bus & 1]->submit(frame, nowNs()); });
    m_modules.insert(key, module);
    // Schedules the module's boot-up frame; the add command passes 0, while start staggers the
    // delays.
    module->start(bootDelayMs);
    logEvent(
        QStringLiteral("module: node %1 on can%2, product code %3 (0x%4), \"%5\", %6 objects%7")
            .arg(spec.node)
            .arg(spec.bus)
            .arg(spec.productCode)
            .arg(spec.productCode, 0, 16)
            .arg(spec.name)
            .arg(module->objectCount())
            .arg(module->isSilent() ? QStringLiteral(", silent") : QString()));
    return true;
}

void Simulator::removeModule(SdoModule *module)
{
    // Queued answers are withdrawn and the key removed while bus and node can still be read, so
    // nothing from this node is transmitted after the delete.
    dropOwedAnswers(module, QStringLiteral("removed"));
    m_modules.remove(moduleKey(module->bus(), module->node()));
    logEvent(
        QStringLiteral("module: node %1 on can%2 removed").arg(module->node()).arg(module->bus()));
    delete module;
}

// Called for each frame a bus has put on the wire, with endNs the time its last bit ends.
// durationNs is the frame's time on the wire: for example, 111 bits at 125000 bit/s last 888000
// ns.
void Simulator::onFrame(const CanFrame &frame, qint64 endNs)
{
    logDetail(QStringLiteral("bus:%1").arg(QString::fromLatin1(candumpLine(frame))));
    // Masking with 0xF80 keeps the upper bits of the 11-bit id and 0x7F the low seven, so id 0x605
    // splits into function 0x600 and node 5.
    const int function = frame.id & 0xF80;
    const int node = frame.id & 0x7F;
    const qint64 durationNs = qint64(
        std::llround(double(canFrameBits(frame)) * 1e9 / double(m_buses[frame.bus]->bitrate())));
    qint64 delayNs = 0;
    bool answered = false;
    if (function == 0x600 && node > 0) {
        if (SdoModule *m = m_modules.value(moduleKey(frame.bus, node))) {
            // A client abort ends the transfer: the module sends nothing more for it.
            if (!m->isSilent() && frame.data.size() == 8 && (quint8(frame.data.at(0)) >> 5) == 4)
                dropOwedAnswers(m, QStringLiteral("client abort"));
            // The module receives endNs in whole milliseconds. An empty answer means it stays
            // quiet: nothing is queued and the frame is not counted as answered.
            const QByteArray answer = m->handleRequest(frame.data, endNs / 1000000);
            if (!answer.isEmpty()) {
                answered = true;
                CanFrame reply;
                reply.bus = frame.bus;
                reply.id = quint16(0x580 + node);
                reply.data = answer;
                // The delay is drawn per answer, so jitter and late answers vary from one request
                // to the next.
                delayNs = answerDelayNs(m, answer);
                // A module answers its requests in order: jitter never lets a later
                // answer of the same module overtake an earlier one.
                qint64 &last = m_lastAnswerReadyNs[moduleKey(frame.bus, node)];
                // last holds the ready time of this module's previous answer. If that answer is
                // due at 15 ms and this one would be due at 12 ms, this one is also submitted for
                // 15 ms.
                last = qMax(endNs + delayNs, last);
                m_buses[frame.bus]->submit(reply, last);
            }
        }
    } else if (frame.id == 0x000 && frame.data.size() >= 2) {
        // NMT: reset node / reset communication reboot the addressed modules.
        const quint8 command = quint8(frame.data.at(0));
        const int target = quint8(frame.data.at(1));
        if (command == 0x81 || command == 0x82) {
            for (SdoModule *m : qAsConst(m_modules)) {
                if (m->bus() == frame.bus && (target == 0 || target == m->node())
                    && !m->isSilent()) {
                    dropOwedAnswers(m, QStringLiteral("NMT reset"));
                    m->reboot();
                }
            }
        }
    }
    // The meter, the bridge and the adapter see every frame, including requests no module answered
    // and module replies once they are transmitted.
    m_meter.frame(frame, endNs, durationNs, delayNs, answered);
    m_bridge->busFrame(frame);
    // Frames that came in from the adapter are not sent back to it.
    if (m_adapter && frame.bus == m_adapter->bus() && !frame.fromAdapter)
        m_adapter->send(frame);
}

// Per-module values below 0 fall back to the bus values. Jitter adds a uniform 0..jitterMs: with
// delay 5, jitter 2 and a draw of 0.25, the result is 5.5 ms, or 5500000 ns. A late answer adds
// lateAnswerMs on top.
qint64 Simulator::answerDelayNs(SdoModule *module, const QByteArray &answer)
{
    const ModuleSpec &spec = module->spec();
    const int delayMs = spec.answerDelayMs >= 0 ? spec.answerDelayMs : m_bus.answerDelayMs;
    const int jitterMs = spec.answerJitterMs >= 0 ? spec.answerJitterMs : m_bus.answerJitterMs;
    qint64 ns = qint64(delayMs) * 1000000;
    if (jitterMs > 0)
        ns += qint64(std::llround(m_timingRandom.generateDouble() * jitterMs * 1e6));
    // The late-answer draw is made only when both settings are positive, so with late answers off
    // the timing generator advances only for jitter.
    if (m_bus.lateAnswerPercent > 0 && m_bus.lateAnswerMs > 0
        && m_timingRandom.generateDouble() * 100 < m_bus.lateAnswerPercent) {
        ns += qint64(m_bus.lateAnswerMs) * 1000000;
        logEvent(QStringLiteral("node %1: late answer %2 held back %3 ms (due in %4 ms)")
                     .arg(module->node())
                     .arg(hexBytes(answer))
                     .arg(m_bus.lateAnswerMs)
                     .arg(double(ns) / 1e6, 0, 'f', 3));
    }
    return ns;
}

void Simulator::dropOwedAnswers(SdoModule *module, const QString &why)
{
    // Withdraws every queued frame with this module's answer id 0x580 + node from its bus and
    // forgets the module's ordering mark, so its next answer is not held behind withdrawn ones. It
    // also ends the module's transfer in the meter and logs only when something was withdrawn.
    const int key = moduleKey(module->bus(), module->node());
    const int withdrawn = m_buses[module->bus() & 1]->withdraw(quint16(0x580 + module->node()));
    m_lastAnswerReadyNs.remove(key);
    m_meter.transferEnded(key);
    if (withdrawn > 0)
        logEvent(QStringLiteral("node %1: %2 owed answer(s) withdrawn (%3)")
                     .arg(module->node())
                     .arg(withdrawn)
                     .arg(why));
}

QString Simulator::timingText(const SdoModule *module) const
{
    const ModuleSpec &spec = module->spec();
    const int delayMs = spec.answerDelayMs >= 0 ? spec.answerDelayMs : m_bus.answerDelayMs;
    const int jitterMs = spec.answerJitterMs >= 0 ? spec.answerJitterMs : m_bus.answerJitterMs;
    return QStringLiteral("answer delay %1 ms%2")
        .arg(delayMs)
        .arg(jitterMs > 0 ? QStringLiteral(" + 0..%1 ms jitter").arg(jitterMs) : QString());
}

void Simulator::onServiceCommand(const QString &service, bool start)
{
    // The running flag is tracked whatever requireStart is, so restartBridge can decide whether to
    // come back up. Only with requireStart do these commands start or stop the bridge.
    if (service != QLatin1String("can2udp"))
        return; // the serial monitor is only logged
    m_can2udpRunning = start;
    if (!m_options.requireStart)
        return;
    if (start) {
        QString error;
        if (!m_bridge->start(&error))
            logEvent(QStringLiteral("bridge: %1").arg(error));
    } else {
        m_bridge->stop(QStringLiteral("\"stop can2udp;\""));
    }
}

void Simulator::onBackgroundTick()
{
    // Each tick adds load% × bitrate × elapsed seconds of credit in bits, capped at one tenth of a
    // second of bus time (bitrate / 10 bits), and spends it on random frames. For example, 30% at
    // 125000 bit/s over 10 ms gives 375 bits.
    const qint64 now = nowNs();
    const double seconds = double(now - m_lastBackgroundNs) / 1e9;
    m_lastBackgroundNs = now;
    bool any = false;
    for (int bus = 0; bus < 2; ++bus) {
        if (m_load[bus] <= 0)
            continue;
        any = true;
        m_credit[bus]
            = qMin(m_credit[bus] + m_load[bus] / 100.0 * m_buses[bus]->bitrate() * seconds,
                double(m_buses[bus]->bitrate()) / 10);
        for (;;) {
            CanFrame f;
            f.bus = bus;
            // About one frame in ten is a SYNC without data; the rest use ids 0x180..0x4FF with 1
            // to 8 random bytes.
            if (m_random.bounded(10) == 0) {
                f.id = 0x080; // SYNC
            } else {
                f.id = quint16(0x180 + m_random.bounded(0x4FF - 0x180 + 1));
                f.data.resize(1 + int(m_random.bounded(8)));
                for (char &c : f.data)
                    c = char(m_random.bounded(256));
            }
            // The frame is drawn before the credit check. A frame that does not fit is discarded,
            // and the remaining credit carries over to the next tick.
            const int bits = canFrameBits(f);
            if (m_credit[bus] < bits)
                break;
            m_credit[bus] -= bits;
            m_buses[bus]->submit(f, now);
        }
    }
    // The timer stops itself once no bus has load; the load command restarts it.
    if (!any)
        m_backgroundTimer.stop();
}

void Simulator::restartBridge(int delayMs)
{
    // The bridge stops at once and a negative delay counts as 0. With requireStart set, it
    // restarts only if can2udp was last reported running.
    m_bridge->stop(QStringLiteral("restart"));
    QTimer::singleShot(qMax(0, delayMs), this, [this] {
        if (m_options.requireStart && !m_can2udpRunning) {
            logEvent(QStringLiteral("bridge: stays down until \"start can2udp;\""));
            return;
        }
        QString error;
        if (!m_bridge->start(&error))
            logEvent(QStringLiteral("bridge: %1").arg(error));
    });
}

void Simulator::printStatus()
{
    logEvent(
        QStringLiteral("status: bridge %1, client %2, selected bus %3, %4 datagrams sent, loss "
                       "%5%, duplicates %6%")
            .arg(m_bridge->isRunning() ? QStringLiteral("listening") : QStringLiteral("down"))
            .arg(m_bridge->clientText())
            .arg(m_bridge->selectedBus() < 0 ? QStringLiteral("none")
                                             : QStringLiteral("can%1").arg(m_bridge->selectedBus()))
            .arg(m_bridge->datagramsSent())
            .arg(m_bridge->loss())
            .arg(m_bridge->duplicate())
        + (m_bus.lateAnswerPercent > 0 ? QStringLiteral(", late answers %1% held back %2 ms")
                                             .arg(m_bus.lateAnswerPercent)
                                             .arg(m_bus.lateAnswerMs)
                                       : QString()));
    if (m_adapter)
        logEvent(QStringLiteral("status: ") + m_adapter->statusText());
    for (CanBus *bus : m_buses) {
        logEvent(QStringLiteral("status: can%1 %2 bit/s, %3 frames, %4 bits, load %5% (last "
                                "second), %6 waiting, background %7%")
                     .arg(bus->number())
                     .arg(bus->bitrate())
                     .arg(bus->framesSent())
                     .arg(bus->bitsSent())
                     .arg(bus->recentLoad() * 100, 0, 'f', 1)
                     .arg(bus->pendingCount())
                     .arg(m_load[bus->number()]));
    }
    for (SdoModule *m : qAsConst(m_modules)) {
        logEvent(QStringLiteral("status: node %1 on can%2, product code %3, heartbeat %4 ms, %5%6")
                     .arg(m->node())
                     .arg(m->bus())
                     .arg(m->spec().productCode)
                     .arg(m->heartbeatMs())
                     .arg(timingText(m))
                     .arg(m->isSilent() ? QStringLiteral(", silent") : QString()));
    }
}

void Simulator::execute(const QString &line)
{
    const QString trimmed = line.trimmed();
    // Blank lines and lines starting with # are ignored. The first word, lowercased, is the
    // command, and the rest is split on spaces.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return;
    const int space = trimmed.indexOf(QLatin1Char(' '));
    const QString name = trimmed.left(space < 0 ? trimmed.size() : space).toLower();
    const QString rest = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
    QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A JSON module for add, and the text for garbage or inject, stay one argument so the spaces
    // inside them survive.
    if (name == QLatin1String("add") && rest.startsWith(QLatin1Char('{')))
        args = QStringList {rest};
    if (name == QLatin1String("garbage") || name == QLatin1String("inject"))
        args = rest.isEmpty() ? QStringList() : QStringList {rest};
    QString error;
    if (!runCommand(name, args, &error))
        logEvent(QStringLiteral("command \"%1\" failed: %2").arg(trimmed, error));
}

// Returns false with *error set on a usage or lookup failure; most successful commands log their
// effect. needModule takes a node 1..127 at the given argument position and resolves it through
// findModule.
bool Simulator::runCommand(const QString &name, const QStringList &args, QString *error)
{
    auto needModule = [&](int argument, SdoModule **module) {
        int node = 0;
        if (args.size() <= argument || !toInt(args.at(argument), &node, 1, 127)) {
            *error = QStringLiteral("node id 1..127 expected");
            return false;
        }
        *module = findModule(node);
        if (!*module) {
            *error = QStringLiteral("no module with node %1").arg(node);
            return false;
        }
        return true;
    };
    // Without an argument this takes the first module in key order, which is the lowest bus/node
    // key, or node 1 when there are no modules.
    auto firstModuleNode = [&](int argument, int *node) {
        if (args.size() > argument)
            return toInt(args.at(argument), node, 1, 127);
        *node = m_modules.isEmpty() ? 1 : m_modules.first()->node();
        return true;
    };
    // With no selected bus, commands that target the client's bus use bus 0.
    const int selected = qMax(0, m_bridge->selectedBus());
    SdoModule *module = nullptr;

    if (name == QLatin1String("help")) {
        logEvent(readmeSection(QStringLiteral("Standard-input commands")));
    } else if (name == QLatin1String("leave-bus") || name == QLatin1String("join-bus")) {
        return runAdapterCommand(name, args, error);
    } else if (name == QLatin1String("status")) {
        printStatus();
    } else if (name == QLatin1String("bustime")) {
        if (!args.isEmpty() && args.first() != QLatin1String("reset")) {
            *error = QStringLiteral("usage: bustime [reset]");
            return false;
        }
        // The report is printed before any reset, so "bustime reset" reports the period that just
        // ended.
        logEvent(m_meter.report());
        if (!args.isEmpty())
            m_meter.reset();
    } else if (name == QLatin1String("quit") || name == QLatin1String("exit")) {
        emit quitRequested();
    } else if (name == QLatin1String("add")) {
        ModuleSpec spec;
        if (args.size() == 1 && args.first().startsWith(QLatin1Char('{'))) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(args.first().toUtf8(), &parseError);
            if (!doc.isObject()) {
                *error = parseError.errorString();
                return false;
            }
            // In the JSON form, EDS objects are resolved relative to the current directory.
            if (!parseModule(doc.object(), &spec, error)
                || !addEdsObjects(&spec, QDir::currentPath(), error))
                return false;
        } else {
            int node = 0;
            if (args.isEmpty() || !toInt(args.first(), &node, 1, 127)) {
                *error = QStringLiteral("usage: add NODE [FROM] | add {module json}");
                return false;
            }
            // The short form copies the FROM module, or else the first module. With no modules at
            // all a default-constructed spec is used.
            if (args.size() > 1) {
                SdoModule *from = nullptr;
                if (!needModule(1, &from))
                    return false;
                spec = from->spec();
            } else if (!m_modules.isEmpty()) {
                spec = m_modules.first()->spec();
            }
            // The copy is never silent, and its serial is offset by the new node id: serial 1000
            // copied to node 5 becomes 1005.
            spec.node = node;
            spec.silent = false;
            spec.serial = spec.serial + quint32(node);
        }
        return addModule(spec, 0, error);
    } else if (name == QLatin1String("remove")) {
        if (!needModule(0, &module))
            return false;
        removeModule(module);
    } else if (name == QLatin1String("silence") || name == QLatin1String("wake")) {
        if (!needModule(0, &module))
            return false;
        // Silencing withdraws queued answers so nothing more goes out from the module; waking
        // withdraws nothing.
        if (name == QLatin1String("silence"))
            dropOwedAnswers(module, QStringLiteral("silenced"));
        module->setSilent(name == QLatin1String("silence"));
        logEvent(
            QStringLiteral("module: node %1 %2")
                .arg(module->node())
                .arg(module->isSilent() ? QStringLiteral("silenced") : QStringLiteral("awake")));
    } else if (name == QLatin1String("reboot")) {
        if (!needModule(0, &module))
            return false;
        // A reboot also wakes a silenced module.
        dropOwedAnswers(module, QStringLiteral("reboot"));
        module->setSilent(false);
        module->reboot();
        logEvent(QStringLiteral("module: node %1 rebooted").arg(module->node()));
    } else if (name == QLatin1String("set")) {
        int index = 0;
        int subindex = 0;
        if (!needModule(0, &module))
            return false;
        if (args.size() < 4 || !toInt(args.at(1), &index, 0, 0xFFFF)
            || !toInt(args.at(2), &subindex, 0, 255)) {
            *error = QStringLiteral("usage: set NODE INDEX SUBINDEX VALUE");
            return false;
        }
        // The value is every argument from the fourth on, joined with spaces, so string values may
        // contain spaces.
        if (!module->setValue(
                quint16(index), quint8(subindex), args.mid(3).join(QLatin1Char(' ')), error))
            return false;
        logEvent(QStringLiteral("module: node %1 object 0x%2/%3 set to %4")
                     .arg(module->node())
                     .arg(index, 4, 16, QLatin1Char('0'))
                     .arg(subindex)
                     .arg(args.mid(3).join(QLatin1Char(' '))));
    } else if (name == QLatin1String("input")) {
        int channel = 0;
        bool ok = false;
        bool noiseOk = true;
        if (!needModule(0, &module))
            return false;
        // A missing current argument parses as not ok, and the noise must be finite and not
        // negative. The channel range is checked again by the module.
        const double current = args.value(2).toDouble(&ok);
        const double noise = args.size() > 3 ? args.at(3).toDouble(&noiseOk) : 0.0;
        if (args.size() < 3 || args.size() > 4 || !toInt(args.at(1), &channel, 1, 127) || !ok
            || !noiseOk || !std::isfinite(current) || !std::isfinite(noise) || noise < 0) {
            *error = QStringLiteral("usage: input NODE CHANNEL MA [NOISE_MA]");
            return false;
        }
        double code = 0;
        if (!module->setInputCurrent(channel, current, noise, error, &code))
            return false;
        logEvent(QStringLiteral("module: node %1 input %2 at %3 mA (code %4, noise %5 mA)")
                     .arg(module->node())
                     .arg(channel)
                     .arg(current, 0, 'f', 4)
                     .arg(code, 0, 'f', 1)
                     .arg(noise, 0, 'f', 4));
    } else if (name == QLatin1String("output")) {
        int channel = 0;
        if (!needModule(0, &module))
            return false;
        if (args.size() != 2 || !toInt(args.at(1), &channel, 1, 127)) {
            *error = QStringLiteral("usage: output NODE CHANNEL");
            return false;
        }
        double current = 0;
        double code = 0;
        if (!module->outputCurrent(channel, &current, &code, error))
            return false;
        logEvent(QStringLiteral("module: node %1 output %2 code %3 gives %4 mA")
                     .arg(module->node())
                     .arg(channel)
                     .arg(code, 0, 'f', 0)
                     .arg(current, 0, 'f', 6));
    } else if (name == QLatin1String("get") || name == QLatin1String("refuse-write")) {
        int index = 0;
        int subindex = 0;
        if (!needModule(0, &module))
            return false;
        if (args.size() != 3 || !toInt(args.at(1), &index, 0, 0xFFFF)
            || !toInt(args.at(2), &subindex, 0, 255)) {
            *error = QStringLiteral("usage: %1 NODE INDEX SUBINDEX").arg(name);
            return false;
        }
        const QString object
            = QStringLiteral("0x%1/%2").arg(index, 4, 16, QLatin1Char('0')).arg(subindex);
        QByteArray bytes;
        // Both commands first check that the object exists, so a refusal can be armed only for an
        // object the module has.
        if (!module->objectBytes(quint16(index), quint8(subindex), &bytes)) {
            *error = QStringLiteral("node %1 has no object %2").arg(module->node()).arg(object);
            return false;
        }
        if (name == QLatin1String("get")) {
            logEvent(QStringLiteral("module: node %1 object %2 holds %3")
                         .arg(module->node())
                         .arg(object, QString::fromLatin1(bytes.toHex(' ')).toUpper()));
        } else {
            module->armWriteRefusal(quint16(index), quint8(subindex));
            logEvent(QStringLiteral("module: node %1 refuses the next write of %2")
                         .arg(module->node())
                         .arg(object));
        }
    } else if (name == QLatin1String("heartbeat")) {
        int ms = 0;
        if (args.isEmpty() || !toInt(args.first(), &ms, 0, 3600000)) {
            *error = QStringLiteral("usage: heartbeat MS [NODE]");
            return false;
        }
        // With NODE only that module changes. Without it, the bus default and every module change,
        // and the log names a node only when a single module was targeted.
        if (args.size() > 1) {
            if (!needModule(1, &module))
                return false;
            module->setHeartbeatMs(ms);
        } else {
            m_bus.heartbeatMs = ms;
            for (SdoModule *m : qAsConst(m_modules))
                m->setHeartbeatMs(ms);
        }
        logEvent(QStringLiteral("heartbeat period %1 ms%2")
                     .arg(ms)
                     .arg(module ? QStringLiteral(" for node %1").arg(module->node()) : QString()));
    } else if (name == QLatin1String("delay")) {
        int ms = 0;
        int jitter = 0;
        if (args.isEmpty() || args.size() > 3 || !toInt(args.first(), &ms, 0, 60000)
            || (args.size() > 1 && !toInt(args.at(1), &jitter, 0, 60000))) {
            *error = QStringLiteral("usage: delay MS [JITTER] [NODE]");
            return false;
        }
        // With NODE only that module's overrides change. Without it, the bus values change and
        // every module's overrides go back to -1, so they follow the new bus values.
        if (args.size() > 2) {
            if (!needModule(2, &module))
                return false;
            module->setAnswerTiming(ms, jitter);
            logEvent(QStringLiteral("node %1: %2").arg(module->node()).arg(timingText(module)));
        } else {
            m_bus.answerDelayMs = ms;
            m_bus.answerJitterMs = jitter;
            for (SdoModule *m : qAsConst(m_modules))
                m->setAnswerTiming(-1, -1);
            logEvent(QStringLiteral("answer delay %1 ms%2")
                         .arg(ms)
                         .arg(jitter > 0 ? QStringLiteral(" + 0..%1 ms jitter").arg(jitter)
                                         : QString()));
        }
    } else if (name == QLatin1String("late")) {
        double percent = 0;
        int ms = 0;
        if (args.size() != 2 || !toPercent(args.at(0), &percent)
            || !toInt(args.at(1), &ms, 0, 600000)) {
            *error = QStringLiteral("usage: late PERCENT MS");
            return false;
        }
        // Applies to every module and is drawn per answer in answerDelayNs.
        m_bus.lateAnswerPercent = percent;
        m_bus.lateAnswerMs = ms;
        logEvent(QStringLiteral("late answers: %1% held back %2 ms").arg(percent).arg(ms));
    } else if (name == QLatin1String("toggle-error") || name == QLatin1String("abort-segment")) {
        // needModule may already have set a more specific error; the usage text is used only when
        // no error was set.
        if (args.size() != 1 || !needModule(0, &module)) {
            if (error->isEmpty())
                *error = QStringLiteral("usage: %1 NODE").arg(name);
            return false;
        }
        if (name == QLatin1String("toggle-error")) {
            module->armToggleError();
            logEvent(QStringLiteral("module: node %1 sends the first segment of its next "
                                    "segmented upload with the wrong toggle bit")
                         .arg(module->node()));
        } else {
            module->armSegmentAbort();
            logEvent(QStringLiteral("module: node %1 answers its next 0x70 segment request with "
                                    "abort 0x08000000")
                         .arg(module->node()));
        }
    } else if (name == QLatin1String("bitrate")) {
        int bitrate = 0;
        if (args.isEmpty() || !toInt(args.first(), &bitrate, 1000, 1000000)) {
            *error = QStringLiteral("usage: bitrate BITS_PER_SECOND (1000..1000000)");
            return false;
        }
        // Both buses and the stored bus description take the new rate.
        m_bus.bitrate = quint32(bitrate);
        for (CanBus *bus : m_buses)
            bus->setBitrate(quint32(bitrate));
        logEvent(QStringLiteral("bit rate %1 bit/s").arg(bitrate));
    } else if (name == QLatin1String("drop")) {
        m_bridge->dropClient();
    } else if (name == QLatin1String("hang-bridge")) {
        m_bridge->hang();
    } else if (name == QLatin1String("restart-bridge")) {
        // Without an argument the bridge restarts after 500 ms.
        int ms = 500;
        if (!args.isEmpty() && !toInt(args.first(), &ms, 0, 600000)) {
            *error = QStringLiteral("usage: restart-bridge [MS]");
            return false;
        }
        logEvent(QStringLiteral("bridge: restarting in %1 ms").arg(ms));
        restartBridge(ms);
    } else if (name == QLatin1String("garbage") || name == QLatin1String("inject")) {
        QByteArray line = args.isEmpty() ? QByteArray() : args.first().toLatin1();
        if (line.isEmpty()) {
            static const char junk[] = "#@!zq~ 0123456789abcdef[]can";
            // Without text, 24 characters are drawn from junk; sizeof - 1 leaves out its
            // terminating null.
            for (int i = 0; i < 24; ++i)
                line += junk[m_random.bounded(int(sizeof junk) - 1)];
        }
        if (!m_bridge->injectLine(line, error))
            return false;
        logEvent(QStringLiteral("bridge: injected line \"%1\"").arg(QString::fromLatin1(line)));
    } else if (name == QLatin1String("overlong") || name == QLatin1String("truncated")) {
        int node = 0;
        if (!firstModuleNode(0, &node)) {
            *error = QStringLiteral("node id 1..127 expected");
            return false;
        }
        // The line goes to the client on the selected bus as if it were an SDO answer from the
        // node: a 12-byte payload for overlong and a 2-byte one for truncated.
        CanFrame f;
        f.bus = selected;
        f.id = quint16(0x580 + node);
        if (name == QLatin1String("overlong"))
            f.data = QByteArray::fromHex("4318100201020304aabbccdd");
        else
            f.data = QByteArray::fromHex("4318");
        if (!m_bridge->injectLine(candumpLine(f), error))
            return false;
        logEvent(QStringLiteral("bridge: injected %1 line \"%2\"")
                     .arg(name, QString::fromLatin1(candumpLine(f))));
    } else if (name == QLatin1String("loss") || name == QLatin1String("dup")) {
        double percent = 0;
        if (args.isEmpty() || !toPercent(args.first(), &percent)) {
            *error = QStringLiteral("usage: %1 PERCENT").arg(name);
            return false;
        }
        if (name == QLatin1String("loss"))
            m_bridge->setLoss(percent);
        else
            m_bridge->setDuplicate(percent);
        // The adapter gets the same setting; the command's result depends only on the bridge.
        if (m_adapter)
            runAdapterCommand(name, args, error);
        logEvent(QStringLiteral("bridge: %1 %2% of the frames")
                     .arg(name == QLatin1String("loss") ? QStringLiteral("losing")
                                                        : QStringLiteral("duplicating"))
                     .arg(percent));
    } else if (name == QLatin1String("load")) {
        double percent = 0;
        int bus = 0;
        if (args.isEmpty() || !toPercent(args.first(), &percent)
            || (args.size() > 1 && !toInt(args.at(1), &bus, 0, 1))) {
            *error = QStringLiteral("usage: load PERCENT [BUS]");
            return false;
        }
        // Credit is reset so a new rate starts without saved credit. A stopped timer is restarted
        // with a fresh reference time, so the first tick does not count idle time.
        m_load[bus] = qMin(percent, double(maxLoadPercent));
        m_credit[bus] = 0;
        if (m_load[bus] > 0 && !m_backgroundTimer.isActive()) {
            m_lastBackgroundNs = nowNs();
            m_backgroundTimer.start();
        }
        logEvent(QStringLiteral("bus can%1: background traffic %2% of the bus")
                     .arg(bus)
                     .arg(m_load[bus]));
    } else if (name == QLatin1String("send")) {
        CanFrame f;
        // Without BUS the frame goes on the client's selected bus, or bus 0.
        int bus = selected;
        if (args.isEmpty() || !parseFrameText(args.first(), &f)
            || (args.size() > 1 && !toInt(args.at(1), &bus, 0, 1))) {
            *error = QStringLiteral("usage: send ID#HEX [BUS]");
            return false;
        }
        f.bus = bus;
        m_buses[bus]->submit(f, nowNs());
        logEvent(QStringLiteral("bus can%1: sending %2").arg(bus).arg(args.first()));
    } else if (name == QLatin1String("foreign")) {
        CanFrame f;
        if (args.isEmpty() || !parseFrameText(args.first(), &f)) {
            *error = QStringLiteral("usage: foreign ID#HEX [ADDRESS]");
            return false;
        }
        f.bus = selected;
        // Without an address the default foreign address from the options is used.
        const QHostAddress from = args.size() > 1 ? QHostAddress(args.at(1)) : m_options.foreign;
        return m_bridge->sendForeign(candumpLine(f), from, error);
    } else if (name == QLatin1String("mirror")) {
        if (args.isEmpty()) {
            *error = QStringLiteral("usage: mirror ADDRESS|off");
            return false;
        }
        const QHostAddress address
            = args.first() == QLatin1String("off") ? QHostAddress() : QHostAddress(args.first());
        if (args.first() != QLatin1String("off") && address.isNull()) {
            *error = QStringLiteral("bad address %1").arg(args.first());
            return false;
        }
        if (!m_bridge->setForeignMirror(address, error))
            return false;
        logEvent(address.isNull() ? QStringLiteral("bridge: mirror off")
                                  : QStringLiteral("bridge: every datagram is also sent from %1")
                                        .arg(address.toString()));
    } else if (name == QLatin1String("batch")) {
        int lines = 0;
        int ms = 0;
        // The bridge accepts 1 to 64 lines and 0 to 10000 ms per datagram.
        if (args.size() < 2 || !toInt(args.at(0), &lines, 1, 64)
            || !toInt(args.at(1), &ms, 0, 10000)) {
            *error = QStringLiteral("usage: batch LINES MS");
            return false;
        }
        m_bridge->setBatch(lines, ms);
        logEvent(QStringLiteral("bridge: datagram after %1 lines or %2 ms").arg(lines).arg(ms));
    } else if (name == QLatin1String("filter")) {
        if (args.isEmpty()
            || (args.first() != QLatin1String("sdo") && args.first() != QLatin1String("all"))) {
            *error = QStringLiteral("usage: filter sdo|all");
            return false;
        }
        m_bridge->setSdoOnly(args.first() == QLatin1String("sdo"));
        logEvent(QStringLiteral("bridge: forwarding %1 frames").arg(args.first()));
    } else if (name == QLatin1String("verbose")) {
        // Any argument other than "off", or none at all, turns verbose mode on.
        setVerbose(args.value(0) != QLatin1String("off"));
        logEvent(QStringLiteral("verbose %1")
                     .arg(isVerbose() ? QStringLiteral("on") : QStringLiteral("off")));
    } else {
        *error = QStringLiteral("unknown command (try \"help\")");
        return false;
    }
    return true;
}

} // namespace plcsim
