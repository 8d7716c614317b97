/*
 * Starts the command-line program under the window's application name and installs the termination
 * handler, then reads leading options up to the first argument that is not an option. Help and
 * version print and exit with Done, while an unknown option or a missing subcommand exits with
 * Usage. After that it sets the log filter, loads the property service and configuration, and
 * hands the first remaining argument to the subcommand dispatcher.
 */
#include "cli/clicommands.h"
#include "cli/qclisession.h"
#include "qpropertyservice.h"
#include "shell/qconfigloader.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The window's name: the same configuration files, records and keyring entries.
    QCoreApplication::setApplicationName(QStringLiteral("Ortelia-500"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORTELIA_VERSION));
    QCliSession::installTerminationHandler();

    QStringList arguments = QCoreApplication::arguments();
    const QString program
        = arguments.isEmpty() ? QStringLiteral("ortelia-500-cli") : arguments.takeFirst();
    bool verbose = false;
    // Only options before the subcommand are read here: in "ortelia-500-cli --verbose scan Line1
    // --yes" the loop stops at "scan", and "--yes" goes to the subcommand.
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1Char('-'))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--verbose")) {
            verbose = true;
        } else if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
            std::fputs(qPrintable(CliCommands::helpText()), stdout);
            return CliExit::Done;
        } else if (option == QLatin1String("--version")) {
            std::printf("ortelia-500-cli %s\n", ORTELIA_VERSION);
            return CliExit::Done;
        } else {
            std::fprintf(
                stderr, "ortelia-500-cli: unknown option %s; try --help\n", qPrintable(option));
            return CliExit::Usage;
        }
    }
    if (arguments.isEmpty()) {
        std::fputs(qPrintable(CliCommands::helpText()), stderr);
        return CliExit::Usage;
    }
    // Standard error carries warnings only, unless asked for more.
    QLoggingCategory::setFilterRules(verbose ? QStringLiteral("ortelia.*.debug=true\n"
                                                              "*.lowlevel.debug=false\n")
                                             : QStringLiteral("*.info=false\n"
                                                              "*.debug=false\n"));
    QPropertyService::instance();
    // The saved sites, the settings and every module description.
    QConfigLoader loader;
    const QString command = arguments.takeFirst();
    // The subcommand's first argument is program and command joined as one string, for example
    // "ortelia-500-cli scan", followed by the remaining arguments unchanged.
    return CliCommands::run(
        command, QStringList {program + QLatin1Char(' ') + command} + arguments);
}
