# As decoder-libraries-missing, but what is found under the decoders' names
# are real libraries (zlib's) that lack the decoders' functions: they load,
# and the host must still see that they are not what it asked for. libwebp
# is the real one, so a still WebP reads and only an animation, which wants
# libwebpdemux too, is refused.
. "$case_dir/../decoder-libraries-missing/setup.sh"
libz=$(python3 -c 'import zlib
for line in open("/proc/self/maps"):
    path = line.split()[-1]
    if "/libz.so" in path:
        print(path)
        break')
[ -n "$libz" ] || { echo "setup: no libz.so mapped by python3" >&2; exit 1; }
cp "$libz" broken/libjpeg.so.62
cp "$libz" broken/libisal.so.2
cp "$libz" broken/libgif.so.7
cp "$libz" broken/libtiff.so.6
cp "$libz" broken/libwebpdemux.so.2
rm broken/libwebp.so.7
