#!/bin/bash
# Builds the Debian packages of Ortelia-500 and, with --check, checks them the
# way Debian checks its own.
#
#   scripts/package.sh [--check] [--from-build DIR] [--out DIR] [--keep]
#
# Without --from-build: configures build-pkg/ (or $ORTELIA_PACKAGE_BUILD_DIR)
# as a Release tree installed into /usr, without tests and benchmarks, with
# the simulator and with Debian's hardening flags, builds it and runs
# "cpack -G DEB"; the packages land in <build>/debs (or --out DIR).
# --from-build DIR packs an already built tree instead (the CTest test
# package_check packs the main build tree this way).
#
# --check then:
#   - runs lintian on the packages (fails on any error-level tag; warnings
#     and informational tags are printed),
#   - validates the desktop entry and the AppStream data,
#   - installs every package into a clean temporary root with dpkg --root
#     (unpacks them there when not run as root) and checks their fields,
#   - starts the unpacked program offscreen with an empty configuration
#     directory: it must keep running, copy the sample configuration, load
#     the installed translation and end cleanly on SIGTERM,
#   - starts the unpacked simulator with its default bus file,
#   - builds and runs tests/install/consumer against the unpacked -dev
#     packages.
# The program and the simulator bind the fixed ports 6670 and 8123, so both
# starts run under the machine-wide lock /tmp/ortelia-ports.lock, unless
# ORTELIA_PORTS_LOCKED=1 says the caller holds it already.
# --keep leaves the temporary root and logs in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

check=0
from_build=
out=
keep=0
while [ $# -gt 0 ]; do
    case $1 in
    --check) check=1 ;;
    --from-build) from_build=$(cd "$2" && pwd); shift ;;
    --out) out=$2; shift ;;
    --keep) keep=1 ;;
    -h | --help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done

started=$(date +%s)
step() { printf '== %s (%ds)\n' "$*" $(($(date +%s) - started)); }
fail() { echo "package.sh: $*" >&2; exit 1; }

if [ -z "$from_build" ]; then
    "$here/scripts/install-deps.sh"
    build=${ORTELIA_PACKAGE_BUILD_DIR:-$here/build-pkg}
    if [ ! -f "$build/CMakeCache.txt" ]; then
        step "Configuring $build"
        # Debian's flags with every hardening feature; no debug information,
        # which the packages would strip anyway.
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        flags=$(dpkg-buildflags --get CPPFLAGS)\ $(dpkg-buildflags --get CXXFLAGS)
        CXXFLAGS=$(printf '%s\n' "$flags" | sed -E 's/(^| )-g( |$)/ /g')
        LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
        export CXXFLAGS LDFLAGS
        cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX=/usr -DORTELIA_BUILD_TESTS=OFF \
            -DORTELIA_BUILD_BENCH=OFF -DORTELIA_BUILD_TOOLS=ON >/dev/null
    fi
    step "Building $build"
    cmake --build "$build" -j "$(nproc)"
