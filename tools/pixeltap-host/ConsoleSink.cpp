#include "ConsoleSink.h"

namespace cli {

void ConsoleSink::message(const host::Message& message) {
    const char* kind = "";
    switch (message.kind) {
    case host::MessageKind::error: kind = "error:"; ++errors_; break;
    case host::MessageKind::warning: kind = "warning:"; break;
    case host::MessageKind::info: kind = "note:"; break;
    }
    // Some texts bring their own leading space, made to follow a prefix.
    const char* gap = !message.text.empty() && message.text[0] == ' ' ? "" : " ";
    err_ << location_ << kind << gap << message.text << '\n' << std::flush;
}

void ConsoleSink::error(const std::string& text) {
    message({host::MessageKind::error, text});
}

}  // namespace cli
