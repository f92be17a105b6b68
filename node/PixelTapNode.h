#pragma once
// The pixelTap node: samples one pixel of an image file and offers its
// colour, alpha and the picture's size.
#include <maya/MDataBlock.h>
#include <maya/MImage.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

class PixelTapNode : public MPxNode {
public:
    PixelTapNode();
    ~PixelTapNode() override;

    MStatus compute(const MPlug& plug, MDataBlock& dataBlock) override;

    static void* creator();
    static MStatus initialize();

    // Makes the picture of `fileName` current. Returns whether a read was
    // attempted; only then is `status` written, with the reader's result.
    bool loadImage(const MString& fileName, MStatus& status);

    // Module-wide objects, defined (and so constructed) in this order in one
    // translation unit of plugin/.
    static MTypeId typeId;
    static MObject imageName;
    static MObject coordinates;
    static MObject xCoord;
    static MObject yCoord;
    static MObject fractionMode;
    static MObject flipHorizontal;
    static MObject flipVertical;
    static MObject dimensions;
    static MObject width;
    static MObject height;
    static MObject outColor;
    static MObject outColorR;
    static MObject outColorG;
    static MObject outColorB;
    static MObject outAlpha;

private:
    MStatus computeColor(const MPlug& plug, MDataBlock& dataBlock);
    MStatus computeSize(const MPlug& plug, MDataBlock& dataBlock);

    // The image cache: loadedImageName is non-empty only while `image` holds
    // the picture read from exactly that name.
    MImage image;
    MString loadedImageName;
};
