// PNM and SGI files the reader must refuse: cut at every byte, each field
// of the header made wrong, samples over their maxval, RLE tables and runs
// that do not hold together; each with the right error, the file named, a
// detail, no picture, and not a word on stdout or stderr.
#include "PnmSgiCases.h"
#include "ReadBack.h"

namespace imagetest {
namespace {

using host::image::ReadError;

// One file the reader has to refuse, with the error it must give. `says` is searched for as a
// plain substring in reason and detail joined by " / ", so it may be a fragment of either or span
// both, as "maxval of 0 / header: maxval 0" does.
struct BrokenCase {
    std::string name;
    Bytes bytes;
    ReadError want;
    std::string says;  // in the reason or the detail
};

// Copies by iterator, so a NUL in the string survives. The literal must then reach std::string
// with its length, as in the case with a NUL after the width: 11 bytes, its literal split after \0
// because \02 would read as a single octal escape.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `file` cut to each size from `from` to below `upTo` bytes.
void addCuts(std::vector<BrokenCase>* cases, const std::string& name, const Bytes& file, std::size_t from,
             std::size_t upTo) {
    // `upTo` itself is left out, so passing file.size() stops one byte short of the whole file,
    // which would be read without error. `upTo` must not go beyond the file's size, since the
    // iterator range is not checked. Every cut expects `truncated`, so `from` has to leave enough
    // bytes for that to be the answer; the callers here start at 1, never at an empty file.
    for (std::size_t size = from; size < upTo; ++size)
        cases->push_back({name + " cut to " + std::to_string(size) + " bytes", Bytes(file.begin(), file.begin() + size),
                          ReadError::truncated, "truncated"});
}

// An SGI file cut inside its header at each field's edge, then at every
// byte of its tables and data.
void addSgiCuts(std::vector<BrokenCase>* cases, const std::string& name, const Bytes& file) {
    // Each size makes a single cut, because the range runs from size to size + 1. The sizes fall
    // on field edges and inside fields: 3 ends the file between the storage byte and the
    // bytes-a-sample byte, 107 inside the 4-byte colormap field at 104, and 511 one byte short of
    // the header.
    for (std::size_t size : {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 24, 104, 107, 108, 300, 511})
        addCuts(cases, name, file, size, size + 1);
    // The cut to exactly 512 bytes leaves a whole header with nothing behind it. From there on
    // each size is tried, up to one byte less than the file.
    addCuts(cases, name, file, 512, file.size());
}

// Builds a small valid picture to be encoded and then cut. `maxval` must not be 0, as the samples
// are taken modulo it. With maxval 9 they run 0, 1, 2, 1, 4, 1, 6, 1, 8, 1 and repeat; with maxval
// 1 they alternate 0 and 1, so none is over its maxval.
PnmImage pnmOf(char kind, std::uint32_t width, std::uint32_t height, std::uint32_t maxval, const char* tupleType = "") {
    PnmImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    image.maxval = maxval;
    image.tupleType = tupleType;
    // Width is widened first so that the product is worked out in size_t and not in 32 bits. The
    // channel count is asked for only once the kind and tuple type are set.
    const std::size_t samples = std::size_t{width} * height * pnmChannels(image);
    // Single digits, so that a plain file's last sample cannot be cut into a shorter one.
    for (std::size_t i = 0; i < samples; ++i) image.samples.push_back(static_cast<std::uint16_t>(i % 2 == 0 ? i % 10 % maxval : 1));
    return image;
}

// A 3 x 2 picture behind `header` and then `samples`.
Bytes withHeader(const std::string& header, const Bytes& samples = Bytes(18, 7)) { return cat(text(header), samples); }

// A PAM header of the lines given, then enough samples for any picture it may describe.
Bytes pam(const std::string& lines) { return withHeader("P7\n" + lines + "ENDHDR\n", Bytes(64, 1)); }

// Two groups: valid files of every kind cut short, then hand-written headers and samples with one
// thing wrong in each. Within this unnamed namespace the name means this function, which returns
// BrokenCase, and not the pnmCases that PnmReadTest.cpp goes through for PnmCase.
std::vector<BrokenCase> pnmCases() {
    std::vector<BrokenCase> cases;
    // Each kind from '1' to '7' is here, and '5' twice: maxval 255 takes one byte a sample, 1000
    // takes two, so cuts also fall in the middle of a sample. The '4' bitmap is 9 pixels wide, one
    // more than a byte holds, so each row needs a second byte.
    const PnmImage kinds[] = {pnmOf('1', 3, 2, 1), pnmOf('2', 3, 2, 9),   pnmOf('3', 2, 2, 9),
                              pnmOf('4', 9, 2, 1), pnmOf('5', 3, 2, 255), pnmOf('5', 3, 2, 1000),
                              pnmOf('6', 2, 2, 255), pnmOf('7', 2, 2, 65535, "RGB_ALPHA")};
    // For a file of N bytes, the longest cut is N - 1 for the binary kinds and N - 3 for the plain
    // ones, since addCuts leaves out its upper bound.
    for (const PnmImage& image : kinds) {
        const Bytes file = encodePnm(image);
        const bool plain = image.kind <= '3';
        // A plain file's last sample and the line end after it can be lost unnoticed.
        addCuts(&cases, std::string("P") + image.kind + " maxval " + std::to_string(image.maxval), file, 1,
                plain ? file.size() - 2 : file.size());
    }
    // The default 18 bytes behind a header are just what a 3 x 2 colour picture needs, so a wrong
    // field is not mistaken for missing data. The 99999-wide case has far too few, and so also
    // demands that the size limit be checked before the data's length. Positions count from 0 in
    // file order: in {1, 2, 3, 100, 101, 0} at width 3 the 101 is index 4, row 1, column 1, while
    // 100 equals its maxval and passes. Two-byte samples are big-endian: 3, 0xe8 is 1000 and 3,
    // 0xe9 is 1001.
    const std::vector<BrokenCase> fields = {
        {"magic P8", withHeader("P8\n3 2\n255\n"), ReadError::notAnImage, "not an image"},
        {"magic Q6", withHeader("Q6\n3 2\n255\n"), ReadError::notAnImage, "not an image"},
        {"magic run into the width", withHeader("P63 2\n255\n"), ReadError::notAnImage, "not an image"},
        {"magic P0", withHeader("P0\n3 2\n255\n"), ReadError::notAnImage, "not an image"},
        {"a NUL after the width", withHeader(std::string("P6\n3\0" "2\n255\n", 11)), ReadError::corrupt, "byte 0 after the width"},
        {"a letter for the width", withHeader("P6\nx 2\n255\n"), ReadError::corrupt, "'x' where the width should be"},
        {"a negative width", withHeader("P6\n-3 2\n255\n"), ReadError::corrupt, "'-' where the width"},
        {"junk after the width", withHeader("P6\n3x2\n255\n"), ReadError::corrupt, "'x' after the width"},
        {"junk after the maxval", withHeader("P6\n3 2\n25x\n"), ReadError::corrupt, "'x' after the maxval"},
        {"a width of 0", withHeader("P6\n0 2\n255\n"), ReadError::corrupt, "zero"},
        {"a height of 0", withHeader("P6\n3 0\n255\n"), ReadError::corrupt, "zero"},
        {"a width of 99999", withHeader("P6\n99999 2\n255\n"), ReadError::tooLarge, "99999 x 2"},
        {"a width of 25 digits", withHeader("P6\n9999999999999999999999999 2\n255\n"), ReadError::tooLarge, "over the limit"},
        {"a maxval of 0", withHeader("P6\n3 2\n0\n"), ReadError::corrupt, "maxval of 0 / header: maxval 0"},
        {"a maxval of 65536", withHeader("P5\n3 2\n65536\n"), ReadError::corrupt, "maxval of 65536, over 65535"},
        {"a binary sample over its maxval", withHeader("P5\n3 2\n100\n", {1, 2, 3, 100, 101, 0}), ReadError::corrupt,
         "sample 101 over maxval 100 at row 1, column 1"},
        {"a 2-byte sample over its maxval", withHeader("P5\n3 1\n1000\n", {0, 1, 3, 0xe8, 3, 0xe9}), ReadError::corrupt,
         "sample 1001 over maxval 1000 at row 0, column 2"},
        {"a pixmap sample over its maxval", withHeader("P6\n1 1\n200\n", {200, 201, 0}), ReadError::corrupt,
         "sample 201 over maxval 200"},
        {"a plain sample over its maxval", withHeader("P2\n3 2\n255\n", text("1 2 3\n4 256 6\n")), ReadError::corrupt,
         "sample 256 over maxval 255 at row 1, column 1"},
        // The fewest bytes plain samples take are a digit each and a space between.
        {"plain samples a byte short of the fewest", withHeader("P2\n2 1\n9\n", text("12")), ReadError::truncated,
         "2 bytes of samples, fewer than the 3 its pixels need"},
        {"plain samples ending after much whitespace", withHeader("P2\n3 1\n9\n", text("1        2\n")),
         ReadError::truncated, "the samples end at row 0, column 2"},
        {"a plain sample of 30 digits", withHeader("P2\n1 1\n65535\n", text(std::string(30, '9'))), ReadError::corrupt,
         "over maxval"},
        {"a letter inside a plain sample", withHeader("P2\n3 1\n255\n", text("1 2x 3\n")), ReadError::corrupt,
         "'x' inside a sample"},
        {"a negative plain sample", withHeader("P2\n3 1\n255\n", text("1 -2 3\n")), ReadError::corrupt,
         "'-' for a sample at row 0, column 1"},
        {"a plain sample with a fraction", withHeader("P3\n1 1\n255\n", text("1 2.5 3\n")), ReadError::corrupt,
         "'.' inside a sample"},
        {"a plain bitmap's 2", withHeader("P1\n3 1\n", text("0 2 1\n")), ReadError::corrupt, "'2' for the pixel"},
        {"a plain bitmap's letter", withHeader("P1\n3 1\n", text("01x\n")), ReadError::corrupt, "'x' for the pixel at row 0, column 2"},
        {"pam without WIDTH", pam("HEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt, "no WIDTH"},
        {"pam without HEIGHT", pam("WIDTH 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt, "no HEIGHT"},
        {"pam without DEPTH", pam("WIDTH 2\nHEIGHT 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt, "no DEPTH"},
        {"pam without MAXVAL", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt, "no MAXVAL"},
        {"pam without a tuple type", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), ReadError::unsupported,
         "no tuple type"},
        {"pam of CMYK", pam("WIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\n"), ReadError::unsupported,
         "tuple type is CMYK"},
        {"pam of BLACKANDWHITE_ALPHA", pam("WIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n"),
         ReadError::unsupported, "BLACKANDWHITE_ALPHA"},
        {"pam whose tuple type runs over two lines", pam("WIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE _ALPHA\n"),
         ReadError::unsupported, "tuple type is RGB _ALPHA"},
        {"pam of a 100-character tuple type", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE " + std::string(100, 'G') + "\n"),
         ReadError::unsupported, "tuple type is " + std::string(64, 'G') + ","},
        // Kept to 64 characters, however many lines give them.
        {"pam of many tuple type lines", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\n"
                                             "TUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\n"
                                             "TUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\nTUPLTYPE GRAY\n"),
         ReadError::unsupported, "tuple type is GRAY GRAY GRAY GRAY GRAY GRAY GRAY GRAY GRAY GRAY GRAY GRAY GRAY, a"},
        {"pam of GRAYSCALE with DEPTH 3", pam("WIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "depth of 3, where they have 1"},
        {"pam of RGB_ALPHA with DEPTH 3", pam("WIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
         ReadError::corrupt, "depth of 3, where they have 4"},
        {"pam of BLACKANDWHITE with MAXVAL 255", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\n"),
         ReadError::corrupt, "maxval of 255, where they have 1"},
        {"pam of MAXVAL 0", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 0\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt, "maxval of 0"},
        {"pam of MAXVAL 65536", pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 65536\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt,
         "maxval of 65536"},
        {"pam of WIDTH 0", pam("WIDTH 0\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"), ReadError::corrupt, "zero"},
        {"pam with junk after a value", pam("WIDTH 2x\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "'x' after the WIDTH value"},
        {"pam with a second value", pam("WIDTH 2 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "'3' after the WIDTH value"},
        {"pam with a letter for a value", pam("WIDTH x\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "'x' where the WIDTH value should be"},
        {"pam with a keyword and no value", pam("WIDTH\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "WIDTH without a value"},
        {"pam with an unknown keyword", pam("WIDTH 2\nHEIGHT 2\nSIZE 4\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "'SIZE', no PAM keyword"},
        {"pam with a long unknown keyword", pam("WIDTHANDHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"),
         ReadError::corrupt, "no PAM keyword"},
        {"pam with text after ENDHDR", withHeader("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR x\n"),
         ReadError::corrupt, "text after ENDHDR"},
        {"pam without ENDHDR", text("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n"), ReadError::truncated,
         "before ENDHDR"},
        {"pam ending in a comment", text("P7\nWIDTH 2\n# and then"), ReadError::truncated, "in a comment"},
        {"pam with no fields", pam(""), ReadError::corrupt, "no WIDTH"},
        {"pam's magic number followed by text", withHeader("P7 x\nWIDTH 2\n"), ReadError::corrupt, "text after the magic number"},
        {"an XV thumbnail", withHeader("P7 332\n#XVVERSION:Version 2.28\n#BUILTIN:UNKNOWN\n#END_OF_COMMENTS\n3 2 255\n"),
         ReadError::unsupported, "XV thumbnail"},
        {"pam sample over its maxval", withHeader("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1000\nTUPLTYPE GRAYSCALE\nENDHDR\n",
                                                  {0, 7, 3, 0xe9}),
         ReadError::corrupt, "sample 1001 over maxval 1000 at row 0, column 1"},
    };
    cases.insert(cases.end(), fields.begin(), fields.end());
    return cases;
}

// Writes the low `bytes` bytes of `v`, highest first, and drops any above them: 475 in 2 bytes
// becomes 1, 219. It overwrites and never grows the buffer, so at + bytes must lie within it.
// `bytes` runs from 1 to 4, the width of `v`.
void putBe(Bytes* b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - i)));
}

// A 4 x 2 grey RLE file whose two rows are `row0` and `row1`, one after the
// other, lengths as they are.
Bytes rleRows(const Bytes& row0, const Bytes& row1, std::uint32_t width = 4) {
    // The rows go in unchecked, so a caller can pass runs that are too long, too short or cut off,
    // while the header and tables around them stay consistent. Only `width` varies; a row is good
    // only if its runs add up to it.
    SgiImage image;
    image.width = width;
    image.height = 2;
    image.channels = 1;
    image.rle = true;
    Bytes out = sgiHeader(image);
    // The row data begins after the 512-byte header and 16 bytes of tables: two starts and two
    // lengths of 4 bytes each. The starts below are right only if sgiHeader returns exactly those
    // 512 bytes.
    const std::uint32_t data = 512 + 16;
    // All starts come before all lengths. For rows of 3 and 6 bytes the entries are 528, 531, 3,
    // 6, at offsets 512, 516, 520 and 524; the cases that damage a table rely on these offsets.
    for (std::uint32_t v : {data, data + static_cast<std::uint32_t>(row0.size()), static_cast<std::uint32_t>(row0.size()),
                            static_cast<std::uint32_t>(row1.size())}) {
        // The buffer grows before the write, because putBe needs the four bytes to exist.
        out.resize(out.size() + 4);
        putBe(&out, out.size() - 4, v, 4);
    }
    // Row 0 must follow the tables directly and row 1 must follow row 0, as the starts already
    // written say so.
    return cat(cat(out, row0), row1);
}

// `file` with the big-endian field of `bytes` at `at` set to `value`.
Bytes withField(Bytes file, std::size_t at, std::uint32_t value, int bytes) {
    // `file` is a copy, so the caller's good file stays intact for the next case, and calls can be
    // nested to change two fields, as the 65535 x 65535 case does for width at 6 and height at 8.
    putBe(&file, at, value, bytes);
    return file;
}

// Three good files are the base: a verbatim one, an RLE one from the encoder, and a small RLE one
// put together by hand whose byte offsets are known. The first two are cut; single fields are then
// spoiled in all three.
std::vector<BrokenCase> sgiCases() {
    std::vector<BrokenCase> cases;
    SgiImage verbatim;
    verbatim.width = 4;
    verbatim.height = 2;
    verbatim.channels = 3;
    verbatim.samples.assign(4 * 2 * 3, 9);
    // Starts as a copy of the verbatim picture, so width and height stay 4 x 2. The samples have
    // to be assigned anew below, since four channels need 32 of them and not 24.
    SgiImage rle = verbatim;
    rle.rle = true;
    rle.bpc = 2;
    rle.channels = 4;
    // 300 does not fit in one byte, so both bytes of a sample matter here. The single 7 keeps the
    // data from being one value throughout.
    rle.samples.assign(4 * 2 * 4, 300);
    rle.samples[5] = 7;
    const Bytes plainFile = encodeSgi(verbatim);
    const Bytes rleFile = encodeSgi(rle);
    addSgiCuts(&cases, "verbatim", plainFile);
    addSgiCuts(&cases, "rle", rleFile);
    // In a run's count byte the low seven bits are the count and the top bit tells the kind. 0x04,
    // 5 repeats the value 5 four times; 0x84 is followed by four literal pixels; 0 ends the row.
    // The whole file is 528 + 3 + 6 = 537 bytes.
    const Bytes good = rleRows({0x04, 5, 0}, {0x84, 1, 2, 3, 4, 0});
    // Sizes in the messages follow from the base files. 16384 x 16384 x 3 samples plus the
    // 512-byte header make 805306880. Setting row 1's length to 7 makes it run from 531 to 538,
    // one past the end at 537. A run holds at most 127 pixels, so 128 pixels need two runs of 2
    // bytes, 4 in all, and 3 are too few. In the literal case 0x82 fills columns 0 and 1, then
    // 0x83 wants three more from column 2 of a row that ends at 4.
    const std::vector<BrokenCase> fields = {
        {"magic 475", withField(plainFile, 0, 475, 2), ReadError::notAnImage, "not an image"},
        {"storage 2", withField(plainFile, 2, 2, 1), ReadError::corrupt, "storage type 2"},
        {"0 bytes a sample", withField(plainFile, 3, 0, 1), ReadError::corrupt, "0 bytes a sample"},
        {"3 bytes a sample", withField(plainFile, 3, 3, 1), ReadError::corrupt, "3 bytes a sample"},
        {"dimension 0", withField(plainFile, 4, 0, 2), ReadError::corrupt, "dimension 0"},
        {"dimension 4", withField(plainFile, 4, 4, 2), ReadError::corrupt, "dimension 4"},
        {"width 0", withField(plainFile, 6, 0, 2), ReadError::corrupt, "zero"},
        {"height 0", withField(plainFile, 8, 0, 2), ReadError::corrupt, "zero"},
        {"no channels", withField(plainFile, 10, 0, 2), ReadError::corrupt, "no channels"},
        {"5 channels", withField(plainFile, 10, 5, 2), ReadError::unsupported, "5 channels"},
        {"dithered", withField(plainFile, 104, 1, 4), ReadError::unsupported, "dithered"},
        {"screen", withField(plainFile, 104, 2, 4), ReadError::unsupported, "screen"},
        {"a colour map", withField(plainFile, 104, 3, 4), ReadError::unsupported, "a colour map"},
        {"colormap 4", withField(plainFile, 104, 4, 4), ReadError::corrupt, "colormap type 4"},
        {"65535 x 65535", withField(withField(plainFile, 6, 65535, 2), 8, 65535, 2), ReadError::tooLarge, "65535 x 65535"},
        {"verbatim claiming 16384 x 16384", withField(withField(plainFile, 6, 16384, 2), 8, 16384, 2), ReadError::truncated,
         "fewer than the 805306880 its pixels need"},
        {"rle claiming 16384 rows", withField(rleFile, 8, 16384, 2), ReadError::truncated, "RLE tables take"},
        {"a row's data inside the header", withField(good, 512, 100, 4), ReadError::corrupt, "inside the header"},
        {"a row's data inside the tables", withField(good, 512, 527, 4), ReadError::corrupt, "which end at 528"},
        {"a row's data past the end", withField(good, 516, 600, 4), ReadError::truncated, "past the file's end"},
        {"a row's length past the end", withField(good, 524, 7, 4), ReadError::truncated, "runs to byte 538"},
        {"a row of no bytes", withField(good, 520, 0, 4), ReadError::corrupt, "0 bytes, fewer than the 2"},
        {"a row of 128 pixels in 3 bytes", rleRows({0x7f, 1, 0x01}, {0x7f, 1, 0x01, 1}, 128), ReadError::corrupt,
         "3 bytes, fewer than the 4 its 128 pixels need"},
        {"a repeat past the row's end", rleRows({0x05, 5, 0}, {0x04, 5, 0}), ReadError::corrupt,
         "row 0 of channel 0: a run of 5 pixels from column 0 goes past its end at 4"},
        {"a literal past the row's end", rleRows({0x04, 5, 0}, {0x82, 1, 2, 0x83, 3, 4, 5, 0}), ReadError::corrupt,
         "row 1 of channel 0: a run of 3 pixels from column 2"},
        {"a row ending short", rleRows({0x04, 5, 0}, {0x03, 5, 0}), ReadError::corrupt, "it ends after 3 of 4 pixels"},
        {"a row's data ending short", rleRows({0x04, 5}, {0x02, 5}), ReadError::corrupt,
         "row 1 of channel 0: its data ends after 2 of 4 pixels"},
        {"a row's data ending inside a literal", rleRows({0x84, 1, 2}, {0x04, 5, 0}), ReadError::corrupt,
         "its data ends inside a run at column 0"},
        {"a row's data ending inside a repeat", rleRows({0x02, 5, 0x02}, {0x04, 5, 0}), ReadError::corrupt,
         "its data ends inside a run at column 2"},
    };
    cases.insert(cases.end(), fields.begin(), fields.end());
    return cases;
}

// Checks every case with EXPECT rather than ASSERT, so one wrong answer does not hide the cases
// after it; the trace names the case that failed.
void expectRefused(const std::vector<BrokenCase>& cases, const std::string& fileName) {
    TempDir dir;
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, fileName, c.bytes);
        EXPECT_EQ(read.result.error, c.want) << read.result.reason << " / " << read.result.detail;
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(read.result.reason.rfind("cannot read image '", 0), 0u) << read.result.reason;
        EXPECT_NE(read.result.reason.find(fileName), std::string::npos) << read.result.reason;
        // Checked separately, since `says` could be found in the reason alone and an empty detail
        // would then go unnoticed.
        EXPECT_FALSE(read.result.detail.empty());
        // A file that fails in its last row must not hand back the rows read before it.
        EXPECT_TRUE(read.pixels.empty());
        // Joined in the same way as in the failure message, so that a `says` with " / " in it can
        // match across the two.
        EXPECT_NE((read.result.reason + " / " + read.result.detail).find(c.says), std::string::npos)
            << read.result.reason << " / " << read.result.detail;
    }
}

TEST(PnmSgiBroken, PnmRefusedWithTheRightError) { expectRefused(pnmCases(), "broken.pnm"); }

TEST(PnmSgiBroken, SgiRefusedWithTheRightError) { expectRefused(sgiCases(), "broken.rgb"); }

// The readers of our own print nothing: what is wrong goes into the result.
TEST(PnmSgiBroken, RefusedWithoutAWordOnStdoutOrStderr) {
    TempDir dir;
    // The cases are built before capturing starts, so that only the reads themselves run under it.
    std::vector<BrokenCase> cases = pnmCases();
    const std::vector<BrokenCase> sgi = sgiCases();
    cases.insert(cases.end(), sgi.begin(), sgi.end());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Only counted inside the loop, not checked there: a failed EXPECT would print into the
    // captured output. A result that converts to true is a successful read and adds 0.
    int refused = 0;
    for (const BrokenCase& c : cases) refused += readBoth(dir, "quiet.img", c.bytes).result ? 0 : 1;
    // Both captures are ended before the first check, so a failure is reported on the real stdout.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Silence proves nothing if a file was read without error, so all of them must have been
    // refused.
    EXPECT_EQ(refused, static_cast<int>(cases.size()));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace imagetest
