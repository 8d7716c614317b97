// Logging and the simulator's monotonic clock.
#pragma once

#include <QString>

namespace plcsim {

// Nanoseconds / milliseconds since the simulator started (monotonic).
qint64 nowNs();
qint64 nowMs();

// One line per event on standard error, prefixed with the elapsed time.
void logEvent(const QString &line);
// A line as it stands, without the time prefix.
void logRaw(const QString &line);
// Lines that are only written with --verbose (every frame, every request).
void logDetail(const QString &line);
void setVerbose(bool on);
bool isVerbose();

QString hexBytes(const QByteArray &bytes, char separator = ' ');
// Bytes for a log line: printable ASCII as is, others as \\xNN, cut at `max`.
QString printableText(const QByteArray &bytes, int max = 120);

} // namespace plcsim
