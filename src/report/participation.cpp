/*
 * Sorts each couple type into one of four groups by which spouse has a strictly positive income,
 * so the four counts add up to the number of figures; types are counted, not weighted by mass.
 */
#include "report/participation.hpp"

namespace coupletax {

Participation count_participation(const std::vector<TypeFigures>& figures) {
    Participation p;
    for (const TypeFigures& f : figures) {
        const bool husband = f.husband_income > 0.0;
        const bool wife = f.wife_income > 0.0;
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
