// Buses of any size for load tests: the bus file's modules repeated.
#pragma once

#include "busfile.h"

namespace plcsim {

// Fills the bus up to count modules (1..127) with copies of its own modules, taken in turn, at
// the lowest free node ids; each copy has a serial and a checksum of its own. A bus that has
// count modules or more, or none to copy, is left as it is.
void fillBus(BusSpec *bus, int count);

} // namespace plcsim
