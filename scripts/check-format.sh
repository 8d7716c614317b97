#!/bin/sh
# Fails when a C++ file of the project differs from what clang-format makes of it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bad=$(git ls-files -- app propertyservice udpconf tools bench tests | grep -E '\.(cpp|h)$' \
    | while read -r f; do
        clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
    done)
if [ -n "$bad" ]; then
    echo "These files are not formatted (run clang-format -i on them):" >&2
    echo "$bad" >&2
    exit 1
fi
