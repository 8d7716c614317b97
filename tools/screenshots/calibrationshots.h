#ifndef CALIBRATIONSHOTS_H
#define CALIBRATIONSHOTS_H

#include <QString>

class QConnectMain;

// The guided calibration in a live session: the wizard's steps on the first current input
// module (fed by the simulator through its command FIFO) and on the first current output
// module, the certificate of the run (certificate.pdf, certificate.xlsx), the module's
// history with older runs and its overdue tab. History goes to a temporary directory.
// Returns the number of failures.
int calibrationWizardShots(QConnectMain *window, const QString &fifo, const QString &outDir);

#endif // CALIBRATIONSHOTS_H
