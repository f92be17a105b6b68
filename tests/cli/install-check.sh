#!/bin/sh
# Installs the build into a fresh prefix and checks that the installed host
# finds its module and its chart there, away from the build tree.
#
#   install-check.sh CMAKE BUILD_DIR WORK_DIR EXPECTED
set -eu
# PIXELTAP_RUN, when set, runs the installed program (Wine for Windows).
run=${PIXELTAP_RUN:-}
cmake=$1
build=$2
work=$3
expected=$4

# A prefix beyond ASCII: the installed host must find its module and chart
# through UTF-8 paths, on Windows too. Natively it is also long enough that
# the host's own path runs past 256 bytes.
prefix="prefix-ωμέγα"
if [ "${PIXELTAP_PLATFORM:-}" != win32 ]; then
    for part in first second third fourth; do
        prefix="$prefix/a-$part-folder-whose-name-alone-takes-most-of-a-line-of-text"
    done
fi
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/$prefix" >/dev/null
cd "$work"
host=$prefix/bin/pixeltap-host
[ -f "$host.exe" ] && host=$host.exe
{
    echo "\$ pixeltap-host sample"
    $run "$host" sample
    echo "\$ pixeltap-host sample PREFIX/bin/chart.png 0 0"
    $run "$host" sample "$prefix/bin/chart.png" 0 0
    echo "\$ pixeltap-host run -"
    printf 'loadPlugin pixelTap\ncreateNode pixelTap\ngetAttr pixelTap1.fractionMode\n' | $run "$host" run -
} 2>&1 | tr -d '\r' >transcript
diff -u "$expected" transcript
