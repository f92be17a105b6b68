// The front of the image reader: opens the file, tells the format from its
// first bytes, hands the stream to that format's decoder, and words the
// failure. Files and memory blocks go through the same decoders.
#include "image/ImageReader.h"

#include "CheckedSize.h"
#include "Formats.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace host::image {

namespace {

// Sorts image data by its opening bytes and turns whatever happens next into a ReadResult. Both
// entry points reset the caller's Picture, wrap their bytes in a ByteSource and run readSource
// inside guarded, which turns exhausted memory into an ordinary failure. From there decodeStream
// picks a decoder from what detect says. Failures travel as a DecodeResult that does not know the
// file's name; finish adds it as the last step. The non-static helpers further down give decoders
// shared size checks and shared wording.
enum class Format { unknown, png, jpeg, bmp, tga, truncatedPng, truncatedJpeg, other, tiff, psd, hdr, webp, truncatedWebp, gif,
                    truncatedGif, pnm, sgi, truncatedSgi,
                    exr, truncatedExr };

// otherName is null unless format is other. It then points at a string literal, so a Detection can
// be copied freely.
struct Detection {
    Format format = Format::unknown;
    const char* otherName = nullptr;  // for Format::other
};

// The length is passed in because some signatures hold a zero byte ("II*\0"), where strlen would
// stop early. Size is tested first, so memcmp stays inside the data.
bool startsWith(const unsigned char* head, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
}

// A prefix of a signature that the data ends inside of.
bool isCutSignature(const unsigned char* head, std::size_t size, const char* magic, std::size_t length) {
    // Empty data has to be ruled out by hand, as a memcmp of zero bytes matches everything. A
    // complete signature is not cut, hence the strict comparison.
    return size != 0 && size < length && std::memcmp(head, magic, size) == 0;
}

// The data ends inside "RIFF", the container's size, "WEBP".
bool isCutWebp(const unsigned char* head, std::size_t size) {
    // Only sizes 1 to 11 can be cut, and at most the first four bytes are compared here.
    if (size == 0 || size >= 12 || std::memcmp(head, "RIFF", size < 4 ? size : 4) != 0) return false;
    // Bytes 4 to 7 hold a size that may be anything, so they are not compared. With 10 bytes, the
    // last two must be "WE"; with 8 or fewer, "WEBP" has not begun and "RIFF" or its start is
    // enough.
    return size <= 8 || std::memcmp(head + 8, "WEBP", size - 8) == 0;
}

// The order of tests matters: the first match wins, and the loosest test comes last. For each
// format with a cut test, the full signature is tried before the cut one.
Detection detect(const unsigned char* head, std::size_t size) {
    static const char kJpeg[] = "\xff\xd8\xff";
    // A damaged PNG signature still goes to the PNG decoder, so the failure is worded as a PNG's
    // and not as an unknown file's.
    switch (pngSignature(head, size)) {
    case PngSignature::png:
    case PngSignature::damaged: return {Format::png};
    case PngSignature::cutShort: return {Format::truncatedPng};
    case PngSignature::none: break;
    }
    if (startsWith(head, size, kJpeg, 3)) return {Format::jpeg};
    // Reached with just one or two bytes: FF, or FF D8.
    if (isCutSignature(head, size, kJpeg, 3)) return {Format::truncatedJpeg};
    if (startsWith(head, size, "BM", 2)) return {Format::bmp};
    // Classic TIFF and BigTIFF, either byte order.
    if (startsWith(head, size, "II*\0", 4) || startsWith(head, size, "MM\0*", 4) ||
        startsWith(head, size, "II+\0", 4) || startsWith(head, size, "MM\0+", 4))
        return {Format::tiff};
    if (startsWith(head, size, "8BPS", 4)) return {Format::psd};
    if (startsWith(head, size, "#?RADIANCE", 10) || startsWith(head, size, "#?RGBE", 6)) return {Format::hdr};
    // RIFF, the container's size, WEBP.
    if (startsWith(head, size, "RIFF", 4) && size >= 12 && std::memcmp(head + 8, "WEBP", 4) == 0) return {Format::webp};
    // Data of 12 bytes or more is never taken as cut, so another kind of RIFF file, such as a WAV,
    // falls through to the later tests.
    if (isCutWebp(head, size)) return {Format::truncatedWebp};
    // giflib itself looks at "GIF" alone; the version must be one there is.
    if (startsWith(head, size, "GIF87a", 6) || startsWith(head, size, "GIF89a", 6)) return {Format::gif};
    // Three bytes are required so that a file holding just "G" or "GI" is not called a GIF. "GIF8"
    // is cut short; "GIF88a" is whole but matches neither version, so it falls through.
    if (size >= 3 && (isCutSignature(head, size, "GIF87a", 6) || isCutSignature(head, size, "GIF89a", 6)))
        return {Format::truncatedGif};
    if (looksLikePnm(head, size)) return {Format::pnm};
    if (startsWith(head, size, "\x01\xda", 2)) return {Format::sgi};
    // The signature has two bytes, so this matches exactly one file: a single byte 01.
    if (isCutSignature(head, size, "\x01\xda", 2)) return {Format::truncatedSgi};
    if (startsWith(head, size, "v/1\x01", 4)) return {Format::exr};
    if (isCutSignature(head, size, "v/1\x01", 4)) return {Format::truncatedExr};

    // Known formats this reader does not take, so the user hears "unsupported"
    // rather than "not an image".
    struct Other {
        const char* magic;
        std::size_t length;
        const char* name;
    };
    // A row here is all it takes to have another format reported as unsupported; decodeStream
    // builds both texts from the name.
    static const Other kOthers[] = {
        {"qoif", 4, "QOI"}, {"DDS ", 4, "DDS"},
    };
    for (const Other& other : kOthers)
        if (startsWith(head, size, other.magic, other.length)) return {Format::other, other.name};

    // TGA has no signature at its front, so this test can only judge whether the bytes are
    // plausible. Run earlier, it could claim a file that a real signature identifies.
    if (looksLikeTga(head, size)) return {Format::tga};
    return {};
}

// On success both texts stay empty. The name goes into the reason only, as in "cannot read image
// 'a.png': the PNG file is truncated"; the detail is passed on as it came.
ReadResult finish(const DecodeResult& decoded, const std::string& name) {
    ReadResult result;
    result.error = decoded.error;
    if (decoded.error != ReadError::none) {
        result.reason = "cannot read image '" + name + "': " + decoded.why;
        result.detail = decoded.detail;
    }
    return result;
}

// What a user hears this reader takes, when a file is none of them.
const char kFormatsRead[] = "it reads PNG, JPEG, GIF, TIFF, WebP, OpenEXR, PSD, Radiance HDR, PNM, SGI, TGA and BMP";

// Cut signatures are answered here without calling a decoder, so picture is untouched for them.
DecodeResult decodeStream(ByteSource& source, const Limits& limits, Picture* picture) {
    const Detection found = detect(source.head(), source.headSize());
    switch (found.format) {
    case Format::png: return decodePng(source, limits, picture);
    case Format::jpeg: return decodeJpeg(source, limits, picture);
    case Format::bmp: return decodeBmp(source, limits, picture);
    case Format::tga: return decodeTga(source, limits, picture);
    case Format::tiff: return decodeTiff(source, limits, picture);
    case Format::psd: return decodePsd(source, limits, picture);
    case Format::hdr: return decodeHdr(source, limits, picture);
    case Format::webp: return decodeWebp(source, limits, picture);
    case Format::truncatedWebp: return failure(ReadError::truncated, "WebP", "signature cut short");
    case Format::gif: return decodeGif(source, limits, picture);
    case Format::truncatedGif: return failure(ReadError::truncated, "GIF", "signature cut short");
    case Format::pnm: return decodePnm(source, limits, picture);
    case Format::sgi: return decodeSgi(source, limits, picture);
    case Format::truncatedSgi: return failure(ReadError::truncated, "SGI", "magic number cut short");
    case Format::exr: return decodeExr(source, limits, picture);
    case Format::truncatedExr: return failure(ReadError::truncated, "OpenEXR", "magic number cut short");
    case Format::truncatedPng: return failure(ReadError::truncated, "PNG", "signature cut short");
    case Format::truncatedJpeg: return failure(ReadError::truncated, "JPEG", "signature cut short");
    case Format::other:
        return {ReadError::unsupported,
                std::string("the file is a ") + found.otherName + " image, a format this reader does not take",
                std::string("signature: ") + found.otherName};
    case Format::unknown: break;
    }
    // A memory block passed as null also counts as empty, since readImageMemory gives it size 0.
    if (source.headSize() == 0) return {ReadError::notAnImage, "the file is empty", "0 bytes"};
    return {ReadError::notAnImage,
            std::string("the file is not an image in a format this reader knows (") + kFormatsRead + ")",
            "no PNG, JPEG, GIF, TIFF, WebP, OpenEXR, PSD, Radiance HDR, PNM, SGI, BMP or TGA signature"};
}

// The reset after a failure drops the pixel pointer without freeing it. A decoder must therefore
// release its own buffer before returning an error and set picture only on success, as decodeJpeg
// does.
ReadResult readSource(ByteSource& source, const std::string& name, const Limits& limits,
                      Picture* picture) {
    *picture = Picture{};
    if (!source.loadHead()) {
        const int error = source.readError();
        DecodeResult failed{ReadError::cannotOpen,
                            error == EISDIR ? "the path is a directory" : "the file cannot be read",
                            std::string("read: ") + std::strerror(error)};
        return finish(failed, name);
    }
    DecodeResult decoded = decodeStream(source, limits, picture);
    if (decoded.error != ReadError::none) {
        *picture = Picture{};
        // A failing disk shows to the decoder as data that ends early; say what it was.
        if (source.readError() != 0)
            decoded = {ReadError::cannotOpen, "reading the file failed part way",
                       std::string("read: ") + std::strerror(source.readError())};
    }
    return finish(decoded, name);
}

}  // namespace

