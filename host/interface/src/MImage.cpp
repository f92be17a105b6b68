// MImage: a picture read by the host's image reader, held until replaced or released.
#include <maya/MImage.h>

#include <cstdint>

#include "Access.h"

MImage::MImage() : pixels_(nullptr), width_(0), height_(0) {}

MImage::~MImage() { release(); }

void MImage::release() {
    pt_image_free(pixels_);
    pixels_ = nullptr;
    width_ = 0;
    height_ = 0;
}

MStatus MImage::readFromFile(const MString& pathName) {
    release();
    std::uint32_t width = 0, height = 0;
    const pt_status read = pt_image_read(pathName.asChar(), &pixels_, &width, &height);
    width_ = width;
    height_ = height;
    return fromEngine(read);
}

MStatus MImage::getSize(unsigned int& width, unsigned int& height) const {
    if (watching()) {
        pt_journal_write("getSize");
        pt_status injected;
        // An injected fault returns before width and height are written, just as a missing image
        // does.
        if (pt_fault("getSize", &injected)) return fromEngine(injected);
    }
    if (!pixels_) return MStatus::kFailure;
    width = width_;
    height = height_;
    return MStatus::kSuccess;
}

unsigned char* MImage::pixels() const {
    if (watching()) pt_journal_write("pixels");
    return pixels_;
}
