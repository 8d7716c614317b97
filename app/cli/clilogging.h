/*
 * Declares the lcCli logging category shared by the command-line sources.
 */
#ifndef CLILOGGING_H
#define CLILOGGING_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCli)

#endif // CLILOGGING_H
