// The front of a Netpbm file: the magic number, the header read (P1 to P6's
// numbers, PAM's lines), and a pure function judging what it holds.
//
// P1 to P6 follow Netpbm's own reading: the numbers are apart by whitespace
// or comments, a comment runs from '#' to the next CR or LF and stands for
// that line end, and one character, whitespace or a comment, ends the last
// number; the samples of a binary format start right after it.
#include "PnmPrivate.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace host::image {

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Past a comment, up to and with the CR or LF that ends it; -1 at the end of the data.
int skipComment(PnmInput& in) {
    for (;;) {
        const int c = in.get();
        if (c < 0 || c == '\n' || c == '\r') return c;
    }
}

// The next character of a header, a comment read as the line end it stands for.
int headerChar(PnmInput& in) {
    const int c = in.get();
    return c == '#' ? skipComment(in) : c;
}

DecodeResult truncatedIn(const char* format, const std::string& where) {
    return failure(ReadError::truncated, format, "header: the data ends " + where);
}

DecodeResult corruptIn(const char* format, const std::string& detail) {
    return failure(ReadError::corrupt, format, "header: " + detail);
}

// Digits from `first` on, saturated; the character after them in *next.
std::uint64_t digits(PnmInput& in, int first, int* next, bool comments) {
    std::uint64_t value = 0;
    int c = first;
    for (; isDigit(c); c = comments ? headerChar(in) : in.get())
        value = std::min(kPnmSaturated, value * 10 + static_cast<unsigned>(c - '0'));
    *next = c;
    return value;
}

// One of P1 to P6's numbers: whitespace and comments, digits, and the one
// character after them.
DecodeResult headerNumber(PnmInput& in, const char* format, const char* field, std::uint64_t* value) {
    int c = headerChar(in);
    while (isPnmSpace(c)) c = headerChar(in);
    if (c < 0) return truncatedIn(format, std::string("before the ") + field);
    if (!isDigit(c)) return corruptIn(format, quotedByte(c) + " where the " + field + " should be");
    int next = 0;
    *value = digits(in, c, &next, true);
    if (next < 0) return truncatedIn(format, std::string("after the ") + field);
    if (!isPnmSpace(next)) return corruptIn(format, quotedByte(next) + " after the " + field);
    return {};
}

DecodeResult readNetpbmHeader(PnmInput& in, PnmHeader* h) {
    const char* format = pnmName(h->kind);
    DecodeResult r = headerNumber(in, format, "width", &h->width);
    if (r.error == ReadError::none) r = headerNumber(in, format, "height", &h->height);
    if (r.error != ReadError::none) return r;
    h->depth = h->kind == '3' || h->kind == '6' ? 3 : 1;
    if (isBitmap(*h)) {
        h->maxval = 1;
        return {};
    }
    return headerNumber(in, format, "maxval", &h->maxval);
}

// ---- PAM ----

// Past spaces and tabs; the first other character.
int skipBlanks(PnmInput& in) {
    int c = in.get();
    while (c == ' ' || c == '\t') c = in.get();
    return c;
}

// The rest of a line from `c` read; the first character in it that is not
// blank, or -1 if there is none.
int junkToLineEnd(PnmInput& in, int c) {
    for (; c >= 0 && c != '\n'; c = in.get())
        if (!isPnmSpace(c)) return c;
    return -1;
}

DecodeResult pamNumber(PnmInput& in, const std::string& keyword, std::uint64_t* value, bool* given) {
    const int c = skipBlanks(in);
    if (c < 0) return truncatedIn("PAM", "in the " + keyword + " line");
    if (!isDigit(c)) return corruptIn("PAM", quotedByte(c) + " where the " + keyword + " value should be");
    int next = 0;
    *value = digits(in, c, &next, false);
    const int junk = junkToLineEnd(in, next);
    if (junk >= 0) return corruptIn("PAM", quotedByte(junk) + " after the " + keyword + " value");
    *given = true;
    return {};
}

DecodeResult pamTupleType(PnmInput& in, std::string* tupleType) {
    std::string line;
    int c = skipBlanks(in);
    // Kept only so far: a longer name is not one of the types taken anyway.
    for (; c >= 0 && c != '\n'; c = in.get())
        if (line.size() <= kPamTupleTypeChars) line.push_back(static_cast<char>(c));
    while (!line.empty() && isPnmSpace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) return {};
    // Netpbm joins the lines of a tuple type given in several.
    if (!tupleType->empty()) tupleType->push_back(' ');
    tupleType->append(line);
    if (tupleType->size() > kPamTupleTypeChars) tupleType->resize(kPamTupleTypeChars);
    return {};
}

