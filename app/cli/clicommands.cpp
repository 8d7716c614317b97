/*
 * Runs each subcommand of the command-line tool and turns its result into an exit code. Every
 * command builds a QCommandLineParser, calls parseArguments, and only then opens a site through a
 * QCliSession with openSite or openAndScan. It then does its work (scan, object read or write,
 * backup, restore, trace) and fills an Output, whose finish prints either one JSON document or
 * text lines, sends any error to standard error and returns the code. Commands that use the bus
 * close the session before they finish the Output, so the bus is handed back first.
 * CliCommands::run picks the command by name, and names lists the same set of commands.
 */
#include "cli/clicommands.h"

#include "calibration/qcalibrationhistory.h"
#include "cli/clilogging.h"
#include "cli/qclisession.h"
#include "deviceui/qcalibrationfileplan.h"
#include "deviceui/qcalibrationmath.h"
#include "deviceui/qsdoabort.h"
#include "deviceui/qsdovalue.h"
#include "eds/qedsfile.h"
#include "inventory/qinventoryrecorder.h"
#include "inventory/qinventorystore.h"
#include "qpropertyservice.h"
#include "shell/qcheckedsavefile.h"
#include "shell/qpasswordstore.h"
#include "trace/qbustraceformat.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// The process-wide property service; storedIdentity reads a module's stored identity values
// through it.
QAbstractPropertyService *store()
{
    return QPropertyService::instance();
}

// File descriptor 2 is standard error; builds other than Unix return false here, so notes are
// never shown on them.
bool stderrIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(2);
#else
    return false;
#endif
}

// Writes the raw UTF-8 bytes and flushes at once, so output reaches a pipe in order even when the
// process ends right after.
void printOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Same as printOut, on standard error; finish and run use it for error lines, and note for
// progress.
void printErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Outside text (module names, serials, file contents) on a terminal: control characters shown
// as \xNN, never passed through.
QString plain(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Only C0 control characters and DEL are replaced, each by four visible characters: a tab
        // (0x09) becomes "\x09" and a line feed "\x0a"; everything from 0x20 up, apart from 0x7F,
        // passes unchanged.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// What one subcommand writes: a JSON document (--json) or lines of text, and the outcome.
struct Output
{
    // The command name is what finish puts into the JSON "command" field and into the prefix of
    // the error line on standard error.
    explicit Output(const QString &name)
        : command(name)
    { }

    QString command;
    // Set by parseArguments from --json. A parse error is reported before this is known, so usage
    // errors of that kind are always plain text.
    bool json = false;
    // The fields a command fills in; finish works on a copy and adds schemaVersion, command,
    // exitCode and error on top, replacing keys of those names.
    QJsonObject doc;
    // Text-mode output only; in JSON mode these lines are dropped.
    QStringList lines;

    void line(const QString &text) { lines << text; }
    // Progress and notes: on standard error, and only when that is a terminal.
    void note(const QString &text) const
    {
        if (stderrIsTerminal())
            printErr(QStringLiteral("%1\n").arg(plain(text)));
    }
    // JSON mode prints the indented document; text mode prints the lines joined by line feeds plus
    // a final one, and prints nothing when there are none. A non-empty error also goes to standard
    // error in both modes, passed through plain. It returns the code so callers can end with
    // "return out.finish(...)".
    int finish(int code, const QString &error = QString())
    {
        if (json) {
            QJsonObject out = doc;
            out.insert(QStringLiteral("schemaVersion"), CliCommands::SchemaVersion);
            out.insert(QStringLiteral("command"), command);
            out.insert(QStringLiteral("exitCode"), code);
            if (!error.isEmpty())
                out.insert(QStringLiteral("error"), error);
            printOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
        } else if (!lines.isEmpty()) {
            printOut(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        }
        if (!error.isEmpty())
            printErr(QStringLiteral("ortelia-500-cli %1: %2\n").arg(command, plain(error)));
        return code;
    }
};

// Options every subcommand that works with a site takes.
struct SiteOptions
{
    // Without --yes, openSite leaves Options::confirmed false and reads no password at all.
    QCommandLineOption yes {QStringLiteral("yes"),
        QStringLiteral(
            "Allow stopping the PLC's serial monitor while the CAN bridge has the bus.")};
    QCommandLineOption passwordStdin {QStringLiteral("password-stdin"),
        QStringLiteral("Read the site's password from the first line of standard input.")};
    QCommandLineOption stackWait {QStringLiteral("stack-wait"),
        QStringLiteral("Wait for the PLC to hand its bus over (ms, default 10000)."),
        QStringLiteral("ms")};
    QCommandLineOption scanDelay {QStringLiteral("scan-delay"),
        QStringLiteral("Start the scan this long after the last module announced itself "
                       "(ms, default 1000)."),
        QStringLiteral("ms")};
    QCommandLineOption timeout {QStringLiteral("timeout"),
        QStringLiteral("Give up the scan after this many seconds (default 60)."),
        QStringLiteral("s")};

    // Only registers the options; parseArguments adds --help and --json afterwards, so every site
    // command takes all seven.
    void add(QCommandLineParser *parser) const
    {
        parser->addOption(yes);
        parser->addOption(passwordStdin);
        parser->addOption(stackWait);
        parser->addOption(scanDelay);
        parser->addOption(timeout);
    }
};

// A site's password: ORTELIA_PASSWORD, else standard input when asked, else the keyring (where
// the window keeps it). Never from the command line.
QString sitePassword(const QString &site, bool fromStdin)
{
    // Order of sources: the environment variable first, then standard input when --password-stdin
    // is given, then the keyring.
    if (qEnvironmentVariableIsSet("ORTELIA_PASSWORD"))
        return qEnvironmentVariable("ORTELIA_PASSWORD");
    // Reads just the first line; readLine drops the line ending, so the rest of standard input is
    // left unread.
    if (fromStdin) {
        QTextStream in(stdin);
        return in.readLine();
    }
    // Without a D-Bus session bus the keyring is not asked and an empty password is returned.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return QString();
    QKeychainPasswordStore keyring(QCoreApplication::applicationName());
    // Bounds the wait for the keyring to 3000 ms.
    keyring.setTimeout(3000);
    QString secret;
    QString error;
    // A failed lookup is only logged at info level; the empty secret is still returned and the
    // open goes on with it.
    if (!keyring.readPassword(QStringLiteral("/sessions/") + site, &secret, &error))
        qCInfo(lcCli).noquote() << "no password of" << site << "from the keyring:" << error;
    return secret;
}

// Accepts decimal or a 0x/0X hexadecimal prefix after trimming: "0x1A00" gives 6656, " 42 " gives
// 42, "-5" gives -5, and "1e3" or "" fail. Range checks are left to the caller.
bool parseNumber(const QString &text, qint64 *value)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        *value = t.mid(2).toLongLong(&ok, 16);
    else
        *value = t.toLongLong(&ok, 10);
    return ok;
}

// Parses the subcommand's arguments; false with the exit code in *code (help or usage error).
bool parseArguments(QCommandLineParser *parser, const QStringList &arguments, Output *out,
    int minimum, int maximum, int *code)
{
    // Added here so that every subcommand takes --help and --json without declaring them.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const QCommandLineOption json(
        QStringLiteral("json"), QStringLiteral("Write the result as JSON (see the manual page)."));
    parser->addOption(help);
    parser->addOption(json);
    // A parse failure ends with CliExit::Usage and the parser's message; --json has not been read
    // yet, so this message is plain text only.
    if (!parser->parse(arguments)) {
        *code = out->finish(CliExit::Usage, parser->errorText());
        return false;
    }
    out->json = parser->isSet(json);
    // --help prints the help text and ends with CliExit::Done and no JSON, even when --json is
    // given as well.
    if (parser->isSet(help)) {
        printOut(parser->helpText());
        *code = CliExit::Done;
        return false;
    }
    const int count = parser->positionalArguments().size();
    // Counts positional arguments only: read needs exactly 4, inventory 0 or 1; outside the range
    // it ends with CliExit::Usage.
    if (count < minimum || count > maximum) {
        *code = out->finish(CliExit::Usage,
            QStringLiteral("wrong number of arguments; try \"%1 --help\"").arg(out->command));
        return false;
    }
    return true;
}

