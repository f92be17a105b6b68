/*
 * Computes the node's outputs on request. The plug selects the colour group or the size group, and
 * the helper for that group reads its inputs, has loadImage make the picture current, stores the
 * group's outputs and marks the requested plug clean. Both helpers share the cached image, so
 * asking for the size after the colour of the same loaded file needs no second read. When loading
 * fails, the error is printed and returned before any output is touched.
 */
#include "PixelTapNode.h"

#include "SampleLookup.h"

#include <maya/MDataHandle.h>

#include <cstdint>

namespace {

// Starts with a space because the text is printed straight after the status code and a colon.
const char kLoadFailed[] = " the requested image could not be loaded";

}  // namespace

PixelTapNode::PixelTapNode() = default;

PixelTapNode::~PixelTapNode() = default;

// Maya takes ownership of the new node and deletes it.
void* PixelTapNode::creator() {
    return new PixelTapNode;
}

MStatus PixelTapNode::compute(const MPlug& plug, MDataBlock& dataBlock) {
    if (plug == outColor || plug == outColorR || plug == outColorG || plug == outColorB || plug == outAlpha) {
        return computeColor(plug, dataBlock);
    }
    if (plug == width || plug == height) {
        return computeSize(plug, dataBlock);
    }
    // Tells Maya that this node does not compute the plug.
    return MStatus::kUnknownParameter;
}

MStatus PixelTapNode::computeColor(const MPlug& plug, MDataBlock& dataBlock) {
    // Every request reports into `status`; a skipped read leaves it as the
    // input requests left it, so their failure still reaches the message.
    MStatus status;
    MDataHandle imageNameHandle = dataBlock.inputValue(imageName, &status);
    MDataHandle xHandle = dataBlock.inputValue(xCoord, &status);
    MDataHandle yHandle = dataBlock.inputValue(yCoord, &status);
    MDataHandle fractionHandle = dataBlock.inputValue(fractionMode, &status);
    MDataHandle flipHorizontalHandle = dataBlock.inputValue(flipHorizontal, &status);
    MDataHandle flipVerticalHandle = dataBlock.inputValue(flipVertical, &status);
    const MString fileName = imageNameHandle.asString();

    (void)loadImage(fileName, status);
    if (!status) {
        status.perror(kLoadFailed);
        return status;
    }

    unsigned int imageWidth = 0;
    unsigned int imageHeight = 0;
    (void)image.getSize(imageWidth, imageHeight);
    // A picture without pixels has nothing to sample.
    if (imageWidth == 0 || imageHeight == 0) {
        // A separate status is needed because `status` holds success here. Without this exit,
        // mapCoordinate would clamp to index 0 and samplePixel would read a pixel that does not
        // exist.
        const MStatus refused(MStatus::kFailure);
        refused.perror(kLoadFailed);
        return refused;
    }

    const double x = xHandle.asDouble();
    const double y = yHandle.asDouble();
    const bool fraction = fractionHandle.asBool();
    const bool flipX = flipHorizontalHandle.asBool();
    const bool flipY = flipVerticalHandle.asBool();
    const unsigned char* pixels = image.pixels();
    // On a 4 x 2 picture with fraction set and no flips, x = y = 0.5 gives column 2, row 1 and
    // byte offset (4 * 1 + 2) * 4 = 24. A stored red byte of 128 becomes 0.5.
    const PixelSample sample = samplePixel(imageWidth, imageHeight, pixels, x, y, fraction, flipX, flipY);

    MDataHandle redHandle = dataBlock.outputValue(outColorR, &status);
    MDataHandle greenHandle = dataBlock.outputValue(outColorG, &status);
    MDataHandle blueHandle = dataBlock.outputValue(outColorB, &status);
    MDataHandle alphaHandle = dataBlock.outputValue(outAlpha, &status);
    // All four channels come from one sample, so they are stored together whichever plug was asked
    // for.
    redHandle.set(sample.red);
    greenHandle.set(sample.green);
    blueHandle.set(sample.blue);
    alphaHandle.set(sample.alpha);
    (void)dataBlock.setClean(plug);
    return status;
}

MStatus PixelTapNode::computeSize(const MPlug& plug, MDataBlock& dataBlock) {
    MStatus status;
    MDataHandle imageNameHandle = dataBlock.inputValue(imageName, &status);
    const MString fileName = imageNameHandle.asString();

    (void)loadImage(fileName, status);
    if (!status) {
        status.perror(kLoadFailed);
        return status;
    }

    unsigned int imageWidth = 0;
    unsigned int imageHeight = 0;
    status = image.getSize(imageWidth, imageHeight);
    MDataHandle widthHandle = dataBlock.outputValue(width, &status);
    MDataHandle heightHandle = dataBlock.outputValue(height, &status);
    // The attributes are declared as integers, hence the cast from getSize's unsigned values.
    widthHandle.set(static_cast<int>(imageWidth));
    heightHandle.set(static_cast<int>(imageHeight));
    (void)dataBlock.setClean(plug);
    return status;
}
