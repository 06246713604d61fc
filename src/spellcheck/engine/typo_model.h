#pragma once

#include <string_view>

namespace tolvane {

// How unlikely it is that someone meaning `intended` typed `typed`: the cheapest alignment of the two
// (insertions, deletions, substitutions and transpositions of neighbouring letters), each edit
// priced by how often typists make it. Cheap: swapping two neighbouring letters, dropping one of a
// doubled letter or doubling one, a vowel for another vowel, a key next to the intended one. Dear:
// an unrelated letter, and any edit to the first letter, which people seldom get wrong. The result
// is a negative log-likelihood in natural-log units (0 for identical words); both words are
// lower-case bytes.
double typing_error_cost(std::string_view typed, std::string_view intended);

} // namespace tolvane
