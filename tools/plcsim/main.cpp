// plcsim: plays the PLC runtime's configuration service, its CAN-to-UDP
// bridge and the modules on its CAN bus, on loopback addresses only.
#include "blowfishcbc.h"
#include "busfile.h"
#include "busgenerator.h"
#include "edsobjects.h"
#include "helptext.h"
#include "simlog.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace plcsim;

namespace {

// Self-pipe ends: the signal handler writes to index 0 and the event loop reads index 1; both stay
// -1 until socketpair runs, which happens before the handlers are installed.
int g_signalFds[2] = {-1, -1};

// Only writes one byte, since write is async-signal-safe while Qt calls are not; a failed write is
// ignored and loses only that wake-up.
void onSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(g_signalFds[0], &byte, 1);
    (void)written;
}

// Prefers plcsim-buses/default.json next to the executable, else the path fixed at build time,
// returned even if it does not exist so main can name it in its log line.
QString defaultBusFile()
{
    const QString nextToBinary
        = QCoreApplication::applicationDirPath() + QStringLiteral("/plcsim-buses/default.json");
    if (QFileInfo::exists(nextToBinary))
        return nextToBinary;
    return QStringLiteral(PLCSIM_SOURCE_BUSES "/default.json");
}

// Parses with base 0, so "0x10" is 16 and "010" is 8; empty parts are skipped, and an unparsable
// part or one outside 1..127 fails the whole list, though nodes before it are already appended to
// *nodes.
bool parseNodeList(const QString &text, QList<int> *nodes)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int node = part.trimmed().toInt(&ok, 0);
        if (!ok || node < 1 || node > 127)
            return false;
        nodes->append(node);
    }
    return true;
}

// Reads control commands from standard input without blocking; end of input
// only switches the reader off.
class StdinReader : public QObject
{
public:
    // F_GETFD fails when descriptor 0 is closed; then no notifier is created and readInput never
    // runs.
    StdinReader(Simulator *simulator, QObject *parent)
        : QObject(parent)
        , m_simulator(simulator)
    {
        if (::fcntl(STDIN_FILENO, F_GETFD) == -1) {
            logEvent(QStringLiteral("stdin: not open; control commands disabled"));
            return;
        }
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    // Runs when the notifier reports stdin readable; bytes collect in m_buffer and each complete
    // line is passed to Simulator::execute in arrival order.
    void readInput()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // EAGAIN and EINTR just wait for the next activation.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // End of input or any other read error disables the notifier for good; the simulator keeps
        // running and a last line without a newline is never executed.
        if (n <= 0) {
            m_notifier->setEnabled(false);
            logEvent(QStringLiteral("stdin: end of input; still running"));
            return;
        }
        m_buffer.append(buffer, int(n));
        int newline;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            // The line excludes the '\n'; a '\r' from CRLF input stays in the text passed to
            // execute.
            const QString line = QString::fromUtf8(m_buffer.left(newline));
            m_buffer.remove(0, newline + 1);
            m_simulator->execute(line);
        }
        // What remains after the loop has no newline; past 64 KiB it is discarded, so one endless
        // line cannot grow the buffer without bound.
        if (m_buffer.size() > 65536)
            m_buffer.clear();
    }

    Simulator *m_simulator;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
};

} // namespace

