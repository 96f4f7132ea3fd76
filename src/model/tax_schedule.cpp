/*
 * Computes taxes and after-tax consumption from bracket tables, and checks that a table is well
 * formed. The bounds from lower and upper drive bracket_tax, on which schedule_tax,
 * schedule_consumption and bracket_intercept all rest. The computing functions do not validate
 * their input, so brackets_problem has to pass first: the indexing relies on one rate more than
 * thresholds.
 */
#include "model/tax_schedule.hpp"

#include <cmath>

namespace coupletax {

const char* base_name(TaxBase base) {
    switch (base) {
        case TaxBase::individual:
            return "individual";
        case TaxBase::joint:
            return "joint";
        case TaxBase::splitting:
            return "splitting";
    }
    return "individual";
}

double Brackets::lower(int p) const {
    return p == 0 ? 0.0 : thresholds[static_cast<std::size_t>(p - 1)];
}

double Brackets::upper(int p) const {
    // The infinite end lets the top bracket take in whatever income is left, with no special case
    // in the callers.
    return p + 1 < count() ? thresholds[static_cast<std::size_t>(p)] : HUGE_VAL;
}

double bracket_tax(const Brackets& brackets, double y) {
    double tax = 0.0;
    for (int p = 0; p < brackets.count(); ++p) {
        const double rate = brackets.rates[static_cast<std::size_t>(p)];
        const double low = brackets.lower(p);
        const double high = brackets.upper(p);
        // With thresholds 10 and 20 and rates 0.1, 0.2 and 0.3, income 15 pays 0.1 * 10 + 0.2 * 5
        // = 2. Income exactly on a threshold stops in the lower bracket, which gives the same tax
        // as the upper one would.
        if (y <= high) return tax + rate * (y - low);
        tax += rate * (high - low);
    }
    return tax;
}

double marginal_rate(const Brackets& brackets, double y) {
    int p = 0;
    while (p + 1 < brackets.count() && y >= brackets.upper(p)) ++p;
    return brackets.rates[static_cast<std::size_t>(p)];
}

double bracket_intercept(const Brackets& brackets, int p) {
    const double low = brackets.lower(p);
    // In the same example bracket 1 has intercept 0.2 * 10 - 1 = 1, so income 15 keeps 0.8 * 15 +
    // 1 = 13, which is 15 less its tax of 2.
    return brackets.rates[static_cast<std::size_t>(p)] * low - bracket_tax(brackets, low);
}

Brackets joint_brackets(const TaxSchedule& schedule) {
    Brackets b = schedule.husband;
    if (schedule.base == TaxBase::splitting) {
        // A threshold of 10 per half is reached when the couple's sum is 20. Rates stay as they
        // are, since halving the sum and doubling the tax cancel in the slope.
        for (double& z : b.thresholds) z *= 2.0;
    }
    return b;
}

double schedule_tax(const TaxSchedule& schedule, double husband_income, double wife_income) {
    if (schedule.base == TaxBase::individual) {
        return bracket_tax(schedule.husband, husband_income) +
               bracket_tax(schedule.wife, wife_income);
    }
    const double sum = husband_income + wife_income;
    if (schedule.base == TaxBase::splitting) {
        // 2 T(y / 2): halving and doubling are exact.
        return 2.0 * bracket_tax(schedule.husband, 0.5 * sum);
    }
    return bracket_tax(schedule.husband, sum);
}

double schedule_consumption(const TaxSchedule& schedule, double husband_income,
                            double wife_income) {
    return ((husband_income + wife_income) - schedule_tax(schedule, husband_income, wife_income)) +
           schedule.transfer;
}

std::string brackets_problem(const Brackets& brackets) {
    if (brackets.rates.size() != brackets.thresholds.size() + 1) {
        return "needs one rate more than thresholds (" + std::to_string(brackets.rates.size()) +
               " rates, " + std::to_string(brackets.thresholds.size()) + " thresholds)";
    }
    for (const double t : brackets.rates) {
        // Written as a negated range so that NaN is refused as well. A rate below 1 keeps
        // after-tax income strictly rising in earnings.
        if (!(t >= 0.0 && t < 1.0)) return "a rate outside [0, 1)";
    }
    for (std::size_t k = 0; k < brackets.thresholds.size(); ++k) {
        const double z = brackets.thresholds[k];
        if (!(z > 0.0 && std::isfinite(z))) return "a threshold that is not positive and finite";
        if (k > 0 && !(z > brackets.thresholds[k - 1])) return "thresholds not ascending";
    }
    return "";
}

}  // namespace coupletax
