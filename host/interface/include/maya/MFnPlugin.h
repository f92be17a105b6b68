/*
 * Lets a module add node types to the host and take them away again, acting on the plug-in record
 * its entry point receives. A type is registered with a name, an id and two callbacks, and is
 * removed by the id alone.
 */
#pragma once
#include <maya/MFnBase.h>
#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

// The function set a module's entry points use to register what they offer.
class OPENMAYA_EXPORT MFnPlugin : public MFnBase {
public:
    MFnPlugin(MObject& plugin, const char* vendor = "Unknown", const char* version = "Unknown",
              const char* requiredApiVersion = "Any", MStatus* status = nullptr);

    // The layer casts the creator's void* straight to MPxNode*, so a class with several bases must
    // return its MPxNode pointer, not its own address.
    MStatus registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                         MInitializeFunction initFunction, MPxNode::Type type = MPxNode::kDependNode,
                         const MString* classification = nullptr);
    MStatus deregisterNode(const MTypeId& typeId);

    MString vendor(MStatus* status = nullptr) const;
    MString version(MStatus* status = nullptr) const;
    MString apiVersion(MStatus* status = nullptr) const;
    MString name(MStatus* status = nullptr) const;
};