// The usual clause for an error, without the file's name, which finish puts in front. With
// ReadError::none the clause is empty.
DecodeResult failure(ReadError error, const char* format, std::string detail) {
    const std::string fmt(format);
    std::string why;
    switch (error) {
    case ReadError::truncated: why = "the " + fmt + " file is truncated"; break;
    case ReadError::corrupt: why = "the " + fmt + " file is corrupt"; break;
    case ReadError::tooLarge: why = "the " + fmt + " picture is too large"; break;
    case ReadError::unsupported: why = "the " + fmt + " file uses a variant this reader does not take"; break;
    case ReadError::outOfMemory: why = "there is not enough memory to decode the " + fmt + " picture"; break;
    case ReadError::notAnImage: why = "the file is not a " + fmt + " image"; break;
    case ReadError::cannotOpen: why = "the file cannot be read"; break;
    case ReadError::none: break;
    }
    return {error, why, std::move(detail)};
}

// Zero is tested first because it means a broken header, not a matter of limits. Decoders call
// this with sizes straight from the file, before allocating.
DecodeResult checkSize(const char* format, std::uint64_t width, std::uint64_t height,
                       const Limits& limits) {
    const std::string fmt(format);
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0)
        return {ReadError::corrupt, "the " + fmt + " file gives its picture a width or height of zero",
                "size " + size};
    std::uint64_t pixels = 0;
    // The product of two 64-bit sides can overflow: 2^33 x 2^33 is 2^66. Such a picture is refused
    // through fits, whatever pixels then holds.
    const bool fits = checkedMul(width, height, &pixels);
    // The side limit catches thin pictures that the pixel limit would pass. With limits of 10,000
    // a side and 100,000,000 pixels, 20,000 x 10 is refused though it has only 200,000 pixels.
    if (width > limits.maxSide || height > limits.maxSide || !fits || pixels > limits.maxPixels)
        return {ReadError::tooLarge,
                "the " + fmt + " picture is " + size + " pixels, over the limit of " +
                    std::to_string(limits.maxPixels) + " pixels and " + std::to_string(limits.maxSide) +
                    " a side",
                "size " + size};
    return {};
}

