/*
 * Turns the economy's bundles into rows of per-class terms, so that valuing a bundle for a couple
 * takes table reads and two additions. The constructor here fixes the tables' sizes and fills the
 * consumption terms; fill_rows then fills the spouses' rows, block by block, and its results are
 * merged into infinite_terms_. Only after that merge can utility and utilities tell whether a
 * stored -infinity settles the matter or has to be put to model_utility.
 */
#include "model/class_utility_tables.hpp"

#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "model/builtin_economy.hpp"
#include "model/household.hpp"
#include "model/preferences.hpp"

namespace coupletax {

namespace {

constexpr double OUTSIDE = -std::numeric_limits<double>::infinity();

}  // namespace

ClassUtilityTables::ClassUtilityTables(const Economy& economy, std::vector<Bundle> bundles,
                                       Unfilled /*rows*/)
    : preferences_(economy.preferences),
      husband_wage_(economy.husband_wage),
      wife_wage_(economy.wife_wage),
      bundles_(std::move(bundles)) {
    assert(bundles_.size() == economy.types());
    const std::size_t types = bundles_.size();
    // Sized before any block runs, so that blocks working at the same time write to disjoint
    // ranges of storage that no longer moves.
    husband_.resize(static_cast<std::size_t>(economy.husband_classes()) * types);
    wife_.resize(static_cast<std::size_t>(economy.wife_classes()) * types);
    consumption_.resize(types);
    for (std::size_t s = 0; s < types; ++s) {
        const double c = bundles_[s].consumption;
        // Consumption that passes the test is at least MIN_CONSUMPTION, so its logarithm is never
        // -infinity and this term needs no part in infinite_terms_.
        consumption_[s] = c < MIN_CONSUMPTION ? OUTSIDE : std::log(c);
    }
}

bool ClassUtilityTables::fill_rows(unsigned block, unsigned blocks) {
    const std::size_t husbands = husband_wage_.size() - 1;
    const std::size_t rows = husbands + (wife_wage_.size() - 1);
    const std::size_t types = bundles_.size();
    bool infinite = false;
    // Neighbouring blocks share a bound, so each row is filled once: 20 rows in 3 blocks split as
    // 0-5, 6-12 and 13-19. With more blocks than rows some are empty; blocks must not be 0.
    for (std::size_t r = rows * block / blocks; r < rows * (block + 1) / blocks; ++r) {
        const bool husband = r < husbands;
        const SpousePreferences& spouse = husband ? preferences_.husband : preferences_.wife;
        // Rows count from 0, wages from slot 1: with 10 husband classes, r = 12 is wife row 2,
        // whose wage is in slot 3.
        const double wage = husband ? husband_wage_[r + 1] : wife_wage_[r - husbands + 1];
        double* row = husband ? husband_.data() + r * types : wife_.data() + (r - husbands) * types;
        for (std::size_t s = 0; s < types; ++s) {
            const Bundle& b = bundles_[s];
            // The hours and their test as `utility` takes them.
            const double hours = (husband ? b.husband_income : b.wife_income) / wage;
            if (hours > MAX_HOURS || hours < 0.0) {
                row[s] = OUTSIDE;
                continue;
            }
            row[s] = hours_term(preferences_.family, spouse, hours).value;
            // Hours out of range have already left through the continue, so -infinity here comes
            // from a feasible term.
            infinite = infinite || row[s] == OUTSIDE;
        }
    }
    return infinite;
}

double ClassUtilityTables::model_utility(int i, int j, std::size_t s) const {
    return bundle_utility(preferences_, husband_wage_[static_cast<std::size_t>(i)],
                          wife_wage_[static_cast<std::size_t>(j)], bundles_[s]);
}

double ClassUtilityTables::utility(int i, int j, std::size_t s) const {
    const double h = husband_terms(i)[s];
    const double w = wife_terms(j)[s];
    const double c = consumption_[s];
    if (h == OUTSIDE || w == OUTSIDE || c == OUTSIDE) {
        return infinite_terms_ ? model_utility(i, j, s) : INFEASIBLE;
    }
    return (h + w) + c;
}

void ClassUtilityTables::utilities(int i, int j, std::size_t first, std::size_t last,
                                   double* out) const {
    assert(first <= last && last <= types());
    const double* h = husband_terms(i) + first;
    const double* w = wife_terms(j) + first;
    const double* c = consumption_.data() + first;
    const std::size_t n = last - first;
    // The sum stored first and then replaced, with no branch: so written,
    // the compiler takes the loop a vector at a time.
    for (std::size_t s = 0; s < n; ++s) {
        out[s] = (h[s] + w[s]) + c[s];
        // Tests the terms, not the sum: -infinity beside an infinite ln c adds up to a NaN, which
        // compares equal to nothing.
        const bool outside = (h[s] == OUTSIDE) | (w[s] == OUTSIDE) | (c[s] == OUTSIDE);
        out[s] = outside ? INFEASIBLE : out[s];
    }
    // Asks the model again only for bundles showing -infinity, with first added back because the
    // pointers were shifted by it.
    if (!infinite_terms_) return;
    for (std::size_t s = 0; s < n; ++s) {
        if (h[s] == OUTSIDE || w[s] == OUTSIDE || c[s] == OUTSIDE)
            out[s] = model_utility(i, j, first + s);
    }
}

}  // namespace coupletax