// Opens the site (no wait for the scan); CliExit::Done, else the code to end with (*error set).
int openSite(QCliSession *session, const QCommandLineParser &parser, const SiteOptions &o,
    const QString &site, Output *out, QString *error)
{
    // The lambda keeps a pointer to out, so every caller declares its Output before its
    // QCliSession and the Output outlives the session.
    QObject::connect(
        session, &QCliSession::note, session, [out](const QString &t) { out->note(t); });
    QCliSession::Options options;
    options.confirmed = parser.isSet(o.yes);
    qint64 n = 0;
    // Numbers are clamped, not rejected: --stack-wait and --scan-delay to 0..600000 ms, --timeout
    // to 1..86400 s and then turned into milliseconds. For example, --timeout 0 gives 1000 ms and
    // --timeout 100000 gives 86400000 ms. A value that does not parse leaves the session's default
    // in place.
    if (parser.isSet(o.stackWait) && parseNumber(parser.value(o.stackWait), &n))
        options.stackWaitMs = int(qBound<qint64>(0, n, 600000));
    if (parser.isSet(o.scanDelay) && parseNumber(parser.value(o.scanDelay), &n))
        options.scanDelayMs = int(qBound<qint64>(0, n, 600000));
    if (parser.isSet(o.timeout) && parseNumber(parser.value(o.timeout), &n))
        options.timeoutMs = int(qBound<qint64>(1, n, 86400) * 1000);
    // The password is only looked up for a confirmed open, so --password-stdin without --yes
    // leaves standard input untouched.
    if (options.confirmed)
        options.password = sitePassword(site, parser.isSet(o.passwordStdin));
    const int code = session->open(site, options);
    // An interrupted open gets a fixed message; any other failing code takes the session's own
    // error text.
    if (code != CliExit::Done)
        *error = code == CliExit::Interrupted
            ? QStringLiteral("Interrupted; the bus was handed back.")
            : session->errorString();
    return code;
}

// Opens the site and scans it; CliExit::Done, else the code to end with (*error set).
int openAndScan(QCliSession *session, const QCommandLineParser &parser, const SiteOptions &o,
    const QString &site, Output *out, QString *error)
{
    // The scan is waited for only after the open succeeded; its failure is mapped to a message the
    // same way as the open's.
    int code = openSite(session, parser, o, site, out, error);
    if (code == CliExit::Done) {
        out->note(QStringLiteral("Scanning the bus"));
        code = session->waitForScan();
        if (code != CliExit::Done)
            *error = code == CliExit::Interrupted
                ? QStringLiteral("Interrupted; the bus was handed back.")
                : session->errorString();
    }
    return code;
}

// The width is a minimum with zero padding: hex(0x1018, 4) gives "0x1018" and hex(5, 2) gives
// "0x05".
QString hex(qint64 value, int digits)
{
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0'));
}

// The property path of a node under the engine's devices root, e.g. the root followed by "/5" for
// node 5.
QString devicePath(QCliSession *session, int node)
{
    return session->engine()->devicesRoot() + QLatin1Char('/') + QString::number(node);
}

// Reads the four identity properties of the node from the property store, keyed by their property
// names; modulePlan passes them into the identity block.
QVariantMap storedIdentity(QCliSession *session, int node)
{
    QVariantMap stored;
    for (const char *key : {"Manufacturer_DevName", "Manufacturer_SerialNum",
             "Manufacturer_SoftVer", "Manufacturer_CRC32"})
        stored.insert(QLatin1String(key),
            store()->readProperty(
                devicePath(session, node) + QLatin1Char('/') + QLatin1String(key)));
    return stored;
}

// The plan of a module's calibration file, its editors showing the values read.
QCalibrationFilePlan modulePlan(QCliSession *session, int node)
{
    // value() gives a default Page for a node without one, so callers check pages().contains first
    // (backupModule iterates pages, restoreModule checks).
    const QHeadlessSessionDelegate::Page page = session->screen()->pages().value(node);
    // The loop takes one assumed editor per parameter, index for index, and replaces its value
    // with the shown form of the value read; a parameter that was not read keeps the assumed
    // editor as it is.
    const QVector<QCalibrationFilePlan::Editor> assumed
        = QCalibrationFilePlan::editorsFor(page.params);
    QVector<QCalibrationFilePlan::Editor> editors;
    editors.reserve(assumed.size());
    for (int i = 0; i < page.params.size(); ++i) {
        QCalibrationFilePlan::Editor editor = assumed.at(i);
        const QString name = QHeadlessSessionDelegate::parameterName(page.params.at(i));
        const auto value = page.values.constFind(name);
        if (value != page.values.constEnd())
            editor.value = QCalibrationFilePlan::shownValue(
                page.setup.type, page.params.at(i), name, *value);
        editors.append(editor);
    }
    // The identity block joins the product code, node, path and stored identity; backupModule
    // takes the file's serial number from it and restoreModule compares it with the file's.
    const QVariantMap identity = QCalibrationFilePlan::identityBlock(page.setup.productCode,
        QString::number(node), devicePath(session, node), storedIdentity(session, node));
    return QCalibrationFilePlan(page.setup.type, page.params, editors, identity);
}

// An invalid value or one whose text is empty becomes JSON null, so an empty module name shows as
// null rather than "".
QJsonValue jsonText(const QVariant &value)
{
    return value.isValid() && !value.toString().isEmpty() ? QJsonValue(value.toString())
                                                          : QJsonValue(QJsonValue::Null);
}

// ---------------------------------------------------------------------------------------------

int sitesCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("sites"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("List the saved sites."));
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 0, 0, &code))
        return code;
    QJsonArray list;
    // Site keys carry the "/sessions/" prefix, which mid removes: "/sessions/plant" lists as
    // "plant". QMap keeps the sites sorted by key.
    const QMap<QString, QVariantMap> sites = QCliSession::sites();
    for (auto it = sites.cbegin(); it != sites.cend(); ++it) {
        const QString name = it.key().mid(int(qstrlen("/sessions/")));
        const QString host = it.value().value(QStringLiteral("host")).toString();
        const int port = it.value().value(QStringLiteral("port")).toInt();
        // Each saved site is listed with kind "plc" and an address joined from host and port, e.g.
        // "host:502".
        list.append(QJsonObject {{QStringLiteral("name"), name}, {QStringLiteral("kind"), "plc"},
            {QStringLiteral("host"), host}, {QStringLiteral("port"), port},
            {QStringLiteral("address"), QStringLiteral("%1:%2").arg(host).arg(port)}});
        out.line(QStringLiteral("%1\tplc\t%2:%3").arg(plain(name), plain(host)).arg(port));
    }
    out.doc.insert(QStringLiteral("sites"), list);
    return out.finish(CliExit::Done);
}

int scanCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("scan"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scan a site's bus and list its modules."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The saved site."));
    SiteOptions o;
    o.add(&parser);
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 1, 1, &code))
        return code;
    const QString site = parser.positionalArguments().at(0);
    out.doc.insert(QStringLiteral("site"), site);
    QCliSession session;
    QString error;
    code = openAndScan(&session, parser, o, site, &out, &error);
    if (code != CliExit::Done)
        return out.finish(code, error);

    QJsonArray modules;
    // QMap keys are node ids, so modules are listed in ascending node order.
    const QMap<int, QVariantMap> identities = session.identities();
    // The recorder collects every identified module; it is written to the inventory after the
    // session is closed and only when it holds at least one module.
    QInventoryRecorder recorder;
    recorder.setSite(site, session.host());
    out.line(QStringLiteral("NODE\tPRODUCT\tNAME\tSERIAL\tFIRMWARE\tCHECKSUM\tDESCRIBED\tDUE"));
    for (auto it = identities.cbegin(); it != identities.cend(); ++it) {
        const int node = it.key();
        const QVariantMap &identity = it.value();
        recorder.addModule(InventoryModule::fromIdentity(node, identity));
        // "described" means the session found a page for the node; write, backup and restore need
        // one.
        const bool described = session.screen()->pages().contains(node);
        // A module without a serial gets an empty text here, so no due date is looked up and the
        // columns show "-" or null; a present serial is printed as an unsigned decimal.
        const QString serial = identity.contains(QStringLiteral("serial"))
            ? QString::number(identity.value(QStringLiteral("serial")).toUInt())
            : QString();
        // The due date comes from the stored calibration history of that serial; an invalid date
        // means none is known.
        const QDate due = serial.isEmpty() ? QDate() : CalibrationHistory::dueDate(serial);
        QJsonObject module {{QStringLiteral("node"), node},
            {QStringLiteral("productCode"),
                qint64(identity.value(QStringLiteral("productCode")).toUInt())},
            {QStringLiteral("name"), jsonText(identity.value(QStringLiteral("name")))},
            {QStringLiteral("serial"),
                serial.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(serial.toLongLong())},
            {QStringLiteral("firmware"), jsonText(identity.value(QStringLiteral("firmware")))},
            {QStringLiteral("checksum"), jsonText(identity.value(QStringLiteral("checksum")))},
            {QStringLiteral("described"), described},
            {QStringLiteral("calibrationDue"),
                due.isValid() ? QJsonValue(due.toString(Qt::ISODate))
                              : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("status"), QStringLiteral("identified")}};
        modules.append(module);
        // Tab-separated columns in the order of the header line above.
        out.line(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8")
                     .arg(node)
                     .arg(identity.value(QStringLiteral("productCode")).toUInt())
                     .arg(plain(identity.value(QStringLiteral("name")).toString()),
                         serial.isEmpty() ? QStringLiteral("-") : serial,
                         plain(identity.value(QStringLiteral("firmware")).toString()),
                         identity.value(QStringLiteral("checksum")).toString(),
                         described ? QStringLiteral("yes") : QStringLiteral("no"),
                         due.isValid() ? due.toString(Qt::ISODate) : QStringLiteral("-")));
    }
    // Nodes that did not answer their identification are listed with status "failed" and make the
    // exit code CliExit::SomeFailed.
    const QList<int> failed = session.unidentified();
    for (int node : failed) {
        modules.append(QJsonObject {{QStringLiteral("node"), node},
            {QStringLiteral("status"), QStringLiteral("failed")},
            {QStringLiteral("error"),
                QStringLiteral("Module %1 does not answer its identification").arg(node)}});
        out.line(QStringLiteral("%1\t(does not answer its identification)").arg(node));
    }
    out.doc.insert(QStringLiteral("host"), session.host());
    out.doc.insert(QStringLiteral("modules"), modules);
    // The bus is handed back before the inventory is written and the result printed.
    session.close();
    // An inventory write failure is only logged as a warning; it does not change the exit code.
    if (!recorder.modules().isEmpty() && !recorder.record())
        qCWarning(lcCli) << "the scan was not kept in the inventory";
    return out.finish(failed.isEmpty() ? CliExit::Done : CliExit::SomeFailed,
        failed.isEmpty() ? QString()
                         : QStringLiteral("%1 module(s) did not answer their identification")
                               .arg(failed.size()));
}

