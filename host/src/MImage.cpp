/*
 * Holds one picture: a pixel buffer it owns and its size. readFromFile empties the image, asks the
 * host's reader for a new picture within the session's limits and takes over the buffer. A null
 * pixels_ marks an empty image, for which getSize fails and leaves its arguments untouched.
 */
#include <maya/MImage.h>

#include <cstdlib>
#include <new>

#include "JournalPrivate.h"
#include "SessionState.h"
#include "image/ImageReader.h"

MImage::MImage() : pixels_(nullptr), width_(0), height_(0) {}

MImage::~MImage() { release(); }

// The buffer comes from the reader's std::malloc, so it must go back through std::free, which
// accepts null.
void MImage::release() {
    std::free(pixels_);
    pixels_ = nullptr;
    width_ = 0;
    height_ = 0;
}

MStatus MImage::readFromFile(const MString& pathName) {
    // Done before anything can fail, so after a failed read or an injected fault the image is
    // empty rather than showing the old picture.
    release();
    MStatus result;
    // The reader catches its own allocation failures; this is for the
    // reporting around it, so that nothing crosses into the module.
    try {
        if (!host::journal::fault("readFromFile", &result)) {
            host::SessionState* state = host::currentState();
            host::image::Limits limits{state ? state->pixelLimit : host::Session::defaultPixelLimit(),
                                       host::Session::kMaxSide};
            host::image::Picture picture;
            host::image::ReadResult read = host::image::readImageFile(pathName.asChar(), limits, &picture);
            if (read) {
                // The image owns the buffer from here on; picture has no destructor that would
                // free it.
                pixels_ = picture.pixels;
                width_ = picture.width;
                height_ = picture.height;
            } else {
                std::free(picture.pixels);
                result = read.error == host::image::ReadError::outOfMemory ? MStatus::kInsufficientMemory
                                                                           : MStatus::kFailure;
                host::report(host::MessageKind::error, read.reason, result.statusCode());
            }
        }
        if (host::journal::on())
            host::journal::write(std::string("readFromFile ") + pathName.asChar() + " -> " +
                                 MStatus::toString(result.statusCode()));
    } catch (const std::bad_alloc&) {
        // If pixels_ is set, the picture was read and just the journaling threw, so result stays
        // kSuccess.
        if (!pixels_) result = MStatus::kInsufficientMemory;
    } catch (...) {
        if (!pixels_) result = MStatus::kFailure;
    }
    return result;
}

MStatus MImage::getSize(unsigned int& width, unsigned int& height) const {
    if (host::journal::on()) host::journal::write("getSize");
    MStatus injected;
    if (host::journal::fault("getSize", &injected)) return injected;
    if (!pixels_) return MStatus::kFailure;
    width = width_;
    height = height_;
    return MStatus::kSuccess;
}

unsigned char* MImage::pixels() const {
    if (host::journal::on()) host::journal::write("pixels");
    return pixels_;
}
