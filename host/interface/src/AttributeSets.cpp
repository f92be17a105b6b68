// The steps the attribute function sets share, each one call into the engine.
#include "AttributeSets.h"

#include <maya/MFnData.h>
#include <maya/MFnNumericData.h>

using A = MInterfaceAccess;

namespace {

// The engine names the type numbers it tells apart; they are the interface's.
constexpr bool same(int engine, int interface) { return engine == interface; }
static_assert(same(PT_NUMERIC_BOOLEAN, MFnNumericData::kBoolean) && same(PT_NUMERIC_BYTE, MFnNumericData::kByte) &&
                  same(PT_NUMERIC_CHAR, MFnNumericData::kChar) && same(PT_NUMERIC_SHORT, MFnNumericData::kShort) &&
                  same(PT_NUMERIC_LONG, MFnNumericData::kLong) && same(PT_NUMERIC_FLOAT, MFnNumericData::kFloat) &&
                  same(PT_NUMERIC_DOUBLE, MFnNumericData::kDouble),
              "the engine's numeric type numbers are MFnNumericData's");
static_assert(same(PT_DATA_STRING, MFnData::kString), "the engine's data type numbers are MFnData's");

}  // namespace

bool describe(const MObject& object, pt_attribute_info* info, MStatus* status) {
    const pt_status got = pt_attribute_describe(A::object(object), info);
    setStatus(status, got);
    return got == PT_SUCCESS;
}

void take(MObject& fnObject, const MObject& attribute, pt_attribute_fn fn, MStatus* status) {
    pt_attribute_info info;
    if (describe(attribute, &info) && (fn == kAnyFn || info.fn == fn)) {
        fnObject = attribute;
        setStatus(status, PT_SUCCESS);
    } else {
        setStatus(status, PT_INVALID_PARAMETER);
    }
}

MObject create(MObject& fnObject, pt_attribute_fn fn, const MString& longName, const MString& shortName,
               pt_attribute_type type, double defaultValue, bool hasDefaultData, MStatus* status) {
    pt_status got;
    pt_object* made = pt_attribute_create(fn, longName.asChar(), shortName.asChar(), type, defaultValue,
                                          hasDefaultData ? 1 : 0, &got);
    fnObject = made ? A::adopt(made) : MObject();
    setStatus(status, got);
    return fnObject;
}

MStatus setFlag(const MObject& object, pt_attribute_flag flag, double value) {
    return fromEngine(pt_attribute_set(A::object(object), flag, value));
}
