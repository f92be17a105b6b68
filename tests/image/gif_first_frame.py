# PIL's reading of a GIF's first frame, for the GIF tests to compare with:
# writes "WIDTH HEIGHT\n" and then the frame as RGBA, rows top-down.
#
#   python3 gif_first_frame.py IN.gif OUT
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    rgba = image.convert("RGBA")
    with open(sys.argv[2], "wb") as out:
        out.write(b"%d %d\n" % rgba.size)
        out.write(rgba.tobytes())
