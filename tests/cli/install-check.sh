#!/bin/sh
# Installs the build into a fresh prefix and checks that the installed host
# finds its module and its chart there, away from the build tree.
#
#   install-check.sh CMAKE BUILD_DIR WORK_DIR EXPECTED
set -eu
cmake=$1
build=$2
work=$3
expected=$4

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
cd "$work"
{
    echo "\$ pixeltap-host sample"
    prefix/bin/pixeltap-host sample
    echo "\$ pixeltap-host run -"
    printf 'loadPlugin pixelTap\ncreateNode pixelTap\ngetAttr pixelTap1.fractionMode\n' | prefix/bin/pixeltap-host run -
} >transcript 2>&1
diff -u "$expected" transcript
