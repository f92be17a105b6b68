#pragma once
// The forms `sample` writes its samples in: text, CSV or JSON Lines, with
// the channels as the module gives them (byte/256), as bytes, or as hex.
#include <host/Session.h>

#include <optional>
#include <string>

namespace cli {

enum class OutputFormat { text, csv, json };
enum class ValueForm { unit, byte, hex };

std::optional<OutputFormat> parseOutputFormat(const std::string& text);
std::optional<ValueForm> parseValueForm(const std::string& text);

// One point and what the node gave for it.
struct Sample {
    double x = 0, y = 0;
    host::Value colour;      // outColor: R G B
    host::Value alpha;       // outAlpha
    host::Value dimensions;  // width height
};

// A channel as a byte: the module's value is the byte over 256.
int channelByte(double value);

// What goes before the first sample: CSV's header row; nothing otherwise.
std::string sampleHeader(OutputFormat format, ValueForm values);

// One sample, ending in a line end. Text takes one of two shapes: the three
// lines of a single point (`lines`, with a colour swatch when `swatch`), or
// one line "X Y R G B A" (or "X Y #rrggbbaa") a point.
std::string formatSample(const Sample& sample, OutputFormat format, ValueForm values, bool lines, bool swatch);

}  // namespace cli