// Parses NODE INDEX SUB and --type of read and write.
bool parseAddress(const QCommandLineParser &parser, const QCommandLineOption &typeOption, int *node,
    int *index, int *subindex, int *type, QString *error)
{
    // Positional argument 0 is the site, so 1, 2 and 3 are node, index and subindex;
    // parseArguments has already checked their count. Ranges: node 1..127, index 0..0xFFFF, sub
    // 0..0xFF; "0x6401" is a valid index, "70000" is not.
    qint64 n = 0;
    qint64 i = 0;
    qint64 s = 0;
    const QStringList args = parser.positionalArguments();
    if (!parseNumber(args.at(1), &n) || n < 1 || n > 127) {
        *error = QStringLiteral("NODE must be 1..127");
        return false;
    }
    if (!parseNumber(args.at(2), &i) || i < 0 || i > 0xFFFF) {
        *error = QStringLiteral("INDEX must be 0..0xFFFF");
        return false;
    }
    if (!parseNumber(args.at(3), &s) || s < 0 || s > 0xFF) {
        *error = QStringLiteral("SUB must be 0..0xFF");
        return false;
    }
    *node = int(n);
    *index = int(i);
    *subindex = int(s);
    *type = QParamData::typeId(
        parser.isSet(typeOption) ? parser.value(typeOption) : QStringLiteral("uint32"));
    if (!SdoValue::isKnownType(*type) || *type == SdoValue::Bool) {
        *error = QStringLiteral("unknown --type \"%1\" (int8, uint8, int16, uint16, int32, "
                                "uint32, float)")
                     .arg(parser.value(typeOption));
        return false;
    }
    return true;
}

// A variant that JSON cannot hold becomes null instead of undefined, because inserting an
// undefined value into a QJsonObject removes the key.
QJsonValue jsonValue(const QVariant &value)
{
    const QJsonValue v = QJsonValue::fromVariant(value);
    return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v;
}

int readCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("read"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Read one object of a module."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The saved site."));
    parser.addPositionalArgument(QStringLiteral("node"), QStringLiteral("Node id 1..127."));
    parser.addPositionalArgument(QStringLiteral("index"), QStringLiteral("Object index."));
    parser.addPositionalArgument(QStringLiteral("sub"), QStringLiteral("Subindex."));
    const QCommandLineOption typeOption(QStringLiteral("type"),
        QStringLiteral("Value type: int8, uint8, int16, uint16, int32, uint32 (default), float."),
        QStringLiteral("type"));
    parser.addOption(typeOption);
    SiteOptions o;
    o.add(&parser);
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 4, 4, &code))
        return code;
    int node = 0, index = 0, subindex = 0, type = 0;
    QString error;
    if (!parseAddress(parser, typeOption, &node, &index, &subindex, &type, &error))
        return out.finish(CliExit::Usage, error);
    const QString site = parser.positionalArguments().at(0);
    out.doc.insert(QStringLiteral("site"), site);
    out.doc.insert(QStringLiteral("node"), node);
    out.doc.insert(QStringLiteral("index"), index);
    out.doc.insert(QStringLiteral("subindex"), subindex);
    out.doc.insert(QStringLiteral("type"), QString::fromLatin1(QMetaType::typeName(type)));
    QCliSession session;
    code = openAndScan(&session, parser, o, site, &out, &error);
    if (code != CliExit::Done)
        return out.finish(code, error);
    // The callback fills these locals by reference; they live until the end of the command, past
    // the wait below.
    bool ended = false;
    bool answered = false;
    quint32 abortCode = 0;
    QByteArray data;
    session.engine()->readObject(
        node, index, subindex, [&](bool a, quint32 c, const QByteArray &d) {
            ended = true;
            answered = a;
            abortCode = c;
            data = d;
        });
    // Waits in 50 ms steps until the callback has run or an interrupt is seen; after an interrupt
    // the callback may never have run.
    while (!ended && !QCliSession::interrupted())
        QCliSession::pause(50);
    // The bus is handed back before the answer is decoded and printed.
    session.close();
    if (!ended)
        return out.finish(CliExit::Interrupted, QStringLiteral("interrupted"));
    const QString where = QStringLiteral("%1:%2").arg(hex(index, 4)).arg(subindex);
    // An abort code that is not zero means the module answered with a refusal; zero means no
    // answer came. The JSON then carries the code as 8-digit hex and its text, or null for both.
    if (!answered) {
        const QString text = abortCode
            ? QStringLiteral("Module %1 refused the read of %2: %3")
                  .arg(node)
                  .arg(where, SdoAbort::describe(abortCode))
            : QStringLiteral("Module %1 does not answer reading %2").arg(node).arg(where);
        out.doc.insert(QStringLiteral("abortCode"),
            abortCode ? QJsonValue(hex(abortCode, 8)) : QJsonValue(QJsonValue::Null));
        out.doc.insert(QStringLiteral("abortText"),
            abortCode ? QJsonValue(SdoAbort::text(abortCode)) : QJsonValue(QJsonValue::Null));
        return out.finish(CliExit::SomeFailed, text);
    }
    // Decoded with an invalid default, so an answer the type cannot decode gives null in the JSON.
    const QVariant value = SdoValue::decode(type, data, QVariant());
    out.doc.insert(QStringLiteral("value"), jsonValue(value));
    // An expedited answer carries 4 bytes: the value is the type's width of them.
    const QByteArray bytes = SdoValue::encode(type, value);
    // The raw field is the value encoded again at the type's width, so a uint16 read shows 2 bytes
    // rather than all 4 received; when encoding gives nothing, the bytes are shown as they came.
    out.doc.insert(
        QStringLiteral("raw"), QString::fromLatin1((bytes.isEmpty() ? data : bytes).toHex()));
    // The text line is the decoded value and the same bytes, space-separated.
    out.line(QStringLiteral("%1\t%2").arg(
        value.toString(), QString::fromLatin1((bytes.isEmpty() ? data : bytes).toHex(' '))));
    return out.finish(CliExit::Done);
}

// The value text as the bytes of an object of the type; empty when it is none.
QByteArray encodeValue(const QString &text, int type)
{
    QVariant value;
    qint64 whole = 0;
    bool ok = false;
    if (type == SdoValue::Float32) {
        value = text.toDouble(&ok);
    } else if (parseNumber(text, &whole)) {
        value = whole;
        ok = true;
    }
    return ok ? SdoValue::encode(type, value) : QByteArray();
}

// What the engine reported of one write: the read-back's verdict comes after the
// acknowledgement.
struct WriteResult
{
    // Starts as failed, so a write that emits no matching writeFinished counts as failed.
    QConnectionObject::WriteOutcome outcome = QConnectionObject::WriteFailed;
    quint32 abortCode = 0;
    QString reason;

