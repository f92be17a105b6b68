# The JPEG and GIF decoders and the fast inflater of big PNGs are libraries
# loaded on first use. Where the ones found are no libraries, a JPEG or a GIF
# is refused with that reason and the host goes on; a big PNG is inflated by zlib instead and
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
# A 2 x 1 GIF: a 4-entry table, indices 1 and 2 in 3-bit codes.
python3 - <<'PY'
codes, bits, acc, data = [4, 1, 4, 2, 5], 0, 0, bytearray()
for c in codes:
    acc |= c << bits
    bits += 3
while bits > 0:
    data.append(acc & 255)
    acc >>= 8
    bits -= 8
with open("tiny.gif", "wb") as f:
    f.write(b"GIF89a\x02\x00\x01\x00\x81\x00\x00" + bytes(range(10, 130, 10)) +
            b",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02" + bytes([len(data)]) + bytes(data) + b"\x00;")
PY
mkdir broken
echo "not a library" >broken/libjpeg.so.62
echo "not a library" >broken/libisal.so.2
echo "not a library" >broken/libgif.so.7
LD_LIBRARY_PATH=broken${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH
