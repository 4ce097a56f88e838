// nearest_word.cpp - edit distance with swaps (optimal string alignment).
#include "nearest_word.h"

#include <algorithm>

namespace cli {

namespace {

size_t edits(const std::string& a, const std::string& b) {
    // d[i][j]: edits from the first i letters of a to the first j of b.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
    // A word far longer than any candidate is no slip, and costs nothing to look at.
    if (word.empty() || word.size() > 64) return std::string();
    const size_t allowed = word.size() <= 5 ? 1 : 2;
    std::string best;
    size_t bestEdits = allowed + 1;
    for (const std::string& candidate : candidates) {
        const size_t count = edits(word, candidate);
        if (count < bestEdits) {
            best = candidate;
            bestEdits = count;
        }
    }
    return best;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates,
                         const std::string& prefix) {
    const std::string nearest = nearest_word(word, candidates);
    return nearest.empty() ? std::string() : " (did you mean " + prefix + nearest + "?)";
}

}  // namespace cli