    // An acknowledgement only replaces the initial failed state; any other outcome always replaces
    // what is there. So ack followed by readBackDiffers gives readBackDiffers, and readBackDiffers
    // followed by ack stays readBackDiffers.
    void take(QConnectionObject::WriteOutcome o, quint32 code, const QString &text)
    {
        if (o != QConnectionObject::WriteAcknowledged || outcome == QConnectionObject::WriteFailed)
            outcome = o;
        // The abort code is always the latest one, while a non-empty reason is kept when a later
        // report brings none.
        abortCode = code;
        if (!text.isEmpty())
            reason = text;
    }
};

int writeCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("write"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Write one object of a module (calibration unlock when needed, then read back)."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The saved site."));
    parser.addPositionalArgument(QStringLiteral("node"), QStringLiteral("Node id 1..127."));
    parser.addPositionalArgument(QStringLiteral("index"), QStringLiteral("Object index."));
    parser.addPositionalArgument(QStringLiteral("sub"), QStringLiteral("Subindex."));
    parser.addPositionalArgument(QStringLiteral("value"), QStringLiteral("The value."));
    const QCommandLineOption typeOption(QStringLiteral("type"),
        QStringLiteral("Value type: int8, uint8, int16, uint16, int32, uint32 (default), float."),
        QStringLiteral("type"));
    parser.addOption(typeOption);
    SiteOptions o;
    o.add(&parser);
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 5, 5, &code))
        return code;
    int node = 0, index = 0, subindex = 0, type = 0;
    QString error;
    if (!parseAddress(parser, typeOption, &node, &index, &subindex, &type, &error))
        return out.finish(CliExit::Usage, error);
    // The value is checked before the site is opened, so a bad value ends with CliExit::Usage
    // without touching the bus.
    const QString valueText = parser.positionalArguments().at(4);
    const QByteArray bytes = encodeValue(valueText, type);
    if (bytes.isEmpty())
        return out.finish(
            CliExit::Usage, QStringLiteral("\"%1\" is no value of that type").arg(valueText));
    const QString site = parser.positionalArguments().at(0);
    out.doc.insert(QStringLiteral("site"), site);
    out.doc.insert(QStringLiteral("node"), node);
    out.doc.insert(QStringLiteral("index"), index);
    out.doc.insert(QStringLiteral("subindex"), subindex);
    out.doc.insert(QStringLiteral("type"), QString::fromLatin1(QMetaType::typeName(type)));
    // The bytes to be written go into the document before the open, so they also appear in failure
    // documents.
    out.doc.insert(QStringLiteral("raw"), QString::fromLatin1(bytes.toHex()));
    QCliSession session;
    code = openAndScan(&session, parser, o, site, &out, &error);
    if (code != CliExit::Done)
        return out.finish(code, error);
    // writeObject needs the module's description path; a node without a page is refused before
    // anything is written.
    const QString descriptionPath = session.screen()->pageDescriptionPath(node);
    if (descriptionPath.isEmpty()) {
        session.close();
        return out.finish(CliExit::SomeFailed,
            QStringLiteral("module %1 was not found with a description").arg(node));
    }
    WriteResult result;
    // Using &session as context ties the connection to the session's lifetime. Only reports for
    // this node, index and subindex are taken, so other writes the engine finishes are ignored.
    QObject::connect(session.engine(), &QConnectionObject::writeFinished, &session,
        [&result, node, index, subindex](
            int n, int i, int s, QConnectionObject::WriteOutcome o, quint32 c, const QString &r) {
            if (n == node && i == index && s == subindex)
                result.take(o, c, r);
        });
    // As the wizard's header documents, the engine waits for the module inside a write while
    // spinning the event loop; result is read once writeObject has returned.
    const bool taken = session.engine()->writeObject(node, descriptionPath, index, subindex, bytes);
    session.close();
    const QConnectionObject::WriteOutcome outcome = result.outcome;
    const quint32 abortCode = result.abortCode;
    const QString reason = result.reason;
    // The names are indexed by the outcome's enum value, so their order must follow
    // QConnectionObject::WriteOutcome.
    static const char *const outcomes[] = {"acknowledged", "failed", "readBackDiffers"};
    out.doc.insert(QStringLiteral("outcome"), QString::fromLatin1(outcomes[outcome]));
    out.doc.insert(QStringLiteral("abortCode"),
        abortCode ? QJsonValue(hex(abortCode, 8)) : QJsonValue(QJsonValue::Null));
    out.doc.insert(QStringLiteral("abortText"),
        abortCode ? QJsonValue(SdoAbort::text(abortCode)) : QJsonValue(QJsonValue::Null));
    // Success needs both that the engine took the write and that the final outcome is an
    // acknowledgement; a read-back that differs counts as a failure.
    if (!taken || outcome != QConnectionObject::WriteAcknowledged)
        return out.finish(CliExit::SomeFailed,
            reason.isEmpty() ? QStringLiteral("the write did not succeed") : reason);
    out.line(QStringLiteral("written %1 to node %2 %3:%4")
                 .arg(QString::fromLatin1(bytes.toHex(' ')))
                 .arg(node)
                 .arg(hex(index, 4))
                 .arg(subindex));
    return out.finish(CliExit::Done);
}

// Streams the file through SHA-256 and returns 64 lower-case hex digits, or an empty string when
// the file cannot be opened.
QString fileSha256(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Saves one module's calibration file into dir and describes it in entry; false when it failed.
bool backupModule(QCliSession *session, int node, const QHeadlessSessionDelegate::Page &page,
    const QDir &dir, const QString &suffix, QJsonObject *entry, Output *out)
{
    // A module with any failed read, or one the screen counts as silent, gets no file, because an
    // incomplete file would restore wrong values. The error names the failed reads,
    // comma-separated.
    if (!page.failedReads.isEmpty() || session->screen()->silentNodes().contains(node)) {
        entry->insert(QStringLiteral("status"), QStringLiteral("failed"));
        entry->insert(QStringLiteral("error"),
            QStringLiteral("Module %1 did not answer every read (%2)")
                .arg(node)
                .arg(QStringList(page.failedReads.keys()).join(QLatin1String(", "))));
        out->line(QStringLiteral("node %1: FAILED, not every value was read").arg(node));
        return false;
    }
    const QCalibrationFilePlan plan = modulePlan(session, node);
    // The serial is made safe for a file name: every character other than letters, digits,
    // underscore and dot becomes "_", so "AB 12/3" gives "AB_12_3", and an empty serial gives "0".
    // The name is type-node-serial.suffix, e.g. "ai-5-123456.json".
    QString serial = plan.identity().value(QStringLiteral("serialNumber")).toString();
    serial.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.]")), QStringLiteral("_"));
    if (serial.isEmpty())
        serial = QStringLiteral("0");
    const QString fileName
        = QStringLiteral("%1-%2-%3.%4").arg(page.setup.type).arg(node).arg(serial, suffix);
    QString writeError;
    if (!plan.write(dir.filePath(fileName), &writeError)) {
        entry->insert(QStringLiteral("status"), QStringLiteral("failed"));
        entry->insert(QStringLiteral("error"), writeError);
        out->line(QStringLiteral("node %1: FAILED, %2").arg(node).arg(writeError));
        return false;
    }
    entry->insert(QStringLiteral("status"), QStringLiteral("saved"));
    entry->insert(QStringLiteral("file"), fileName);
    // The hash is taken from the file as written; the manifest keeps the serial unchanged, not the
    // form used in the name.
    entry->insert(QStringLiteral("sha256"), fileSha256(dir.filePath(fileName)));
    entry->insert(QStringLiteral("serial"), plan.identity().value("serialNumber").toString());
    out->line(QStringLiteral("node %1: %2").arg(node).arg(fileName));
    return true;
}

int backupCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("backup"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Save every described module's calibration file into a directory, with manifest.json."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The saved site."));
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("Target directory."));
    const QCommandLineOption formatOption(QStringLiteral("format"),
        QStringLiteral("File format: ini, conf or json (default)."), QStringLiteral("format"),
        QStringLiteral("json"));
    parser.addOption(formatOption);
    SiteOptions o;
    o.add(&parser);
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 2, 2, &code))
        return code;
    // The format is lowercased and checked by asking QCalibrationValues about a file name "x."
    // plus the suffix, so "JSON" is taken as json.
    const QString suffix = parser.value(formatOption).toLower();
    if (QCalibrationValues::format(QStringLiteral("x.") + suffix)
        == QCalibrationValues::Unsupported)
        return out.finish(CliExit::Usage, QStringLiteral("--format is ini, conf or json"));
    const QString site = parser.positionalArguments().at(0);
    const QDir dir(parser.positionalArguments().at(1));
    out.doc.insert(QStringLiteral("site"), site);
    out.doc.insert(QStringLiteral("directory"), dir.absolutePath());
    // The directory is made before the site is opened; mkpath also succeeds when it exists
    // already.
    if (!QDir().mkpath(dir.absolutePath()))
        return out.finish(CliExit::Usage,
            QStringLiteral("the directory \"%1\" cannot be made").arg(dir.absolutePath()));
    QCliSession session;
    QString error;
    code = openAndScan(&session, parser, o, site, &out, &error);
    if (code != CliExit::Done)
        return out.finish(code, error);

    QJsonArray modules;
    int failed = 0;
    // Only described modules (those with a page) are backed up, in node order; a failure of one
    // does not stop the others.
    const auto pages = session.screen()->pages();
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        const int node = it.key();
        QJsonObject entry {{QStringLiteral("node"), node}, {QStringLiteral("type"), it->setup.type},
            {QStringLiteral("productCode"), it->setup.productCode}};
        if (!backupModule(&session, node, *it, dir, suffix, &entry, &out))
            ++failed;
        modules.append(entry);
    }
    // Unidentified nodes get no file but are counted as failed and listed in the manifest.
    const QList<int> unidentified = session.unidentified();
    for (int node : unidentified) {
        ++failed;
        modules.append(QJsonObject {{QStringLiteral("node"), node},
            {QStringLiteral("status"), QStringLiteral("failed")},
            {QStringLiteral("error"),
                QStringLiteral("Module %1 does not answer its identification").arg(node)}});
        out.line(QStringLiteral("node %1: FAILED, does not answer its identification").arg(node));
    }
    // The host is read before close, for the manifest.
    const QString host = session.host();
    session.close();

    // readManifest later reads the "modules" array of this object, taking "node" and "file" from
    // each entry.
    QJsonObject manifest {{QStringLiteral("schemaVersion"), CliCommands::SchemaVersion},
        {QStringLiteral("site"), site}, {QStringLiteral("host"), host},
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("toolVersion"), QCalibrationFilePlan::toolVersion()},
        {QStringLiteral("format"), suffix}, {QStringLiteral("modules"), modules}};
    QString manifestError;
    // The manifest is written even when some modules failed. If it cannot be written the command
    // ends with CliExit::SomeFailed and the module list is left out of the output document.
    if (!QCheckedSaveFile::writeFile(dir.filePath(QStringLiteral("manifest.json")),
            QJsonDocument(manifest).toJson(QJsonDocument::Indented), QCheckedSaveFile::Shared,
            &manifestError))
        return out.finish(CliExit::SomeFailed, manifestError);
    out.doc.insert(QStringLiteral("manifest"), QStringLiteral("manifest.json"));
    out.doc.insert(QStringLiteral("modules"), modules);
    // Any failed or unidentified module makes the code CliExit::SomeFailed while the saved files
    // stay.
    return out.finish(failed ? CliExit::SomeFailed : CliExit::Done,
        failed ? QStringLiteral("%1 module(s) failed; the others are saved").arg(failed)
               : QString());
}

// The nodes --node names (repeatable, comma-separated); false on a bad one.
bool selectedNodes(const QStringList &values, QSet<int> *only)
{
    // "--node 3,5 --node 7" selects {3, 5, 7}; empty parts such as in "3,,5" are skipped, and any
    // part outside 1..127 or not a number makes the whole selection fail.
    for (const QString &value : values) {
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            qint64 n = 0;
            if (!parseNumber(part, &n) || n < 1 || n > 127)
                return false;
            only->insert(int(n));
        }
    }
    return true;
}

// The file per node that a backup's manifest names (only the nodes asked for, when any).
bool readManifest(const QDir &dir, const QSet<int> &only, QMap<int, QString> *files, QString *error)
{
    // A missing or unreadable manifest means the directory is no backup; the message gives the
    // path in native separators.
    QFile manifestFile(dir.filePath(QStringLiteral("manifest.json")));
    if (!manifestFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("\"%1\" is no backup: %2")
                     .arg(QDir::toNativeSeparators(manifestFile.fileName()),
                         manifestFile.errorString());
        return false;
    }
    // At most QCalibrationValues::MaxFileSize bytes are read; a manifest that is not a JSON object
    // gives an empty object, which ends as "names no file".
    const QJsonObject manifest
        = QJsonDocument::fromJson(manifestFile.read(QCalibrationValues::MaxFileSize)).object();
    for (const QJsonValue &entry : manifest.value(QStringLiteral("modules")).toArray()) {
        const QJsonObject m = entry.toObject();
        // Only the file name part is kept, so every file is looked up inside the backup directory;
        // an entry "../x.json" is read as x.json in that directory.
        const QString file = QFileInfo(m.value(QStringLiteral("file")).toString()).fileName();
        const int node = m.value(QStringLiteral("node")).toInt();
        // Entries without a file (modules whose backup failed) or with node 0 or less are skipped,
        // as are nodes not asked for; a later entry of the same node replaces an earlier one.
        if (!file.isEmpty() && node > 0 && (only.isEmpty() || only.contains(node)))
            files->insert(node, dir.filePath(file));
    }
    if (files->isEmpty()) {
        *error = QStringLiteral("the backup names no file to restore");
        return false;
    }
    return true;
}

// One module's restore: its state ("failed", "refused", "unchanged", "wouldChange",
// "restored"), the reason and the changes listed in entry.
struct RestoreResult
{
    // One of the states listed above; restoreCommand counts "failed" and "refused" for the exit
    // code.
    QString status;
    QString error;
};

// The changes listed in the entry and printed, as the window's preview shows them.
QJsonArray changeRows(const QCalibrationFilePlan &plan,
    const QVector<QCalibrationValues::Change> &changes, int node, Output *out)
{
    // change.target indexes both the plan's parameters and its editors; the "module" field is the
    // value the module holds now, "file" the value to load.
    QJsonArray rows;
    for (const QCalibrationValues::Change &change : changes) {
        const ParamType &record = plan.params().at(change.target);
        rows.append(QJsonObject {{QStringLiteral("parameter"), change.name},
            {QStringLiteral("index"), record.index}, {QStringLiteral("subindex"), record.subindex},
            {QStringLiteral("module"), jsonValue(plan.editors().at(change.target).value)},
            {QStringLiteral("file"), jsonValue(change.value)}});
        out->line(
            QStringLiteral("node %1: %2 %3:%4: %5 -> %6")
                .arg(node)
                .arg(change.name, hex(record.index, 4))
                .arg(record.subindex)
                .arg(plan.editors().at(change.target).value.toString(), change.value.toString()));
    }
    return rows;
}

// Writes the changes into the module one object at a time, as the page writes them; the
// problems met.
QStringList writeChanges(QCliSession *session, const QCalibrationFilePlan &plan,
    const QVector<QCalibrationValues::Change> &changes, int node, const QString &descriptionPath)
{
    // Changes that this path cannot write (packed values, no object index, values the type cannot
    // encode, and on an "ao" page any name for which CalibrationMath::pointMarker is not negative)
    // are reported as problems, so the module's result becomes "failed" even when all the others
    // were written.
    QStringList problems;
    for (const QCalibrationValues::Change &change : changes) {
        const ParamType &record = plan.params().at(change.target);
        const QByteArray bytes = SdoValue::encode(record.type, change.value);
        if (record.pack || record.index < 0 || bytes.isEmpty()
            || (plan.pageType() == QLatin1String("ao")
                && CalibrationMath::pointMarker(change.name) >= 0)) {
            problems << QStringLiteral("%1 is set in the window only").arg(change.name);
            continue;
        }
        // A failed write is noted and the loop goes on with the next change; without an engine
        // every remaining change is reported as "session ended".
        if (!session->engine()
            || !session->engine()->writeObject(
                node, descriptionPath, record.index, record.subindex, bytes))
            problems << QStringLiteral("%1: %2").arg(change.name,
                session->engine() ? session->engine()->errorString()
                                  : QStringLiteral("session ended"));
        // After an interrupt the remaining changes are not written.
        if (QCliSession::interrupted())
            break;
    }
    return problems;
}

