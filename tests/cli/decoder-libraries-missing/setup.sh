# The JPEG, GIF, TIFF and WebP decoders and the fast inflater of big PNGs are
# libraries loaded on first use. Where the ones found are no libraries, a
# JPEG, GIF, TIFF or WebP is refused with that reason and the host goes on; a
# big PNG is inflated by zlib instead and reads as ever, as does a small one.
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
# A 2 x 1 RGB TIFF, uncompressed, in one strip: (200, 100, 50) and (10, 20, 30).
python3 - <<'PY'
import struct
bits_at = 8 + 2 + 12 * 9 + 4
fields = [(256, 3, 1, 2), (257, 3, 1, 1), (258, 3, 3, bits_at), (259, 3, 1, 1), (262, 3, 1, 2),
          (273, 4, 1, bits_at + 6), (277, 3, 1, 3), (278, 3, 1, 1), (279, 4, 1, 6)]
ifd = struct.pack("<H", len(fields))
for tag, kind, count, value in fields:
    ifd += struct.pack("<HHI", tag, kind, count) + struct.pack("<I", value)
with open("tiny.tif", "wb") as f:
    f.write(b"II*\0" + struct.pack("<I", 8) + ifd + bytes(4) + struct.pack("<HHH", 8, 8, 8)
            + bytes([200, 100, 50, 10, 20, 30]))
PY
# A 1 x 1 lossless WebP of (200, 100, 50), and an animation of one frame of
# it on a 2 x 1 canvas.
python3 - <<'PY'
import struct
still = bytes.fromhex("524946461e000000574542505650384c110000002f000000000750b22257a6ff8188e87f0000")
def chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + bytes(len(data) % 2)
def u24(value):
    return struct.pack("<I", value)[:3]
body = (b"WEBP" + chunk(b"VP8X", b"\x12\0\0\0" + u24(1) + u24(0)) + chunk(b"ANIM", bytes(6))
        + chunk(b"ANMF", u24(0) * 4 + u24(100) + b"\0" + still[12:]))
open("still.webp", "wb").write(still)
open("anim.webp", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
mkdir broken
echo "not a library" >broken/libjpeg.so.62
echo "not a library" >broken/libisal.so.2
echo "not a library" >broken/libgif.so.7
echo "not a library" >broken/libtiff.so.6
echo "not a library" >broken/libwebp.so.7
echo "not a library" >broken/libwebpdemux.so.2
LD_LIBRARY_PATH=broken${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_LIBRARY_PATH
