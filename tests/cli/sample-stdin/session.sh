# The picture from stdin: held in a private file while the node reads it,
# then removed.
mkdir tmp
export TMPDIR="$PWD/tmp"
start sample - 0 0
cat chart.png >&3
finish
# Windows's emulator keeps its own temporary folder.
[ -z "${PIXELTAP_PLATFORM:-}" ] && echo "files left: $(ls tmp | wc -l)" >>"$transcript"

head -c 100 chart.png >cut.png
start sample - 0 0
cat cut.png >&3
finish

# The points from stdin, the picture from a file.
start sample chart.png --points - --format csv --values byte
send '0 0'
send '# a comment'
send '0.999 0.999'
finish

# No folder to hold the picture in: said so before anything is read.
# (Windows's emulator keeps its own temporary folder.)
if [ -z "${PIXELTAP_PLATFORM:-}" ]; then
    TMPDIR="$PWD/no-such-folder"
    start sample - 0 0
    finish
    TMPDIR="$PWD/tmp"
fi