// A source that cannot tell its length passes, so a decoder must still handle data that ends
// early. Exactly the needed number of bytes is enough.
DecodeResult checkFileHolds(const char* format, ByteSource& source, std::uint64_t needed) {
    std::uint64_t fileBytes = 0;
    if (source.remaining(&fileBytes) && fileBytes < needed)
        return failure(ReadError::truncated, format,
                       std::to_string(fileBytes) + " bytes, fewer than the " + std::to_string(needed) +
                           " its pixels need");
    return {};
}

namespace {

// The system's reason as the end of a sentence: "too many levels of symbolic links".
std::string systemReason(int error) {
    std::string text = std::strerror(error);
    // A capital followed by another capital is left alone, so a text starting with an acronym such
    // as "RPC" keeps it, while "Too many" becomes "too many".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// What the path turned out to be outranks the error number; the number decides only when kind is
// regular, which is also the value readImageFile starts from.
DecodeResult openFailure(int error, FileKind kind) {
    switch (kind) {
    case FileKind::regular: break;
    case FileKind::directory: return {ReadError::cannotOpen, "the path is a directory", "open: a directory"};
    case FileKind::fifo:
        return {ReadError::cannotOpen, "the path is a FIFO (named pipe), not a regular file", "open: a FIFO"};
    case FileKind::socket: return {ReadError::cannotOpen, "the path is a socket, not a regular file", "open: a socket"};
    case FileKind::device: return {ReadError::cannotOpen, "the path is a device, not a regular file", "open: a device"};
    case FileKind::other: return {ReadError::cannotOpen, "the path is not a regular file", "open: not a regular file"};
    }
    // Copied into a string at once, because systemReason calls strerror again and that may reuse
    // the same buffer.
    const std::string detail = std::string("open: ") + std::strerror(error);
    switch (error) {
    case ENOENT: return {ReadError::cannotOpen, "the file does not exist", detail};
    case EACCES: return {ReadError::cannotOpen, "permission to read the file is denied", detail};
    case EISDIR: return {ReadError::cannotOpen, "the path is a directory", detail};
    default: return {ReadError::cannotOpen, "the file cannot be opened: " + systemReason(error), detail};
    }
}

// No exception leaves the reader: running out of memory anywhere in a read,
// in a decoder's buffers or in the words of a message, is a failed read.
template <typename Read>
ReadResult guarded(const std::string& name, Picture* picture, Read read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Relies on the callers having reset picture before the read: pixels is then either null,
    // which free ignores, or a buffer a decoder handed over.
    std::free(picture->pixels);
    *picture = Picture{};
    ReadResult result;
    result.error = ReadError::outOfMemory;
    // Building these texts allocates too and may fail in turn. The error code is already set by
    // then, so the caller still learns the cause from it.
    try {
        result.reason = "cannot read image '" + name + "': there is not enough memory to read the file";
        result.detail = "allocation failed";
    } catch (const std::bad_alloc&) {
        // clear needs no memory, and it removes a reason that was built before the detail failed.
        result.reason.clear();
    }
    return result;
}

}  // namespace

// With atLeast the total is unknown because the stream was stopped on passing the cap, so bytes is
// ignored. For JPEG the cap is 4 bytes a pixel plus 1 MiB: a limit of 1,000,000 pixels gives
// 5,048,576 bytes.
DecodeResult compressedTooLarge(const char* format, std::uint64_t bytes, bool atLeast, std::uint64_t cap) {
    const std::string fmt(format);
    if (atLeast)
        return {ReadError::tooLarge,
                "the " + fmt + " data runs past " + std::to_string(cap) +
                    " bytes, more than a picture within the pixel limit can need",
                "over " + std::to_string(cap) + " compressed bytes"};
    return {ReadError::tooLarge,
            "the " + fmt + " file is " + std::to_string(bytes) +
                " bytes, more than a picture within the pixel limit can need (" + std::to_string(cap) + " at most)",
            std::to_string(bytes) + " compressed bytes"};
}

ReadResult readImageFile(const std::string& path, const Limits& limits, Picture* picture) {
    *picture = Picture{};
    return guarded(path, picture, [&] {
        int error = 0;
        FileKind kind = FileKind::regular;
        FileHandle file = openFile(path, &error, &kind);
        if (!file) return finish(openFailure(error, kind), path);
        ByteSource source(std::move(file));
        return readSource(source, path, limits, picture);
    });
}

ReadResult readImageMemory(const unsigned char* data, std::size_t size, const std::string& name,
                           const Limits& limits, Picture* picture) {
    *picture = Picture{};
    return guarded(name, picture, [&] {
        // A null pointer gets size 0 whatever the caller passed, so no length is claimed for bytes
        // that are not there.
        ByteSource source(data, data == nullptr ? 0 : size);
        return readSource(source, name, limits, picture);
    });
}

const char* toString(ReadError error) {
    switch (error) {
    case ReadError::none: return "none";
    case ReadError::cannotOpen: return "cannot open";
    case ReadError::notAnImage: return "not an image";
    case ReadError::truncated: return "truncated";
    case ReadError::corrupt: return "corrupt";
    case ReadError::tooLarge: return "too large";
    case ReadError::unsupported: return "unsupported";
    case ReadError::outOfMemory: return "out of memory";
    }
    // Reached only by a value outside the enumeration, such as a cast integer.
    return "unknown";
}

}  // namespace host::image
