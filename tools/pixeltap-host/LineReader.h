#pragma once
// Reading text input a line at a time in bounded memory: scene scripts and
// points files, from a file or a pipe.
#include <cstddef>
#include <cstdio>
#include <string>

namespace cli {

enum class LineRead { line, tooLong, end };

// One line without its '\n' (NUL bytes kept, for the parser to refuse). A
// line longer than `limit` bytes is read to its end but not kept, so that an
// input without line ends costs no more memory than one line may hold.
// `end` at the end of the input, or on a read error, with nothing read.
// Each call takes what the stream has, so a line from a pipe is answered
// before the next one is waited for.
LineRead readLine(std::FILE* in, std::size_t limit, std::string* line);

}  // namespace cli
