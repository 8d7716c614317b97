// Objects of a simulated module taken from a device description (EDS/DCF).
#pragma once

#include "busfile.h"

#include <QString>

namespace plcsim {

// Adds the objects of module->eds to the module (those the bus file lists keep their own
// definition): types, access, limits and the default (for a DCF its ParameterValue), $NODEID
// resolved with the module's node. The identity (0x1018 subindexes 1 to 4) stays the bus
// file's. A relative path is looked for next to the bus file (baseDir), then in the sample
// configuration's eds/ directory. False with *error when the file cannot be read.
bool addEdsObjects(ModuleSpec *module, const QString &baseDir, QString *error);

// Whether an EDS can be used; the file found for name, else empty.
QString findEds(const QString &name, const QString &baseDir);

} // namespace plcsim
