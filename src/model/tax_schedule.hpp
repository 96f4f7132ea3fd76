// A piecewise-linear income tax schedule for couples, as countries write
// them: brackets of marginal rates on a tax base, and a lump-sum transfer
// per couple.
//
//   individual: each spouse's own income is taxed by his or her own
//               brackets, T1(y1) + T2(y2) (the two may differ: a
//               gender-based schedule);
//   joint:      the couple's sum is taxed, T(y1 + y2);
//   splitting:  the sum is halved and taxed twice, 2 T((y1 + y2) / 2).
//               With couples alone that is joint filing with every
//               threshold doubled and the same rates (joint_brackets).
//
// The tax of income y under brackets with thresholds z1 < ... < z_{K-1} and
// rates t1..tK is the sum over brackets of the rate times the part of y in
// the bracket; T(0) = 0.  A couple consumes
//     c = (y1 + y2) - T + transfer.
#pragma once

#include <string>
#include <vector>

namespace coupletax {

enum class TaxBase { individual, joint, splitting };

const char* base_name(TaxBase base);

struct Brackets {
    std::vector<double> thresholds;  // ascending, each > 0
    std::vector<double> rates;       // one more than thresholds, each in [0, 1)

    int count() const { return static_cast<int>(rates.size()); }
    // Where bracket p (0-based) starts and ends; the last ends at infinity.
    double lower(int p) const;
    double upper(int p) const;
};

// The tax of income y >= 0, bracket by bracket from the bottom.
double bracket_tax(const Brackets& brackets, double y);
// The rate of the bracket that holds y (a threshold belongs to the bracket
// above it).
double marginal_rate(const Brackets& brackets, double y);
// On bracket p the after-tax income y - T(y) is (1 - t_p) y + intercept:
// t_p z_{p-1} - T(z_{p-1}).
double bracket_intercept(const Brackets& brackets, int p);

struct TaxSchedule {
    TaxBase base = TaxBase::individual;
    Brackets husband;  // individual: the husband's; joint, splitting: the couple's, as written
    Brackets wife;     // individual only
    double transfer = 0.0;
};

// The brackets on the couple's sum for joint filing and splitting (the
// written thresholds, doubled for splitting).
Brackets joint_brackets(const TaxSchedule& schedule);

double schedule_tax(const TaxSchedule& schedule, double husband_income, double wife_income);
// (y1 + y2) - T + transfer.
double schedule_consumption(const TaxSchedule& schedule, double husband_income, double wife_income);

// "" or what is wrong: rates outside [0, 1), thresholds not positive and
// ascending, a rate count that is not one more than the thresholds'.
std::string brackets_problem(const Brackets& brackets);

}  // namespace coupletax
