# Writes each picture PIL opens as raw RGBA beside it (NAME.rgba, rows
# top-down), the reference a reader's test compares with; a picture PIL
# cannot open gets no file.
import sys

from PIL import Image

for path in sys.argv[1:]:
    try:
        with Image.open(path) as image:
            data = image.convert("RGBA").tobytes()
    except Exception:
        continue
    with open(path + ".rgba", "wb") as out:
        out.write(data)
