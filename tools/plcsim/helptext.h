// Sections of the simulator's README (built in), used by --help and "help".
#pragma once

#include <QString>

namespace plcsim {

// The text under a "## <heading>" line of the README, up to the next "## ".
QString readmeSection(const QString &heading);

} // namespace plcsim
