// OpenEXR fixtures and their reference read, through OpenEXR's C++ library.
#include "ExrFiles.h"

#include <ImfChannelList.h>
#include <ImfDeepFrameBuffer.h>
#include <ImfDeepScanLineOutputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfRgbaFile.h>
#include <ImfStdIO.h>
#include <ImfTiledOutputPart.h>

#include <half.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace imagetest {

// Builds OpenEXR files in memory from a picture description, and reads files back through the
// library as 8-bit RGBA for comparison. Writing goes from the description to a header, from the
// float values to typed planes, and through a string stream to the returned bytes. The channel
// list made here fixes how `values` is interleaved: channel c of pixel i sits at i * channels + c,
// which the pattern, the planes and the deep writer rely on. Reading fills four float planes, then
// puts each visible pixel through one conversion rule and turns the rows bottom-up.
std::vector<std::string> exrChannelNames(const ExrImage& image) {
    std::vector<std::string> names;
    if (image.channels.find(' ') == std::string::npos) {
        for (char c : image.channels) names.emplace_back(1, c);
        return names;
    }
    std::istringstream words(image.channels);
    for (std::string word; words >> word;) names.push_back(word);
    return names;
}

// Window bounds are inclusive, so x from -2 to 5 gives 5 + 2 + 1 = 8 columns. A right edge below
// the left one means that no data window was given, and the display size stands in.
int exrDataWidth(const ExrImage& image) {
    return image.dataX1 < image.dataX0 ? image.displayWidth : image.dataX1 - image.dataX0 + 1;
}

// Tests the x bounds, not the y ones, so that width and height switch to the display window
// together. Once the x range is valid, the y range has to be valid too.
int exrDataHeight(const ExrImage& image) {
    return image.dataX1 < image.dataX0 ? image.displayHeight : image.dataY1 - image.dataY0 + 1;
}

// Steps a linear congruential generator once per value in wrapping unsigned arithmetic, so the
// same seed and description repeat the same values. The windows, `channels` and `type` must be set
// first, because they decide the count and the range.
void fillExrPattern(ExrImage* image, unsigned seed, bool specials) {
    const std::size_t count =
        std::size_t(exrDataWidth(*image)) * exrDataHeight(*image) * exrChannelNames(*image).size();
    image->values.resize(count);
    unsigned state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so bits 8 to 23 are taken.
        // Below, 0 maps to -0.1 and 65535 to 1.1.
        const unsigned r = (state >> 8) & 0xffff;
        // Mostly 0..1, some a little past either end, some on a rounding edge.
        float v = static_cast<float>(r) / 65535.0f * 1.2f - 0.1f;
        // Half a step above a byte value: r = 7 gives 7.5 / 255, which tells rounding from
        // truncation when it is scaled back to 8 bits.
        if (r % 7 == 0) v = (static_cast<float>(r % 256) + 0.5f) / 255.0f;
        // Leaves 0, 1 or 2, which frameBufferOf stores as 7, 1000 and 2000.
        if (image->type == ExrType::uint) v = static_cast<float>(r % 3);
        image->values[i] = v;
    }
    // These are places in the interleaved list, so the channel count decides what they hit: with
    // RGBA, 1 and 3 are the first pixel's G and A, 5 and 6 the second pixel's G and B. Integer
    // pictures are skipped because they cannot hold a NaN or an infinity.
    if (specials && image->type != ExrType::uint && count >= 8) {
        image->values[1] = std::numeric_limits<float>::quiet_NaN();
        image->values[3] = std::numeric_limits<float>::infinity();
        image->values[5] = -std::numeric_limits<float>::infinity();
        image->values[6] = 0.0f;
    }
}

namespace {

Imf::PixelType pixelType(ExrType type) {
    switch (type) {
    case ExrType::uint: return Imf::UINT;
    case ExrType::half: return Imf::HALF;
    case ExrType::floating: break;
    }
    return Imf::FLOAT;
}

// Both the header and the frame buffer ask here, which keeps their types equal for each channel;
// the library refuses to write when they differ.
ExrType typeOf(const ExrImage& image, const std::string& channel) {
    return channel == image.uintChannel ? ExrType::uint : image.type;
}

// Box corners are inclusive, hence the - 1: a display width of 4 spans x from 0 to 3.
Imf::Header headerOf(const ExrImage& image, const std::string& name) {
    Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(image.displayWidth - 1, image.displayHeight - 1));
    Imath::Box2i data = display;
    if (image.dataX1 >= image.dataX0)
        data = Imath::Box2i(Imath::V2i(image.dataX0, image.dataY0), Imath::V2i(image.dataX1, image.dataY1));
    Imf::Header header(display, data, 1.0f, Imath::V2f(0, 0), 1.0f,
                       image.decreasingY ? Imf::DECREASING_Y : Imf::INCREASING_Y,
                       static_cast<Imf::Compression>(image.compression));
    for (const std::string& channel : exrChannelNames(image)) {
        // The slice made in frameBufferOf must carry the same sampling, or the library rejects the
        // frame buffer.
        const int sampling = channel == image.sampled ? 2 : 1;
        header.channels().insert(channel, Imf::Channel(pixelType(typeOf(image, channel)), sampling, sampling));
    }
    // A multi-part file needs a type and a name of its own in each part's header.
    header.setName(name);
    switch (image.layout) {
    case ExrLayout::scanline: header.setType(Imf::SCANLINEIMAGE); break;
    case ExrLayout::tiled:
    case ExrLayout::mipmapped:
        header.setType(Imf::TILEDIMAGE);
        header.setTileDescription(Imf::TileDescription(
            image.tileWidth, image.tileHeight, image.layout == ExrLayout::tiled ? Imf::ONE_LEVEL : Imf::MIPMAP_LEVELS));
        break;
    case ExrLayout::deepScanline: header.setType(Imf::DEEPSCANLINE); break;
    }
    return header;
}

