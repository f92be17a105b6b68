// The rest of the C boundary: status names, text blocks, messages, the
// journal's door for the layer, images, and the layer's attachment.
#include <host/Session.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine.h"
#include "JournalPrivate.h"
#include "SessionState.h"
#include "StatusOut.h"
#include "image/ImageReader.h"

namespace host {

// Passes calls from the C interface on to the session, the journal and the image reader, replacing
// null strings with placeholders and integer codes with host types. Exceptions stop here, becoming
// a status or no effect. Text blocks and pixels are handed out as raw memory and come back through
// their matching free functions. The pointer below serves the other direction: the engine reaches
// node code through it, so a layer must be attached before anything connects or computes.
const pt_layer* gLayer = nullptr;

const char* Status::toString(Code code) {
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
    // Reached by a code outside the enumeration, which the cast in pt_status_name lets through.
    return "kUnknownStatus";
}

}  // namespace host

namespace {

// The host API's status list is the C boundary's, code for code (and so the
// interface's, which the layer checks): statuses cross by number.
constexpr bool same(int api, int boundary) { return api == boundary; }
using host::Status;
static_assert(same(Status::kSuccess, PT_SUCCESS) && same(Status::kFailure, PT_FAILURE) &&
                  same(Status::kInsufficientMemory, PT_INSUFFICIENT_MEMORY) &&
                  same(Status::kInvalidParameter, PT_INVALID_PARAMETER) &&
                  same(Status::kLicenseFailure, PT_LICENSE_FAILURE) &&
                  same(Status::kUnknownParameter, PT_UNKNOWN_PARAMETER) &&
                  same(Status::kNotImplemented, PT_NOT_IMPLEMENTED) && same(Status::kNotFound, PT_NOT_FOUND) &&
                  same(Status::kEndOfFile, PT_END_OF_FILE),
              "host::Status's codes are Engine.h's");

using Count = std::atomic<std::uint32_t>;
// Characters need no alignment; the count needs its own.
static_assert(sizeof(Count) == sizeof(std::uint32_t) && alignof(Count) <= alignof(std::max_align_t),
              "the count before a text block's characters is a plain 32-bit word");

}  // namespace

