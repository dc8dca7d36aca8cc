#pragma once
// The host parameters as the command line shows them: --list-params, and the note a value outside
// its parameter's range gets.

#include <string>

namespace velorin_render {

// One line per parameter, in the registry's order: id, name, then the range with its unit and
// default, or the choice labels with the default's.
bool listParameters(std::string& listing, std::string& error);

// Whether value lies outside lo..hi as the parameter holds it, a float: a bound written in decimal
// (0.0005, 4.2) is inside, although as a double it differs from the float it names.
bool outsideRange(double value, float lo, float hi);

// "ID=VALUE is outside LO..HI and is clamped".
std::string clampedNote(const std::string& id, const std::string& value, double lo, double hi);

}  // namespace velorin_render
