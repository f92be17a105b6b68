make_solid 255 0 0 255 2 2 picture.png