DecodeResult readPamHeader(PnmInput& in, PnmHeader* h) {
    // The magic number's line; "P7 332" is an XV thumbnail's, another format.
    std::string rest;
    for (int c = in.get(); c != '\n'; c = in.get()) {
        if (c < 0) return truncatedIn("PAM", "in its first line");
        if (rest.size() < 8) rest.push_back(static_cast<char>(c));
    }
    while (!rest.empty() && isPnmSpace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
    while (!rest.empty() && isPnmSpace(static_cast<unsigned char>(rest.front()))) rest.erase(rest.begin());
    if (rest == "332")
        return {ReadError::unsupported, "the file is an XV thumbnail (P7 332), a format this reader does not take",
                "magic P7 332"};
    if (!rest.empty()) return corruptIn("PAM", "text after the magic number P7");
    for (;;) {
        int c = in.get();
        while (isPnmSpace(c)) c = in.get();
        if (c < 0) return truncatedIn("PAM", "before ENDHDR");
        if (c == '#') {
            if (skipComment(in) < 0) return truncatedIn("PAM", "in a comment, before ENDHDR");
            continue;
        }
        std::string keyword;
        for (; c >= 0 && !isPnmSpace(c); c = in.get()) {
            if (keyword.size() == 8) return corruptIn("PAM", "a line starting '" + keyword + "...', no PAM keyword");
            keyword.push_back(static_cast<char>(c));
        }
        DecodeResult r;
        if (keyword == "ENDHDR") {
            if (junkToLineEnd(in, c) >= 0) return corruptIn("PAM", "text after ENDHDR");
            return {};
        }
        if (c < 0) return truncatedIn("PAM", "in the line starting '" + keyword + "'");
        // The keyword's end was read: a line end there leaves no value.
        if (c == '\n') {
            if (keyword == "TUPLTYPE") continue;
            if (keyword == "WIDTH" || keyword == "HEIGHT" || keyword == "DEPTH" || keyword == "MAXVAL")
                return corruptIn("PAM", keyword + " without a value");
        }
        if (keyword == "WIDTH") r = pamNumber(in, keyword, &h->width, &h->hasWidth);
        else if (keyword == "HEIGHT") r = pamNumber(in, keyword, &h->height, &h->hasHeight);
        else if (keyword == "DEPTH") r = pamNumber(in, keyword, &h->depth, &h->hasDepth);
        else if (keyword == "MAXVAL") r = pamNumber(in, keyword, &h->maxval, &h->hasMaxval);
        else if (keyword == "TUPLTYPE") r = pamTupleType(in, &h->tupleType);
        else return corruptIn("PAM", "a line starting '" + keyword + "', no PAM keyword");
        if (r.error != ReadError::none) return r;
    }
}

// The depth each tuple type taken has.
struct TupleType {
    const char* name;
    std::uint64_t depth;
};
constexpr TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", 1}, {"GRAYSCALE", 1}, {"GRAYSCALE_ALPHA", 2}, {"RGB", 3}, {"RGB_ALPHA", 4},
};

DecodeResult checkPam(const PnmHeader& h) {
    const char* missing = !h.hasWidth ? "WIDTH" : !h.hasHeight ? "HEIGHT" : !h.hasDepth ? "DEPTH" : !h.hasMaxval ? "MAXVAL" : nullptr;
    if (missing != nullptr)
        return {ReadError::corrupt, std::string("the PAM file's header gives no ") + missing,
                std::string("header: no ") + missing};
    if (h.tupleType.empty())
        return {ReadError::unsupported, "the PAM file gives no tuple type, a variant this reader does not take",
                "header: no TUPLTYPE"};
    const TupleType* type = nullptr;
    for (const TupleType& t : kTupleTypes)
        if (h.tupleType == t.name) type = &t;
    if (type == nullptr)
        return {ReadError::unsupported,
                "the PAM file's tuple type is " + h.tupleType + ", a variant this reader does not take",
                "header: TUPLTYPE " + h.tupleType};
    if (h.depth != type->depth)
        return {ReadError::corrupt,
                "the PAM file gives its " + h.tupleType + " pixels a depth of " + std::to_string(h.depth) +
                    ", where they have " + std::to_string(type->depth),
                "header: DEPTH " + std::to_string(h.depth) + " for " + h.tupleType};
    if (type == &kTupleTypes[0] && h.maxval != 1)
        return {ReadError::corrupt,
                "the PAM file's BLACKANDWHITE pixels have a maxval of " + std::to_string(h.maxval) + ", where they have 1",
                "header: MAXVAL " + std::to_string(h.maxval) + " for BLACKANDWHITE"};
    return {};
}

}  // namespace

std::string quotedByte(int c) {
    if (c >= 0x21 && c <= 0x7e) return std::string("'") + static_cast<char>(c) + "'";
    return "byte " + std::to_string(c);
}

const char* pnmName(char kind) {
    switch (kind) {
    case '1':
    case '4': return "PBM";
    case '2':
    case '5': return "PGM";
    case '3':
    case '6': return "PPM";
    case '7': return "PAM";
    default: return "PNM";
    }
}

// A 'P', a digit 1 to 7, and whitespace or a comment: as far as the data
// goes, so that a file cut inside its magic number is a truncated one.
bool looksLikePnm(const unsigned char* head, std::size_t size) {
    if (size == 0 || head[0] != 'P') return false;
    if (size == 1) return true;
    if (head[1] < '1' || head[1] > '7') return false;
    return size == 2 || isPnmSpace(head[2]) || head[2] == '#';
}

DecodeResult readPnmHeader(PnmInput& in, char kind, PnmHeader* header) {
    header->kind = kind;
    return kind == '7' ? readPamHeader(in, header) : readNetpbmHeader(in, header);
}

DecodeResult checkPnmHeader(const PnmHeader& h, const Limits& limits) {
    const char* format = pnmName(h.kind);
    if (h.kind == '7') {
        DecodeResult pam = checkPam(h);
        if (pam.error != ReadError::none) return pam;
    }
    if (h.maxval == 0 || h.maxval > 65535)
        return {ReadError::corrupt,
                std::string("the ") + format + " file gives a maxval of " + std::to_string(h.maxval) +
                    (h.maxval == 0 ? "" : ", over 65535"),
                "header: maxval " + std::to_string(h.maxval)};
    return checkSize(format, h.width, h.height, limits);
}

}  // namespace host::image
