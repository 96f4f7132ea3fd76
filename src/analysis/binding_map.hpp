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
#pragma once

#include <vector>

#include "analysis/verification.hpp"

namespace coupletax {

enum class Temptation { lower, higher, mixed };

Temptation temptation_of(const IncentiveCondition& condition);

struct BindingMap {
    int classes = 0;
    // Per type, husband class outer: one bit per direction in which at
    // least one of its conditions binds (1 << Temptation).
    std::vector<unsigned> directions;
    int lower = 0;  // binding conditions by direction
    int higher = 0;
    int mixed = 0;
    unsigned at(int i, int j) const {
        return directions[static_cast<std::size_t>((i - 1) * classes + (j - 1))];
    }
};

inline constexpr unsigned temptation_bit(Temptation t) { return 1u << static_cast<unsigned>(t); }

BindingMap map_binding(const std::vector<IncentiveCondition>& binding, int classes);

}  // namespace coupletax
