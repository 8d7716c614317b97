#!/bin/sh
# Installs what is missing, builds, and runs Ortelia-500 against the PLC
# simulator (plcsim, on 127.0.0.2 with its default bus file).
# The program runs in build/run/ (seeded once from config/, so edits there
# persist). Without a display ($DISPLAY empty) it runs under Xvfb instead: a
# screenshot is saved to build/screenshots/run.png and the program is ended.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORTELIA_BUILD_DIR:-$here/build}

"$here/scripts/build.sh"

run=$build/run
if [ ! -d "$run" ]; then
    mkdir -p "$run"
    cp -R "$here/config/." "$run/"
    echo "Seeded $run from config/"
fi

sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulator: PLC runtime, CAN bridge and modules on loopback.
sim_log=$run/plcsim.log
"$build/bin/plcsim" --no-stdin --parent-pid $$ </dev/null >"$sim_log" 2>&1 &
sim_pid=$!
tries=0
until grep -q '^plcsim ready' "$sim_log" 2>/dev/null; do
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "The PLC simulator did not start:" >&2
        cat "$sim_log" >&2
        sim_pid=
        break
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "The PLC simulator is not ready after 10 s; see $sim_log" >&2
        break
    fi
    sleep 0.1
done
if [ -n "$sim_pid" ]; then
    echo "$(grep -m1 '^plcsim ready' "$sim_log" || true) (log: $sim_log)"
fi

app=$build/bin/Ortelia-500
if [ -n "${DISPLAY:-}" ]; then
    cd "$run"
    "$app"
    exit $?
fi

# No display: run under Xvfb with the simulator's site logged into (--site), answer the question
# about stopping the PLC's serial monitor (xdotool), take a screenshot of the device window once
# the hand-over and the scan are over, end the program. Without xdotool the login window is shown.
shots=$build/screenshots
mkdir -p "$shots"
shot=$shots/run.png
rm -f "$shot"
xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    cd "$1" || exit 1
    "$2" --site "Lab/Simulator" &
    app_pid=$!
    if command -v xdotool >/dev/null 2>&1; then
        # The question follows the login window at once; Return answers it with its default.
        timeout 30 xdotool search --sync --onlyvisible --class Ortelia-500 >/dev/null 2>&1
        sleep 2
        xdotool key Return
        # The device window ("Lab/Simulator: CAN1") opens once the PLC handed its bus over
        # (10 s); then the modules are scanned and their pages filled.
        timeout 40 xdotool search --sync --onlyvisible --name "CAN1" >/dev/null 2>&1
        sleep 5
    else
        sleep 6
    fi
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "The program ended before the screenshot was taken." >&2
    fi
    import -window root "$3" 2>/dev/null || xwd -root -silent | convert xwd:- "$3"
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    exit 0
' sh "$run" "$app" "$shot"
if [ -f "$shot" ]; then
    echo "No display: the program ran under Xvfb; screenshot saved as $shot"
else
    echo "No display: the program ran under Xvfb, but no screenshot could be taken" >&2
    exit 1
fi
