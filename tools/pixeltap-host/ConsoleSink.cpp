// The command line's messages on stderr, each on a line of its own, escaped.
#include "ConsoleSink.h"

#include <cerrno>
#include <cstring>
#include <new>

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
    // A script's words may hold anything; the terminal gets none of it raw.
    // One write a message, so that lines from elsewhere cannot cut into it;
    // when memory has run out, a piece at a time, since nothing may leave
    // here into the session that reports.
    try {
        std::string text = host::printable(message.text);
        if (!filePath_.empty()) {
            for (std::size_t at = text.find(filePath_); at != std::string::npos; at = text.find(filePath_, at))
                text.replace(at, filePath_.size(), fileShown_);
        }
        const std::string line = location_ + kind + gap + text + '\n';
        std::fwrite(line.data(), 1, line.size(), err_);
    } catch (const std::bad_alloc&) {
        std::fwrite(location_.data(), 1, location_.size(), err_);
        std::fputs(kind, err_);
        std::fputs(gap, err_);
        try {
            const std::string text = host::printable(message.text);
            std::fwrite(text.data(), 1, text.size(), err_);
        } catch (const std::bad_alloc&) {
            std::fputs("(a message lost for want of memory)", err_);
        }
        std::fputc('\n', err_);
    }
    std::fflush(err_);
}

void ConsoleSink::error(const std::string& text) {
    message({host::MessageKind::error, text});
}

bool ConsoleSink::flushed(std::FILE* out) {
    // A failed write marks the stream for good, as it did the C++ stream.
    if (std::fflush(out) == 0 && !std::ferror(out)) return true;
    // Callers check right after writing, so errno still holds the reason.
    const int reason = errno;
    error(std::string("cannot write to stdout") + (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
    return false;
}

}  // namespace cli
