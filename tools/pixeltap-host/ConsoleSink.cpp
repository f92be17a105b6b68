#include "ConsoleSink.h"

namespace cli {

void ConsoleSink::message(const host::Message& message) {
    const char* kind = "";
    switch (message.kind) {
    case host::MessageKind::error: kind = "error: "; break;
    case host::MessageKind::warning: kind = "warning: "; break;
    case host::MessageKind::info: kind = "note: "; break;
    }
    err_ << location_ << kind << message.text << '\n' << std::flush;
}

void ConsoleSink::error(const std::string& text) {
    message({host::MessageKind::error, text});
}

}  // namespace cli
