#ifndef ADAPTERSHOTS_H
#define ADAPTERSHOTS_H

#include <QString>

// A session over a CAN adapter (a Qt SerialBus plugin and interface, e.g. the simulator on
// "virtualcan" "can0"): after the scan, the device window's status bar as it runs
// (status-adapter.png) and with the bus errors the controller reports once it goes
// error-passive (status-adapter-errors.png). Returns the number of failures.
int adapterShots(
    const QString &plugin, const QString &iface, const QString &outDir, const QString &devicesDir);

#endif // ADAPTERSHOTS_H
