#pragma once
// Opening the command line's text inputs (scene scripts, points files) by
// their UTF-8 paths.
#include <cstdio>
#include <memory>
#include <string>

namespace cli {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

// The file at `path`, open for reading; null on failure, with `problem` set
// to "cannot read WHAT 'PATH': the path is a directory" or "cannot open WHAT
// 'PATH': REASON".
FilePtr openInput(const std::string& path, const char* what, std::string* problem);

}  // namespace cli
