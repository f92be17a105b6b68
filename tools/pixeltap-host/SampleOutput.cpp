// A sample written as text, CSV or JSON Lines, its channels as fractions, bytes or hex.
#include "SampleOutput.h"

#include "Text.h"

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// Turns a Sample into the characters that `sample` prints. Text, CSV and JSON share the same
// helpers: channel() picks a number by index, 0 to 2 from the colour and 3 the alpha, with 0 for a
// colour child that is absent, and channelText() or hexChannels() writes it in the chosen form.
// Nothing is kept between calls, so the caller puts sampleHeader() ahead of the first
// formatSample() and joins the pieces itself.
double channel(const Sample& sample, int i) {
    if (i == 3) return sample.alpha.number;
    return i < static_cast<int>(sample.colour.children.size()) ? sample.colour.children[i].number : 0.0;
}

// Needs a byte in 0..255, as channelByte() gives; more would index past the digits. 171 splits
// into 10 and 11, giving "ab".
std::string hexByte(int byte) {
    static const char kDigits[] = "0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 15]};
}

// Channels `first` to `last` (inclusive) as one "#..." word.
std::string hexChannels(const Sample& sample, int first, int last) {
    std::string text = "#";
    for (int i = first; i <= last; ++i) text += hexByte(channelByte(channel(sample, i)));
    return text;
}

// Handles unit and byte. For hex, formatSample() calls hexChannels() instead, since there the
// channels share one word.
std::string channelText(const Sample& sample, int i, ValueForm values) {
    return values == ValueForm::byte ? std::to_string(channelByte(channel(sample, i)))
                                     : host::formatNumber(channel(sample, i));
}

// An absent size is written as 0, which keeps the number of columns fixed.
std::string dimension(const Sample& sample, std::size_t i) {
    return i < sample.dimensions.children.size() ? sample.dimensions.children[i].toString() : std::string("0");
}

// JSON has no infinity nor NaN: a point given so is written as the string
// the command line reads back.
std::string jsonNumber(double value) {
    const std::string text = host::formatNumber(value);
    return std::isfinite(value) ? text : '"' + text + '"';
}

}  // namespace

// The match is exact, case included: "JSON" gives nullopt, which the caller turns into a usage
// error.
std::optional<OutputFormat> parseOutputFormat(const std::string& text) {
    if (text == "text") return OutputFormat::text;
    if (text == "csv") return OutputFormat::csv;
    if (text == "json") return OutputFormat::json;
    return std::nullopt;
}

std::optional<ValueForm> parseValueForm(const std::string& text) {
    if (text == "unit") return ValueForm::unit;
    if (text == "byte") return ValueForm::byte;
    if (text == "hex") return ValueForm::hex;
    return std::nullopt;
}

int channelByte(double value) {
    // Undoes the division by 256: 0.5 gives 128. 1.0 scales to 256 and is clamped to 255, a
    // negative value to 0. The clamp comes before the cast because converting a double outside
    // int's range is undefined.
    const double scaled = std::floor(value * 256.0);
    return static_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

std::string sampleHeader(OutputFormat format, ValueForm values) {
    if (format != OutputFormat::csv) return {};
    // The columns must stay in step with the CSV branch of formatSample(): hex folds four channels
    // into one.
    return values == ValueForm::hex ? "x,y,color,width,height\n" : "x,y,r,g,b,a,width,height\n";
}

std::string formatSample(const Sample& s, OutputFormat format, ValueForm values, bool lines, bool swatch) {
    const bool hex = values == ValueForm::hex;
    switch (format) {
    case OutputFormat::text: {
        if (!lines) {
            std::string text = host::formatNumber(s.x) + ' ' + host::formatNumber(s.y);
            if (hex) return text + ' ' + hexChannels(s, 0, 3) + '\n';
            for (int i = 0; i < 4; ++i) text += ' ' + channelText(s, i, values);
            return text + '\n';
        }
        std::string text = "outColor ";
        text += hex ? hexChannels(s, 0, 2)
                    : channelText(s, 0, values) + ' ' + channelText(s, 1, values) + ' ' + channelText(s, 2, values);
        // Four spaces on a 24-bit background colour, then a reset so the text after it keeps the
        // terminal's own colours. The escape takes bytes, whatever the value form.
        if (swatch) {
            text += "  \x1b[48;2;" + std::to_string(channelByte(channel(s, 0))) + ';' +
                    std::to_string(channelByte(channel(s, 1))) + ';' + std::to_string(channelByte(channel(s, 2))) +
                    "m    \x1b[0m";
        }
        // In hex the alpha is a word of its own, such as "#80", because the colour line holds
        // three channels.
        text += "\noutAlpha " + (hex ? hexChannels(s, 3, 3) : channelText(s, 3, values));
        return text + "\ndimensions " + dimension(s, 0) + ' ' + dimension(s, 1) + '\n';
    }
    case OutputFormat::csv: {
        std::string text = host::formatNumber(s.x) + ',' + host::formatNumber(s.y);
        if (hex) {
            text += ',' + hexChannels(s, 0, 3);
        } else {
            for (int i = 0; i < 4; ++i) text += ',' + channelText(s, i, values);
        }
        return text + ',' + dimension(s, 0) + ',' + dimension(s, 1) + '\n';
    }
    case OutputFormat::json: {
        // The coordinates come from the user and may be inf or nan, hence jsonNumber().
        std::string text = "{\"x\":" + jsonNumber(s.x) + ",\"y\":" + jsonNumber(s.y);
        if (hex) {
            text += ",\"color\":\"" + hexChannels(s, 0, 3) + '"';
        } else {
            static const char* const kNames[] = {"r", "g", "b", "a"};
            for (int i = 0; i < 4; ++i) text += std::string(",\"") + kNames[i] + "\":" + channelText(s, i, values);
        }
        return text + ",\"width\":" + dimension(s, 0) + ",\"height\":" + dimension(s, 1) + "}\n";
    }
    }
    return {};
}

}  // namespace cli