// The values in the file's own type, channel after channel.
struct Planes {
    // Each of the three lists has an entry per channel, but only the one matching the channel's
    // type is filled. Frame buffer slices point straight into these vectors.
    std::vector<std::vector<half>> halves;
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<unsigned>> uints;
};

// Splits the interleaved values into one plane per channel and describes each plane to the
// library. The library addresses pixels by absolute window coordinates, so each base pointer is
// moved back: with a window 8 wide starting at (2, 3), by 3 * 8 + 2 = 26 elements, which puts
// pixel (2, 3) on element 0. `planes` must outlive the returned buffer, which holds bare pointers.
Imf::FrameBuffer frameBufferOf(const ExrImage& image, Planes* planes, int width, int height, int x0, int y0) {
    const std::vector<std::string> names = exrChannelNames(image);
    const std::size_t pixels = std::size_t(width) * height;
    Imf::FrameBuffer buffer;
    planes->halves.assign(names.size(), {});
    planes->floats.assign(names.size(), {});
    planes->uints.assign(names.size(), {});
    for (std::size_t c = 0; c < names.size(); ++c) {
        char* base = nullptr;
        std::size_t size = 0;
        const ExrType type = typeOf(image, names[c]);
        if (type == ExrType::half) {
            planes->halves[c].resize(pixels);
            for (std::size_t i = 0; i < pixels; ++i) planes->halves[c][i] = half(image.values[i * names.size() + c]);
            base = reinterpret_cast<char*>(planes->halves[c].data());
            size = sizeof(half);
        } else if (type == ExrType::floating) {
            planes->floats[c].resize(pixels);
            for (std::size_t i = 0; i < pixels; ++i) planes->floats[c][i] = image.values[i * names.size() + c];
            base = reinterpret_cast<char*>(planes->floats[c].data());
            size = sizeof(float);
        } else {
            planes->uints[c].resize(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                const float v = image.values[i * names.size() + c];
                // Scaling keeps fractions visible as integers: 0.5 becomes 500. Zero, negatives,
                // NaN and anything from a million up become 7, since converting a float outside
                // the unsigned range is undefined.
                planes->uints[c][i] = v > 0.0f && v < 1e6f ? static_cast<unsigned>(v * 1000.0f) : 7u;
            }
            base = reinterpret_cast<char*>(planes->uints[c].data());
            size = sizeof(unsigned);
        }
        // The slice's origin is the window's (0, 0).
        base -= (std::ptrdiff_t(y0) * width + x0) * std::ptrdiff_t(size);
        // The library divides the coordinates by the sampling before it applies the strides. With
        // the window at (0, 0), pixel (6, 4) of a sampled channel is therefore read from column 3,
        // row 2 of its plane.
        const int sampling = names[c] == image.sampled ? 2 : 1;
        buffer.insert(names[c], Imf::Slice(pixelType(type), base, size, size * width, sampling, sampling));
    }
    return buffer;
}

}  // namespace

