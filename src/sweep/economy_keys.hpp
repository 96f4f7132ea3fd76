// The numbers of an economy file that a sweep can vary, by their dotted
// path in the file (wages.wife.step, population.correlation, ...).  Only
// scalars: a list of classes or a table of masses is a different economy,
// not a point on a line through one.
#pragma once

#include <string>
#include <string_view>

namespace coupletax {

enum class KeyKind {
    whole,  // a count: every value must be a whole number
    real,
};

// The values a key may take, as the economy file's reader allows them
// (classes as coupletax-optimum --classes), so that a sweep is checked value
// by value before any point's economy is built.
enum class KeyRange {
    any,           // any finite number
    positive,      // above 0
    class_count,   // a whole number from 1 to MAX_CLASSES
    grid_classes,  // a whole number from 2 to 200, as --classes
    correlation,   // strictly between -1 and 1
    aversion,      // from 0 to 50
};

struct EconomyKey {
    std::string_view path;
    KeyKind kind;
    std::string_view meaning;  // a few words, for the page's axes
    KeyRange range;
};

// "" when the key may take the value, else the reader's words ("must be
// from 0 to 50").
std::string range_problem(const EconomyKey& key, double value);

// Not a key of the economy file but of a sweep: N classes per spouse on
// the built-in lines (wages 2i/N and j/N; N = 10 is the program's economy),
// which sets both spouses' count and step.  A sweep over it refines the grid
// of types with the same wage distribution.
inline constexpr std::string_view CLASSES_KEY = "classes";

// nullptr when neither the economy file nor the sweep has such a number.
const EconomyKey* find_economy_key(std::string_view path);

// Every path, comma-separated, for the message that names an unknown one.
std::string economy_key_list();

}  // namespace coupletax
