/*
 * Words a note for each spouse's rate that sits at an end of the rate grid, the husband's first.
 */
#include "model/grid_edge.hpp"

#include "model/linear_tax.hpp"

namespace coupletax {

std::string grid_edge_note(double husband_rate, double wife_rate) {
    std::string note;
    const auto edge = [&](const char* spouse, double rate) {
        // The comparison is exact, so a rate must come from the same product as rate_of_percent;
        // one bit off counts as interior.
        const bool upper = rate == rate_of_percent(MAX_RATE_PERCENT);
        const bool lower = rate == rate_of_percent(MIN_RATE_PERCENT);
        if (!upper && !lower) return;
        if (!note.empty()) note += ", ";
        note += std::string(spouse) + "'s rate at the grid's " + (upper ? "upper" : "lower") +
                " edge (" + std::to_string(upper ? MAX_RATE_PERCENT : MIN_RATE_PERCENT) + " %)";
    };
    edge("husband", husband_rate);
    edge("wife", wife_rate);
    return note;
}

}  // namespace coupletax
