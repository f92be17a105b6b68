/* The inflaters side by side on one PNG's image data: zlib as the reader streams it, libdeflate whole, ISA-L. */
/*
 * Each PNG named is read whole, its IDAT data joined, and the zlib stream
 * inflated REPS times by each inflater: zlib into a 256 KiB block at a time
 * with the Adler-32 computed after each call (as host/image/PngInflate.cpp
 * does), libdeflate into one buffer of the whole filtered data (it has no
 * streaming interface), and, where built WITH_ISAL, ISA-L streaming into the
 * same block. Medians are printed. Built and run by bench/inflate-compare,
 * natively and for the 32-bit Windows build under Wine.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include "libdeflate.h"
#ifdef WITH_ISAL
#include <isa-l/igzip_lib.h>
#endif
#ifdef _WIN32
#include <windows.h>
static double now(void) {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}
#else
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}
#endif

enum { kBlock = 256 * 1024, kMaxReps = 101 };

static uint32_t bigEndian32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static int byValue(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* t, int n) {
    qsort(t, (size_t)n, sizeof *t, byValue);
    return t[n / 2];
}

/* zlib as the reader runs it; 0 when the stream ends with its Adler-32 right. */
static int inflateZlib(const unsigned char* in, size_t n, unsigned char* block) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return 1;
    z.next_in = (unsigned char*)in + 2;
    z.avail_in = (uInt)(n - 2);
    uLong adler = adler32(0, NULL, 0);
    int code;
    do {
        z.next_out = block;
        z.avail_out = kBlock;
        code = inflate(&z, Z_FINISH);
        adler = adler32(adler, block, (uInt)(kBlock - z.avail_out));
    } while (code == Z_OK || (code == Z_BUF_ERROR && z.avail_in != 0));
    const int ok = code == Z_STREAM_END && z.avail_in >= 4 && bigEndian32(z.next_in) == adler;
    inflateEnd(&z);
    return !ok;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s REPS FILE.png...\n", argv[0]);
        return 2;
    }
    int reps = atoi(argv[1]);
    if (reps < 1 || reps > kMaxReps) reps = 21;
    for (int a = 2; a < argc; ++a) {
        FILE* f = fopen(argv[a], "rb");
        if (f == NULL) return 1;
        fseek(f, 0, SEEK_END);
        const long size = ftell(f);
        fseek(f, 0, SEEK_SET);
        unsigned char* file = malloc((size_t)size);
        unsigned char* data = malloc((size_t)size);
        if (file == NULL || data == NULL || fread(file, 1, (size_t)size, f) != (size_t)size) return 1;
        fclose(f);
        size_t dataBytes = 0;
        uint32_t width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        for (long p = 8; p + 12 <= size;) {
            const uint32_t length = bigEndian32(file + p);
            if (p + 12 + (long)length > size) break;
            if (memcmp(file + p + 4, "IHDR", 4) == 0) {
                width = bigEndian32(file + p + 8);
                height = bigEndian32(file + p + 12);
                depth = file[p + 16];
                colour = file[p + 17];
                interlace = file[p + 20];
            }
            if (memcmp(file + p + 4, "IDAT", 4) == 0) {
                memcpy(data + dataBytes, file + p + 8, length);
                dataBytes += length;
            }
            p += 12 + (long)length;
        }
        const int channels = colour == 6 ? 4 : colour == 2 ? 3 : colour == 4 ? 2 : 1;
        /* Adam7's rows are counted as the picture's: enough room, not the exact size. */
        const size_t rowBytes = ((size_t)width * (size_t)channels * (size_t)depth + 7) / 8;
        const size_t filtered = (rowBytes + 1) * height + (interlace ? 16 * (size_t)height : 0);
        unsigned char* out = malloc(filtered);
        unsigned char* block = malloc(kBlock);
        if (out == NULL || block == NULL || dataBytes < 6) return 1;
        memset(out, 0, filtered); /* its pages in before the clock starts, as the reader's picture's */
        double zlibTimes[kMaxReps], deflateTimes[kMaxReps], isalTimes[kMaxReps];
        struct libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        for (int r = 0; r < reps; ++r) {
            double t = now();
            if (inflateZlib(data, dataBytes, block) != 0) {
                printf("%s: zlib refuses the stream\n", argv[a]);
                return 1;
            }
            zlibTimes[r] = now() - t;
            t = now();
            size_t used = 0, made = 0;
            if (libdeflate_zlib_decompress_ex(d, data, dataBytes, out, filtered, &used, &made) != LIBDEFLATE_SUCCESS) {
                printf("%s: libdeflate refuses the stream\n", argv[a]);
                return 1;
            }
            deflateTimes[r] = now() - t;
            isalTimes[r] = 0;
#ifdef WITH_ISAL
            t = now();
            struct inflate_state s;
            isal_inflate_init(&s);
            s.crc_flag = ISAL_ZLIB_NO_HDR_VER;
            s.next_in = data + 2;
            s.avail_in = (uint32_t)(dataBytes - 2);
            int code;
            do {
                s.next_out = block;
                s.avail_out = kBlock;
                code = isal_inflate(&s);
            } while (code == ISAL_DECOMP_OK && s.block_state != ISAL_BLOCK_FINISH);
            if (code != ISAL_DECOMP_OK) {
                printf("%s: ISA-L refuses the stream\n", argv[a]);
                return 1;
            }
            isalTimes[r] = now() - t;
#endif
        }
        libdeflate_free_decompressor(d);
        const char* name = strrchr(argv[a], '/');
        const double z = median(zlibTimes, reps) * 1e3, l = median(deflateTimes, reps) * 1e3;
        printf("%-30s %9zu -> %9zu bytes  zlib %6.1f ms  libdeflate %6.1f ms (zlib/libdeflate %.2fx)", name ? name + 1 : argv[a],
               dataBytes, filtered, z, l, z / l);
#ifdef WITH_ISAL
        printf("  ISA-L %6.1f ms", median(isalTimes, reps) * 1e3);
#endif
        printf("\n");
        free(file);
        free(data);
        free(out);
        free(block);
    }
    return 0;
}
