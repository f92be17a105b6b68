// The command line's text handling on its own: statement splitting, number
// and boolean parsing, number formatting and the "did you mean" hint.
#include "Script.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Words = std::vector<std::vector<std::string>>;

struct SplitCase {
    const char* name;
    std::string line;  // may hold a NUL byte
    Words statements;
    bool wellFormed;
};

Words words(const std::vector<cli::Statement>& statements) {
    Words out;
    for (const cli::Statement& statement : statements) {
        out.emplace_back();
        for (const cli::Token& token : statement.tokens) out.back().push_back(token.text);
    }
    return out;
}

TEST(SplitLine, StatementsTokensStringsAndComments) {
    const SplitCase cases[] = {
        {"empty", "", {}, true},
        {"only a comment", "   // nothing here", {}, true},
        {"one statement", "getAttr tap.x", {{"getAttr", "tap.x"}}, true},
        {"semicolons", "a 1; b 2;; c", {{"a", "1"}, {"b", "2"}, {"c"}}, true},
        {"no space before the semicolon", "a 1;b", {{"a", "1"}, {"b"}}, true},
        {"comment after a statement", "a 1 // b 2", {{"a", "1"}}, true},
        {"comment glued to a word", "a 1// b", {{"a", "1"}}, true},
        {"empty comment ending the line", "a 1 //", {{"a", "1"}}, true},
        {"one slash is a letter", "a 1/2 /", {{"a", "1/2", "/"}}, true},
        {"comment marker in a string", "a \"x // y\"", {{"a", "x // y"}}, true},
        {"semicolon in a string", "a \"x; y\" z", {{"a", "x; y", "z"}}, true},
        {"escapes", R"(a "q\"q \\ n\n t\t")", {{"a", "q\"q \\ n\n t\t"}}, true},
        {"unknown escapes stay as written", R"(a "C:\dir\x")", {{"a", "C:\\dir\\x"}}, true},
        {"empty string is a token", "a \"\" b", {{"a", "", "b"}}, true},
        {"a string ends a word", "a\"b\"c", {{"a", "b", "c"}}, true},
        {"tabs and a carriage return", "a\t1\r", {{"a", "1"}}, true},
        {"unterminated string", "a 1; b \"open", {{"a", "1"}}, false},
        {"backslash before the end", "a \"x\\", {}, false},
        {"escaped quote at the end", R"(a "x\")", {}, false},
        // The host's strings end at a NUL, so a value holding one is refused.
        {"NUL in a string", "a 1; b \"x\0y\" c"s, {{"a", "1"}}, false},
        {"NUL in a word", "a 1; b x\0y"s, {{"a", "1"}}, false},
        {"NUL alone", "a\0"s, {}, false},
        {"NUL in a comment", "a 1 // x\0y"s, {{"a", "1"}}, true},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cli::Statement> statements;
        std::string error;
        EXPECT_EQ(cli::splitLine(c.line, &statements, &error), c.wellFormed);
        EXPECT_EQ(words(statements), c.statements);
        EXPECT_EQ(error.empty(), c.wellFormed);
    }
}

TEST(SplitLine, QuotedTokensAreMarked) {
    std::vector<cli::Statement> statements;
    std::string error;
    ASSERT_TRUE(cli::splitLine("setAttr t.img -type \"-type\"", &statements, &error));
    ASSERT_EQ(statements.size(), 1u);
    const std::vector<cli::Token>& tokens = statements[0].tokens;
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_FALSE(tokens[2].quoted);
    EXPECT_TRUE(tokens[3].quoted);
}

// Decimal numbers and the words for infinity and NaN; nothing hexadecimal,
// nothing past a double's range, however it is written.
TEST(ParseDouble, TheNumberSyntaxAndNothingElse) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    const Case cases[] = {
        {"0.5", true, 0.5},       {"-3", true, -3},           {"+0.25", true, 0.25},
        {"1e-3", true, 1e-3},     {"-0", true, -0.0},         {".5", true, 0.5},
        {"2.", true, 2},          {"1E3", true, 1000},        {"0e99999", true, 0},
        {"inf", true, inf},       {"-inf", true, -inf},       {"Infinity", true, inf},
        {"1.7976931348623157e308", true, 1.7976931348623157e308},
        {"5e-324", true, tiny},   {"-5e-324", true, -tiny},
        {"1e309", false, 0},      {"-1e309", false, 0},       {"1e-400", false, 0},
        {"2e-324", false, 0},     {"1.7976931348623159e308", false, 0},
        {"0x1p-1", false, 0},     {"0x10", false, 0},         {"", false, 0},
        {" 1", false, 0},         {"1 ", false, 0},           {"1,5", false, 0},
        {"--1", false, 0},        {"+-1", false, 0},          {"++1", false, 0},
        {"+", false, 0},          {"x", false, 0},            {"0.5.5", false, 0},
        {"-", false, 0},          {"1e", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> got = cli::parseDouble(c.text);
        ASSERT_EQ(got.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*got, c.value);
            EXPECT_EQ(std::signbit(*got), std::signbit(c.value));
        }
    }
    for (const char* text : {"nan", "-nan", "NaN"}) {
        SCOPED_TRACE(text);
        const std::optional<double> got = cli::parseDouble(text);
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(std::isnan(*got));
    }
    EXPECT_EQ(cli::whyNotANumber("1e309"), "'1e309' is out of the range of a double");
    EXPECT_EQ(cli::whyNotANumber("1e-400"), "'1e-400' is out of the range of a double");
    EXPECT_EQ(cli::whyNotANumber("0x10"), "'0x10' is not a number");
}

TEST(ParseBoolAndInt, AcceptedSpellings) {
    for (const char* text : {"true", "on", "yes", "1", "TRUE", "On"}) EXPECT_EQ(cli::parseBool(text), true) << text;
    for (const char* text : {"false", "off", "no", "0", "No"}) EXPECT_EQ(cli::parseBool(text), false) << text;
    for (const char* text : {"", "2", "maybe", "y", " true"}) EXPECT_FALSE(cli::parseBool(text)) << text;

    EXPECT_EQ(cli::parseInt("42"), 42);
    EXPECT_EQ(cli::parseInt("-7"), -7);
    EXPECT_EQ(cli::parseInt("+7"), 7);
    for (const char* text : {"", "1.5", "1e3", "99999999999", "+-1", "x"}) EXPECT_FALSE(cli::parseInt(text)) << text;
}

TEST(FormatDouble, ShortestRoundTripWithOneSpellingEach) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {0.5, "0.5"},
        {0.99609375, "0.99609375"},
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(host::formatNumber(c.value), c.text) << c.text;
}

TEST(FormatValue, CompoundsAndKinds) {
    using host::Value;
    EXPECT_EQ(Value::compound({Value::real(0.5), Value::real(0), Value::real(0.25)}).toString(), "0.5 0 0.25");
    EXPECT_EQ(Value::compound({Value::integer(64), Value::integer(32)}).toString(), "64 32");
    EXPECT_EQ(Value::boolean(true).toString(), "true");
    EXPECT_EQ(Value::string("a b").toString(), "a b");
    EXPECT_EQ(Value().toString(), "");
}

