#pragma once
// The command line's message sink: each message on its own line on stderr,
// after the place in the script it arose from, if any ("scene.txt:4: ").
// The command line writes through C streams: the C++ streams would cost
// every run the set-up of their locale, a good share of a small sample's time.
#include <host/Session.h>

#include <cstdio>
#include <string>

namespace cli {

class ConsoleSink : public host::MessageSink {
public:
    explicit ConsoleSink(std::FILE* err) : err_(err) {}

    void message(const host::Message& message) override;

    // "FILE:LINE: " while a script statement runs; empty otherwise.
    void setLocation(std::string location) { location_ = std::move(location); }

    // The command line's own errors, in the same form as the host's.
    void error(const std::string& text);

    // Flushes `out`; when it cannot be written (a full disk, a closed
    // descriptor), reports that with the system's reason and returns false.
    // Output lost that way is a failed command, however the rest went.
    bool flushed(std::FILE* out);

    // Messages that quote `path` ('path') quote `shown` instead: a file the
    // command line made on the user's behalf is spoken of as they named it.
    void nameFile(std::string path, std::string shown) {
        filePath_ = "'" + path + "'";
        fileShown_ = "'" + shown + "'";
    }

    // How many errors have been shown so far.
    int errors() const { return errors_; }

private:
    std::FILE* err_;
    std::string location_;
    std::string filePath_, fileShown_;
    int errors_ = 0;
};

}  // namespace cli