extern "C" {

const char* pt_status_name(pt_status status) {
    return host::Status::toString(static_cast<host::Status::Code>(status));
}

// Lays out the count, the characters and a terminator in one block and returns the address of the
// characters. For "abc" that is 4 + 3 + 1 = 8 bytes, with the result 4 bytes in. Empty text is
// represented by null.
const char* pt_text_make(const char* chars, uint32_t length) {
    if (!chars || length == 0) return nullptr;
    void* block = std::malloc(sizeof(Count) + static_cast<std::size_t>(length) + 1);
    if (!block) return nullptr;
    // The count starts at 1, for the reference the caller receives.
    new (block) Count(1);
    char* copy = static_cast<char*>(block) + sizeof(Count);
    std::memcpy(copy, chars, length);
    copy[length] = '\0';
    return copy;
}

// Steps back over the count to the start of the block. It does not look at the count, so call it
// only once the last reference is gone.
void pt_text_free(const char* chars) {
    if (!chars) return;
    auto* count = reinterpret_cast<Count*>(const_cast<char*>(chars) - sizeof(Count));
    count->~Count();
    std::free(count);
}

void pt_say(pt_message_kind kind, const char* text, pt_status code) {
    try {
        const host::MessageKind k = kind == PT_WARNING ? host::MessageKind::warning
                                    : kind == PT_INFO  ? host::MessageKind::info
                                                       : host::MessageKind::error;
        host::report(k, text ? text : "", static_cast<host::Status::Code>(code));
    } catch (...) {
        // Nothing may cross the boundary; the call has no effect.
    }
}

void pt_unimplemented(const char* what) {
    try {
        if (host::SessionState* state = host::currentState()) state->unimplemented(what ? what : "?");
    } catch (...) {
        // Nothing may cross the boundary; the call has no effect.
    }
}

void pt_exception_thrown(const char* what) {
    try {
        host::thrown() = what ? what : "";
    } catch (...) {
        host::thrown().clear();  // the text is lost, the failure still reported
    }
}

// Gives out the address of the word, so the layer can test it with a plain read instead of a call.
const volatile int* pt_watching(void) { return &host::journal::gWatchingWord; }

int pt_journal_on(void) { return host::journal::on() ? 1 : 0; }

void pt_journal_write(const char* line) {
    try {
        if (host::journal::on()) host::journal::write(line ? line : "");
    } catch (...) {
        // Nothing may cross the boundary; the call has no effect.
    }
}

void pt_journal_lifetime(const char* what, long id, const void* self) {
    try {
        // Lifetime lines have their own switch, apart from journal::on().
        if (!host::journal::lifetimeOn()) return;
        std::string line = what ? what : "?";
        // A negative id means none: "x" with id 3 begins "x 3 @", with id -1 "x @".
        if (id >= 0) line += " " + std::to_string(id);
        host::journal::write(line + " @" + host::journal::address(self));
    } catch (...) {
        // Nothing may cross the boundary; the call has no effect.
    }
}

int pt_fault(const char* op, pt_status* status) {
    try {
        host::Status injected;
        if (!host::journal::fault(op, &injected)) return 0;
        host::setStatus(status, injected.statusCode());
        return 1;
    } catch (...) {
        return 0;
    }
}

// The caller owns the pixels of a successful read and returns them to pt_image_free; otherwise
// they stay null and both sizes 0.
pt_status pt_image_read(const char* path, unsigned char** pixels, uint32_t* width, uint32_t* height) {
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    const char* name = path ? path : "";
    host::Status result;
    // The reader catches its own allocation failures; this is for the
    // reporting around it, so that nothing crosses into the module.
    try {
        // An injected fault fills the result and skips the reader, but is still journaled below.
        if (!host::journal::fault("readFromFile", &result)) {
            host::SessionState* state = host::currentState();
            // Without a session the default pixel limit applies, so a read is bounded either way.
            host::image::Limits limits{state ? state->pixelLimit() : host::Session::defaultPixelLimit(),
                                       host::Session::kMaxSide};
            host::image::Picture picture;
            host::image::ReadResult read = host::image::readImageFile(name, limits, &picture);
            if (read) {
                *pixels = picture.pixels;
                *width = picture.width;
                *height = picture.height;
            } else {
                // A failed read may leave a buffer behind; the caller never sees it, so it is
                // freed here.
                std::free(picture.pixels);
                result = read.error == host::image::ReadError::outOfMemory ? host::Status::kInsufficientMemory
                                                                           : host::Status::kFailure;
                host::report(host::MessageKind::error, read.reason, result.statusCode());
            }
        }
        if (host::journal::on())
            host::journal::write(std::string("readFromFile ") + name + " -> " + result.toString());
    } catch (const std::bad_alloc&) {
        // Once the pixels are handed over the read has succeeded, and a journal line lost to lack
        // of memory must not turn that into a failure.
        if (!*pixels) result = host::Status::kInsufficientMemory;
    } catch (...) {
        if (!*pixels) result = host::Status::kFailure;
    }
    return result.statusCode();
}

void pt_image_free(unsigned char* pixels) { std::free(pixels); }

pt_status pt_attach_layer(const pt_layer* layer) {
    if (!layer) return PT_INVALID_PARAMETER;
    if (layer->size != sizeof(pt_layer)) {
        try {
            host::report(host::MessageKind::error,
                         "cannot attach the interface layer: its callback table is " + std::to_string(layer->size) +
                             " bytes, this engine's " + std::to_string(sizeof(pt_layer)) +
                             " (the two are of different builds)",
                         host::Status::kInvalidParameter);
        } catch (...) {
            // Nothing may cross the boundary; the refusal stands without its message.
        }
        return PT_INVALID_PARAMETER;
    }
    host::gLayer = layer;
    return PT_SUCCESS;
}

void pt_detach_layer(const pt_layer* layer) {
    // If A attached and then B, A's detach leaves B in place.
    if (host::gLayer == layer) host::gLayer = nullptr;
}

}  // extern "C"
