// The front of the image reader: opens the file, tells the format from its
// first bytes, hands the stream to that format's decoder, and words the
// failure. Files and memory blocks go through the same decoders.
#include "image/ImageReader.h"

#include "image/CheckedSize.h"
#include "image/Formats.h"

#include <cerrno>
#include <cstring>

namespace host::image {

namespace {

// Reads a picture from a file or a memory block by wrapping either in a ByteSource and running
// both through one path. The head is loaded first, its bytes choose the format, and the matching
// decoder then fills the picture from the same source. Decoders answer with a DecodeResult, which
// finish() turns into the caller's ReadResult by adding the image's name. A failed read leaves the
// caller's picture empty, and a read error on the source takes precedence over the decoder's own
// account of a failure.
enum class Format { unknown, png, jpeg, bmp, tga, truncatedPng, truncatedJpeg, other };

struct Detection {
    Format format = Format::unknown;
    const char* otherName = nullptr;  // for Format::other
};

bool startsWith(const unsigned char* head, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(head, magic, length) == 0;
}

// A prefix of a signature that the data ends inside of.
bool isCutSignature(const unsigned char* head, std::size_t size, const char* magic, std::size_t length) {
    // Holds only when the data ends inside the signature and agrees with it so far. Empty data is
    // excluded, since it would match every signature.
    return size != 0 && size < length && std::memcmp(head, magic, size) == 0;
}

// Order matters: the fixed signatures are tried before the TGA check, which is the loosest because
// a TGA file has no magic number at its start. Every test is bounded by `size`, so a head of a few
// bytes is fine.
Detection detect(const unsigned char* head, std::size_t size) {
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    static const char kJpeg[] = "\xff\xd8\xff";
    // The first four PNG bytes are enough: libpng words the damage of the rest
    // (a text-mode transfer, for one) better than "not an image" would.
    if (startsWith(head, size, kPng, 4)) return {Format::png};
    if (isCutSignature(head, size, kPng, 4)) return {Format::truncatedPng};
    if (startsWith(head, size, kJpeg, 3)) return {Format::jpeg};
    // For example, a file of just ff d8 is reported as a truncated JPEG, not as an unknown format.
    if (isCutSignature(head, size, kJpeg, 3)) return {Format::truncatedJpeg};
    if (startsWith(head, size, "BM", 2)) return {Format::bmp};

    // Known formats this reader does not take, so the user hears "unsupported"
    // rather than "not an image".
    struct Other {
        const char* magic;
        // The length is kept explicitly because a signature may hold a NUL: strlen would give 3
        // for the first TIFF entry, not 4.
        std::size_t length;
        const char* name;
    };
    static const Other kOthers[] = {
        {"GIF87a", 6, "GIF"},       {"GIF89a", 6, "GIF"},      {"II*\0", 4, "TIFF"},
        {"MM\0*", 4, "TIFF"},       {"8BPS", 4, "Photoshop"},  {"v/1\x01", 4, "OpenEXR"},
        {"#?RADIANCE", 10, "Radiance HDR"}, {"qoif", 4, "QOI"}, {"DDS ", 4, "DDS"},
    };
    for (const Other& other : kOthers)
        if (startsWith(head, size, other.magic, other.length)) return {Format::other, other.name};
    // A RIFF container names its content at bytes 8 to 11, after a four-byte size that varies, so
    // this can't be a plain prefix in the table and needs 12 bytes.
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return {Format::other, "WebP"};

    if (looksLikeTga(head, size)) return {Format::tga};
    return {};
}

// Reason and detail are filled in only on failure; a success carries just ReadError::none. The
// name is added here alone, so decoders needn't know it.
ReadResult finish(const DecodeResult& decoded, const std::string& name) {
    ReadResult result;
    result.error = decoded.error;
    if (decoded.error != ReadError::none) {
        result.reason = "cannot read image '" + name + "': " + decoded.why;
        result.detail = decoded.detail;
    }
    return result;
}

// Picks the decoder from the head alone. Cut signatures and known but unsupported formats are
// answered without starting a decoder, and `picture` is then left untouched.
DecodeResult decodeStream(ByteSource& source, const Limits& limits, Picture* picture) {
    const Detection found = detect(source.head(), source.headSize());
    switch (found.format) {
    case Format::png: return decodePng(source, limits, picture);
    case Format::jpeg: return decodeJpeg(source, limits, picture);
    case Format::bmp: return decodeStb(source, StbFormat::bmp, limits, picture);
    case Format::tga: return decodeStb(source, StbFormat::tga, limits, picture);
    case Format::truncatedPng: return failure(ReadError::truncated, "PNG", "signature cut short");
    case Format::truncatedJpeg: return failure(ReadError::truncated, "JPEG", "signature cut short");
    case Format::other:
        return {ReadError::unsupported,
                std::string("the file is a ") + found.otherName + " image, a format this reader does not take",
                std::string("signature: ") + found.otherName};
    case Format::unknown: break;
    }
    // Emptiness is tested only once no format was found, to give a plainer reason than an unknown
    // signature.
    if (source.headSize() == 0) return {ReadError::notAnImage, "the file is empty", "0 bytes"};
    return {ReadError::notAnImage, "the file is not an image in a format this reader knows",
            "no PNG, JPEG, BMP or TGA signature"};
}

// Both public entries end here. The picture is cleared before anything can fail, so a caller never
// sees one left from an earlier read.
ReadResult readSource(ByteSource& source, const std::string& name, const Limits& limits,
                      Picture* picture) {
    *picture = Picture{};
    if (!source.loadHead()) {
        // Kept in a local because both the wording and strerror below use it. A directory may open
        // without error and fail only at this first read, hence the EISDIR case here as well as in
        // readImageFile().
        const int error = source.readError();
        DecodeResult failed{ReadError::cannotOpen,
                            error == EISDIR ? "the path is a directory" : "the file cannot be read",
                            std::string("read: ") + std::strerror(error)};
        return finish(failed, name);
    }
    DecodeResult decoded = decodeStream(source, limits, picture);
    // Whatever a decoder stored before failing is dropped, so a partly decoded picture doesn't
    // reach the caller.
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

// Builds the user's sentence from the error kind and the format name, so that all decoders word
// the same failure alike. The technical cause goes separately into `detail`. ReadError::none
// yields an empty sentence.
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

// Takes 64-bit sizes, so a header's 32-bit fields arrive without being cut. Zero on either side is
// corrupt data, not a size over the limit. Both limits are inclusive: a side equal to maxSide
// passes.
DecodeResult checkSize(const char* format, std::uint64_t width, std::uint64_t height,
                       const Limits& limits) {
    const std::string fmt(format);
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0)
        return {ReadError::corrupt, "the " + fmt + " file gives its picture a width or height of zero",
                "size " + size};
    std::uint64_t pixels = 0;
    // The product is checked because it can wrap: 4294967296 x 4294967296 is 2^64, which would
    // come out as 0 and slip under the pixel limit. On overflow `fits` is false and `pixels` isn't
    // consulted.
    const bool fits = checkedMul(width, height, &pixels);
    if (width > limits.maxSide || height > limits.maxSide || !fits || pixels > limits.maxPixels)
        return {ReadError::tooLarge,
                "the " + fmt + " picture is " + size + " pixels, over the limit of " +
                    std::to_string(limits.maxPixels) + " pixels and " + std::to_string(limits.maxSide) +
                    " a side",
                "size " + size};
    return {};
}

ReadResult readImageFile(const std::string& path, const Limits& limits, Picture* picture) {
    *picture = Picture{};
    int error = 0;
    FileHandle file = openFile(path, &error);
    if (!file) {
        // Causes a user can act on get their own words; the rest share a general sentence, with
        // the system's text kept in the detail.
        const char* why = error == ENOENT  ? "the file does not exist"
                          : error == EACCES ? "permission to read the file is denied"
                          : error == EISDIR ? "the path is a directory"
                                            : "the file cannot be opened";
        return finish({ReadError::cannotOpen, why, std::string("open: ") + std::strerror(error)}, path);
    }
    // The source takes over the handle here, so `file` must not be used afterwards.
    ByteSource source(std::move(file));
    return readSource(source, path, limits, picture);
}

ReadResult readImageMemory(const unsigned char* data, std::size_t size, const std::string& name,
                           const Limits& limits, Picture* picture) {
    // A null pointer counts as zero bytes whatever size came with it. The source is built on the
    // caller's block, which has to stay valid until this call returns. `name` serves only the
    // failure text.
    ByteSource source(data, data == nullptr ? 0 : size);
    return readSource(source, name, limits, picture);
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
    // Reached only by a number outside the enumeration, such as one cast from an integer.
    return "unknown";
}

}  // namespace host::image
