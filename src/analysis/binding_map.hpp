// Where the incentive conditions bind, and in which direction.  A binding
// condition says that a couple is just indifferent between its own bundle
// and a neighbour's: the schedule could not give it less without making it
// switch.  The direction tells which way the temptation runs:
//
//   lower:  the neighbour has lower wages: both classes at most the
//           couple's own and one of them below (the classic downward
//           constraint: the able pretend to be less able);
//   higher: both classes at least the couple's own and one above;
//   mixed:  a diagonal neighbour with one spouse's class above and the
//           other's below.
//
// A couple is always indifferent to the bundle of a type it shares its
// bundle with: such a pooled pair "binds" by construction and says nothing
// about where the schedule presses.  Pooled pairs are counted and marked
// apart, and the three directions count only conditions that bind between
// two different bundles.
#pragma once

#include <vector>

#include "analysis/verification.hpp"

namespace coupletax {

enum class Temptation { lower, higher, mixed };

Temptation temptation_of(const IncentiveCondition& condition);

struct BindingMap {
    int classes = 0;       // husband classes, the rows
    int wife_classes = 0;  // the columns
    // Per type, husband class outer: one bit per direction in which at
    // least one of its conditions binds between different bundles
    // (1 << Temptation), and POOLED_BIT when the type shares its bundle
    // with a neighbour it is checked against.
    std::vector<unsigned> directions;
    int lower = 0;  // conditions binding between different bundles, by direction
    int higher = 0;
    int mixed = 0;
    int pooled = 0;  // conditions between two types that hold the same bundle
    int distinct() const { return lower + higher + mixed; }
    unsigned at(int i, int j) const {
        return directions[static_cast<std::size_t>((i - 1) * wife_classes + (j - 1))];
    }
};

inline constexpr unsigned temptation_bit(Temptation t) { return 1u << static_cast<unsigned>(t); }
inline constexpr unsigned POOLED_BIT = 1u << 3u;

BindingMap map_binding(const std::vector<BindingCondition>& binding, int husband_classes,
                       int wife_classes);
// The same for as many wife classes as husband classes.
BindingMap map_binding(const std::vector<BindingCondition>& binding, int classes);

}  // namespace coupletax
