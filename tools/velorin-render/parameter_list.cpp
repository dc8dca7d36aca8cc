/*
 * Words the parameter listing from the shared registry's rows, and the note for a clamped value.
 * listParameters goes over the rows twice, first to measure the id and name columns, then to write
 * one line per row, whose last column comes from describe. The listing and clampedNote both print
 * bounds through number, so a range reads the same in either.
 */
#include "parameter_list.h"

#include <cstdio>
#include <limits>

#include "SharedRegistry.h"

namespace velorin_render {

namespace {

// As many digits as a float holds, no more: the registry's bounds are floats.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// The width counts characters rather than UTF-8 bytes, because the padding comes before the
// conversion. The extra space parts the columns even where the text fills its width.
std::string padded(const juce::String& text, int width) { return text.paddedRight(' ', width).toStdString() + " "; }

std::string describe(const juce::var& row) {
    const double def = row["def"];
    if (const auto* choices = row["choices"].getArray(); choices != nullptr && !choices->isEmpty()) {
        std::string out = "one of ";
        for (int k = 0; k < choices->size(); ++k) out += (k > 0 ? ", " : "") + (*choices)[k].toString().toStdString();
        const int index = static_cast<int>(def);
        // A choice's default is an index into its labels, so 1 names the second. An index outside
        // the list leaves the default out instead of reading past the array.
        return out + (index >= 0 && index < choices->size() ? " (default " + (*choices)[index].toString().toStdString() + ")" : "");
    }
    const juce::String unit = row["unit"].toString();
    return number(row["min"]) + ".." + number(row["max"]) + (unit.isEmpty() ? "" : " " + unit.toStdString()) + " (default " +
           number(def) + ")";
}

}  // namespace

bool listParameters(std::string& listing, std::string& error) {
    const auto* rows = velorin::sharedRegistry().getArray();
    if (rows == nullptr || rows->isEmpty()) {
        error = "the engine gave no parameter registry";
        return false;
    }
    int idWidth = 0, nameWidth = 0;
    for (const auto& row : *rows) {
        idWidth = std::max(idWidth, row["id"].toString().length());
        nameWidth = std::max(nameWidth, row["name"].toString().length());
    }
    listing.clear();
    for (const auto& row : *rows) listing += padded(row["id"], idWidth) + padded(row["name"], nameWidth) + describe(row) + "\n";
    return true;
}

bool outsideRange(double value, float lo, float hi) {
    // Beyond the float range a conversion is undefined: those values are the infinities.
    constexpr double top = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The double 4.2 is greater than the float 4.2 (about 4.1999998), so comparing them directly
    // would put the bound itself outside; converted first, the two are equal.
    const float held = value > top ? inf : value < -top ? -inf : static_cast<float>(value);
    return held < lo || held > hi;
}

std::string clampedNote(const std::string& id, const std::string& value, double lo, double hi) {
    return id + "=" + value + " is outside " + number(lo) + ".." + number(hi) + " and is clamped";
}

}  // namespace velorin_render
