// The scene-script interpreter of pixeltap-host on arbitrary text, with the
// pixelTap module started in every session and a few real pictures, good and
// damaged, for imageName to name: the fuzzer writes them into its working
// directory when it starts (fuzz/run starts it in a folder of its own).
//
// The module is linked into the fuzzer and started as a built-in module:
// libFuzzer keeps pointers into every instrumented library it has seen, so a
// module that a session dlcloses would pull the coverage map away under it.
#include "ConsoleSink.h"
#include "Script.h"
#include "PatternImages.h"

#include <host/Session.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

// The module's entry points, as it exports them.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" MStatus initializePlugin(MObject);
extern "C" MStatus uninitializePlugin(MObject);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;
using imagetest::Bytes;

// Files that can block or never end (devices, pipes, procfs) are kept out of
// reach, and so are other modules: the point is the interpreter and the node,
// not what an arbitrary library does when it is opened.
bool refused(const std::string& text) {
    for (const char* part : {"dev/", "proc/", "sys/", "fd/"})
        if (text.find(part) != std::string::npos) return true;
    std::size_t at = 0;
    while ((at = text.find("loadPlugin", at)) != std::string::npos) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find_first_of("/\\") != std::string::npos) return true;
        at += 10;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const Bytes png = imagetest::encodePng(4, 3);
    const std::pair<const char*, Bytes> files[] = {
        {"a.png", png},
        {"grey.png", imagetest::encodePng(3, 2, 0, 16)},
        {"a.jpg", imagetest::encodeJpeg(5, 4, imagetest::JpegKind::colour420)},
        {"a.bmp", imagetest::encodeBmp(3, 3, 24)},
        {"a.tga", imagetest::encodeTga(6, 2, 32, true)},
        {"cut.png", imagetest::truncated(png, png.size() / 2)},
        {"empty.png", Bytes()},
        {"huge.png", imagetest::withPngSize(png, 100000, 100000)},
    };
    // Written aside and renamed, so that parallel jobs starting at once never
    // see each other's half-written files.
    const std::string suffix = ".tmp" + std::to_string(getpid());
    for (const auto& [name, bytes] : files) {
        std::error_code ignored;
        if (imagetest::writeFile(name + suffix, bytes)) fs::rename(name + suffix, name, ignored);
    }
    // A bare "loadPlugin NAME" looks here first; there is no module here.
    setenv("PIXELTAP_PLUGIN_PATH", ".", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A few dozen statements are enough to reach every command; longer
    // scripts only make each run slower.
    if (size > 4096) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (refused(text)) return -1;

    // What the script prints is of no interest, only that it runs.
    static std::FILE* const discard = std::fopen("/dev/null", "w");
    cli::ConsoleSink sink(discard);
    host::Session session;
    session.setMessageSink(&sink);
    session.setPixelLimit(std::uint64_t{1} << 16);
    (void)session.loadStaticPlugin("pixelTap", initializePlugin, uninitializePlugin);
    cli::ScriptRunner runner(session, sink, discard, "fuzz.scene");
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) runner.runLine(line, number);
    sink.setLocation({});
    return 0;
}
