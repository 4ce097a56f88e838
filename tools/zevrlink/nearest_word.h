// nearest_word.h - the known word a misspelt one most likely meant, for
// "did you mean send?".
#ifndef ZEVRLINK_CLI_NEAREST_WORD_H
#define ZEVRLINK_CLI_NEAREST_WORD_H

#include <string>
#include <vector>

namespace cli {

// The candidate closest to word by edits (a letter added, dropped, changed,
// or two neighbours swapped), when close enough to be a slip: one edit for
// a word of up to five letters, two for a longer one. "" when none is.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean send?)", the candidate after prefix ("--"), or "" when no
// candidate is close.
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates,
                         const std::string& prefix = std::string());

}  // namespace cli

#endif
