// The commands of the CAN adapter road (see AdapterBus).
#include "simlog.h"
#include "simulator.h"

namespace plcsim {

// Runs the commands of the CAN adapter road. Without an AdapterBus it fails with a hint to start
// with --canbus. leave-bus and join-bus detach and reattach the adapter. loss and dup take a
// percentage from the first argument, 0 when it is missing. Other names succeed without effect.
bool Simulator::runAdapterCommand(const QString &name, const QStringList &args, QString *error)
{
    if (!m_adapter) {
        *error = QStringLiteral("%1: no CAN adapter road (start with --canbus PLUGIN:INTERFACE)")
                     .arg(name);
        return false;
    }
    if (name == QLatin1String("leave-bus")) {
        m_adapter->leave();
        return true;
    }
    if (name == QLatin1String("join-bus"))
        return m_adapter->join(error);
    const double percent = args.isEmpty() ? 0 : args.first().toDouble();
    if (name == QLatin1String("loss"))
        m_adapter->setLoss(percent);
    else if (name == QLatin1String("dup"))
        m_adapter->setDuplicate(percent);
    return true;
}

} // namespace plcsim