// A typo is a third of the letters wrong (one in the shortest names): a swap
// of two neighbours is one edit, any other change counts each letter it
// touches, in front as anywhere.
TEST(ClosestName, UpToAThirdOfTheLettersWrongWithASwapAsOneEdit) {
    struct Case {
        const char* typed;
        std::vector<std::string> candidates;
        const char* hint;
    };
    const Case cases[] = {
        {"igm", {"img"}, "img"},                      // one swap in three letters
        {"abdc", {"abcd"}, "abcd"},                   // a swap at the end
        {"uotColro", {"outColor"}, "outColor"},       // two swaps in eight letters
        {"imh", {"img"}, "img"},                      // one letter changed in three
        {"ig", {"img"}, "img"},                       // one letter missing
        {"fj", {"fh", "fv"}, "fh"},                   // one letter wrong even in two
        {"xCodr", {"xCoord"}, "xCoord"},              // two edits in six letters: a third
        {"outcoz", {"outColor"}, ""},                 // a letter changed and two missing
        {"migz", {"img"}, ""},                        // a swap and a letter too many
        {"mzg", {"img"}, ""},                         // two letters changed, not swapped
        {"igz", {"img"}, ""},                         // two edits, the last letter one of them
        {"q", {"fh"}, ""},                            // one letter for two others
        {"qxCozzd", {"xCoord"}, ""},                  // a letter in front and two changed
        {"xyCoord", {"xCoord", "yCoord"}, "xCoord"},  // one edit from each: the earlier
        // Past the length kept inline in a string, so that a read before its
        // first letter is caught by the address sanitizer.
        {"otuColorRedChannel", {"outColorRedChannel"}, "outColorRedChannel"},
        {"outColorRedChanenl", {"outColorRedChannel"}, "outColorRedChannel"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::closestName(c.typed, c.candidates), c.hint) << c.typed;
}

TEST(ClosestName, TyposAreHintedAndOtherWordsAreNot) {
    const std::vector<std::string> attributes = {"imageName", "xCoord", "yCoord", "outColor", "outColorR",
                                                 "x", "y", "img"};
    struct Case {
        const char* typed;
        const char* hint;
    };
    const Case cases[] = {
        {"xCord", "xCoord"},         // a letter missing
        {"xcoord", "xCoord"},        // case alone
        {"xCoodr", "xCoord"},        // two neighbours swapped
        {"outColour", "outColor"},   // a letter too many
        {"imagename", "imageName"},
        {"outColorRR", "outColorR"}, // the nearer of two
        {"colour", ""},              // a different word
        {"zzzzzz", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::closestName(c.typed, attributes), c.hint) << c.typed;
    EXPECT_EQ(cli::hint("getAtr", {"setAttr", "getAttr"}), "; did you mean 'getAttr'?");
    EXPECT_EQ(cli::hint("frobnicate", {"setAttr", "getAttr"}), "");
    // A name longer than anyone types is no typo, however close a candidate.
    const std::string pasted(300, 'a');
    EXPECT_EQ(cli::closestName(pasted, {pasted.substr(0, 256)}), "");
}

// The hint's work is bounded: a third of the letters, but never more than
// four edits, and nothing past the best candidate so far.
TEST(ClosestName, HintsAtMostFourEditsAwayAndTheEarliestOfTheNearest) {
    const std::string longName = "aVeryLongAttributeNameIndeed";  // 28 letters: a third would be 9
    // The longest names hinted, 256 letters, two edits apart, one at each
    // end so that the whole name is compared; and one letter longer.
    const std::string longest = "Q" + std::string(254, 'a') + "Z", nearLongest = "W" + std::string(254, 'a') + "Y";
    struct Case {
        const char* name;
        std::string typed;
        std::vector<std::string> candidates;
        std::string hint;
    };
    const Case cases[] = {
        {"fourEditsInTwelveLetters", "pixelTapXYZW", {"pixelTap1234"}, "pixelTap1234"},
        {"fiveEditsInFifteenLetters", "pixelTapVWXYZ12", {"pixelTap1234512"}, ""},
        {"fourEditsInALongName", "aVeryLongAttributeNameXXXXed", {longName}, longName},
        {"fiveEditsInALongName", "aVeryLongAttributeNamXXXXXed", {longName}, ""},
        {"fourLettersMoreInALongName", longName + "Four", {longName}, longName},
        {"fiveLettersMoreInALongName", longName + "Fives", {longName}, ""},
        {"aSwapAtTheEnd", "pixelTap21", {"pixelTap3", "pixelTap12"}, "pixelTap12"},
        {"tiesGoToTheEarlier", "tapX", {"tap1", "tap2", "tapx2"}, "tap1"},
        {"aNearerOneLater", "tap12", {"tap1", "tap99", "tap12X", "TAP12"}, "TAP12"},
        {"anEmptyCandidate", "a", {"", "b"}, ""},
        {"aLongCandidateAmongShort", "tapp", {std::string(300, 't'), "tap"}, "tap"},
        {"theLongestNameHinted", longest, {nearLongest}, nearLongest},
        {"oneLetterPastTheLongest", longest + "a", {nearLongest + "a"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::closestName(c.typed, c.candidates), c.hint) << c.name;
}

}  // namespace

// A statement may hold kMaxStatementWords words; one more and it is refused
// whole, however it ends, with the statements before it kept.
TEST(SplitLine, AStatementPastTheWordLimitIsRefusedWhole) {
    std::string full = "first;";
    for (std::size_t i = 0; i < cli::kMaxStatementWords; ++i) full += " w";
    for (const char* end : {"", ";", " ", "; last"}) {
        SCOPED_TRACE(std::string("ending '") + end + "'");
        std::vector<cli::Statement> statements;
        std::string error;
        EXPECT_TRUE(cli::splitLine(full + end, &statements, &error)) << error;
        ASSERT_GE(statements.size(), 2u);
        EXPECT_EQ(statements[1].tokens.size(), cli::kMaxStatementWords);

        statements.clear();
        EXPECT_FALSE(cli::splitLine(full + " w" + end, &statements, &error));
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_EQ(statements[0].tokens[0].text, "first");
        EXPECT_NE(error.find("more than 4096 words"), std::string::npos) << error;
    }
}
