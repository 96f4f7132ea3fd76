/*
 * Sorts each couple type into one of four cells by testing both spouses' hours with works(); it
 * counts types, not their mass, so the cells sum to the number of figures.
 */
#include "analysis/participation.hpp"

namespace coupletax {

Participation count_participation(const std::vector<TypeFigures>& figures) {
    Participation p;
    for (const TypeFigures& f : figures) {
        const bool husband = works(f.husband_income, f.husband_wage);
        const bool wife = works(f.wife_income, f.wife_wage);
        if (husband && wife) {
            ++p.both;
        } else if (husband) {
            ++p.husband_only;
        } else if (wife) {
            ++p.wife_only;
        } else {
            ++p.neither;
        }
    }
    return p;
}

}  // namespace coupletax
