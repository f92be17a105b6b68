// A list of plugs in an array of its own, not a library container: the layer
// may be built in an ABI that has no C++ library.
#include <maya/MPlugArray.h>

#include <new>

MPlugArray::MPlugArray() : plugs_(nullptr), length_(0), capacity_(0) {}

MPlugArray::MPlugArray(const MPlugArray& other) : plugs_(nullptr), length_(0), capacity_(0) { *this = other; }

MPlugArray& MPlugArray::operator=(const MPlugArray& other) {
    if (this == &other) return *this;
    clear();
    for (unsigned i = 0; i < other.length_; ++i) append(other.plugs_[i]);
    return *this;
}

MPlugArray::~MPlugArray() { delete[] plugs_; }

void MPlugArray::append(const MPlug& plug) {
    if (length_ == capacity_) {
        unsigned capacity = capacity_ ? capacity_ * 2 : 8;
        MPlug* grown = new (std::nothrow) MPlug[capacity];
        if (!grown) return;
        for (unsigned i = 0; i < length_; ++i) grown[i] = plugs_[i];
        delete[] plugs_;
        plugs_ = grown;
        capacity_ = capacity;
    }
    plugs_[length_++] = plug;
}

void MPlugArray::clear() { length_ = 0; }
