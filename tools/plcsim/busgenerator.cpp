/*
 * Copies a bus's own modules, taken in turn, into the lowest free node ids until the bus holds
 * count modules. A copy differs from its source only in node, serial and checksum, and it is never
 * silent.
 */
#include "busgenerator.h"

#include <QSet>

namespace plcsim {

void fillBus(BusSpec *bus, int count)
{
    count = qBound(0, count, 127);
    const QList<ModuleSpec> kinds = bus->modules;
    if (kinds.isEmpty())
        return;
    QSet<int> taken;
    for (const ModuleSpec &m : kinds)
        taken.insert(m.node);
    int next = 0;
    for (int node = 1; node <= 127 && bus->modules.size() < count; ++node) {
        if (taken.contains(node))
            continue;
        ModuleSpec copy = kinds.at(next % kinds.size());
        ++next;
        copy.node = node;
        // With two source modules, the first copy has next 1 and therefore gets serial + 1000 +
        // node.
        copy.serial = copy.serial + quint32(1000 * (next / kinds.size() + 1) + node);
        copy.checksum = copy.checksum ^ (quint32(node) * 0x9E3779B1u);
        copy.silent = false;
        bus->modules.append(copy);
    }
}

} // namespace plcsim
