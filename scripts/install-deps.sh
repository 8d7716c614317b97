#!/bin/sh
# Installs the Debian packages needed to build, run, test and package Ortelia-500
# (doxygen: the docs target; the last line: cpack's dpkg-shlibdeps, lintian and
# the desktop and AppStream validators used by scripts/package.sh --check and
# the test package_check).
# Idempotent, and silent when everything is already there.
set -eu
packages="
cmake ninja-build g++ pkg-config git
qtbase5-dev qtbase5-dev-tools libqt5serialbus5-dev libqt5serialport5-dev
qttools5-dev qttools5-dev-tools qttranslations5-l10n qt5keychain-dev
libqt5charts5-dev libgcrypt20-dev libxlsxwriter-dev python3-can python3-jsonschema
xvfb xauth x11-apps xdotool imagemagick fonts-dejavu-core
unzip clang libclang-rt-14-dev
clang-format stress-ng python3 poppler-utils doxygen
dpkg-dev fakeroot file lintian desktop-file-utils appstream
"
missing=
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
sudo=
if [ "$(id -u)" -ne 0 ]; then
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq </dev/null
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing </dev/null >/dev/null
