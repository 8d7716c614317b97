#!/usr/bin/python3
"""Reads a candump -l log with python-can and prints one line per frame:
timestamp in microseconds, identifier (hex), extended, remote, dlc, data (hex), channel.
Exits with 77 when python-can is not installed."""
import sys

try:
    import can
except ImportError:
    print("python-can is not installed")
    sys.exit(77)

reader = can.CanutilsLogReader(sys.argv[1])
for msg in reader:
    data = bytes(msg.data or b"").hex().upper()
    print(
        "%d %X %d %d %d %s %s"
        % (
            round(msg.timestamp * 1000000),
            msg.arbitration_id,
            int(msg.is_extended_id),
            int(msg.is_remote_frame),
            msg.dlc,
            data or "-",
            msg.channel,
        )
    )
