#pragma once
// Suggestions for a name the user mistyped: a patch name, a parameter id.

#include <string>
#include <vector>

namespace velorin_render {

// The names closest to `wanted`, best first, at most `most` of them. Letter case, spaces and
// punctuation do not count, nor a "factory:" in front (a factory patch's id), so a slug or an id
// finds its name; a name counts when it is a few letters away (about one in four) or when one of
// the two holds the other whole.
std::vector<std::string> closestNames(const std::string& wanted, const std::vector<std::string>& names,
                                      std::size_t most = 3);

// "; did you mean 'a', 'b' or 'c'?", or nothing for no names.
std::string didYouMean(const std::vector<std::string>& names);

}  // namespace velorin_render
