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

// One spouse's term of every bundle at the wage of every class: row k - 1
// the terms at wages[k], with the hours and their test as `utility` takes
// them.  `income` picks the spouse's income out of a bundle.  Sets
// `infinite` when a term inside the feasible set is -infinity.
template <typename Income>
std::vector<double> spouse_terms(PreferenceFamily family, const SpousePreferences& spouse,
                                 const std::vector<double>& wages,
                                 const std::vector<Bundle>& bundles, Income income,
                                 bool& infinite) {
    const std::size_t classes = wages.size() - 1;
    const std::size_t types = bundles.size();
    std::vector<double> table(classes * types);
    for (std::size_t k = 0; k < classes; ++k) {
        double* row = table.data() + k * types;
        for (std::size_t s = 0; s < types; ++s) {
            const double hours = income(bundles[s]) / wages[k + 1];
            if (hours > MAX_HOURS || hours < 0.0) {
                row[s] = OUTSIDE;
                continue;
            }
            row[s] = hours_term(family, spouse, hours).value;
            if (row[s] == OUTSIDE) infinite = true;
        }
    }
    return table;
}

}  // namespace

ClassUtilityTables::ClassUtilityTables(const Economy& economy, std::vector<Bundle> bundles)
    : preferences_(economy.preferences),
      husband_wage_(economy.husband_wage),
      wife_wage_(economy.wife_wage),
      bundles_(std::move(bundles)) {
    assert(bundles_.size() == economy.types());
    const PreferenceFamily family = preferences_.family;
    husband_ = spouse_terms(
        family, preferences_.husband, husband_wage_, bundles_,
        [](const Bundle& b) { return b.husband_income; }, infinite_terms_);
    wife_ = spouse_terms(
        family, preferences_.wife, wife_wage_, bundles_,
        [](const Bundle& b) { return b.wife_income; }, infinite_terms_);
    consumption_.resize(bundles_.size());
    for (std::size_t s = 0; s < bundles_.size(); ++s) {
        const double c = bundles_[s].consumption;
        consumption_[s] = c < MIN_CONSUMPTION ? OUTSIDE : std::log(c);
    }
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

void ClassUtilityTables::utilities(int i, int j, double* out) const {
    const double* h = husband_terms(i);
    const double* w = wife_terms(j);
    const double* c = consumption_.data();
    const std::size_t n = types();
    // The sum stored first and then replaced, with no branch: so written,
    // the compiler takes the loop a vector at a time.
    for (std::size_t s = 0; s < n; ++s) {
        out[s] = (h[s] + w[s]) + c[s];
        const bool outside = (h[s] == OUTSIDE) | (w[s] == OUTSIDE) | (c[s] == OUTSIDE);
        out[s] = outside ? INFEASIBLE : out[s];
    }
    if (!infinite_terms_) return;
    for (std::size_t s = 0; s < n; ++s) {
        if (h[s] == OUTSIDE || w[s] == OUTSIDE || c[s] == OUTSIDE) out[s] = model_utility(i, j, s);
    }
}

}  // namespace coupletax
