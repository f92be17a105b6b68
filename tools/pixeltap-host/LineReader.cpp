// Lines of a script or points file, read in the memory of one line.
#include "LineReader.h"

namespace cli {

LineRead readLine(std::FILE* in, std::size_t limit, std::string* line) {
    line->clear();
    bool tooLong = false;
    bool any = false;
    int c = 0;
    while ((c = std::getc(in)) != EOF) {
        if (c == '\n') return tooLong ? LineRead::tooLong : LineRead::line;
        any = true;
        if (tooLong) continue;
        if (line->size() == limit) {
            tooLong = true;
            std::string().swap(*line);
            continue;
        }
        line->push_back(static_cast<char>(c));
    }
    if (!any || std::ferror(in)) return LineRead::end;
    return tooLong ? LineRead::tooLong : LineRead::line;
}

}  // namespace cli
