#include "typo_model.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tolvane {

namespace {

// Edit prices (negative log-likelihoods). Transpositions and doubled letters are among the most
// frequent typing errors; a substitution or insertion of one particular letter out of 26 is much
// rarer unless the keyboard or the sound of the word explains it.
constexpr double transposition = 1.8;
constexpr double drop_doubled = 1.5;   // "ocur" for "occur"
constexpr double drop_vowel = 2.6;
constexpr double drop_other = 3.0;
constexpr double add_doubled = 1.6;    // "untill" for "until"
constexpr double add_neighbour = 3.4;  // a key next to the letter before or after
constexpr double add_other = 4.6;
constexpr double swap_vowel = 2.4;     // "seperate" for "separate"
constexpr double swap_sound = 2.6;     // c/s/k, s/z
constexpr double swap_neighbour = 3.0; // a key next to the intended one
constexpr double swap_other = 5.0;
constexpr double first_letter = 1.5;   // extra, for an edit at the start of the word

bool is_vowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

// Neighbouring keys on a QWERTY keyboard (rows and diagonals).
constexpr std::array<const char*, 26> qwerty_neighbours = {
    "qwsz",   // a
    "vghn",   // b
    "xdfv",   // c
    "serfcx", // d
    "wsdr",   // e
    "drtgvc", // f
    "ftyhbv", // g
    "gyujnb", // h
    "ujko",   // i
    "huikmn", // j
    "jiolm",  // k
    "kop",    // l
    "njk",    // m
    "bhjm",   // n
    "iklp",   // o
    "ol",     // p
    "wa",     // q
    "edft",   // r
    "awedxz", // s
    "rfgy",   // t
    "yhji",   // u
    "cfgb",   // v
    "qase",   // w
    "zsdc",   // x
    "tghu",   // y
    "asx",    // z
};

bool are_neighbours(char a, char b)
{
    if (a < 'a' || a > 'z' || b < 'a' || b > 'z')
        return false;
    return std::string_view(qwerty_neighbours[static_cast<size_t>(a - 'a')]).find(b) != std::string_view::npos;
}

bool sound_alike(char a, char b)
{
    const auto pair = [&](char x, char y) { return (a == x && b == y) || (a == y && b == x); };
    return pair('c', 's') || pair('c', 'k') || pair('s', 'z');
}

double substitution(char intended, char typed)
{
    if (is_vowel(intended) && is_vowel(typed))
        return swap_vowel;
    if (sound_alike(intended, typed))
        return swap_sound;
    if (are_neighbours(intended, typed))
        return swap_neighbour;
    return swap_other;
}

// The typist left out intended[j].
double deletion(std::string_view intended, size_t j)
{
    const char c = intended[j];
    if ((j > 0 && intended[j - 1] == c) || (j + 1 < intended.size() && intended[j + 1] == c))
        return drop_doubled;
    return is_vowel(c) ? drop_vowel : drop_other;
}

// The typist added typed[i].
double insertion(std::string_view typed, size_t i)
{
    const char c = typed[i];
    const bool after_same = i > 0 && typed[i - 1] == c;
    const bool before_same = i + 1 < typed.size() && typed[i + 1] == c;
    if (after_same || before_same)
        return add_doubled;
    if ((i > 0 && are_neighbours(typed[i - 1], c)) || (i + 1 < typed.size() && are_neighbours(typed[i + 1], c)))
        return add_neighbour;
    return add_other;
}

} // namespace

double typing_error_cost(std::string_view typed, std::string_view intended)
{
    const size_t n = typed.size();
    const size_t m = intended.size();
    // Only alignments near the diagonal are explored (the words compared are a few edits apart), in
    // three rolling rows, so that even very long words cost time and memory in proportion to their
    // length.
    const size_t band = (n > m ? n - m : m - n) + 3;
    constexpr double unreachable = 1e30;
    std::vector<double> two_back(m + 1, unreachable), previous(m + 1, unreachable), current(m + 1, unreachable);
    previous[0] = 0.0;
    for (size_t j = 1; j <= std::min(m, band); ++j)
        previous[j] = previous[j - 1] + deletion(intended, j - 1) + (j == 1 ? first_letter : 0.0);
    for (size_t i = 1; i <= n; ++i) {
        const size_t from = i > band ? i - band : 0;
        const size_t to = std::min(m, i + band);
        // The row is read one cell beyond its band on either side by the rows below.
        if (from > 0)
            current[from - 1] = unreachable;
        if (to < m)
            current[to + 1] = unreachable;
        if (from == 0)
            current[0] = previous[0] + insertion(typed, i - 1) + (i == 1 ? first_letter : 0.0);
        for (size_t j = std::max<size_t>(from, 1); j <= to; ++j) {
            const char t = typed[i - 1];
            const char w = intended[j - 1];
            const double at_start = j == 1 ? first_letter : 0.0;
            double best = t == w ? previous[j - 1] : previous[j - 1] + substitution(w, t) + at_start;
            best = std::min(best, current[j - 1] + deletion(intended, j - 1) + at_start);
            best = std::min(best, previous[j] + insertion(typed, i - 1) + (i == 1 ? first_letter : 0.0));
            if (i > 1 && j > 1 && t == intended[j - 2] && typed[i - 2] == w && t != w)
                best = std::min(best, two_back[j - 2] + transposition + (j == 2 ? first_letter : 0.0));
            current[j] = best;
        }
        std::swap(two_back, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

} // namespace tolvane
