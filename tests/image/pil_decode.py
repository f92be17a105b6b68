#!/usr/bin/python3
"""Decodes each file named on the command line with PIL, the reference the PNM
and SGI readers are held to, and writes FILE.pil beside it: a line
"MODE WIDTH HEIGHT" and then PIL's samples, its top row first, bands
interleaved; one byte a sample for the modes 1 (as 0 or 255), L, RGB and
RGBA, four little-endian bytes for I. A file PIL refuses gets a .pil file of
one line, "error" and PIL's message. The first line of standard output is
PIL's version."""

import struct
import sys

import PIL
from PIL import Image


def decode(path):
    with Image.open(path) as image:
        image.load()
        if image.mode == "1":
            image = image.convert("L")
        header = "%s %d %d\n" % (image.mode, image.width, image.height)
        if image.mode == "I":
            values = list(image.getdata())
            return header.encode() + struct.pack("<%di" % len(values), *values)
        return header.encode() + image.tobytes()


def main():
    print(PIL.__version__)
    for path in sys.argv[1:]:
        try:
            out = decode(path)
        except Exception as error:  # PIL refuses in many ways; each is an answer
            out = ("error %s\n" % error).encode()
        with open(path + ".pil", "wb") as f:
            f.write(out)


if __name__ == "__main__":
    main()
