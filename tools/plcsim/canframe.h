// A classic CAN data frame (11-bit identifier, up to 8 data bytes) and its
// text forms.
#pragma once

#include <QByteArray>
#include <QString>

namespace plcsim {

struct CanFrame
{
    int bus = 0;
    quint16 id = 0;
    QByteArray data;
    // Came from a CAN adapter road (see AdapterBus): not sent back there.
    bool fromAdapter = false;
};

// Length of the frame on the wire in bits: start of frame through
// interframe space, with the stuff bits this very frame needs (111..135
// bits for 8 data bytes).
int canFrameBits(const CanFrame &frame);

// `candump` default layout: "  can0  605   [8]  40 18 10 02 00 00 00 00".
QByteArray candumpLine(const CanFrame &frame);

// "605#4018100200000000" (hexadecimal identifier, '#', 0..16 hex digits);
// `maxBytes` above 8 lets fault injection build over-long frames.
bool parseFrameText(const QString &text, CanFrame *frame, int maxBytes = 8);

} // namespace plcsim