// Parses and checks every option first, returning 2 on any error before the simulator starts, then
// loads the bus, sets up signal and parent watching, starts the simulator and runs the event loop
// until a signal, a quit request or the parent's exit ends it.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("plcsim"));
    nowNs(); // starts the clock

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulates the PLC side on loopback: the runtime's configuration service (UDP), "
        "the CAN-to-UDP bridge (TCP requests, candump lines by UDP to port 8123 of the client) "
        "and the modules on the CAN bus as described by a bus file."));
    // Handled by hand below rather than through addHelpOption, so the output can add README
    // sections.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption busFile({QStringLiteral("b"), QStringLiteral("bus")},
        QStringLiteral("Bus file (JSON). Default: plcsim-buses/default.json next to the binary, "
                       "else the source tree's."),
        QStringLiteral("file"));
    const QCommandLineOption address({QStringLiteral("a"), QStringLiteral("address")},
        QStringLiteral("Loopback address of the PLC (default 127.0.0.2)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption configPort(QStringLiteral("config-port"),
        QStringLiteral("UDP port of the configuration service (default 6670)."),
        QStringLiteral("port"), QStringLiteral("6670"));
    const QCommandLineOption tcpPort(QStringLiteral("tcp-port"),
        QStringLiteral("TCP port of the bridge (default 6680)."), QStringLiteral("port"),
        QStringLiteral("6680"));
    const QCommandLineOption dumpPort(QStringLiteral("dump-port"),
        QStringLiteral("UDP port the bus lines are sent to (default 8123)."),
        QStringLiteral("port"), QStringLiteral("8123"));
    const QCommandLineOption requireStart(QStringLiteral("require-start"),
        QStringLiteral("The bridge refuses TCP until \"start can2udp;\" arrived, and stops on "
                       "\"stop can2udp;\"."));
    const QCommandLineOption handshakeUnsigned(QStringLiteral("handshake-unsigned"),
        QStringLiteral("Print the handshake reply's key fields 5-8 as unsigned 32-bit decimals "
                       "(default: signed). See \"Handshake reply\" below."));
    const QCommandLineOption bitrate(QStringLiteral("bitrate"),
        QStringLiteral("Bus bit rate (overrides the bus file)."), QStringLiteral("bit/s"));
    const QCommandLineOption answerDelay(QStringLiteral("answer-delay"),
        QStringLiteral("Answer delay of every module (overrides the bus file)."),
        QStringLiteral("ms"));
    const QCommandLineOption answerJitter(QStringLiteral("answer-jitter"),
        QStringLiteral("Every answer waits up to this much more, uniformly random, beyond its "
                       "delay (overrides the bus file; default 0)."),
        QStringLiteral("ms"));
    const QCommandLineOption late(QStringLiteral("late"),
        QStringLiteral("This share of the module answers is held back MS ms beyond its delay "
                       "(e.g. 10,300)."),
        QStringLiteral("percent,ms"));
    const QCommandLineOption toggleError(QStringLiteral("toggle-error"),
        QStringLiteral("Comma-separated node ids whose next segmented upload sends its first "
                       "segment with the wrong toggle bit (as the command toggle-error)."),
        QStringLiteral("nodes"));
    const QCommandLineOption abortSegment(QStringLiteral("abort-segment"),
        QStringLiteral("Comma-separated node ids that answer their next 0x70 segment request "
                       "with abort 0x08000000 (as the command abort-segment)."),
        QStringLiteral("nodes"));
    const QCommandLineOption heartbeat(QStringLiteral("heartbeat"),
        QStringLiteral("Heartbeat period, 0 = none (overrides the bus file)."),
        QStringLiteral("ms"));
    const QCommandLineOption unlockValue(QStringLiteral("unlock-value"),
        QStringLiteral("Calibration unlock value (overrides the bus file)."),
        QStringLiteral("value"));
    const QCommandLineOption batchLines(QStringLiteral("batch-lines"),
        QStringLiteral(
            "The bridge sends a datagram once it holds this many lines (1..64, default 16)."),
        QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption batchMs(QStringLiteral("batch-ms"),
        QStringLiteral("... or this long after the first line went in (default 2)."),
        QStringLiteral("ms"), QStringLiteral("2"));
    const QCommandLineOption loss(QStringLiteral("loss"),
        QStringLiteral("Share of bus lines the bridge loses."), QStringLiteral("percent"),
        QStringLiteral("0"));
    const QCommandLineOption duplicate(QStringLiteral("dup"),
        QStringLiteral("Share of bus lines the bridge sends twice."), QStringLiteral("percent"),
        QStringLiteral("0"));
    const QCommandLineOption load(QStringLiteral("load"),
        QStringLiteral("Background traffic (PDOs 0x180-0x4FF, SYNC 0x080) on can0, as a share of "
                       "the bus (max 95)."),
        QStringLiteral("percent"), QStringLiteral("0"));
    const QCommandLineOption sdoOnly(QStringLiteral("sdo-only"),
        QStringLiteral("Forward only identifiers 0x580-0x5FF, 0x600-0x67F, 0x700-0x77F (default: "
                       "every frame of the bus)."));
    const QCommandLineOption foreign(QStringLiteral("foreign"),
        QStringLiteral("Source address of the \"foreign\" command (default 127.0.0.3)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.3"));
    const QCommandLineOption mirror(QStringLiteral("mirror"),
        QStringLiteral("Send every bus datagram a second time from this loopback address."),
        QStringLiteral("address"));
    const QCommandLineOption silent(QStringLiteral("silent"),
        QStringLiteral("Comma-separated node ids that start silent."), QStringLiteral("nodes"));
    const QCommandLineOption modules(QStringLiteral("modules"),
        QStringLiteral("Fill the bus up to this many modules (1..127) with copies of the bus "
                       "file's modules, at the free node ids."),
        QStringLiteral("count"));
    const QCommandLineOption canbus(QStringLiteral("canbus"),
        QStringLiteral("Put can0 also on a CAN adapter road: a Qt SerialBus plugin and interface "
                       "(\"virtualcan:can0\", \"socketcan:vcan0\")."),
        QStringLiteral("plugin:interface"));
    const QCommandLineOption seed(QStringLiteral("seed"),
        QStringLiteral("Seed for noise, loss, duplicates and background traffic (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Log every frame, request and upload."));
    const QCommandLineOption noStdin(
        QStringLiteral("no-stdin"), QStringLiteral("Do not read commands from standard input."));
    const QCommandLineOption parentPid(QStringLiteral("parent-pid"),
        QStringLiteral("Stop as soon as this process (the one that started plcsim) is gone."),
        QStringLiteral("pid"));
    parser.addOptions({help, busFile, address, configPort, tcpPort, dumpPort, requireStart,
        handshakeUnsigned, bitrate, answerDelay, answerJitter, late, heartbeat, unlockValue,
        batchLines, batchMs, loss, duplicate, load, sdoOnly, foreign, mirror, silent, toggleError,
        abortSegment, canbus, seed, verbose, noStdin, parentPid});
    parser.addOption(modules);
    // parse() rather than process(): errors print here and return 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "plcsim: %s\n(try --help)\n", qPrintable(parser.errorText()));
        return 2;
    }
    // Help prints the option list plus three README sections and returns 0 before any bus file is
    // read.
    if (parser.isSet(help)) {
        const QString text = parser.helpText() + QLatin1Char('\n')
            + readmeSection(QStringLiteral("Handshake reply")) + QLatin1Char('\n')
            + readmeSection(QStringLiteral("Standard-input commands")) + QLatin1Char('\n')
            + readmeSection(QStringLiteral("Bus file format"));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    setVerbose(parser.isSet(verbose));

    // Every failure after parsing prints "plcsim: message" on stderr and returns 2 through this
    // helper.
    auto fail = [](const QString &message) {
        std::fprintf(stderr, "plcsim: %s\n", qPrintable(message));
        return 2;
    };
    // Accepts 1..65535 only; 0, a larger value or text fails and leaves *out unchanged.
    auto port = [&](const QCommandLineOption &option, quint16 *out) {
        bool ok = false;
        const uint v = parser.value(option).toUInt(&ok);
        if (!ok || v == 0 || v > 65535)
            return false;
        *out = quint16(v);
        return true;
    };
    // Inclusive range check on a double; integer options go through it too, so "16.5" passes for
    // --batch-lines and int() truncates it to 16.
    auto number = [&](const QCommandLineOption &option, double min, double max, double *out) {
        bool ok = false;
        const double v = parser.value(option).toDouble(&ok);
        if (!ok || v < min || v > max)
            return false;
        *out = v;
        return true;
    };

    QString error;
    // A failed crypto setup ends the program before the bus file is read.
    if (!initCrypto(&error))
        return fail(error);

    // Bus file.
    BusSpec bus;
    const QString busPath = parser.isSet(busFile) ? parser.value(busFile) : defaultBusFile();
    QFile file(busPath);
    // A readable file must parse and every module's description must load, with EDS paths relative
    // to the bus file's directory; any failure aborts.
    if (file.open(QIODevice::ReadOnly)) {
        if (!parseBusFile(file.readAll(), &bus, &error))
            return fail(QStringLiteral("%1: %2").arg(busPath, error));
        for (ModuleSpec &module : bus.modules) {
            if (!addEdsObjects(&module, QFileInfo(busPath).absolutePath(), &error))
                return fail(QStringLiteral("%1: %2").arg(busPath, error));
        }
        logEvent(QStringLiteral("bus file %1")
                     .arg(QDir::toNativeSeparators(QFileInfo(busPath).absoluteFilePath())));
    } else if (parser.isSet(busFile)) {
        return fail(QStringLiteral("cannot read %1: %2").arg(busPath, file.errorString()));
    } else {
        logEvent(QStringLiteral("no default bus file at %1; the bus starts empty").arg(busPath));
    }

    if (parser.isSet(modules)) {
        bool ok = false;
        const int count = parser.value(modules).toInt(&ok);
        if (!ok || count < 1 || count > 127)
            return fail(QStringLiteral("--modules is 1..127"));
        // Applied after the bus file and its EDS objects are loaded.
        fillBus(&bus, count);
        logEvent(QStringLiteral("bus of %1 modules").arg(bus.modules.size()));
    }

    Simulator::Options options;
    double value = 0;
    // Unparsable text gives a null QHostAddress, caught before the loopback test.
    options.address = QHostAddress(parser.value(address));
    if (options.address.isNull() || !isLoopback(options.address))
        return fail(QStringLiteral("--address must be an IPv4 loopback address (127.0.0.0/8)"));
    options.foreign = QHostAddress(parser.value(foreign));
    if (options.foreign.isNull() || !isLoopback(options.foreign))
        return fail(QStringLiteral("--foreign must be an IPv4 loopback address (127.0.0.0/8)"));
    if (parser.isSet(mirror)) {
        options.mirror = QHostAddress(parser.value(mirror));
        if (options.mirror.isNull() || !isLoopback(options.mirror))
            return fail(QStringLiteral("--mirror must be an IPv4 loopback address (127.0.0.0/8)"));
    }
    // The first bad port stops the check; all three share one message.
    if (!port(configPort, &options.configPort) || !port(tcpPort, &options.bridge.tcpPort)
        || !port(dumpPort, &options.bridge.dumpPort))
        return fail(QStringLiteral("ports are 1..65535"));
    options.requireStart = parser.isSet(requireStart);
    options.handshakeUnsigned = parser.isSet(handshakeUnsigned);
    options.bridge.sdoOnly = parser.isSet(sdoOnly);
    if (!number(batchLines, 1, 64, &value))
        return fail(QStringLiteral("--batch-lines is 1..64"));
    options.bridge.batchLines = int(value);
    if (!number(batchMs, 0, 10000, &value))
        return fail(QStringLiteral("--batch-ms is 0..10000"));
    options.bridge.batchMs = int(value);
    // --load is capped at Simulator::maxLoadPercent, and the message reports that bound.
    if (!number(loss, 0, 100, &options.lossPercent)
        || !number(duplicate, 0, 100, &options.duplicatePercent)
        || !number(load, 0, Simulator::maxLoadPercent, &options.loadPercent))
        return fail(QStringLiteral("--loss and --dup are 0..100 percent, --load 0..%1")
                        .arg(Simulator::maxLoadPercent));
    // 0..4294967295 fits quint32; a fraction is truncated by the cast.
    if (!number(seed, 0, 4294967295.0, &value))
        return fail(QStringLiteral("--seed is a 32-bit number"));
    options.seed = quint32(value);
    if (parser.isSet(canbus)) {
        QString plugin, iface;
        // The spec is only validated here; plugin and interface are discarded and the full text is
        // passed on.
        if (!AdapterBus::parseSpec(parser.value(canbus), &plugin, &iface))
            return fail(QStringLiteral("--canbus takes PLUGIN:INTERFACE (\"virtualcan:can0\")"));
        options.canbus = parser.value(canbus);
    }
    if (parser.isSet(silent) && !parseNodeList(parser.value(silent), &options.silent))
        return fail(QStringLiteral("--silent takes node ids 1..127, comma-separated"));
    if (parser.isSet(toggleError)
        && !parseNodeList(parser.value(toggleError), &options.toggleError))
        return fail(QStringLiteral("--toggle-error takes node ids 1..127, comma-separated"));
    if (parser.isSet(abortSegment)
        && !parseNodeList(parser.value(abortSegment), &options.abortSegment))
        return fail(QStringLiteral("--abort-segment takes node ids 1..127, comma-separated"));
    // The bus-file overrides follow, each applied only when its option is given.
    if (parser.isSet(bitrate)) {
        if (!number(bitrate, 1000, 1000000, &value))
            return fail(QStringLiteral("--bitrate is 1000..1000000"));
        bus.bitrate = quint32(value);
    }
    if (parser.isSet(answerDelay)) {
        if (!number(answerDelay, 0, 60000, &value))
            return fail(QStringLiteral("--answer-delay is 0..60000"));
        bus.answerDelayMs = int(value);
        // Each module's own value is set to -1 beside the new bus-wide one, as --answer-jitter and
        // --heartbeat also do, since the option applies to every module.
        for (ModuleSpec &m : bus.modules)
            m.answerDelayMs = -1;
    }
    if (parser.isSet(answerJitter)) {
        if (!number(answerJitter, 0, 60000, &value))
            return fail(QStringLiteral("--answer-jitter is 0..60000"));
        bus.answerJitterMs = int(value);
        for (ModuleSpec &m : bus.modules)
            m.answerJitterMs = -1;
    }
    if (parser.isSet(late)) {
        // Exactly two comma-separated parts: "10,300" sets 10 percent and 300 ms; "10" fails
        // because parts.value(1) is empty, "10,300,5" because the size is not 2.
        const QStringList parts = parser.value(late).split(QLatin1Char(','));
        bool percentOk = false;
        bool msOk = false;
        const double percent = parts.value(0).toDouble(&percentOk);
        const int ms = parts.value(1).toInt(&msOk);
        if (parts.size() != 2 || !percentOk || !msOk || percent < 0 || percent > 100 || ms < 0
            || ms > 600000)
            return fail(QStringLiteral("--late takes PERCENT,MS (0..100, 0..600000)"));
        bus.lateAnswerPercent = percent;
        bus.lateAnswerMs = ms;
    }
    if (parser.isSet(heartbeat)) {
        if (!number(heartbeat, 0, 3600000, &value))
            return fail(QStringLiteral("--heartbeat is 0..3600000"));
        bus.heartbeatMs = int(value);
        for (ModuleSpec &m : bus.modules)
            m.heartbeatMs = -1;
    }
    pid_t watchedParent = 0;
    if (parser.isSet(parentPid)) {
        bool ok = false;
        const int pid = parser.value(parentPid).toInt(&ok);
        // Process ids 0 and 1 are refused.
        if (!ok || pid <= 1)
            return fail(QStringLiteral("--parent-pid takes the id of the starting process"));
        watchedParent = pid_t(pid);
    }
    if (parser.isSet(unlockValue)) {
        bool ok = false;
        // Base 0 accepts hex with "0x", decimal and octal with a leading zero; values above
        // 0xFFFFFFFF fail.
        const qulonglong v = parser.value(unlockValue).toULongLong(&ok, 0);
        if (!ok || v > 0xFFFFFFFFull)
            return fail(QStringLiteral("--unlock-value is a 32-bit number"));
        bus.unlockValue = quint32(v);
    }

    // SIGTERM / SIGINT end the event loop through a socket pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return fail(QStringLiteral("socketpair failed"));
    // Each activation reads one byte, logs and quits the loop; the notifier lives on main's stack
    // for the whole of exec().
    QSocketNotifier signalNotifier(g_signalFds[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        const ssize_t n = ::read(g_signalFds[1], &byte, 1);
        (void)n;
        logEvent(QStringLiteral("signal received; stopping"));
        app.quit();
    });
    // SA_RESTART resumes system calls the handler interrupted; the handlers go in only after
    // socketpair filled g_signalFds, and SIGPIPE is ignored so writing to a closed connection
    // returns an error instead of ending the process.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Whoever started us may crash without stopping us: once it is gone we
    // are handed to another parent. Polled rather than a parent-death signal,
    // which would also fire when merely the starting thread ends.
    QTimer parentWatch;
    if (watchedParent > 0) {
        // getppid changes once the watched parent exits and the process is reparented; the timer
        // checks every 250 ms.
        auto checkParent = [&] {
            if (::getppid() != watchedParent) {
                logEvent(QStringLiteral("parent process %1 is gone; stopping").arg(watchedParent));
                app.quit();
            }
        };
        QObject::connect(&parentWatch, &QTimer::timeout, &app, checkParent);
        parentWatch.start(250);
        // Also checked at once: a wrong pid, or a parent already gone, fails the start instead of
        // stopping after the first tick.
        if (::getppid() != watchedParent)
            return fail(QStringLiteral("process %1 is not (or no longer) the parent of plcsim")
                            .arg(watchedParent));
    }

    // Built only after every option passed; quitRequested ends the event loop just as a signal
    // does.
    Simulator simulator(options, bus);
    QObject::connect(&simulator, &Simulator::quitRequested, &app, &QCoreApplication::quit);
    if (!simulator.start(&error))
        return fail(error);
    // Parented to the simulator, so it is destroyed with it when main returns; --no-stdin skips it
    // entirely.
    if (!parser.isSet(noStdin))
        new StdinReader(&simulator, &simulator);

    // The ready line carries no time prefix so that scripts can match it whole.
    const QString ready
        = QStringLiteral("plcsim ready udp=%1:%2 tcp=%1:%3%4")
              .arg(options.address.toString())
              .arg(options.configPort)
              .arg(options.bridge.tcpPort)
              .arg(options.requireStart ? QStringLiteral(" bridge=waiting") : QString());
    logRaw(ready);
    const int rc = app.exec();
    // stop runs after the event loop returns, whatever ended it, and the exit code is exec's.
    simulator.stop();
    logEvent(QStringLiteral("plcsim stopped"));
    return rc;
}
