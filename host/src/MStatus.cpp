/*
 * Turns status codes into their names and reports a status with a text to the user: perror passes
 * both to the current session, or prints the text to stderr when there is none.
 */
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <cstdio>

#include "JournalPrivate.h"
#include "SessionState.h"

const char* MStatus::toString(MStatusCode code) {
    switch (code) {
    case kSuccess: return "kSuccess";
    case kFailure: return "kFailure";
    case kInsufficientMemory: return "kInsufficientMemory";
    case kInvalidParameter: return "kInvalidParameter";
    case kLicenseFailure: return "kLicenseFailure";
    case kUnknownParameter: return "kUnknownParameter";
    case kNotImplemented: return "kNotImplemented";
    case kNotFound: return "kNotFound";
    case kEndOfFile: return "kEndOfFile";
    }
    // Reached for a value outside the listed codes, so the result is never null.
    return "kUnknownStatus";
}

void MStatus::perror(const char* text) const {
    // A null text is shown as an empty one.
    const char* shown = text ? text : "";
    if (host::journal::on()) host::journal::write(std::string("perror ") + toString(code_) + ":" + shown);
    if (host::SessionState* state = host::currentState()) {
        state->say(host::MessageKind::error, shown, code_);
    } else {
        std::fprintf(stderr, "error: %s\n", shown);
    }
}

void MStatus::perror(const MString& text) const { perror(text.asChar()); }
