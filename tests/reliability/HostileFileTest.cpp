// Hostile files, through a node and through the command line: each is
// refused with the host's reason and the module's message once per request,
// nothing is written to the outputs, the process survives (within 1 GiB of
// address space for the command line, 64 MiB for a file of a few hundred
// bytes, and one second of processor time where a row says so) and the node
// works again once it names a good file.
#include "Allocations.h"
#include "ExrFiles.h"
#include "HdrFiles.h"
#include "PsdFiles.h"
#include "GifFiles.h"
#include "JpegScans.h"
#include "ReliabilityFixture.h"
#include "TiffWriter.h"
#include "WebpFiles.h"
#include "SgiEncoder.h"

#include <testing/Journal.h>

#include <tiffio.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>


namespace reliability {
namespace {

enum class Make {
    empty, random, pngCut5, pngCut20, pngCut60, pngCutHalf, corruptZlib, badCrc, huge, zeroWidth,
    jpegCutHalf, jpegCut200, cmykCutHalf, textAsPng, directory, missing, unreadable,
    bigTextCut, badLastIdatCrc, badAdler, cutBeforeAdler, fifo, socket, device, symlinkLoop, nameTooLong,
    tgaClaimsHuge, rleTgaClaimsHuge, bmpClaimsHuge,
    jpegClaimsHuge, arithmeticJpegClaimsHuge, progressiveArithmeticJpegClaimsHuge, arithmeticScansOverFlat,
    arithmeticJpegCut, progressiveArithmeticJpegCut, eobRunScans, eobRunScansPadded, progressiveOverMemory,
    smallComponentAlone,
    deflateTiffClaimsHuge, lzwTiffClaimsHuge, packbitsTiffClaimsHuge,
    plainTiffClaimsHuge, separateTiffClaimsHuge, ycbcrTiffClaimsHuge, separateYcbcrTiffClaimsHuge,
    psdClaimsHuge, rlePsdClaimsHuge, hdrClaimsHuge,
    webpCutHalf, webpLossyClaimsHuge, webpLosslessClaimsHuge, webpCanvasClaimsHuge, webpFlatLosslessOverFree,
    gifClaimsHugeScreen, gifFrameClaimsHuge, gifCutInImageData,
    ppmClaimsHuge, plainPgmClaimsHuge, sgiClaimsHuge, rleSgiTablesCut, rleSgiRowsAtOneRun,
    pngClaimsHuge,
    exrClaimsHuge, exrDataAtFreeSize, exrCutInHalf,
};

struct HostileCase {
    const char* name;
    Make make;
    const char* reason;  // part of the host's sentence
    // The command line's address space, when tighter than the suite's 1 GiB:
    // the memory bound the case must hold.
    unsigned addressSpaceMiB = 0;
    // Its processor time, when tighter than the suite's alarm of a minute.
    unsigned cpuSeconds = 0;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

constexpr HostileCase kCases[] = {
    {"empty", Make::empty, "empty"},
    {"random_bytes", Make::random, "not an image"},
    {"png_cut_in_signature", Make::pngCut5, "truncated"},
    {"png_cut_in_header", Make::pngCut20, "truncated"},
    {"png_cut_before_data", Make::pngCut60, "truncated"},
    {"png_cut_in_data", Make::pngCutHalf, "truncated"},
    {"corrupt_zlib", Make::corruptZlib, "corrupt"},
    {"bad_header_crc", Make::badCrc, "corrupt"},
    {"header_100000x100000", Make::huge, "over the limit"},
    {"width_zero", Make::zeroWidth, "zero"},
    {"jpeg_cut_in_half", Make::jpegCutHalf, "truncated"},
    {"jpeg_cut_in_tables", Make::jpegCut200, "JPEG file is"},
    {"cmyk_jpeg_cut_in_half", Make::cmykCutHalf, "truncated"},
    {"text_named_png", Make::textAsPng, "not an image"},
    {"directory", Make::directory, "directory"},
    {"missing_path", Make::missing, "does not exist"},
    {"no_read_permission", Make::unreadable, "permission"},
    // 40 MB of text before the image data, the file cut just before the text
    // chunk's CRC: skipped unread, so a few MB of address space suffice.
    {"png_big_text_chunk_cut", Make::bigTextCut, "truncated", 64},
    {"png_bad_last_idat_crc", Make::badLastIdatCrc, "corrupt", 64},
    {"png_bad_adler32", Make::badAdler, "corrupt", 64},
    {"png_cut_before_adler32", Make::cutBeforeAdler, "truncated", 64},
    {"fifo_without_writer", Make::fifo, "FIFO", 64},
    {"unix_socket", Make::socket, "socket", 64},
    {"endless_device", Make::device, "device", 64},
    {"symlink_loop", Make::symlinkLoop, "symbolic links", 64},
    {"name_too_long", Make::nameTooLong, "file name too long", 64},
    // A few hundred bytes whose header claims a picture of about 1 GiB: refused
    // before the picture is allocated.
    {"tga_118_bytes_claiming_16384x16384", Make::tgaClaimsHuge, "truncated", 64, 1},
    {"rle_tga_118_bytes_claiming_16384x16384", Make::rleTgaClaimsHuge, "truncated", 64, 1},
    {"bmp_154_bytes_claiming_16000x16000", Make::bmpClaimsHuge, "truncated", 64, 1},
    {"psd_claiming_16384x16384", Make::psdClaimsHuge, "truncated", 64, 1},
    {"rle_psd_claiming_16384x16384", Make::rlePsdClaimsHuge, "truncated", 64, 1},
    {"hdr_claiming_16384x16384", Make::hdrClaimsHuge, "truncated", 64, 1},
    // A few hundred bytes claiming 16384 x 16384: a Huffman-coded file cannot
    // code it, an arithmetic-coded one is not taken to; refused before the
    // picture is allocated.
    {"jpeg_claiming_16384x16384", Make::jpegClaimsHuge, "16384 x 16384 picture from", 64, 1},
    {"arithmetic_jpeg_claiming_16384x16384", Make::arithmeticJpegClaimsHuge, "16384 x 16384 picture from", 64, 1},
    {"progressive_arithmetic_jpeg_claiming_16384x16384", Make::progressiveArithmeticJpegClaimsHuge,
     "16384 x 16384 picture from", 64, 1},
    // 11 KB of 442 arithmetic-coded scans over a flat 2048 x 2048 picture:
    // stopped once its scans have decoded 1024 blocks a byte.
    {"arithmetic_jpeg_442_scans_over_a_flat_picture", Make::arithmeticScansOverFlat, "scans decode", 64, 1},
    // 40 KB of 496 progressive scans of end-of-block runs over a flat 4096 x
    // 4096 picture, bare or with 4 KB of comments before each scan (2 MB):
    // stopped once the scans have decoded 256 blocks a byte of the
    // entropy-coded data, comments not counted, in the picture's 64 MiB and
    // its coefficients' 32.
    {"progressive_jpeg_496_scans_of_eob_runs", Make::eobRunScans, "bytes of entropy-coded data can call for", 120, 1},
    {"progressive_jpeg_496_scans_of_eob_runs_between_comments", Make::eobRunScansPadded,
     "bytes of entropy-coded data can call for", 120, 1},
    // 700 KB of a valid progressive 16384 x 16384 grey picture, whose 1 GiB
    // and 512 MiB of coefficients are over the largest picture's memory:
    // refused before either is allocated.
    {"progressive_jpeg_16384x16384_over_the_memory_budget", Make::progressiveOverMemory,
     "which need 1024 MiB for the picture and 512 MiB for its coefficients, over the 1024 MiB", 64, 1},
    // 8 KB of a progressive 8192 x 8192 picture whose one scan codes a
    // component at a sixteenth of the others' size, which no scan codes: the
    // picture and coefficients to fill are more than its bytes are taken to
    // hold, refused before they are allocated.
    {"progressive_jpeg_coding_a_small_component_alone", Make::smallComponentAlone, "more than its data is taken to hold",
     64, 1},
    {"arithmetic_jpeg_cut_at_60_percent", Make::arithmeticJpegCut, "truncated", 64, 1},
    {"progressive_arithmetic_jpeg_cut_at_60_percent", Make::progressiveArithmeticJpegCut, "truncated", 64, 1},
    // A few hundred bytes whose one strip claims 16384 x 16384 grey: the
    // strip's bytes cannot code its rows at the compression's best ratio.
    {"deflate_tiff_claiming_16384x16384", Make::deflateTiffClaimsHuge, "too few to code", 64, 1},
    {"lzw_tiff_claiming_16384x16384", Make::lzwTiffClaimsHuge, "too few to code", 64, 1},
    {"packbits_tiff_claiming_16384x16384", Make::packbitsTiffClaimsHuge, "too few to code", 64, 1},
    // The same uncompressed (its rows read past libtiff), in separate planes
    // of a strip each, and as YCbCr that libtiff's RGBA reader converts:
    // subsampled in one strip, and in separate planes.
    {"plain_tiff_claiming_16384x16384", Make::plainTiffClaimsHuge, "truncated", 64, 1},
    {"separate_lzw_tiff_claiming_16384x16384", Make::separateTiffClaimsHuge, "too few to code", 64, 1},
    {"ycbcr_lzw_tiff_claiming_16384x16384", Make::ycbcrTiffClaimsHuge, "too few to code", 64, 1},
    {"separate_ycbcr_lzw_tiff_claiming_16384x16384", Make::separateYcbcrTiffClaimsHuge, "too few to code", 64, 1},
    // WebP: a few hundred bytes claiming 16383 x 16383, refused from the
    // header before the picture is allocated (the lossless one would decode:
    // a flat picture); a flat lossless picture just past the size read
    // whatever the file's size, from 200-odd bytes.
    {"webp_cut_in_half", Make::webpCutHalf, "WebP file is truncated", 64, 1},
    {"webp_lossy_claiming_16383x16383", Make::webpLossyClaimsHuge, "16383 x 16383 picture from", 64, 1},
    {"webp_lossless_claiming_16383x16383", Make::webpLosslessClaimsHuge, "16383 x 16383 picture from", 64, 1},
    {"webp_animation_canvas_16383x16383", Make::webpCanvasClaimsHuge, "16383 x 16383 picture from", 64, 1},
    {"webp_flat_lossless_2049x2048", Make::webpFlatLosslessOverFree, "2049 x 2048 picture from", 64, 1},
    // A few dozen bytes claiming a 16384 x 16384 screen (a 1 GiB picture)
    // over a 1 x 1 frame, or a frame that size: refused before the picture
    // is allocated, the screen as more than the bytes are taken to hold,
    // the frame as more than its data can code.
    {"gif_claiming_a_16384x16384_screen", Make::gifClaimsHugeScreen, "16384 x 16384 screen from", 64, 1},
    {"gif_frame_claiming_16384x16384", Make::gifFrameClaimsHuge, "which takes at least", 64, 1},
    {"gif_cut_in_its_image_data", Make::gifCutInImageData, "truncated", 64, 1},
    // A few hundred bytes whose header claims 16384 x 16384: refused before
    // the picture is allocated, the plain format's samples counted at their
    // fewest bytes.
    {"ppm_300_bytes_claiming_16384x16384", Make::ppmClaimsHuge, "truncated", 64, 1},
    {"plain_pgm_300_bytes_claiming_16384x16384", Make::plainPgmClaimsHuge, "truncated", 64, 1},
    {"sgi_700_bytes_claiming_16384x16384", Make::sgiClaimsHuge, "truncated", 64, 1},
    {"rle_sgi_900_bytes_of_tables_for_16384_rows", Make::rleSgiTablesCut, "truncated", 64, 1},
    // 3 KB of RLE tables pointing 59 rows of 65535 pixels at one run of
    // them, and a last row going past its end: each row decoded once, in
    // the picture's memory, before the fault.
    {"rle_sgi_3_kb_of_rows_at_one_run_then_a_bad_one", Make::rleSgiRowsAtOneRun, "SGI file is corrupt", 64, 1},
    // A 64 x 64 picture's image data under an IHDR claiming 16384 x 16384:
    // too few bytes for the rows at deflate's best ratio, refused before the
    // picture is allocated.
    {"png_64x64_data_claiming_16384x16384", Make::pngClaimsHuge, "PNG file is truncated", 64, 1},

    // A few hundred bytes of OpenEXR whose windows claim 16384 x 16384, or
    // a data window at the free size of 2048 x 2048 whose chunks the file
    // has no room for: refused from the header and the chunk count.
    {"exr_claiming_16384x16384", Make::exrClaimsHuge, "display window of 16384 x 16384 from", 64, 1},
    {"exr_300_bytes_with_a_2048x2048_data_window", Make::exrDataAtFreeSize, "truncated", 64, 1},
    {"exr_cut_in_half", Make::exrCutInHalf, "OpenEXR file is truncated", 64, 1},
};

constexpr std::size_t kBigText = 40u << 20;

Bytes withBigTextChunk(const Bytes& png) { return withPngChunk(png, "IDAT", "tEXt", Bytes(kBigText, 'a')); }

constexpr std::uint32_t kSide = 64;

// The file for a case in `dir`; empty when the case cannot be made here.
std::string makeCase(const HostileCase& c, const std::string& dir) {
    const std::string path = dir + "/" + c.name + ".png";
    const Bytes png = encodePng(kSide, kSide);
    const Bytes jpeg = encodeJpeg(kSide, kSide, JpegKind::colour420);
    Bytes bytes;
    switch (c.make) {
    case Make::empty: break;
    case Make::random: bytes = randomBytes(4096, 7); break;
    case Make::pngCut5: bytes = truncated(png, 5); break;
    case Make::pngCut20: bytes = truncated(png, 20); break;
    case Make::pngCut60: bytes = truncated(png, findPngChunk(png, "IDAT") + 4); break;
    case Make::pngCutHalf: bytes = truncated(png, png.size() / 2); break;
    case Make::corruptZlib: bytes = withCorruptZlib(png); break;
    case Make::badCrc: bytes = withBadCrc(png, "IHDR"); break;
    case Make::huge: bytes = withPngSize(png, 100000, 100000); break;
    case Make::pngClaimsHuge: bytes = withPngSize(png, 16384, 16384); break;
    case Make::zeroWidth: bytes = withPngSize(png, 0, kSide); break;
    case Make::jpegCutHalf: bytes = truncated(jpeg, jpeg.size() / 2); break;
    case Make::jpegCut200: bytes = truncated(jpeg, 200); break;
    case Make::cmykCutHalf: {
        const Bytes cmyk = encodeJpeg(kSide, kSide, JpegKind::cmyk);
        bytes = truncated(cmyk, cmyk.size() / 2);
        break;
    }
    case Make::textAsPng: {
        const std::string text = "This is not a picture.\nIt only says it is one.\n";
        bytes.assign(text.begin(), text.end());
        break;
    }
    case Make::bigTextCut: {
        const Bytes big = withBigTextChunk(png);
        bytes = truncated(big, findPngChunk(big, "tEXt") + 8 + kBigText);
        break;
    }
    case Make::badLastIdatCrc: bytes = withBadLastIdatCrc(png); break;
    case Make::badAdler: bytes = withBadAdler(png); break;
    case Make::cutBeforeAdler: bytes = cutBeforeAdler(png); break;
    case Make::fifo:
        if (mkfifo(path.c_str(), 0644) != 0) return std::string();
        return path;
    case Make::socket: {
        // A socket's path must fit sun_path, which the scratch folder may not.
        static int serial = 0;
        const std::string shortPath =
            "/tmp/pixeltap-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".png";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, shortPath.c_str(), sizeof address.sun_path - 1);
        unlink(shortPath.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
        return bound ? shortPath : std::string();
    }
    case Make::device: return "/dev/zero";
    case Make::symlinkLoop:
        if (symlink(path.c_str(), path.c_str()) != 0) return std::string();
        return path;
    case Make::nameTooLong: return dir + "/" + std::string(300, 'n') + ".png";
    case Make::deflateTiffClaimsHuge: bytes = tiffClaimingHuge(COMPRESSION_ADOBE_DEFLATE); break;
    case Make::lzwTiffClaimsHuge: bytes = tiffClaimingHuge(COMPRESSION_LZW); break;
    case Make::packbitsTiffClaimsHuge: bytes = tiffClaimingHuge(COMPRESSION_PACKBITS); break;
    case Make::plainTiffClaimsHuge: bytes = tiffClaimingHuge(COMPRESSION_NONE); break;
    case Make::separateTiffClaimsHuge:
    case Make::ycbcrTiffClaimsHuge:
    case Make::separateYcbcrTiffClaimsHuge: {
        imagetest::TiffImage image;
        image.width = 64;
        image.height = 4;
        image.rowsPerStrip = 4;
        image.samples = 3;
        image.compression = COMPRESSION_LZW;
        image.photometric = c.make == Make::separateTiffClaimsHuge ? PHOTOMETRIC_RGB : PHOTOMETRIC_YCBCR;
        image.separate = c.make != Make::ycbcrTiffClaimsHuge;
        if (c.make != Make::separateTiffClaimsHuge) image.ycbcrSubsampling = image.separate ? 1 : 2;
        image.data.assign(imagetest::tiffDataBytes(image), 0);
        bytes = tiffClaimingHuge(image);
        break;
    }
    case Make::tgaClaimsHuge:
    case Make::rleTgaClaimsHuge:
        bytes = truncated(encodeTga(10, 10, 24, c.make == Make::rleTgaClaimsHuge), 118);
        bytes[13] = bytes[15] = 0x40;  // width and height 16384
        bytes[12] = bytes[14] = 0;
        break;
    case Make::psdClaimsHuge:
    case Make::rlePsdClaimsHuge: {
        imagetest::PsdImage image;
        image.width = image.height = 10;
        image.compression = c.make == Make::rlePsdClaimsHuge ? 1 : 0;
        image.samples.assign(300, 7);
        bytes = imagetest::encodePsd(image);
        bytes[16] = bytes[20] = 0x40;  // height and width 16384, big-endian
        bytes[17] = bytes[21] = 0;
        break;
    }
    case Make::hdrClaimsHuge: {
        imagetest::HdrImage image;
        image.width = image.height = 16;
        image.resolution = "-Y 16384 +X 16384";
        image.rle = true;
        image.rgbe.assign(16 * 16 * 4, 9);
        bytes = imagetest::encodeHdr(image);
        break;
    }
    case Make::bmpClaimsHuge:
        bytes = truncated(encodeBmp(10, 10, 24), 154);
        bytes[18] = bytes[22] = 0x80;  // width and height 16000 (0x3e80)
        bytes[19] = bytes[23] = 0x3e;
        break;
    case Make::jpegClaimsHuge:
    case Make::arithmeticJpegClaimsHuge:
    case Make::progressiveArithmeticJpegClaimsHuge: {
        const Bytes flat = encodeJpeg(Bytes(64 * 64 * 3, 128), 64, 64, TJPF_RGB, TJSAMP_420, 90, false);
        const Recoding how{c.make != Make::jpegClaimsHuge, c.make == Make::progressiveArithmeticJpegClaimsHuge, 0, 0};
        bytes = withJpegSize(how.arithmetic ? recodeJpeg(flat, how) : flat, 16384, 16384);
        break;
    }
    case Make::arithmeticScansOverFlat:
        bytes = recodeJpeg(encodeJpeg(Bytes(2048 * 2048, 128), 2048, 2048, TJPF_GRAY, TJSAMP_GRAY, 90, false),
                           {true, false, 7, 0});
        break;
    case Make::eobRunScans:
    case Make::eobRunScansPadded:
    case Make::progressiveOverMemory:
    case Make::smallComponentAlone: {
        imagetest::EobRunJpeg how;
        const bool small = c.make == Make::smallComponentAlone;
        how.width = how.height = c.make == Make::progressiveOverMemory ? 16384 : small ? 8192 : 4096;
        how.acScans = c.make == Make::progressiveOverMemory ? 5 : small ? 0 : 496;
        how.sampling = small ? 4 : 1;
        how.paddingPerScan = c.make == Make::eobRunScansPadded ? 4096 : 0;
        bytes = imagetest::encodeEobRunJpeg(how);
        break;
    }
    case Make::arithmeticJpegCut:
    case Make::progressiveArithmeticJpegCut:
        // Large enough that what the cut leaves out cannot pass for an encoder's dropped zero bytes.
        bytes = cutInImageData(recodeJpeg(encodeJpeg(256, 256, JpegKind::colour420),
                                          {true, c.make == Make::progressiveArithmeticJpegCut, 0, 0}),
                               60);
        break;
    case Make::webpCutHalf: {
        const Bytes webp = encodeWebp(randomBytes(kSide * kSide * 4, 7), int(kSide), int(kSide), false);
        bytes = truncated(webp, webp.size() / 2);
        break;
    }
    case Make::webpLossyClaimsHuge: bytes = webpClaiming(WebpClaim::lossy, 16383, 16383); break;
    case Make::webpLosslessClaimsHuge: bytes = webpClaiming(WebpClaim::lossless, 16383, 16383); break;
    case Make::webpCanvasClaimsHuge: bytes = webpClaiming(WebpClaim::animationCanvas, 16383, 16383); break;
    case Make::webpFlatLosslessOverFree: bytes = encodeWebp(Bytes(2049 * 2048 * 4, 90), 2049, 2048, true); break;
    case Make::gifClaimsHugeScreen: bytes = gifClaimingScreen(16384); break;
    case Make::gifFrameClaimsHuge: bytes = gifClaimingFrame(16384); break;
    case Make::gifCutInImageData: {
        const Bytes gif = encodeGifPattern(256, 256);
        bytes = truncated(gif, gif.size() * 6 / 10);
        break;
    }
    case Make::ppmClaimsHuge:
    case Make::plainPgmClaimsHuge: {
        const bool plain = c.make == Make::plainPgmClaimsHuge;
        const std::string header = plain ? "P2\n16384 16384\n255\n" : "P6\n16384 16384\n255\n";
        bytes.assign(header.begin(), header.end());
        while (bytes.size() < 300) bytes.insert(bytes.end(), {'7', static_cast<unsigned char>(plain ? ' ' : '7')});
        break;
    }
    case Make::sgiClaimsHuge:
    case Make::rleSgiTablesCut: {
        SgiImage image;
        image.width = image.height = 16384;
        image.rle = c.make == Make::rleSgiTablesCut;
        bytes = sgiHeader(image);
        bytes.resize(image.rle ? 900 : 700, 1);
        break;
    }
    case Make::rleSgiRowsAtOneRun: {
        SgiImage image;
        image.width = 65535;
        image.height = 20;
        image.rle = true;
        bytes = sgiHeader(image);
        const std::uint32_t rows = 20 * 3;
        const std::uint32_t good = 512 + 8 * rows;
        const Bytes row = sgiRleRow(std::vector<std::uint16_t>(65535, 200), 1);
        const std::uint32_t bad = good + static_cast<std::uint32_t>(row.size());
        auto put = [&bytes](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
        };
        for (std::uint32_t i = 0; i < rows; ++i) put(i == rows - 1 ? bad : good);
        for (std::uint32_t i = 0; i < rows; ++i) put(static_cast<std::uint32_t>(row.size()));
        bytes.insert(bytes.end(), row.begin(), row.end());
        Bytes longer = row;
        longer[longer.size() - 3] = 0x7f;  // the last run, of 3, made one of 127
        bytes.insert(bytes.end(), longer.begin(), longer.end());
        break;
    }
    case Make::exrClaimsHuge: bytes = imagetest::exrClaiming(16384, 16384, 16384, 16384, 3); break;
    case Make::exrDataAtFreeSize: bytes = imagetest::exrClaiming(2048, 2048, 2048, 2048, 4); break;
    case Make::exrCutInHalf: {
        imagetest::ExrImage image;
        image.displayWidth = image.displayHeight = int(kSide);
        image.compression = 3;
        imagetest::fillExrPattern(&image, 3, false);
        const Bytes exr = imagetest::encodeExr(image);
        bytes = truncated(exr, exr.size() / 2);
        break;
    }
    case Make::directory: std::filesystem::create_directories(path); return path;
    case Make::missing: return path;
    case Make::unreadable:
        // root reads everything, so the case cannot be made.
        if (geteuid() == 0) return std::string();
        if (!writeFile(path, png) || chmod(path.c_str(), 0) != 0) return std::string();
        return path;
    }
    EXPECT_TRUE(writeFile(path, bytes)) << path;
    return path;
}

std::string goodPicture(const std::string& dir) {
    const std::string path = dir + "/good.png";
    EXPECT_TRUE(writeFile(path, encodePng(kSide, kSide)));
    return path;
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; }

// ---- through a node ----

class HostileNodeTest : public SessionTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    ~HostileNodeTest() override {
        host::testing::journalOff();
        host::testing::journalClear();
    }
};

TEST_P(HostileNodeTest, RefusedWithReasonAndOneMessageThenRecovers) {
    const std::string path = makeCase(GetParam(), scratch_);
    if (path.empty()) GTEST_SKIP() << "cannot make this file here (running as root?)";
    const std::string good = goodPicture(scratch_);
    const std::string node = tapNode(good);
    host::Value before;
    ASSERT_TRUE(session_.getAttr(node + ".outColor", &before));

    ASSERT_TRUE(setImage(node, path));
    for (const char* output : {"outColorR", "outColor", "outAlpha", "width", "dimensions"}) {
        SCOPED_TRACE(output);
        sink_.clear();
        host::testing::journalClear();
        host::testing::journalOn();
        const host::Result r = session_.getAttr(node + "." + output, nullptr);
        host::testing::journalOff();
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(host::testing::journal("set"), std::vector<std::string>{}) << "an output was written";
        EXPECT_EQ(messagesContaining(kModuleMessage), 1);
        EXPECT_EQ(messagesContaining("cannot read image '" + path + "': "), 1);
        EXPECT_EQ(messagesContaining(GetParam().reason), 1) << ::testing::PrintToString(sink_.texts());
    }

    sink_.clear();
    ASSERT_TRUE(setImage(node, good));
    host::Value after;
    const host::Result r = session_.getAttr(node + ".outColor", &after);
    EXPECT_TRUE(r) << r.message;
    EXPECT_EQ(after, before);
    EXPECT_EQ(sink_.messages.size(), 0u) << ::testing::PrintToString(sink_.texts());
}

INSTANTIATE_TEST_SUITE_P(Files, HostileNodeTest, ::testing::ValuesIn(kCases), caseName);

// Running out of memory in the middle of a read is a failed read like any
// other: no exception reaches the node, and the node does not go on believing
// it holds the picture it had, so naming the good file again reads it again.
class OutOfMemoryNodeTest : public SessionTest {
protected:
    ~OutOfMemoryNodeTest() override { testalloc::refuseFrom = 0; }
};

TEST_F(OutOfMemoryNodeTest, FailedReadThenTheGoodFileReadsAgain) {
    const std::string good = goodPicture(scratch_);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"png", encodePng(512, 512)},
        {"jpeg", encodeJpeg(512, 512, JpegKind::colour444)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = scratch_ + "/other_" + c.name;
        ASSERT_TRUE(writeFile(other, c.file));
        const std::string node = tapNode(good);
        host::Value before, otherColour;
        ASSERT_TRUE(session_.getAttr(node + ".outColor", &before));
        ASSERT_TRUE(setImage(node, other));
        ASSERT_TRUE(session_.getAttr(node + ".outColor", &otherColour));
        ASSERT_TRUE(setImage(node, good));
        ASSERT_TRUE(session_.getAttr(node + ".outColor", nullptr));

        ASSERT_TRUE(setImage(node, other));
        sink_.clear();
        testalloc::refused = 0;
        testalloc::refuseFrom = 32 * 1024;
        const host::Result failed = session_.getAttr(node + ".outColor", nullptr);
        testalloc::refuseFrom = 0;
        ASSERT_GT(testalloc::refused.load(), 0) << "the read allocated nothing large enough to refuse";
        EXPECT_FALSE(failed);
        EXPECT_EQ(messagesContaining("cannot read image '" + other + "': there is not enough memory"), 1)
            << ::testing::PrintToString(sink_.texts());

        ASSERT_TRUE(setImage(node, good));
        host::Value after;
        const host::Result again = session_.getAttr(node + ".outColor", &after);
        EXPECT_TRUE(again) << again.message;
        EXPECT_EQ(after, before);
        ASSERT_TRUE(setImage(node, other));
        host::Value otherAgain;
        EXPECT_TRUE(session_.getAttr(node + ".outColor", &otherAgain));
        EXPECT_EQ(otherAgain, otherColour);
    }
}

// ---- through the command line ----

struct HostRun {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// pixeltap-host ARGS, with stdout and stderr captured and, outside sanitizer
// builds, its address space capped (at 1 GiB unless given). A run that hangs
// is ended by an alarm, not left to block the suite.
HostRun runHost(const std::vector<std::string>& args, const std::string& dir, unsigned addressSpaceMiB = 0,
                unsigned cpuSeconds = 0) {
    const std::string outPath = dir + "/stdout.txt", errPath = dir + "/stderr.txt";
    const rlim_t bytes = addressSpaceMiB != 0 ? rlim_t{addressSpaceMiB} << 20 : rlim_t{1} << 30;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!kUnderSanitizer) {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
            if (cpuSeconds != 0) {
                const rlimit cpu{cpuSeconds, cpuSeconds};
                setrlimit(RLIMIT_CPU, &cpu);
            }
        }
        alarm(60);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
        std::vector<char*> argv{const_cast<char*>(PIXELTAP_HOST_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PIXELTAP_HOST_PATH, argv.data());
        _exit(126);
    }
    HostRun run;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class HostileCommandLineTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCommandLineTest, SampleFailsWithReasonAndOneMessage) {
    const std::string dir = scratchFolder();
    const std::string path = makeCase(GetParam(), dir);
    if (path.empty()) GTEST_SKIP() << "cannot make this file here (running as root?)";
    const HostRun run =
        runHost({"sample", path, "0.5", "0.5", "--plugin", PIXELTAP_MODULE_PATH}, dir, GetParam().addressSpaceMiB,
                GetParam().cpuSeconds);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(occurrences(run.err, kModuleMessage), 1) << run.err;
    EXPECT_EQ(occurrences(run.err, "cannot read image '" + path + "': "), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().reason), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileCommandLineTest, ::testing::ValuesIn(kCases), caseName);

// A JPEG from a pipe that never ends: only regular files are read, so it is
// refused at once, before a byte is read, in the address space of a small
// file, however eagerly the writer writes.
TEST(HostileCommandLine, EndlessJpegFromAPipeIsRefusedUnread) {
    const std::string dir = scratchFolder();
    const std::string fifo = dir + "/endless.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes jpeg = encodeJpeg(kSide, kSide, JpegKind::colour420);
    jpeg.resize(jpeg.size() - 2);  // no EOI: zeros follow the image data for ever

    // Read-write and non-blocking, so that the writer neither waits for the
    // host to open the pipe nor blocks once it has gone. Closing it after a
    // margin past the cap ends the data, should the host read on.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::atomic<bool> stop{false};
    std::thread feed([&] {
        const Bytes zeros(1 << 20, 0);
        std::size_t at = 0;
        Bytes pending = jpeg;
        for (std::uint64_t written = 0; !stop && written < (std::uint64_t{3} << 29);) {
            pollfd out{writer, POLLOUT, 0};
            if (poll(&out, 1, 100) <= 0) continue;
            const ssize_t n = write(writer, pending.data() + at, pending.size() - at);
            if (n <= 0) continue;
            written += static_cast<std::uint64_t>(n);
            at += static_cast<std::size_t>(n);
            if (at == pending.size()) {
                pending = zeros;
                at = 0;
            }
        }
        close(writer);
    });
    const HostRun run =
        runHost({"sample", fifo, "0.5", "0.5", "--plugin", PIXELTAP_MODULE_PATH}, dir, 64);
    stop = true;
    feed.join();
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(occurrences(run.err, "cannot read image '" + fifo + "': the path is a FIFO"), 1) << run.err;
}

TEST(HostileCommandLine, GoodFileSamplesWithinTheSameLimit) {
    const std::string dir = scratchFolder();
    const HostRun run = runHost({"sample", goodPicture(dir), "0", "0", "--plugin", PIXELTAP_MODULE_PATH}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dimensions 64 64"), std::string::npos) << run.out;
}

// Pictures within the pixel limit that the address space cannot hold: the
// picture's allocation fails, and the read with it, as out of memory, in
// the readers of our own too. A legal RLE SGI of 16384 x 16384 whose rows
// all point at one run (400 KB), and a PGM of that size as a sparse file.
TEST(HostileCommandLine, PicturesTheAddressSpaceCannotHoldAreOutOfMemory) {
    if (kUnderSanitizer) GTEST_SKIP() << "the address space is not limited under a sanitizer";
    const std::string dir = scratchFolder();
    SgiImage image;
    image.width = image.height = 16384;
    image.rle = true;
    Bytes sgi = sgiHeader(image);
    const Bytes row = sgiRleRow(std::vector<std::uint16_t>(16384, 99), 1);
    const std::uint32_t rows = 16384 * 3;
    for (std::uint32_t v : {512 + 8 * rows, static_cast<std::uint32_t>(row.size())})
        for (std::uint32_t i = 0; i < rows; ++i)
            for (int b = 0; b < 4; ++b) sgi.push_back(static_cast<unsigned char>(v >> (24 - 8 * b)));
    sgi.insert(sgi.end(), row.begin(), row.end());
    const std::string sgiPath = dir + "/rows-at-one-run.sgi";
    ASSERT_TRUE(writeFile(sgiPath, sgi));
    const std::string header = "P5\n16384 16384\n255\n";
    const std::string pgmPath = dir + "/sparse.pgm";
    ASSERT_TRUE(writeFile(pgmPath, Bytes(header.begin(), header.end())));
    std::filesystem::resize_file(pgmPath, header.size() + (std::uint64_t{1} << 28));
    for (const auto& [path, format] : {std::pair{sgiPath, "SGI"}, std::pair{pgmPath, "PGM"}}) {
        SCOPED_TRACE(path);
        const HostRun run = runHost({"sample", path, "0.5", "0.5", "--plugin", PIXELTAP_MODULE_PATH}, dir, 512);
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(occurrences(run.err, std::string("there is not enough memory to decode the ") + format + " picture"), 1)
            << run.err;
    }
}

// 30 progressive scans of end-of-block runs over a flat 4096 x 4096 picture,
// within what its 33 KB of entropy-coded data allow: read in the memory of
// the picture and its coefficients, within a second.
TEST(HostileCommandLine, EobRunScansWithinTheBoundRead) {
    const std::string dir = scratchFolder();
    const std::string path = dir + "/eob-runs.jpg";
    imagetest::EobRunJpeg how;
    how.width = how.height = 4096;
    how.acScans = 30;
    ASSERT_TRUE(writeFile(path, imagetest::encodeEobRunJpeg(how)));
    const HostRun run = runHost({"sample", path, "0", "0", "--plugin", PIXELTAP_MODULE_PATH}, dir, 120, 1);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dimensions 4096 4096"), std::string::npos) << run.out;
}

// A good picture behind 40 MB of text: the text is skipped, not held.
TEST(HostileCommandLine, BigTextChunkIsSkippedInLittleMemory) {
    const std::string dir = scratchFolder();
    const std::string path = dir + "/text.png";
    ASSERT_TRUE(writeFile(path, withBigTextChunk(encodePng(kSide, kSide))));
    const HostRun run = runHost({"sample", path, "0", "0", "--plugin", PIXELTAP_MODULE_PATH}, dir, 64);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("dimensions 64 64"), std::string::npos) << run.out;
}

// A script of 96 MiB without a line end, then statements that run: read in
// the memory of one line, in an address space smaller than the script.
TEST(HostileCommandLine, ScriptWithoutLineEndsRunsInLittleMemory) {
    const std::string dir = scratchFolder();
    const std::string path = dir + "/long.scene";
    {
        std::ofstream script(path, std::ios::binary);
        const std::string words(1 << 20, 'x');
        for (int i = 0; i < 96; ++i) script << words;
        script << "\nloadPlugin \"" PIXELTAP_MODULE_PATH "\"\ncreateNode pixelTap -n tap\n";
        ASSERT_TRUE(script.good());
    }
    const HostRun run = runHost({"run", path}, dir, 64);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "tap\n");
    EXPECT_EQ(occurrences(run.err, "long.scene:1: error: a line of more than 1048576 bytes"), 1) << run.err;
}

}  // namespace
}  // namespace reliability
