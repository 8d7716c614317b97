#!/bin/sh
# Fails when a widget-free source of the program includes a Qt Widgets header or a header of a
# widget folder. The rule, the same in every folder under app/: the folder itself holds the
# widget-free part (layers ortelia_base and ortelia_link), its ui/ subfolder the widgets (layers
# ortelia_ui and ortelia_shell); see app/README.md.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
widgets=$(pkg-config --variable=includedir Qt5Widgets 2>/dev/null || true)
widgets=${widgets:-/usr/include/x86_64-linux-gnu/qt5}/QtWidgets
files=$(git ls-files -- app | grep -E '\.(cpp|h)$' | grep -v '/ui/' || true)
bad=""
for f in $files; do
    # Headers of Qt Widgets by class name (<QWidget>, <QtWidgets/QLabel>, <QtWidgets>), and the
    # program's widget folders.
    out=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$f" | while IFS= read -r line; do
        name=$(printf '%s\n' "$line" | sed -E 's/.*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/')
        base=${name#QtWidgets/}
        case "$name" in
        QtWidgets | QtWidgets/* | */ui/*)
            printf '%s: %s\n' "$f" "$line"
            continue
            ;;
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