RestoreResult restoreModule(QCliSession *session, int node, const QString &file,
    bool acceptOtherSerial, bool dry, QJsonObject *entry, Output *out)
{
    // Checks run in this order: a page exists, every read was answered, the file passes
    // prepareImport, the serial matches (or another serial is allowed); only then are the changes
    // worked out.
    const auto pages = session->screen()->pages();
    if (!pages.contains(node))
        return {QStringLiteral("failed"),
            QStringLiteral("module %1 was not found with a description").arg(node)};
    if (!pages.value(node).failedReads.isEmpty())
        return {QStringLiteral("failed"),
            QStringLiteral("module %1 did not answer every read").arg(node)};
    const QCalibrationFilePlan plan = modulePlan(session, node);
    QCalibrationFilePlan::Import import;
    QString checkError;
    // A file that fails the import checks is "refused" with the check's own message.
    if (!plan.prepareImport({file}, &import, &checkError))
        return {QStringLiteral("refused"), checkError};
    if (import.match == QCalibrationValues::OtherSerial && !acceptOtherSerial) {
        return {QStringLiteral("refused"),
            QStringLiteral("the file was saved from serial %1, the module has serial %2; "
                           "give --accept-other-serial to load it")
                .arg(import.otherIdentity.value(QCalibrationValues::serialNumberKey()).toString(),
                    plan.identity().value(QCalibrationValues::serialNumberKey()).toString())};
    }
    // The changes are listed in the entry and printed before the dry-run and empty cases return,
    // so a dry run shows exactly what would be written.
    const QVector<QCalibrationValues::Change> changes = plan.effectiveChanges(import, true);
    entry->insert(QStringLiteral("changes"), changeRows(plan, changes, node, out));
    if (changes.isEmpty())
        return {QStringLiteral("unchanged"), QString()};
    if (dry)
        return {QStringLiteral("wouldChange"), QString()};
    const QStringList problems
        = writeChanges(session, plan, changes, node, pages.value(node).setup.descriptionPath);
    if (!problems.isEmpty())
        return {QStringLiteral("failed"), problems.join(QLatin1String("; "))};
    return {QStringLiteral("restored"), QString()};
}

int restoreCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("restore"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Load the calibration files of a backup back into the modules, with the window's import "
        "checks."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The saved site."));
    parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("A backup's directory."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"), QStringLiteral("Show what would change; write nothing."));
    const QCommandLineOption nodeOption(QStringLiteral("node"),
        QStringLiteral("Restore only this node (repeatable, or comma-separated)."),
        QStringLiteral("node"));
    const QCommandLineOption otherSerial(QStringLiteral("accept-other-serial"),
        QStringLiteral("Load a file saved from another unit of the same product."));
    parser.addOption(dryRun);
    parser.addOption(nodeOption);
    parser.addOption(otherSerial);
    SiteOptions o;
    o.add(&parser);
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 2, 2, &code))
        return code;
    const QString site = parser.positionalArguments().at(0);
    const QDir dir(parser.positionalArguments().at(1));
    const bool dry = parser.isSet(dryRun);
    out.doc.insert(QStringLiteral("site"), site);
    out.doc.insert(QStringLiteral("directory"), dir.absolutePath());
    out.doc.insert(QStringLiteral("dryRun"), dry);
    QSet<int> only;
    // The node selection is checked before anything else; a bad one ends with CliExit::Usage.
    if (!selectedNodes(parser.values(nodeOption), &only))
        return out.finish(CliExit::Usage, QStringLiteral("--node takes 1..127"));
    QMap<int, QString> files;
    QString error;
    // The manifest is read before the site is opened, so a wrong directory ends with
    // CliExit::Refused without touching the bus.
    if (!readManifest(dir, only, &files, &error))
        return out.finish(CliExit::Refused, error);

    QCliSession session;
    code = openAndScan(&session, parser, o, site, &out, &error);
    if (code != CliExit::Done)
        return out.finish(code, error);

    QJsonArray modules;
    int failed = 0;
    int refused = 0;
    // Modules are restored in node order, each on its own; an interrupt stops the loop after the
    // current module.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const int node = it.key();
        QJsonObject entry {{QStringLiteral("node"), node},
            {QStringLiteral("file"), QFileInfo(it.value()).fileName()}};
        const RestoreResult result = restoreModule(
            &session, node, it.value(), parser.isSet(otherSerial), dry, &entry, &out);
        // These counts decide the exit code below.
        failed += result.status == QLatin1String("failed") ? 1 : 0;
        refused += result.status == QLatin1String("refused") ? 1 : 0;
        entry.insert(QStringLiteral("status"), result.status);
        if (!result.error.isEmpty())
            entry.insert(QStringLiteral("error"), result.error);
        modules.append(entry);
        out.line(QStringLiteral("node %1: %2%3")
                     .arg(node)
                     .arg(result.status,
                         result.error.isEmpty() ? QString()
                                                : QStringLiteral(", ") + plain(result.error)));
        if (QCliSession::interrupted())
            break;
    }
    session.close();
    out.doc.insert(QStringLiteral("modules"), modules);
    // An interrupt takes precedence over refusals, and refusals over failures: one refused and two
    // failed modules end with CliExit::Refused.
    if (QCliSession::interrupted())
        return out.finish(
            CliExit::Interrupted, QStringLiteral("interrupted; the bus was handed back"));
    if (refused)
        return out.finish(
            CliExit::Refused, QStringLiteral("%1 module(s) refused by a check").arg(refused));
    return out.finish(failed ? CliExit::SomeFailed : CliExit::Done,
        failed ? QStringLiteral("%1 module(s) failed; the others are done").arg(failed)
               : QString());
}

// Empty texts become null, and the serial is only given when the module has one.
QJsonObject moduleJson(const InventoryModule &m)
{
    return QJsonObject {{QStringLiteral("node"), m.node},
        {QStringLiteral("productCode"), qint64(m.productCode)},
        {QStringLiteral("name"),
            m.name.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.name)},
        {QStringLiteral("serial"),
            m.hasSerial() ? QJsonValue(m.serial) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("firmware"),
            m.firmware.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.firmware)},
        {QStringLiteral("checksum"),
            m.checksum.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.checksum)},
        {QStringLiteral("seen"), m.seen.toString(Qt::ISODate)}};
}

// Reads only the stored inventory and opens no site; a load failure ends with CliExit::SomeFailed.
int inventoryCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("inventory"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The stored scans of the sites."));
    parser.addPositionalArgument(
        QStringLiteral("site"), QStringLiteral("Only this site."), "[site]");
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 0, 1, &code))
        return code;
    QInventoryStore inventory;
    if (!inventory.load())
        return out.finish(CliExit::SomeFailed, inventory.errorString());
    const QString only = parser.positionalArguments().value(0);
    QJsonArray sites;
    for (const InventorySite &site : inventory.sites()) {
        if (!only.isEmpty() && site.name != only)
            continue;
        QJsonArray modules;
        out.line(QStringLiteral("%1 (%2, %3)")
                     .arg(plain(site.name), site.last.host, site.last.time.toString(Qt::ISODate)));
        // classifyInventory gives each module's status against the earlier scan; the name table is
        // indexed by that status, so its order must follow the status enum.
        for (const InventoryEntry &entry : classifyInventory(site)) {
            QJsonObject m = moduleJson(entry.module);
            static const char *const statuses[]
                = {"unchanged", "new", "missing", "replaced", "changed"};
            m.insert(QStringLiteral("status"), QString::fromLatin1(statuses[int(entry.status)]));
            modules.append(m);
            out.line(QStringLiteral("  %1\t%2\t%3")
                         .arg(entry.node())
                         .arg(plain(inventoryModuleText(entry.module)),
                             inventoryStatusText(entry.status)));
        }
        sites.append(QJsonObject {{QStringLiteral("name"), site.name},
            {QStringLiteral("host"), site.last.host},
            {QStringLiteral("time"), site.last.time.toString(Qt::ISODate)},
            {QStringLiteral("modules"), modules}});
    }
    out.doc.insert(QStringLiteral("sites"), sites);
    // A site was named but no stored scan has that name: CliExit::Usage.
    if (!only.isEmpty() && sites.isEmpty())
        return out.finish(
            CliExit::Usage, QStringLiteral("no stored scan of site \"%1\"").arg(only));
    return out.finish(CliExit::Done);
}

// Lists the stored runs of one serial with their outcomes; it ends with CliExit::Done even when
// none are stored.
int historyCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("history"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The calibrations stored of a module."));
    parser.addPositionalArgument(
        QStringLiteral("serial"), QStringLiteral("The module's serial number."));
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 1, 1, &code))
        return code;
    const QString serial = parser.positionalArguments().at(0);
    int skipped = 0;
    // skipped counts the history lines that were not read as runs; it is reported as skippedLines.
    const QList<QCalibrationRun> runs = CalibrationHistory::runs(serial, &skipped);
    const QDate due = CalibrationHistory::dueDate(serial);
    QJsonArray list;
    for (const QCalibrationRun &run : runs) {
        list.append(run.toJson());
        out.line(QStringLiteral("%1\t%2\t%3")
                     .arg(run.finished.toString(Qt::ISODate),
                         QCalibrationRun::outcomeText(run.outcome), plain(run.technician)));
    }
    out.doc.insert(QStringLiteral("serial"), serial);
    out.doc.insert(QStringLiteral("calibrationDue"),
        due.isValid() ? QJsonValue(due.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null));
    out.doc.insert(QStringLiteral("skippedLines"), skipped);
    out.doc.insert(QStringLiteral("runs"), list);
    if (runs.isEmpty())
        out.line(QStringLiteral("no calibration stored for serial %1").arg(plain(serial)));
    else if (due.isValid())
        out.line(QStringLiteral("due %1").arg(due.toString(Qt::ISODate)));
    return out.finish(CliExit::Done);
}

