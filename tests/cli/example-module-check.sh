#!/bin/sh
# Builds the example module (examples/scale-node) against the installed SDK
# as another module's author would: through its CMake package, and natively
# also through its pkg-config file; the installed host then loads each build
# and evaluates its node.
#
#   example-module-check.sh CMAKE SOURCE_DIR BUILD_DIR WORK_DIR [CMAKE_ARGS...]
# PIXELTAP_RUN, when set, runs the installed host (Wine for Windows), and
# the CMake package is then named by its folder, as a cross build's search
# does not look outside its own root.
set -eu
run=${PIXELTAP_RUN:-}
cmake=$1
source=$2
build=$3
work=$4
shift 4

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/sdk" >/dev/null
package=$(ls -d "$work"/sdk/lib*/cmake/PixeltapSdk "$work"/sdk/lib/*/cmake/PixeltapSdk 2>/dev/null | head -n 1)
[ -n "$package" ] || { echo "example-module-check: the SDK has no CMake package" >&2; exit 1; }

"$cmake" -S "$source/examples/scale-node" -B "$work/out" -DCMAKE_BUILD_TYPE=Release \
    -DPixeltapSdk_DIR="$package" "$@" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
"$cmake" --build "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
modules=$(ls "$work/out/"scaleNode.so "$work/out/"scaleNode.mll 2>/dev/null | head -n 1)
[ -n "$modules" ] || { echo "example-module-check: no module in $work/out" >&2; ls "$work/out" >&2; exit 1; }

if [ -z "$run" ]; then
    pc=$(ls "$work"/sdk/lib*/pkgconfig/pixeltap-sdk.pc "$work"/sdk/lib/*/pkgconfig/pixeltap-sdk.pc 2>/dev/null | head -n 1)
    [ -n "$pc" ] || { echo "example-module-check: the SDK has no pkg-config file" >&2; exit 1; }
    flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs pixeltap-sdk)
    mkdir -p "$work/pc"
    libdir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir pixeltap-sdk)
    # As a module's author builds by hand: the module finds the interface
    # libraries where the SDK keeps them.
    # shellcheck disable=SC2086
    ${CXX:-c++} -std=c++17 -shared -fPIC -fvisibility=hidden -o "$work/pc/scaleNode.so" \
        "$source/examples/scale-node/ScaleNode.cpp" $flags -Wl,--no-undefined -Wl,-rpath,"$libdir" ||
        { echo "example-module-check: the pkg-config build failed" >&2; exit 1; }
    modules="$modules $work/pc/scaleNode.so"
fi

host=$work/sdk/bin/pixeltap-host
[ -f "$host.exe" ] && host=$host.exe
for module in $modules; do
    got=$(printf '%s\n' "loadPlugin \"$module\"" 'createNode scaleNode -n s' 'setAttr s.input 2.5' \
        'setAttr s.f 4' 'getAttr s.output' 'setAttr s.in -1' 'getAttr s.out' 'delete s' 'unloadPlugin scaleNode' |
        $run "$host" run - 2>&1 | tr -d '\r')
    want=$(printf 's\n10\n-4')
    if [ "$got" != "$want" ]; then
        echo "example-module-check: $(basename "$module") gave:" >&2
        echo "$got" >&2
        exit 1
    fi
done
echo "example-module-check: scaleNode built against the SDK ($(echo "$modules" | wc -w) builds) loads and computes"
