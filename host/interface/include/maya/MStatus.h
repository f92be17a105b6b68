#pragma once
#include <maya/MTypes.h>

class MString;

// The result of every host operation: a small closed set of codes.
class FOUNDATION_EXPORT MStatus {
public:
    enum MStatusCode {
        kSuccess = 0,
        kFailure,
        kInsufficientMemory,
        kInvalidParameter,
        kLicenseFailure,
        kUnknownParameter,
        kNotImplemented,
        kNotFound,
        kEndOfFile,
    };

    MStatus() : code_(kSuccess) {}
    MStatus(MStatusCode code) : code_(code) {}  // NOLINT: implicit by design

    explicit operator bool() const { return code_ == kSuccess; }
    bool operator==(const MStatus& other) const { return code_ == other.code_; }
    bool operator==(MStatusCode code) const { return code_ == code; }
    bool operator!=(const MStatus& other) const { return code_ != other.code_; }
    bool operator!=(MStatusCode code) const { return code_ != code; }

    MStatusCode statusCode() const { return code_; }
    void clear() { code_ = kSuccess; }

    // Reports `text` through the host's message sink, together with this status.
    void perror(const char* text) const;
    void perror(const MString& text) const;

    // The code's name, e.g. "kFailure", for messages; nothing parses it.
    static const char* toString(MStatusCode code);

private:
    MStatusCode code_;
};