// ---------------------------------------------------------------------------------------------

QJsonValue jsonOptional(const QString &text)
{
    // Empty text becomes JSON null instead of "".
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// A data type code that has no name is shown as 4-digit hex.
QString dataTypeText(int dataType)
{
    const QString name = QEds::dataTypeName(dataType);
    return name.isEmpty() ? hex(dataType, 4) : name;
}

// An object type that has no name is shown as 2-digit hex.
QString objectTypeText(int objectType)
{
    const QString name = QEds::objectTypeName(objectType);
    return name.isEmpty() ? hex(objectType, 2) : name;
}

QJsonObject edsDeviceJson(const QEdsDeviceInfo &info)
{
    // The have flags tell an absent number from zero: absent gives null, present gives the number
    // even when it is 0.
    const auto number = [](bool have, quint32 value) {
        return have ? QJsonValue(qint64(value)) : QJsonValue(QJsonValue::Null);
    };
    QJsonArray baudRates;
    for (int rate : info.baudRates)
        baudRates.append(rate);
    QJsonObject device {{QStringLiteral("vendorName"), jsonOptional(info.vendorName)},
        {QStringLiteral("vendorNumber"), number(info.haveVendorNumber, info.vendorNumber)},
        {QStringLiteral("productName"), jsonOptional(info.productName)},
        {QStringLiteral("productNumber"), number(info.haveProductNumber, info.productNumber)},
        {QStringLiteral("revisionNumber"), number(info.haveRevisionNumber, info.revisionNumber)},
        {QStringLiteral("orderCode"), jsonOptional(info.orderCode)},
        {QStringLiteral("baudRates"), baudRates},
        {QStringLiteral("lssSupported"), info.lssSupported}};
    // The commissioning block is null when the file has none.
    device.insert(QStringLiteral("commissioning"),
        info.haveCommissioning ? QJsonValue(QJsonObject {{QStringLiteral("nodeId"), info.nodeId},
            {QStringLiteral("nodeName"), jsonOptional(info.nodeName)},
            {QStringLiteral("baudrate"), info.baudrate},
            {QStringLiteral("netNumber"), info.netNumber},
            {QStringLiteral("networkName"), jsonOptional(info.networkName)},
            {QStringLiteral("lssSerialNumber"), qint64(info.lssSerialNumber)}})
                               : QJsonValue(QJsonValue::Null));
    return device;
}

QStringList edsDeviceText(const QEdsDeviceInfo &info)
{
    // Absent numbers are printed as "-", present ones as 8-digit hex.
    const auto number
        = [](bool have, quint32 value) { return have ? hex(value, 8) : QStringLiteral("-"); };
    QStringList rates;
    for (int rate : info.baudRates)
        rates << QString::number(rate);
    QStringList lines {
        QStringLiteral("Vendor:\t%1 (%2)")
            .arg(plain(info.vendorName), number(info.haveVendorNumber, info.vendorNumber)),
        QStringLiteral("Product:\t%1 (%2)")
            .arg(plain(info.productName), number(info.haveProductNumber, info.productNumber)),
        QStringLiteral("Revision:\t%1").arg(number(info.haveRevisionNumber, info.revisionNumber)),
        QStringLiteral("Order code:\t%1").arg(plain(info.orderCode)),
        QStringLiteral("Baud rates:\t%1 kbit/s").arg(rates.join(QLatin1Char(' '))),
        QStringLiteral("LSS:\t%1")
            .arg(info.lssSupported ? QStringLiteral("yes") : QStringLiteral("no"))};
    if (info.haveCommissioning)
        lines << QStringLiteral(
            "Commissioning:\tnode %1, %2 kbit/s, net %3, name \"%4\", network \"%5\"")
                     .arg(info.nodeId)
                     .arg(info.baudrate)
                     .arg(info.netNumber)
                     .arg(plain(info.nodeName), plain(info.networkName));
    return lines;
}

// dataType is null when the code has no name, while dataTypeCode always carries the number; line
// is where the entry stands in the file.
QJsonObject edsEntryJson(const QEdsEntry &e)
{
    const QString type = QEds::dataTypeName(e.dataType);
    return QJsonObject {{QStringLiteral("index"), e.index},
        {QStringLiteral("subindex"), e.subindex}, {QStringLiteral("name"), e.name},
        {QStringLiteral("objectType"), objectTypeText(e.objectType)},
        {QStringLiteral("dataType"),
            type.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(type)},
        {QStringLiteral("dataTypeCode"), e.dataType},
        {QStringLiteral("access"), QEds::accessName(e.access)},
        {QStringLiteral("pdoMapping"), e.pdoMapping},
        {QStringLiteral("defaultValue"), jsonOptional(e.defaultValue)},
        {QStringLiteral("lowLimit"), jsonOptional(e.lowLimit)},
        {QStringLiteral("highLimit"), jsonOptional(e.highLimit)},
        {QStringLiteral("parameterValue"), jsonOptional(e.parameterValue)},
        {QStringLiteral("denotation"), jsonOptional(e.denotation)},
        {QStringLiteral("line"), e.line}};
}

QString edsEntryText(const QEdsEntry &e)
{
    // Nine columns matching the header line of edsCommand; the limits show as "low..high", "-"
    // when both are empty, and "-..high" when only the high limit is given.
    const auto text = [](const QString &t) { return t.isEmpty() ? QStringLiteral("-") : plain(t); };
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9")
        .arg(hex(e.index, 4), hex(e.subindex, 2), text(e.name), objectTypeText(e.objectType),
            dataTypeText(e.dataType), QEds::accessName(e.access), text(e.defaultValue))
        .arg(e.lowLimit.isEmpty() && e.highLimit.isEmpty()
                ? QStringLiteral("-")
                : text(e.lowLimit) + QStringLiteral("..") + text(e.highLimit),
            text(e.parameterValue));
}

// Works offline on a file, with no site; a file that cannot be loaded ends with CliExit::Refused.
int edsCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("eds"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Read a device description (EDS) or configuration (DCF) and list its objects."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The EDS or DCF file."));
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 1, 1, &code))
        return code;
    const QString fileName = parser.positionalArguments().at(0);
    out.doc.insert(QStringLiteral("file"), QFileInfo(fileName).absoluteFilePath());
    QEdsFile eds;
    if (!eds.load(fileName))
        return out.finish(CliExit::Refused, eds.errorString());

    const QEdsDeviceInfo info = eds.deviceInfo();
    out.doc.insert(QStringLiteral("device"), edsDeviceJson(info));
    for (const QString &line : edsDeviceText(info))
        out.line(line);
    out.line(QString());
    out.line(QStringLiteral("INDEX\tSUB\tNAME\tOBJECT\tTYPE\tACCESS\tDEFAULT\tLIMITS\tVALUE"));
    QJsonArray objects;
    for (int index : eds.indexes()) {
        const QEdsObject object = eds.object(index);
        QJsonArray entries;
        // Arrays and records get a header line with "-" for the subindex before their entries;
        // simple variables print only their entry.
        if (!object.isVariable())
            out.line(
                QStringLiteral("%1\t-\t%2\t%3")
                    .arg(hex(index, 4), plain(object.name), objectTypeText(object.objectType)));
        for (const QEdsEntry &entry : object.entries) {
            entries.append(edsEntryJson(entry));
            out.line(edsEntryText(entry));
        }
        objects.append(QJsonObject {{QStringLiteral("index"), index},
            {QStringLiteral("name"), object.name},
            {QStringLiteral("objectType"), objectTypeText(object.objectType)},
            {QStringLiteral("subNumber"),
                object.subNumber < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(object.subNumber)},
            {QStringLiteral("line"), object.line}, {QStringLiteral("entries"), entries}});
    }
    out.doc.insert(QStringLiteral("objects"), objects);
    QJsonArray warnings;
    // Warnings are listed but do not change the exit code.
    for (const QEdsWarning &warning : eds.warnings()) {
        warnings.append(QJsonObject {{QStringLiteral("file"), warning.file},
            {QStringLiteral("line"), warning.line}, {QStringLiteral("text"), warning.text}});
        out.line(QStringLiteral("warning: %1").arg(plain(warning.toString())));
    }
    out.doc.insert(QStringLiteral("warnings"), warnings);
    return out.finish(CliExit::Done);
}

