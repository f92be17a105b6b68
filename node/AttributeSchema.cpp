/*
 * Creates the node's attributes, adds them to the node type and declares which inputs make which
 * outputs stale. The handles go into PixelTapNode's static members, which compute later matches
 * plugs against and uses to fetch values from the data block. The order matters: children are
 * created before the compounds that hold them, and attributes are added before dependencies
 * between them are declared.
 */
#include "PixelTapNode.h"

#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnData.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnTypedAttribute.h>

namespace {

// The node's inputs other than imageName, each of which changes only the
// colour outputs.
void declareColourDependencies(const MObject& input) {
    (void)MPxNode::attributeAffects(input, PixelTapNode::outColor);
    (void)MPxNode::attributeAffects(input, PixelTapNode::outColorR);
    (void)MPxNode::attributeAffects(input, PixelTapNode::outColorG);
    (void)MPxNode::attributeAffects(input, PixelTapNode::outColorB);
    (void)MPxNode::attributeAffects(input, PixelTapNode::outAlpha);
}

}  // namespace

MStatus PixelTapNode::initialize() {
    // An empty object, so imageName starts without default string data.
    MObject noDefault;
    // Every create reports here; nothing looks at it before the addition of
    // imageName replaces it.
    MStatus status;
    MFnTypedAttribute typedFn;
    // Each create points the function set at the new attribute, so the setters after it apply to
    // that one and must stay ahead of the next create.
    MFnNumericAttribute numericFn;
    MFnCompoundAttribute compoundFn;

    imageName = typedFn.create("imageName", "img", MFnData::kString, noDefault, &status);

    // Bounded below only: the useful upper end depends on fractionMode and the picture, and
    // mapCoordinate clamps whatever lies beyond the last pixel.
    xCoord = numericFn.create("xCoord", "x", MFnNumericData::kDouble, 0.0, &status);
    (void)numericFn.setKeyable(true);
    (void)numericFn.setMin(0.0);
    yCoord = numericFn.create("yCoord", "y", MFnNumericData::kDouble, 0.0, &status);
    (void)numericFn.setKeyable(true);
    (void)numericFn.setMin(0.0);
    // Defaults are passed as doubles even for booleans. 1.0 means true, so a new node takes
    // coordinates as fractions: 0.5 on a picture 64 pixels wide gives column 32.
    fractionMode = numericFn.create("fractionMode", "mode", MFnNumericData::kBoolean, 1.0, &status);
    (void)numericFn.setKeyable(true);
    // Mirroring is size - v, then clamped: on 64 pixels, column 10 becomes 54 and column 0 becomes
    // 63.
    flipHorizontal = numericFn.create("flipHorizontal", "fh", MFnNumericData::kBoolean, 0.0, &status);
    (void)numericFn.setKeyable(true);
    flipVertical = numericFn.create("flipVertical", "fv", MFnNumericData::kBoolean, 0.0, &status);
    (void)numericFn.setKeyable(true);
    // kLong is a 32-bit integer in Maya, so computeSize must store an int here; the type given to
    // a data handle has to match the declared one.
    width = numericFn.create("width", "wdt", MFnNumericData::kLong, 0.0, &status);
    (void)numericFn.setWritable(false);
    height = numericFn.create("height", "hgt", MFnNumericData::kLong, 0.0, &status);
    (void)numericFn.setWritable(false);
    // The channels are doubles, matching the PixelSample fields that computeColor stores.
    outColorR = numericFn.create("outColorR", "r", MFnNumericData::kDouble, 0.0, &status);
    (void)numericFn.setWritable(false);
    outColorG = numericFn.create("outColorG", "g", MFnNumericData::kDouble, 0.0, &status);
    (void)numericFn.setWritable(false);
    outColorB = numericFn.create("outColorB", "b", MFnNumericData::kDouble, 0.0, &status);
    (void)numericFn.setWritable(false);
    // Alpha stays outside outColor, so it needs its own addAttribute call and its own dependency.
    outAlpha = numericFn.create("outAlpha", "a", MFnNumericData::kDouble, 0.0, &status);
    (void)numericFn.setWritable(false);

    // Parents after their children; outColor's flags before its children.
    coordinates = compoundFn.create("coordinates", "coord", &status);
    (void)compoundFn.addChild(xCoord);
    (void)compoundFn.addChild(yCoord);
    dimensions = compoundFn.create("dimensions", "dim", &status);
    (void)compoundFn.addChild(width);
    (void)compoundFn.addChild(height);
    outColor = compoundFn.create("outColor", "out", &status);
    (void)compoundFn.setUsedAsColor(true);
    (void)compoundFn.setWritable(false);
    (void)compoundFn.addChild(outColorR);
    (void)compoundFn.addChild(outColorG);
    (void)compoundFn.addChild(outColorB);

    status = addAttribute(imageName);
    // A failure here ends the set-up before any other attribute is added.
    if (!status) {
        status.perror("could not addAttribute imageName");
        return status;
    }
    (void)addAttribute(coordinates);
    (void)addAttribute(xCoord);
    (void)addAttribute(yCoord);
    (void)addAttribute(fractionMode);
    (void)addAttribute(flipHorizontal);
    (void)addAttribute(flipVertical);
    (void)addAttribute(dimensions);
    (void)addAttribute(width);
    (void)addAttribute(height);
    (void)addAttribute(outColor);
    (void)addAttribute(outColorR);
    (void)addAttribute(outColorG);
    (void)addAttribute(outColorB);
    (void)addAttribute(outAlpha);

    (void)attributeAffects(imageName, dimensions);
    (void)attributeAffects(imageName, width);
    (void)attributeAffects(imageName, height);
    // imageName affects the size outputs and the colours alike, as a new file can change both.
    declareColourDependencies(imageName);
    // The compound and its children are declared separately, so a change to either level reaches
    // the colours.
    declareColourDependencies(coordinates);
    declareColourDependencies(xCoord);
    declareColourDependencies(yCoord);
    declareColourDependencies(fractionMode);
    declareColourDependencies(flipHorizontal);
    declareColourDependencies(flipVertical);

    // Still the result of adding imageName, a success at this point; later results are discarded.
    return status;
}
