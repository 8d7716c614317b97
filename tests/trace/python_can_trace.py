#!/usr/bin/python3
"""Reads or writes a bus trace with python-can, in candump -l ("candump"), ASC ("asc") or
TRC 2.1 ("trc") format.

  python_can_trace.py read FORMAT FILE    prints the frames python-can reads from FILE
  python_can_trace.py write FORMAT FILE   writes frames to FILE with python-can's writer and
                                          prints those it expects to be read back

One line per frame: time in microseconds, identifier (hex), extended, remote, error, dlc,
data (hex, "-" for none), channel, direction (R or T); an error frame as
"<time> 0 0 0 1 0 - - R". ASC files are read with their absolute
times; python-can's TRC reader gives times from the first frame. Exits with 77 when python-can
is not installed."""
import sys

try:
    import can
except ImportError:
    print("python-can is not installed")
    sys.exit(77)


def show(msg, channel):
    data = bytes(msg.data or b"").hex().upper() if not msg.is_remote_frame else ""
    print(
        "%d %X %d %d %d %d %s %s %s"
        % (
            round(msg.timestamp * 1000000),
            0 if msg.is_error_frame else msg.arbitration_id,
            int(msg.is_extended_id and not msg.is_error_frame),
            int(msg.is_remote_frame),
            int(msg.is_error_frame),
            0 if msg.is_error_frame else msg.dlc,
            data or "-",
            "-" if msg.is_error_frame else channel,
            "R" if msg.is_rx or msg.is_error_frame else "T",
        )
    )


def read(fmt, path):
    if fmt == "candump":
        reader = can.CanutilsLogReader(path)
    elif fmt == "asc":
        reader = can.ASCReader(path, relative_timestamp=False)
    else:
        reader = can.TRCReader(path)
    for msg in reader:
        show(msg, msg.channel)


def frames(fmt):
    t = 1700000000.123
    out = [
        can.Message(timestamp=t, arbitration_id=0x703, is_extended_id=False, data=b"\x05"),
        can.Message(
            timestamp=t + 0.100456,
            arbitration_id=0x583,
            is_extended_id=False,
            data=bytes.fromhex("43181002d8b8fd05"),
        ),
        can.Message(
            timestamp=t + 0.200001,
            arbitration_id=0x603,
            is_extended_id=False,
            is_rx=False,
            data=bytes.fromhex("4018100200000000"),
        ),
        can.Message(timestamp=t + 1.5, arbitration_id=0x080, is_extended_id=False, data=b""),
        can.Message(
            timestamp=t + 3600.000007,
            arbitration_id=0x18FF50E5,
            is_extended_id=True,
            data=bytes.fromhex("a1b2c3"),
        ),
    ]
    # python-can's TRC writer leaves remote and error frames out; its candump writer keeps no
    # length of a remote frame.
    if fmt != "trc":
        out.append(
            can.Message(
                timestamp=t + 3600.5,
                arbitration_id=0x705,
                is_extended_id=False,
                is_remote_frame=True,
                dlc=0 if fmt == "candump" else 1,
            )
        )
        out.append(can.Message(timestamp=t + 3601.25, is_error_frame=True))
    return out


def write(fmt, path):
    if fmt == "candump":
        writer = can.CanutilsLogWriter(path, channel="can0")
    elif fmt == "asc":
        writer = can.ASCWriter(path)
    else:
        writer = can.TRCWriter(path)
    msgs = frames(fmt)
    for msg in msgs:
        if fmt != "candump":
            msg.channel = 0
        writer.on_message_received(msg)
    writer.stop()
    first = msgs[0].timestamp
    for msg in msgs:
        if fmt == "trc":
            msg.timestamp -= first
        show(msg, "can0" if fmt == "candump" else "0")


if __name__ == "__main__":
    mode, fmt, path = sys.argv[1:4]
    if mode == "read":
        read(fmt, path)
    else:
        write(fmt, path)
