#include "PixelTapNode.h"

bool PixelTapNode::loadImage(const MString& fileName, MStatus& status) {
    const bool nameChanged = loadedImageName != fileName;
    // An empty name is never taken as loaded: an empty cache always reads.
    if (!nameChanged && loadedImageName != "") {
        return false;
    }
    status = image.readFromFile(MString(fileName));
    if (status) {
        loadedImageName = fileName;
    } else {
        // No fallback to an older picture: the next request reads again.
        loadedImageName = "";
    }
    return true;
}
