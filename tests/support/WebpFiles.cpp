// WebP test files through libwebp's encoders and muxer, and libwebp's own
// decode of them (WebPDecodeRGBA, WebPAnimDecoder) as the reference.
#include "WebpFiles.h"

#include "PatternImages.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

namespace imagetest {

namespace {

Bytes takeWebpData(WebPData* data) {
    Bytes out(data->bytes, data->bytes + data->size);
    WebPDataClear(data);
    return out;
}

// Top-down rows of `width` RGBA pixels turned bottom-up.
Bytes flipped(const std::uint8_t* rgba, int width, int height) {
    const std::size_t stride = std::size_t(width) * 4;
    Bytes out(stride * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + std::size_t(height - 1 - y) * stride, rgba + std::size_t(y) * stride, stride);
    return out;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

void walkChunks(const Bytes& file, std::size_t from, std::size_t end, std::vector<WebpChunk>* out) {
    while (from + 8 <= end) {
        WebpChunk chunk{from, le32(file, from + 4), {}};
        std::memcpy(chunk.name, file.data() + from, 4);
        out->push_back(chunk);
        const std::size_t body = from + 8;
        // An ANMF's frame chunks follow its 16 bytes of placement.
        if (std::memcmp(chunk.name, "ANMF", 4) == 0) walkChunks(file, body + 16, std::min(end, body + chunk.size), out);
        from = body + chunk.size + (chunk.size & 1);
    }
}

// Why WebPDecodeRGBA failed, as the library's advanced decode says; the
// partitions' sizes running past the data (SUSPENDED) is an early end too.
VP8StatusCode stillStatus(const std::uint8_t* data, std::size_t size) {
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    config.output.colorspace = MODE_RGBA;
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_SUSPENDED ? VP8_STATUS_NOT_ENOUGH_DATA : status;
}

}  // namespace

Bytes encodeWebp(const Bytes& rgba, int width, int height, bool lossless, int quality) {
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                                      : WebPEncodeRGBA(rgba.data(), width, height, width * 4, float(quality), &out);
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

Bytes encodeAnimatedWebp(const std::vector<WebpFrame>& frames, int width, int height, bool lossless, int quality) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return {};
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    if (encoder == nullptr) return {};
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless ? 1 : 0;
    config.quality = float(quality);
    int timestamp = 0;
    bool ok = true;
    for (const WebpFrame& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        ok = ok && WebPPictureImportRGBA(&picture, frame.rgba.data(), width * 4) &&
             WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += frame.durationMs;
    }
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) && WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    Bytes file = takeWebpData(&data);
    return ok ? file : Bytes{};
}

Bytes muxAnimatedWebp(const std::vector<WebpPlacedFrame>& frames, int width, int height) {
    WebPMux* mux = WebPMuxNew();
    bool ok = WebPMuxSetCanvasSize(mux, width, height) == WEBP_MUX_OK;
    WebPMuxAnimParams params{0, 0};
    ok = ok && WebPMuxSetAnimationParams(mux, &params) == WEBP_MUX_OK;
    for (const WebpPlacedFrame& frame : frames) {
        WebPMuxFrameInfo info{};
        info.bitstream = {frame.still.data(), frame.still.size()};
        info.x_offset = frame.x;
        info.y_offset = frame.y;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = frame.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
        ok = ok && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
    }
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPMuxAssemble(mux, &data) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    Bytes file = takeWebpData(&data);
    return ok ? file : Bytes{};
}

WebpReference decodeWebpReference(const Bytes& file) {
    WebpReference ref;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) {
        ref.truncated = status == VP8_STATUS_NOT_ENOUGH_DATA;
        return ref;
    }
    if (!features.has_animation) {
        std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &ref.width, &ref.height);
        if (rgba == nullptr) {
            ref.truncated = stillStatus(file.data(), file.size()) == VP8_STATUS_NOT_ENOUGH_DATA;
            return ref;
        }
        ref.ok = true;
        ref.pixels = flipped(rgba, ref.width, ref.height);
        WebPFree(rgba);
        return ref;
    }
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* partial = WebPDemuxPartial(&data, &state);
    ref.truncated = state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER;
    // Where the container is whole, the first frame's own bitstream may end early.
    WebPIterator frame;
    if (state == WEBP_DEMUX_DONE && WebPDemuxGetFrame(partial, 1, &frame)) {
        ref.truncated = stillStatus(frame.fragment.bytes, frame.fragment.size) == VP8_STATUS_NOT_ENOUGH_DATA;
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(partial);
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) return ref;
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(decoder, &info) && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        ref.ok = true;
        ref.width = int(info.canvas_width);
        ref.height = int(info.canvas_height);
        ref.pixels = flipped(canvas, ref.width, ref.height);
    }
    WebPAnimDecoderDelete(decoder);
    return ref;
}

Bytes webpClaiming(WebpClaim claim, std::uint32_t width, std::uint32_t height) {
    Bytes pattern;
    for (std::uint32_t i = 0; i < 16 * 16; ++i) {
        const Rgba p = patternPixel(i % 16, i / 16);
        pattern.insert(pattern.end(), {p.r, p.g, p.b, 255});
    }
    const std::uint32_t w = width - 1, h = height - 1;
    switch (claim) {
    case WebpClaim::animationCanvas: {
        const Bytes still = encodeWebp(Bytes(pattern.begin(), pattern.begin() + 16), 2, 2, true);
        Bytes file = muxAnimatedWebp({{still, 0, 0, true}, {still, 0, 0, true}}, 2, 2);
        const std::size_t size = webpChunks(file).front().offset + 12;  // past the VP8X flags
        const unsigned char bytes[6] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                                        static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(h),
                                        static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h >> 16)};
        std::copy(bytes, bytes + 6, file.begin() + std::ptrdiff_t(size));
        return file;
    }
    case WebpClaim::lossless: {
        Bytes file = encodeWebp(Bytes(4 * 4, 200), 2, 2, true);
        const std::size_t bits = webpChunks(file).front().offset + 9;  // past the 0x2f signature
        // 14 bits each of width and height; the alpha hint and version kept.
        const std::uint32_t word = w | h << 14 | (std::uint32_t(file[bits + 3]) & 0xf0) << 24;
        for (int i = 0; i < 4; ++i) file[bits + std::size_t(i)] = static_cast<unsigned char>(word >> (8 * i));
        return file;
    }
    case WebpClaim::lossy: {
        Bytes file = encodeWebp(pattern, 16, 16, false);
        const std::size_t size = webpChunks(file).front().offset + 8 + 6;  // past the frame tag and start code
        file[size] = static_cast<unsigned char>(width);
        file[size + 1] = static_cast<unsigned char>(width >> 8);
        file[size + 2] = static_cast<unsigned char>(height);
        file[size + 3] = static_cast<unsigned char>(height >> 8);
        return file;
    }
    }
    return {};
}

std::vector<WebpChunk> webpChunks(const Bytes& file) {
    std::vector<WebpChunk> chunks;
    if (file.size() < 12) return chunks;
    walkChunks(file, 12, file.size(), &chunks);
    return chunks;
}

}  // namespace imagetest
