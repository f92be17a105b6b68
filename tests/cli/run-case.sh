#!/bin/sh
# Runs one command-line golden case and compares its transcript with the
# case's `expected` file.
#
#   run-case.sh HOST MAKE_CHART EXAMPLES_DIR CASE_DIR WORK_DIR
#
# The case runs in WORK_DIR, made fresh, holding chart.png (the bundled
# chart), examples/*.scene and the case's own *.scene files, so paths in
# messages are short and stable. A case is either
#   commands    one invocation a line: the host's arguments, as shell words
#               ($MODULE is the module beside the host)
#   session.sh  a shell script driving one `run -` through a pipe, so files
#               can change between statements: start, send, ask, finish
# and may have setup.sh, sourced first to make fixture files (make_solid).
# The transcript shows each invocation's stdout, stderr and exit status.
# PIXELTAP_UPDATE_GOLDEN=1 writes the transcript into the case instead.
# PIXELTAP_RUN, when set, is the command that runs the built programs (Wine
# for the Windows build), whose CRLF line ends count as plain ones; with
# PIXELTAP_PLATFORM set, a case's expected.$PIXELTAP_PLATFORM, where there
# is one, holds what that platform says differently (its loader's errors).
# PIXELTAP_FIXTURES is the folder of the fixture modules built for the cases.
set -u

absolute() {
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
host=$(absolute "$1")
run=${PIXELTAP_RUN:-}
make_chart=$(absolute "$2")
examples=$(cd "$3" && pwd)
case_dir=$(cd "$4" && pwd)
work=$5

bin_dir=$(dirname "$host")
MODULE=$(ls "$bin_dir"/../plug-ins/pixelTap.* 2>/dev/null | head -n 1)
export MODULE

rm -rf "$work"
mkdir -p "$work/examples"
cp "$bin_dir/chart.png" "$work/chart.png" || exit 1
cp "$examples"/*.scene "$work/examples/" 2>/dev/null
cp "$case_dir"/*.scene "$work/" 2>/dev/null
cd "$work" || exit 1

transcript=$work/.transcript
: >"$transcript"

# make_solid R G B A WIDTH HEIGHT FILE: a PNG of one colour.
make_solid() {
    $run "$make_chart" --solid "$@" || { echo "make_solid $* failed" >&2; exit 1; }
}

# Appends one invocation's outputs to the transcript.
record() {
    tr -d '\r' <.stdout >>"$transcript"
    if [ -s .stderr ]; then
        echo "[stderr]" >>"$transcript"
        tr -d '\r' <.stderr >>"$transcript"
    fi
    echo "[exit $1]" >>"$transcript"
}

# session.sh: `start ARGS...` runs the host with ARGS reading a pipe; `send
# LINE` writes one line; `ask LINE` writes one and waits for one line of
# stdout, so that files may change once the host has got that far; `finish`
# closes the pipe and records the outputs.
start() {
    echo "\$ pixeltap-host $*" >>"$transcript"
    rm -f .in .out .stdout
    mkfifo .in .out
    $run "$host" "$@" <.in >.out 2>.stderr &
    host_pid=$!
    exec 3>.in 4<.out
}
send() {
    printf '%s\n' "$1" >&3
}
ask() {
    send "$1"
    IFS= read -r answer <&4 && printf '%s\n' "$answer" >>.stdout
}
finish() {
    exec 3>&-
    cat <&4 >>.stdout
    exec 4<&-
    wait "$host_pid"
    record $?
}

[ -f "$case_dir/setup.sh" ] && . "$case_dir/setup.sh"

if [ -f "$case_dir/commands" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in ''|'#'*) continue ;; esac
        echo "\$ pixeltap-host $line" >>"$transcript"
        eval "$run \"\$host\" $line" >.stdout 2>.stderr </dev/null
        record $?
    done <"$case_dir/commands"
elif [ -f "$case_dir/session.sh" ]; then
    : >.stdout
    . "$case_dir/session.sh"
else
    echo "run-case: $case_dir has neither commands nor session.sh" >&2
    exit 1
fi

expected=$case_dir/expected
if [ -n "${PIXELTAP_PLATFORM:-}" ] && [ -f "$expected.$PIXELTAP_PLATFORM" ]; then
    expected=$expected.$PIXELTAP_PLATFORM
fi
if [ "${PIXELTAP_UPDATE_GOLDEN:-0}" = 1 ]; then
    cp "$transcript" "$expected"
    echo "updated $expected"
    exit 0
fi
if ! diff -u "$expected" "$transcript"; then
    echo "run-case: $(basename "$case_dir"): transcript differs from expected (--- expected, +++ got)" >&2
    exit 1
fi
