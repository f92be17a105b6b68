#pragma once
#include <maya/MPlug.h>
#include <maya/MTypes.h>

// A list of plugs, as setDependentsDirty receives it.
class OPENMAYA_EXPORT MPlugArray {
public:
    MPlugArray();
    MPlugArray(const MPlugArray& other);
    MPlugArray& operator=(const MPlugArray& other);
    ~MPlugArray();

    unsigned length() const { return length_; }
    // Returns a copy, so changing the result leaves the list as it was. The index isn't checked
    // and must be below length().
    MPlug operator[](unsigned index) const { return plugs_[index]; }
    void append(const MPlug& plug);
    void clear();

private:
    MPlug* plugs_;
    unsigned length_;
    unsigned capacity_;
};
