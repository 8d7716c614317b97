#!/bin/sh
# Builds the screenshot tool and saves one PNG per device page (an "ai", an "ao",
# a "di" and a mode-selector "ai" page from config/devices, with sample values) into
# <build>/screenshots/, then logs into the PLC simulator for real and saves the
# device window of that session. Runs offscreen; with ORTELIA_XVFB=1 under Xvfb instead;
# with ORTELIA_SCREENSHOT_LANGUAGE=ru in Russian.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTELIA_BUILD_DIR:-$here/build}
jobs=${JOBS:-$(nproc)}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ortelia_screenshots ortelia_translations -j "$jobs"
out="$build/screenshots"
# ORTELIA_SCREENSHOT_LANGUAGE=ru: the windows in Russian, into screenshots-ru/.
if [ -n "${ORTELIA_SCREENSHOT_LANGUAGE:-}" ]; then
    out="$build/screenshots-$ORTELIA_SCREENSHOT_LANGUAGE"
fi
mkdir -p "$out"
tool="$build/bin/ortelia_screenshots"
if [ "${ORTELIA_XVFB:-0}" = 1 ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1600x24" "$tool" "$out" "$here/config/devices"
else
    QT_QPA_PLATFORM=offscreen "$tool" "$out" "$here/config/devices"
fi

# A real session: the simulator on loopback, the session engine logging in as the login window
# does, one PNG of the device window per tab after the scan (session-<n>.png), the
# object-dictionary page of node 14 (object-dictionary.png), then the status
# bar normal, with a stale value and during a reconnect (status-*.png): the tool drives the
# simulator's faults through a FIFO on its standard input.
cmake --build "$build" --target plcsim -j "$jobs"
sim_log="$out/plcsim.log"
fifo="$out/plcsim.commands"
rm -f "$fifo"
mkfifo "$fifo"
# Held open for reading and writing, so that neither side waits for the other to open it.
exec 3<>"$fifo"
"$build/bin/plcsim" --parent-pid $$ <&3 >"$sim_log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; exec 3>&-; rm -f "$fifo"' EXIT
tries=0
until grep -q '^plcsim ready' "$sim_log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "The PLC simulator did not start; see $sim_log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ "${ORTELIA_XVFB:-0}" = 1 ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1600x24" "$tool" --live 127.0.0.2 6680 "$out" "$here/config/devices" --faults "$fifo"
else
    QT_QPA_PLATFORM=offscreen "$tool" --live 127.0.0.2 6680 "$out" "$here/config/devices" --faults "$fifo"
fi
# The calibration certificate of the wizard run, as the engineer would print it.
if [ -f "$out/certificate.pdf" ] && command -v pdftoppm >/dev/null 2>&1; then
    pdftoppm -png -r 90 "$out/certificate.pdf" "$out/certificate"
fi

# A session over a CAN adapter: the simulator serves Qt's virtual CAN bus (its fixed port: run
# this script in a network namespace of its own, unshare -n); the status bar of that session
# (status-adapter.png, status-adapter-errors.png).
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
adapter_log="$out/plcsim-adapter.log"
"$build/bin/plcsim" --parent-pid $$ --no-stdin --address 127.0.0.62 --canbus virtualcan:can0 >"$adapter_log" 2>&1 &
sim_pid=$!
tries=0
until grep -q '^plcsim ready' "$adapter_log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "The PLC simulator did not start on the virtual CAN bus; see $adapter_log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ "${ORTELIA_XVFB:-0}" = 1 ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1600x24" "$tool" --adapter virtualcan can0 "$out" "$here/config/devices"
else
    QT_QPA_PLATFORM=offscreen "$tool" --adapter virtualcan can0 "$out" "$here/config/devices"
fi
