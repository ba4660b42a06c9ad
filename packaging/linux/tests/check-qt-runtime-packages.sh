#!/usr/bin/env bash
# The packages of what the desktop app loads at run time, as the .deb's dependencies get them:
# the app's own QML imports name their packages, and an import that no package holds (or a
# plugin file no package has) stops the derivation with its name.
# usage: check-qt-runtime-packages.sh COMMAND...   (the derivation's command line, as CPack runs it)
set -euo pipefail
command=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
# Later options win: --sources points it at other QML files, --plugin adds a plugin.
derive() { "${command[@]}" "$@" >"$work/out" 2>"$work/err"; }

check "the app's imports are all packaged" derive
for package in qml6-module-qtquick qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtqml \
               qml6-module-qtqml-workerscript libqt6gui6; do
  check "needs $package" grep -qx "$package" "$work/out"
done
check "the app's own modules need no package" fails grep -qi qor "$work/out"

mkdir -p "$work/qml"
printf 'import QtQuick\nimport QtQuick.Nowhere\nItem {}\n' >"$work/qml/Main.qml"
check "an import without a package fails" fails derive --sources "$work/qml"
check "the failure names the import" grep -q "QML import QtQuick.Nowhere" "$work/err"
printf 'import QtQuick\nItem {}\n' >"$work/qml/Main.qml"
check "a plugin without a package fails" fails derive --sources "$work/qml" --plugin platforms/libqnowhere.so
check "the failure names the plugin" grep -q "Qt plugin platforms/libqnowhere.so" "$work/err"

finish