int traceCommand(const QStringList &arguments)
{
    Output out(QStringLiteral("trace"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Record every line of a site's bus into a trace file."));
    parser.addPositionalArgument(QStringLiteral("site"), QStringLiteral("The saved site."));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Record this many seconds (1..86400)."), QStringLiteral("n"));
    const QCommandLineOption outputOption(
        QStringLiteral("output"), QStringLiteral("The trace file."), QStringLiteral("file"));
    const QCommandLineOption formatOption(QStringLiteral("format"),
        QStringLiteral("candump, asc or trc (default: by the file's suffix, else candump)."),
        QStringLiteral("format"));
    parser.addOption(secondsOption);
    parser.addOption(outputOption);
    parser.addOption(formatOption);
    SiteOptions o;
    o.add(&parser);
    int code = 0;
    if (!parseArguments(&parser, arguments, &out, 1, 1, &code))
        return code;
    qint64 seconds = 0;
    // --seconds is required and must be 1..86400; any other value ends with CliExit::Usage.
    if (!parser.isSet(secondsOption) || !parseNumber(parser.value(secondsOption), &seconds)
        || seconds < 1 || seconds > 86400)
        return out.finish(CliExit::Usage, QStringLiteral("--seconds takes 1..86400"));
    const QString fileName = parser.value(outputOption);
    if (fileName.isEmpty())
        return out.finish(CliExit::Usage, QStringLiteral("--output names the trace file"));
    // An explicit --format wins; otherwise the file's suffix decides, and an unknown suffix falls
    // back to candump.
    QBusTraceFormat::Format format = QBusTraceFormat::CandumpLog;
    if (parser.isSet(formatOption)) {
        if (!QBusTraceFormat::fromName(parser.value(formatOption).toLatin1(), &format))
            return out.finish(CliExit::Usage, QStringLiteral("--format is candump, asc or trc"));
    } else if (!QBusTraceFormat::fromFileName(fileName, &format)) {
        format = QBusTraceFormat::CandumpLog;
    }
    const QString site = parser.positionalArguments().at(0);
    out.doc.insert(QStringLiteral("site"), site);
    out.doc.insert(QStringLiteral("file"), QFileInfo(fileName).absoluteFilePath());
    out.doc.insert(QStringLiteral("format"), QString::fromLatin1(QBusTraceFormat::name(format)));
    out.doc.insert(QStringLiteral("seconds"), seconds);

    // The file first: nothing is taken from the PLC when it cannot be written.
    QBusTraceFile file;
    // A trace file that cannot be opened ends with CliExit::Usage and its error text.
    if (!file.open(fileName, format))
        return out.finish(CliExit::Usage, file.errorString());
    qint64 frames = 0;
    bool writeFailed = false;
    QCliSession session;
    // The handler is connected on engineCreated, so tracing is switched on for the engine as soon
    // as the session makes it. The lambdas capture file, frames and writeFailed by reference;
    // these are declared before the session and outlive it.
    QObject::connect(
        &session, &QCliSession::engineCreated, &session, [&](QConnectionObject *engine) {
            QObject::connect(engine, &QConnectionObject::busTraced, &session,
                [&](const QVector<QBusTraceLine> &lines) {
                    for (const QBusTraceLine &line : lines) {
                        // A failed append sets writeFailed and drops the rest of the batch; the
                        // wait loop below sees the flag and stops.
                        if (!file.append(line)) {
                            writeFailed = true;
                            return;
                        }
                        ++frames;
                    }
                });
            engine->setBusTraceEnabled(true);
        });
    QString error;
    code = openSite(&session, parser, o, site, &out, &error);
    if (code == CliExit::Done) {
        out.note(QStringLiteral("Recording the bus for %1 s into %2").arg(seconds).arg(fileName));
        // Waits in steps of 1..100 ms until the deadline, an interrupt, a lost engine or a write
        // failure: 250 ms left gives a 100 ms step, 30 ms left gives 30.
        const QDeadlineTimer deadline(seconds * 1000);
        while (!QCliSession::interrupted() && session.engine() && !writeFailed
            && !deadline.hasExpired())
            QCliSession::pause(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
        // An interrupt and a lost link both keep the trace; they differ only in exit code and
        // message.
        if (QCliSession::interrupted()) {
            code = CliExit::Interrupted;
            error = QStringLiteral("Interrupted; the bus was handed back, the trace kept.");
        } else if (!session.engine()) {
            code = CliExit::LinkFailed;
            error = QStringLiteral("The link was lost; the trace up to then was kept.");
        }
        // Tracing is switched off before close, when the engine still exists.
        if (session.engine())
            session.engine()->setBusTraceEnabled(false);
        session.close();
    }
    out.doc.insert(QStringLiteral("frames"), frames);
    // When the open failed, the file is discarded, since it holds nothing of this site.
    if (code != CliExit::Done && code != CliExit::Interrupted && code != CliExit::LinkFailed) {
        file.cancel();
        return out.finish(code, error);
    }
    // A lost link with no frames discards the file; with frames the file is kept.
    if (code == CliExit::LinkFailed && frames == 0) {
        file.cancel();
        return out.finish(code, error);
    }
    // Interrupted or the link lost: what was recorded is kept.
    if (!file.close() || writeFailed) {
        // A failed close or an earlier write failure discards the file and ends with
        // CliExit::Refused.
        file.cancel();
        return out.finish(CliExit::Refused, file.errorString());
    }
    out.line(QStringLiteral("%1 frames written to %2").arg(frames).arg(plain(fileName)));
    // An interrupted or lost-link recording reports its code and message even though the file was
    // kept.
    return out.finish(code, error);
}

} // namespace

// The commands in the order of the help text; run must handle every name listed here.
QStringList CliCommands::names()
{
    return {QStringLiteral("sites"), QStringLiteral("scan"), QStringLiteral("read"),
        QStringLiteral("write"), QStringLiteral("backup"), QStringLiteral("restore"),
        QStringLiteral("inventory"), QStringLiteral("history"), QStringLiteral("trace"),
        QStringLiteral("eds")};
}

// The general help; each command's own --help comes from its parser in parseArguments.
QString CliCommands::helpText()
{
    return QStringLiteral(
        "Usage: ortelia-500-cli [--verbose] COMMAND [OPTIONS] [ARGUMENTS]\n"
        "\n"
        "Scans, backups and restores of module calibrations without a window.\n"
        "\n"
        "Commands:\n"
        "  sites                                  the saved sites\n"
        "  scan SITE                              scan the bus and list every module\n"
        "  read SITE NODE INDEX SUB [--type T]    read one object\n"
        "  write SITE NODE INDEX SUB VALUE [--type T]\n"
        "                                         write one object (unlock, read-back)\n"
        "  backup SITE DIR [--format ini|conf|json]\n"
        "                                         save every module's calibration file\n"
        "  restore SITE DIR [--dry-run] [--node N]... [--accept-other-serial]\n"
        "                                         load a backup back into the modules\n"
        "  inventory [SITE]                       the stored scans\n"
        "  history SERIAL                         a module's stored calibrations\n"
        "  trace SITE --seconds N --output FILE [--format candump|asc|trc]\n"
        "                                         record the bus into a trace file\n"
        "  eds FILE                               list an EDS or DCF (offline)\n"
        "\n"
        "Every command takes --json (a JSON document, schema version 1) and --help.\n"
        "Commands that open a site need --yes: the PLC's serial monitor is stopped while the\n"
        "CAN bridge has the bus, and it is started again at the end, also on SIGINT, SIGTERM\n"
        "or SIGHUP. The site's password comes from the keyring, from ORTELIA_PASSWORD or\n"
        "(--password-stdin) from standard input, never from the command line.\n"
        "\n"
        "Exit codes:\n"
        "  0  done\n"
        "  1  usage error\n"
        "  2  the link or the login failed\n"
        "  3  some modules failed, the others are done\n"
        "  4  refused by a check\n"
        "  5  interrupted\n");
}

// An unknown command gets a plain message on standard error and CliExit::Usage; no JSON is
// written, since no parser has seen --json.
int CliCommands::run(const QString &command, const QStringList &arguments)
{
    if (command == QLatin1String("sites"))
        return sitesCommand(arguments);
    if (command == QLatin1String("scan"))
        return scanCommand(arguments);
    if (command == QLatin1String("read"))
        return readCommand(arguments);
    if (command == QLatin1String("write"))
        return writeCommand(arguments);
    if (command == QLatin1String("backup"))
        return backupCommand(arguments);
    if (command == QLatin1String("restore"))
        return restoreCommand(arguments);
    if (command == QLatin1String("inventory"))
        return inventoryCommand(arguments);
    if (command == QLatin1String("history"))
        return historyCommand(arguments);
    if (command == QLatin1String("trace"))
        return traceCommand(arguments);
    if (command == QLatin1String("eds"))
        return edsCommand(arguments);
    printErr(QStringLiteral("ortelia-500-cli: unknown command \"%1\"; try --help\n").arg(command));
    return CliExit::Usage;
}
