# The JPEG decoder and the fast inflater of big PNGs are libraries loaded on
# first use. Where the ones found are no libraries, a JPEG is refused with
# that reason and the host goes on; a big PNG is inflated by zlib instead and
# reads as ever, as does a small one.
cp "$case_dir/../../win32/fixtures/grey.jpg" grey.jpg
# 256 x 256 RGBA of noise: some 256 KiB of image data that does not compress.
python3 - <<'PY'
import random, struct, zlib
rng = random.Random(7)
rows = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(256 * 4)) for _ in range(256))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open("noise.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PY
mkdir broken
echo "not a library" >broken/libjpeg.so.62
echo "not a library" >broken/libisal.so.2
LD_LIBRARY_PATH=broken${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH
