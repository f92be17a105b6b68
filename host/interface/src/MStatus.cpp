// MStatus: the interface's status codes, their names and perror.
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <cstring>
#include <new>

#include "Engine.h"

namespace {

// The engine's status list is the interface's, code for code: statuses
// cross the boundary by number.
constexpr bool same(int engine, int interface) { return engine == interface; }
static_assert(same(PT_SUCCESS, MStatus::kSuccess) && same(PT_FAILURE, MStatus::kFailure) &&
                  same(PT_INSUFFICIENT_MEMORY, MStatus::kInsufficientMemory) &&
                  same(PT_INVALID_PARAMETER, MStatus::kInvalidParameter) &&
                  same(PT_LICENSE_FAILURE, MStatus::kLicenseFailure) &&
                  same(PT_UNKNOWN_PARAMETER, MStatus::kUnknownParameter) &&
                  same(PT_NOT_IMPLEMENTED, MStatus::kNotImplemented) && same(PT_NOT_FOUND, MStatus::kNotFound) &&
                  same(PT_END_OF_FILE, MStatus::kEndOfFile),
              "Engine.h's statuses are MStatus's");

}  // namespace

const char* MStatus::toString(MStatusCode code) { return pt_status_name(static_cast<pt_status>(code)); }

void MStatus::perror(const char* text) const {
    const char* shown = text ? text : "";
    if (pt_journal_on()) {
        // "perror kFailure:text", made without a C++ library: the layer may
        // be built in an ABI that has none.
        static const char kPrefix[] = "perror ";
        const char* code = toString(code_);
        const std::size_t codeLength = std::strlen(code), shownLength = std::strlen(shown);
        // sizeof kPrefix counts its terminator, which pays for the one at the end of the line. For
        // kFailure and "bad" that is 8 + 8 + 1 + 3 = 20 bytes: 19 characters and the null that the
        // last memcpy brings along.
        char* line = new (std::nothrow) char[sizeof kPrefix + codeLength + 1 + shownLength];
        if (line) {
            char* end = line;
            std::memcpy(end, kPrefix, sizeof kPrefix - 1);
            end += sizeof kPrefix - 1;
            std::memcpy(end, code, codeLength);
            end += codeLength;
            *end++ = ':';
            std::memcpy(end, shown, shownLength + 1);
            pt_journal_write(line);
            delete[] line;
        }
    }
    pt_say(PT_ERROR, shown, static_cast<pt_status>(code_));
}

void MStatus::perror(const MString& text) const { perror(text.asChar()); }
