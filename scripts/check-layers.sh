#!/bin/sh
# Fails when a widget-free folder of the program includes a Qt Widgets header or a header of
# a widget folder: app/shell/core and app/deviceui/model (layer ortelia_base) and app/plclink
# without app/plclink/ui (layer ortelia_link) build without Qt Widgets (see app/README.md).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
widgets=$(pkg-config --variable=includedir Qt5Widgets 2>/dev/null || true)
widgets=${widgets:-/usr/include/x86_64-linux-gnu/qt5}/QtWidgets
files=$(git ls-files -- app/shell/core app/deviceui/model app/plclink \
    | grep -E '\.(cpp|h)$' | grep -v '^app/plclink/ui/' || true)
bad=""
for f in $files; do
    # Headers of Qt Widgets by class name (<QWidget>, <QtWidgets/QLabel>, <QtWidgets>), and the
    # program's widget folders.
    out=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$f" | while IFS= read -r line; do
        name=$(printf '%s\n' "$line" | sed -E 's/.*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/')
        base=${name#QtWidgets/}
        case "$name" in
        QtWidgets | QtWidgets/* | plclink/ui/* | shell/q*)
            printf '%s: %s\n' "$f" "$line"
            continue
            ;;
        esac
        case "$name" in
        deviceui/model/*) continue ;;
        deviceui/*) printf '%s: %s\n' "$f" "$line"; continue ;;
        esac
        if [ -f "$widgets/$base" ] && [ "$base" = "$name" ]; then
            printf '%s: %s\n' "$f" "$line"
        fi
    done)
    [ -n "$out" ] && bad="$bad$out
"
done
if [ -n "$bad" ]; then
    echo "Widget-free folders include widget headers:" >&2
    printf '%s' "$bad" >&2
    exit 1
fi
