#pragma once
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

// A picture in memory: 8-bit RGBA, 4 bytes a pixel, rows stored bottom-up
// (row 0 is the bottom row as displayed), values as stored in the file.
class OPENMAYA_EXPORT MImage {
public:
    MImage();
    ~MImage();

    // Reads PNG, JPEG, TGA or BMP, found from the file's first bytes. On
    // failure the host reports the reason and the image holds no picture.
    MStatus readFromFile(const MString& pathName);

    MStatus getSize(unsigned int& width, unsigned int& height) const;
    unsigned char* pixels() const;
    void release();

private:
    MImage(const MImage&) = delete;
    MImage& operator=(const MImage&) = delete;

    unsigned char* pixels_;
    unsigned int width_;
    unsigned int height_;
};
