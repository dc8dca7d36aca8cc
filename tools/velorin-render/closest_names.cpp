/*
 * Finds likely meanings for a mistyped name and words them as a question. Both the wanted name and
 * each candidate are folded to bare lower-case letters and digits, then compared by edit distance
 * and by whether one contains the other. The matches are sorted by distance and returned in their
 * original spelling, ready for didYouMean() to quote.
 */
#include "closest_names.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <string_view>

namespace velorin_render {

namespace {

// Letters and digits only, in lower case.
std::string folded(std::string_view text) {
    constexpr std::string_view kFactory = "factory:";
    // The strict size test keeps the comparison inside the text and leaves a bare "factory:" in
    // place, which folds to "factory" and not to nothing.
    if (text.size() > kFactory.size() && std::equal(kFactory.begin(), kFactory.end(), text.begin(),
                                                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        text.remove_prefix(kFactory.size());
    std::string out;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Letters to insert, delete or change to turn one into the other.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // One row serves for the whole table: before pass i, row[j] is the distance from the first
        // i - 1 letters of `a` to the first j of `b`. `diagonal` saves the cell that the pass has
        // just overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> closestNames(const std::string& wanted, const std::vector<std::string>& names, std::size_t most) {
    const std::string w = folded(wanted);
    if (w.empty()) return {};
    // Four to seven letters allow one edit, eight allow two, and shorter names still allow one.
    const std::size_t near = std::max<std::size_t>(1, w.size() / 4);
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const std::string& name : names) {
        const std::string n = folded(name);
        // An empty string is found in every string, so a name of punctuation alone would otherwise
        // always match.
        if (n.empty()) continue;
        const std::size_t distance = editDistance(w, n);
        const bool holds = (w.size() >= 3 && n.find(w) != std::string::npos) || w.find(n) != std::string::npos;
        if (distance <= near || holds) found.emplace_back(distance, name);
    }
    // Names at equal distance keep the order of the list.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t k = 0; k < found.size() && k < most; ++k) out.push_back(found[k].second);
    return out;
}

std::string didYouMean(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string out = "; did you mean ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) out += k + 1 == names.size() ? " or " : ", ";
        out += "'" + names[k] + "'";
    }
    return out + "?";
}

}  // namespace velorin_render
