// The module's outer shell: its module-wide objects, its exports and, on
// Windows, its entry routine.
#include "PixelTapNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef PIXELTAP_VENDOR
#error "PIXELTAP_VENDOR names the author reported at load; the build defines it"
#endif

// Constructed at load in this order and destroyed in reverse after
// uninitializePlugin, so all of them must stay in this one translation unit.
MTypeId PixelTapNode::typeId(2422);
MObject PixelTapNode::imageName;
MObject PixelTapNode::coordinates;
MObject PixelTapNode::xCoord;
MObject PixelTapNode::yCoord;
MObject PixelTapNode::fractionMode;
MObject PixelTapNode::flipHorizontal;
MObject PixelTapNode::flipVertical;
MObject PixelTapNode::dimensions;
MObject PixelTapNode::width;
MObject PixelTapNode::height;
MObject PixelTapNode::outColor;
MObject PixelTapNode::outColorR;
MObject PixelTapNode::outColorG;
MObject PixelTapNode::outColorB;
MObject PixelTapNode::outAlpha;

// The host checks this before calling anything else.
PLUGIN_EXPORT const char MApiVersion[] = "600";
static_assert(sizeof(MApiVersion) == 4, "MApiVersion is three digits and a zero byte");

// The entries return a C++ class with C linkage, as the host's loader expects.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

PLUGIN_EXPORT MStatus initializePlugin(MObject obj) {
    MStatus stat;
    MFnPlugin plugin(obj, PIXELTAP_VENDOR, "1.0", "Any", nullptr);
    stat = plugin.registerNode(MString("pixelTap"), PixelTapNode::typeId, PixelTapNode::creator,
                               PixelTapNode::initialize, MPxNode::kDependNode, nullptr);
    if (!stat) {
        stat.perror("registerNode failed");
    }
    return stat;
}

PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj) {
    MStatus stat;
    MFnPlugin plugin(obj, "Unknown", "Unknown", "Any", nullptr);
    stat = plugin.deregisterNode(PixelTapNode::typeId);
    if (!stat) {
        stat.perror("deregisterNode failed");
    }
    return stat;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#ifdef _WIN32
// Loading never fails on the module's account.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#endif