// Deep pictures take a path of their own; the other layouts go through the multi-part writer, even
// with a single part. Needs width * height * channels entries in `values`. Library errors leave as
// exceptions.
Bytes encodeExr(const ExrImage& image) {
    Imf::StdOSStream stream;
    const int width = exrDataWidth(image);
    const int height = exrDataHeight(image);
    const int x0 = image.dataX1 < image.dataX0 ? 0 : image.dataX0;
    const int y0 = image.dataX1 < image.dataX0 ? 0 : image.dataY0;
    Planes planes;
    const Imf::FrameBuffer buffer = frameBufferOf(image, &planes, width, height, x0, y0);
    if (image.layout == ExrLayout::deepScanline) {
        Imf::Header header = headerOf(image, "deep");
        Imf::DeepScanLineOutputFile file(stream, header);
        // One sample in each pixel, so the deep file holds the same picture as a flat one would.
        std::vector<unsigned> counts(std::size_t(width) * height, 1);
        std::vector<std::vector<float*>> pointers(exrChannelNames(image).size());
        Imf::DeepFrameBuffer deep;
        deep.insertSampleCountSlice(Imf::Slice(Imf::UINT, reinterpret_cast<char*>(counts.data()) -
                                                              (std::ptrdiff_t(y0) * width + x0) * 4, 4, 4 * width));
        std::vector<std::vector<float>> samples(pointers.size());
        const std::vector<std::string> names = exrChannelNames(image);
        for (std::size_t c = 0; c < names.size(); ++c) {
            samples[c].resize(counts.size());
            pointers[c].resize(counts.size());
            // A deep slice addresses a table of pointers, one per pixel, each leading to that
            // pixel's samples. The sample vector has its full size before any address is taken, so
            // the pointers stay valid.
            for (std::size_t i = 0; i < counts.size(); ++i) {
                samples[c][i] = image.values[i * names.size() + c];
                pointers[c][i] = &samples[c][i];
            }
            // The samples are handed over as FLOAT whatever `type` says. The first two strides
            // step through the pointer table, the last one through the samples of a pixel.
            deep.insert(names[c], Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers[c].data()) -
                                                                 (std::ptrdiff_t(y0) * width + x0) * sizeof(float*),
                                                 sizeof(float*), sizeof(float*) * width, sizeof(float)));
        }
        file.setFrameBuffer(deep);
        file.writePixels(height);
        const std::string s = stream.str();
        return Bytes(s.begin(), s.end());
    }
    std::vector<Imf::Header> headers;
    headers.push_back(headerOf(image, "first"));
    for (int p = 0; p < image.extraParts; ++p) {
        // Further parts are scanline copies with the same windows and channels, so the one frame
        // buffer serves them too.
        ExrImage other = image;
        other.layout = ExrLayout::scanline;
        headers.push_back(headerOf(other, "part" + std::to_string(p + 1)));
    }
    {
        // The file object sits in a block of its own because its destructor completes the chunk
        // offset table; the stream may be read only after that.
        Imf::MultiPartOutputFile file(stream, headers.data(), static_cast<int>(headers.size()));
        for (int p = 0; p < static_cast<int>(headers.size()); ++p) {
            if (p == 0 && image.layout != ExrLayout::scanline) {
                Imf::TiledOutputPart part(file, 0);
                part.setFrameBuffer(buffer);
                // Every level is written from the same buffer, so a smaller level holds the
                // top-left corner of the picture and not a reduced copy.
                for (int level = 0; level < part.numLevels(); ++level)
                    part.writeTiles(0, part.numXTiles(level) - 1, 0, part.numYTiles(level) - 1, level);
            } else {
                Imf::OutputPart part(file, p);
                part.setFrameBuffer(buffer);
                part.writePixels(height);
            }
        }
    }
    const std::string s = stream.str();
    return Bytes(s.begin(), s.end());
}

namespace {

void putBox(Bytes* file, const std::string& name, int width, int height) {
    // An attribute is stored as its name, its type name, both ending in a zero byte, a 4-byte size
    // and then the value. Searching for both names together avoids a chance match on the name
    // alone.
    const std::string key = name + '\0' + "box2i" + '\0';
    const auto found = std::search(file->begin(), file->end(), key.begin(), key.end());
    if (found == file->end()) return;
    // Skips the names and the size field to reach the four corner values. They are written low
    // byte first: a width of 70000 gives a right edge of 69999, stored as 6F 11 01 00.
    const std::size_t at = std::size_t(found - file->begin()) + key.size() + 4;
    const std::int32_t box[4] = {0, 0, width - 1, height - 1};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            (*file)[at + std::size_t(i) * 4 + std::size_t(b)] =
                static_cast<unsigned char>(std::uint32_t(box[i]) >> (8 * b));
}

}  // namespace

// Both windows are patched in place after encoding, so the file keeps its length and the pixel
// data of the 4 x 4 picture.
Bytes exrClaiming(int width, int height, int dataWidth, int dataHeight, int compression) {
    ExrImage image;
    image.displayWidth = image.displayHeight = 4;
    image.compression = compression;
    fillExrPattern(&image, 1, false);
    Bytes file = encodeExr(image);
    putBox(&file, "displayWindow", width, height);
    putBox(&file, "dataWindow", dataWidth, dataHeight);
    return file;
}

