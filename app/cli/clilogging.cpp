/*
 * Defines the ortelia.cli logging category, with info and above enabled by default.
 */
#include "cli/clilogging.h"

Q_LOGGING_CATEGORY(lcCli, "ortelia.cli", QtInfoMsg)
