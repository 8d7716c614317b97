#ifndef CLICOMMANDS_H
#define CLICOMMANDS_H

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The subcommands of ortelia-500-cli. Each takes its own arguments (after the subcommand's
// name), writes its result to standard output (text, or with --json one JSON document that
// follows app/cli/schema/<command>.json) and returns an exit code (CliExit).
namespace CliCommands {

// Version of the JSON documents the subcommands write.
constexpr int SchemaVersion = 1;

// The subcommands' names, in the order of the help text.
QStringList names();
// The whole help text: usage, subcommands, options, exit codes.
QString helpText();
// Runs a subcommand (arguments: the program name first, then the subcommand's own).
int run(const QString &command, const QStringList &arguments);

} // namespace CliCommands

#endif // CLICOMMANDS_H