void exrToRgba8(double r, double g, double b, double a, unsigned char* out) {
    const auto byte = [](double v) -> unsigned char {
        // NaN has to be caught by name, since it fails both comparisons and would reach lround.
        // Infinities end at 0 or 255.
        if (std::isnan(v) || v <= 0.0) return 0;
        if (v >= 1.0) return 255;
        return static_cast<unsigned char>(std::lround(v * 255.0));
    };
    double c[3] = {r, g, b};
    // With alpha zero, negative or NaN the colours stay undivided. For red 0.25 and alpha 0.5 the
    // quotient is 0.5, and 127.5 rounds to 128.
    if (a > 0.0)
        for (double& v : c) v /= a;
    out[0] = byte(c[0]);
    out[1] = byte(c[1]);
    out[2] = byte(c[2]);
    out[3] = byte(a);
}

// Exceptions from the library end up in `error` with `ok` still false, so callers must look at
// `ok` before using the pixels.
ExrReference decodeExrReference(const Bytes& file) {
    ExrReference ref;
    try {
        const std::string bytes(file.begin(), file.end());
        Imf::StdISStream stream;
        stream.str(bytes);
        Imf::InputFile input(stream);
        const Imath::Box2i display = input.header().displayWindow();
        const Imath::Box2i data = input.header().dataWindow();
        const int width = display.max.x - display.min.x + 1;
        const int height = display.max.y - display.min.y + 1;
        const int dataWidth = data.max.x - data.min.x + 1;
        const int dataHeight = data.max.y - data.min.y + 1;
        const std::size_t count = std::size_t(dataWidth) * dataHeight;
        std::vector<float> r(count), g(count), b(count), a(count);
        const Imf::ChannelList& channels = input.header().channels();
        // Looks at these five channels only; another channel of a different type does not change
        // the path taken.
        bool allHalf = true;
        for (const char* name : {"R", "G", "B", "A", "Y"})
            if (const Imf::Channel* channel = channels.findChannel(name))
                if (channel->type != Imf::HALF) allHalf = false;
        const bool grey = channels.findChannel("Y") != nullptr && channels.findChannel("R") == nullptr &&
                          channels.findChannel("G") == nullptr && channels.findChannel("B") == nullptr;
        if (allHalf) {
            // The library's RGBA interface, over the same bytes.
            Imf::StdISStream again;
            again.str(bytes);
            // Opened on a second stream, because `input` has already moved the first one and still
            // uses it.
            Imf::RgbaInputFile rgba(again);
            std::vector<Imf::Rgba> pixels(count);
            // Strides here count pixels, not bytes as in a Slice. The base is moved back so that
            // the data window's first pixel lands on element 0.
            rgba.setFrameBuffer(pixels.data() - (std::ptrdiff_t(data.min.y) * dataWidth + data.min.x), 1, dataWidth);
            rgba.readPixels(data.min.y, data.max.y);
            for (std::size_t i = 0; i < count; ++i) {
                r[i] = pixels[i].r;
                g[i] = pixels[i].g;
                b[i] = pixels[i].b;
                a[i] = pixels[i].a;
            }
        } else {
            Imf::FrameBuffer buffer;
            const auto slice = [&](std::vector<float>& plane, double fill) {
                return Imf::Slice(Imf::FLOAT,
                                  reinterpret_cast<char*>(plane.data() -
                                                          (std::ptrdiff_t(data.min.y) * dataWidth + data.min.x)),
                                  sizeof(float), sizeof(float) * dataWidth, 1, 1, fill);
            };
            // A channel absent from the file is filled with the slice's last argument: 0 for
            // colours, 1 for alpha, which makes such a picture opaque.
            buffer.insert(grey ? "Y" : "R", slice(r, 0.0));
            if (!grey) {
                buffer.insert("G", slice(g, 0.0));
                buffer.insert("B", slice(b, 0.0));
            }
            buffer.insert("A", slice(a, 1.0));
            input.setFrameBuffer(buffer);
            input.readPixels(data.min.y, data.max.y);
            if (grey) g = b = r;
        }
        ref.width = width;
        ref.height = height;
        // Starts as transparent black, which remains wherever the data window does not cover the
        // display window.
        ref.pixels.assign(std::size_t(width) * height * 4, 0);
        // Walks the overlap of the two windows; if they do not meet, the loops do not run.
        for (int y = std::max(data.min.y, display.min.y); y <= std::min(data.max.y, display.max.y); ++y)
            for (int x = std::max(data.min.x, display.min.x); x <= std::min(data.max.x, display.max.x); ++x) {
                const std::size_t i = std::size_t(y - data.min.y) * dataWidth + (x - data.min.x);
                unsigned char* out =
                    ref.pixels.data() + (std::size_t(display.max.y - y) * width + (x - display.min.x)) * 4;
                exrToRgba8(r[i], g[i], b[i], a[i], out);
            }
        ref.ok = true;
    } catch (const std::exception& e) {
        ref.error = e.what();
    }
    return ref;
}

}  // namespace imagetest