else
    build=$from_build
    [ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build tree"
fi
out=${out:-$build/debs}
mkdir -p "$out"
out=$(cd "$out" && pwd)

step "Packing into $out"
rm -f "$out"/*.deb
rm -rf "$out/_CPack_Packages"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    fail "cpack failed"
fi
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb

[ "$check" = 1 ] || exit 0

deb() { # the package file of package $1
    local f
    f=$(ls "$out/$1"_*.deb 2>/dev/null | head -n 1)
    [ -n "$f" ] || fail "no package $1 in $out"
    printf '%s\n' "$f"
}
packages="ortelia-500 ortelia-500-plcsim libqtkvo0 libqtkvo-dev libtavrixconf0 libtavrixconf-dev"
for p in $packages; do deb "$p" >/dev/null; done

work=$(mktemp -d "${TMPDIR:-/tmp}/ortelia-package.XXXXXX")
program_pid=
sim_pid=
cleanup() {
    for pid in $program_pid $sim_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$keep" = 1 ]; then echo "Kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

step "lintian"
# Root (as in CI) gets a notice from lintian; the packages are what count.
if ! lintian --fail-on error --display-level '>=info' --tag-display-limit 0 \
    $(for p in $packages; do deb "$p"; done) >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log"
    fail "lintian reported errors"
fi
grep -v 'running with root privileges' "$work/lintian.log" || echo "(no tags)"

root=$work/root
if [ "$(id -u)" = 0 ]; then
    # A clean root with an empty dpkg database: dpkg installs the packages
    # there and runs their maintainer scripts (outside a chroot, as the root
    # holds no shell). Their dependencies are the host's, hence --force-depends.
    step "Installing into $root with dpkg --root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-script-chrootless --log=/dev/null \
        -i $(for p in $packages; do deb "$p"; done) >"$work/dpkg.log" 2>&1 ||
        { cat "$work/dpkg.log"; fail "dpkg could not install the packages"; }
    for p in $packages; do
        dpkg --root="$root" -s "$p" | grep -qx 'Status: install ok installed' ||
            fail "$p is not installed in $root"
    done
else
    # dpkg --root needs root for its maintainer scripts: unpack only.
    step "Unpacking into $root (not root: no dpkg database)"
    for p in $packages; do dpkg-deb -x "$(deb "$p")" "$root"; done
fi

step "Package fields"
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in $packages; do printf '%-18s %s: %s\n' "$p" "$(field "$p" Version)" "$(field "$p" Depends)"; done
version=$(field ortelia-500 Version)
expect_depends() { # package, then each dependency it must name
    local p=$1 depends
    shift
    depends=", $(field "$p" Depends),"
    for d in "$@"; do
        case $depends in *", $d"[\ ,]*) ;; *) fail "$p does not depend on $d: $depends" ;; esac
    done
}
expect_depends ortelia-500 "libqtkvo0 (= $version)" "libtavrixconf0 (= $version)" libqt5widgets5 libc6
expect_depends ortelia-500-plcsim "libqtkvo0 (= $version)" libqt5network5 libgcrypt20
expect_depends libqtkvo0 libqt5core5a libqt5serialbus5
expect_depends libqtkvo-dev "libqtkvo0 (= $version)" qtbase5-dev libqt5serialbus5-dev
expect_depends libtavrixconf0 libqt5network5 libgcrypt20
expect_depends libtavrixconf-dev "libtavrixconf0 (= $version)" qtbase5-dev
[ "$(field libqtkvo0 Section)" = libs ] || fail "libqtkvo0 is not in section libs"
# Every dependency can be met from Debian's packages (apt only plans, as any user).
apt-get install --simulate --no-install-recommends \
    $(for p in $packages; do deb "$p"; done) >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt cannot install the packages"; }

libdir=$(dirname "$(find "$root/usr/lib" -name 'libQtKvo.so.0' | head -n 1)")
[ -d "$libdir" ] || fail "libQtKvo.so.0 not unpacked"
for f in usr/bin/Ortelia-500 usr/bin/ortelia-500 usr/bin/ortelia-500-plcsim \
    usr/share/ortelia-500/translations/Ortelia-500_ru.qm \
    usr/share/ortelia-500/config/Ortelia-500.ini usr/share/ortelia-500/config/settings.ini \
    usr/share/applications/org.ortelia.Ortelia500.desktop \
    usr/share/metainfo/org.ortelia.Ortelia500.metainfo.xml \
    usr/share/icons/hicolor/32x32/apps/ortelia-500.png \
    usr/share/man/man1/ortelia-500.1.gz usr/share/man/man1/ortelia-500-plcsim.1.gz \
    usr/share/ortelia-500-plcsim/buses/default.json \
    usr/include/QtKvo/QPropertyService usr/include/TavrixConf/TavrixConf \
    "${libdir#"$root/"}/libQtKvo.so" "${libdir#"$root/"}/libTavrixConf.so.0" \
    "${libdir#"$root/"}/cmake/QtKvo/QtKvoConfig.cmake"; do
    [ -e "$root/$f" ] || fail "not in the packages: /$f"
done
for p in $packages; do
    [ -f "$root/usr/share/doc/$p/copyright" ] || fail "$p has no copyright file"
done
if find "$root" -name '*_p.h' | grep -q .; then fail "private headers packaged"; fi

step "desktop-file-validate, appstreamcli validate"
desktop-file-validate "$root/usr/share/applications/org.ortelia.Ortelia500.desktop"
# --no-net: the URLs are not looked up; nothing leaves this machine.
appstreamcli validate --no-net "$root/usr/share/metainfo/org.ortelia.Ortelia500.metainfo.xml"

# Runs the function $1 holding the port lock (unless the caller holds it);
# the processes it starts do not inherit the lock.
with_ports() {
    if [ "${ORTELIA_PORTS_LOCKED:-}" = 1 ]; then
        "$1"
        return
    fi
    exec 9>/tmp/ortelia-ports.lock
    flock 9
    "$1" 9>&-
    flock -u 9
    exec 9>&-
}

# Starts the unpacked program through its lower-case command, with an empty
# configuration and a working directory holding none, offscreen.
run_program() {
    local home=$work/home log=$work/program.log sites
    mkdir -p "$home" "$work/xdg" "$work/cwd" "$work/runtime"
    chmod 700 "$work/runtime"
    sites=$home/.config/Ortelia-500/Ortelia-500.ini
    (
        cd "$work/cwd"
        exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
            XDG_CONFIG_DIRS="$work/xdg" XDG_DATA_HOME="$home/.local/share" \
            XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 \
            LD_LIBRARY_PATH="$libdir" "$root/usr/bin/ortelia-500"
    ) </dev/null >"$log" 2>&1 &
    program_pid=$!
    local waited=0
    until [ -f "$sites" ]; do
        kill -0 "$program_pid" 2>/dev/null || { cat "$log" >&2; fail "the program ended at start"; }
        [ $waited -lt 150 ] || { cat "$log" >&2; fail "no sample configuration copied after 15 s"; }
        sleep 0.1
        waited=$((waited + 1))
    done
    # Running with its window up for a few seconds more.
    sleep 3
    kill -0 "$program_pid" 2>/dev/null || { cat "$log" >&2; fail "the program ended by itself"; }
    kill -TERM "$program_pid"
    local rc=0
    timeout 15 tail --pid="$program_pid" -f /dev/null || { cat "$log" >&2; fail "the program did not end on SIGTERM"; }
    wait "$program_pid" || rc=$?
    program_pid=
    [ $rc -eq 0 ] || { cat "$log" >&2; fail "the program ended with status $rc on SIGTERM"; }
}

step "Starting the installed program (offscreen)"
with_ports run_program
sed 's/^/    /' "$work/program.log"
copied=$work/home/.config/Ortelia-500
sample=$root/usr/share/ortelia-500/config
(cd "$sample" && find . -type f | sort) >"$work/sample.list"
(cd "$copied" && find . -type f | sort) >"$work/copied.list"
missing=$(comm -23 "$work/sample.list" "$work/copied.list")
[ -z "$missing" ] || fail "sample files not copied: $missing"
for f in devices/ai8-100516008.json devices/common eds/ps24-can.eds; do
    [ -e "$copied/$f" ] || fail "sample configuration incomplete: $f"
done
grep -q "share/ortelia-500/translations/Ortelia-500_ru.qm" "$work/program.log" ||
    fail "the installed translation was not loaded"
echo "Copied $(wc -l <"$work/copied.list") files into the user's configuration; translation loaded"

step "Starting the installed simulator"
run_simulator() {
    LD_LIBRARY_PATH="$libdir" "$root/usr/bin/ortelia-500-plcsim" --no-stdin --parent-pid $$ </dev/null >"$work/plcsim.log" 2>&1 &
    sim_pid=$!
    local waited=0
    until grep -q '^plcsim ready' "$work/plcsim.log"; do
        kill -0 "$sim_pid" 2>/dev/null || { cat "$work/plcsim.log" >&2; fail "the simulator ended at start"; }
        [ $waited -lt 100 ] || { cat "$work/plcsim.log" >&2; fail "the simulator is not ready after 10 s"; }
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -TERM "$sim_pid"
    wait "$sim_pid" || fail "the simulator ended with status $? on SIGTERM"
    sim_pid=
}
with_ports run_simulator
grep -m1 '^plcsim ready' "$work/plcsim.log"
# The default bus is found through the link next to the binary.
grep -q "bus file $root/usr/lib/ortelia-500-plcsim/plcsim-buses/default.json" "$work/plcsim.log" ||
    { cat "$work/plcsim.log" >&2; fail "the simulator did not take the installed default bus"; }

step "Building tests/install/consumer against the -dev packages"
cmake -S "$here/tests/install/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log" >&2; fail "the consumer does not configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log" >&2; fail "the consumer does not build"; }
grep -q "$root/usr/include" "$work/consumer/build.ninja" ||
    fail "the consumer did not use the unpacked headers"
LD_LIBRARY_PATH="$libdir" QT_QPA_PLATFORM=offscreen "$work/consumer/consumer" ||
    fail "the consumer failed with status $?"

step "All package checks passed"
