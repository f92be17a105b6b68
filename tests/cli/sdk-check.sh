#!/bin/sh
# Installs the stand-in as a plug-in author's SDK, builds the module alone
# against it as an outside project would, and checks that the installed host
# loads that module and samples the chart as the build's own module does.
#
#   sdk-check.sh CMAKE SOURCE_DIR BUILD_DIR WORK_DIR [CMAKE_ARGS...]
set -eu
# PIXELTAP_RUN, when set, runs the installed program (Wine for Windows).
# PIXELTAP_SAME_MODULE, when set, is a command that takes the SDK-built
# module and the build's own and fails unless they were built alike.
run=${PIXELTAP_RUN:-}
same=${PIXELTAP_SAME_MODULE:-}
cmake=$1
source=$2
build=$3
work=$4
shift 4

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/sdk" >/dev/null
for f in include/maya/MPxNode.h include/maya/MString.h; do
    [ -f "$work/sdk/$f" ] || { echo "sdk-check: the SDK has no $f" >&2; exit 1; }
done
"$cmake" -S "$source" -B "$work/out" -DPIXELTAP_SDK="$work/sdk" -DCMAKE_BUILD_TYPE=Release "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
"$cmake" --build "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

# The module and nothing of the host.
module=$(ls "$work/out/plug-ins/"pixelTap.* 2>/dev/null | head -n 1)
[ -n "$module" ] || { echo "sdk-check: no module in $work/out/plug-ins" >&2; exit 1; }
if ls "$work/out/bin/"*pixeltap* "$work/out/bin/"*engine* >/dev/null 2>&1; then
    echo "sdk-check: the module-only build built part of the host:" >&2
    ls "$work/out/bin" >&2
    exit 1
fi

if [ -n "$same" ]; then
    own_module=$(ls "$build/plug-ins/"pixelTap.* 2>/dev/null | head -n 1)
    # shellcheck disable=SC2086
    $same "$module" "$own_module" >&2 ||
        { echo "sdk-check: the SDK-built module is not built as the build's own" >&2; exit 1; }
fi

host=$work/sdk/bin/pixeltap-host
[ -f "$host.exe" ] && host=$host.exe
own=$build/bin/pixeltap-host
[ -f "$own.exe" ] && own=$own.exe
chart=$work/sdk/bin/chart.png
for args in "" "0 0" "0.99 0.99 --flip-h" "3 5 --pixels"; do
    # shellcheck disable=SC2086
    $run "$host" sample "$chart" $args --plugin "$module" >"$work/got" 2>&1
    # shellcheck disable=SC2086
    $run "$own" sample "$chart" $args >"$work/want" 2>&1
    if ! diff -u "$work/want" "$work/got"; then
        echo "sdk-check: sample $args differs between the SDK-built module and the build's own" >&2
        exit 1
    fi
done
echo "sdk-check: $(basename "$module") built against the SDK samples the chart as the build's own does"
