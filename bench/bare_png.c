/* The bare C program the start-up of `pixeltap-host sample` is measured
 * against (bench/startup): libpng's simplified API, one picture read whole
 * into RGBA, one pixel printed.
 *
 *   pixeltap-bench-bare-png FILE X Y
 */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: pixeltap-bench-bare-png FILE X Y\n", stderr);
        return 2;
    }
    png_image image = {0};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        fprintf(stderr, "pixeltap-bench-bare-png: %s\n", image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    unsigned char* pixels = malloc(PNG_IMAGE_SIZE(image));
    if (pixels == NULL || !png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        fprintf(stderr, "pixeltap-bench-bare-png: %s\n", pixels == NULL ? "out of memory" : image.message);
        return 1;
    }
    const unsigned long x = strtoul(argv[2], NULL, 10), y = strtoul(argv[3], NULL, 10);
    if (x >= image.width || y >= image.height) return 1;
    const unsigned char* p = pixels + 4 * (y * image.width + x);
    printf("%u %u %u %u\n", p[0], p[1], p[2], p[3]);
    free(pixels);
    return 0;
}
