// The utility of every bundle to every couple type, from each spouse's term
// at each class's wage.
//
// A couple of classes (i, j) values bundle s = (c, y1, y2) at its own wages:
//     U_ij(s) = (v1(y1 / w1_i) + v2(y2 / w2_j)) + ln c,
// with each spouse's term v of the economy's preference family (ln(1 - h)
// in the built-in economy).  The husband's term depends on the couple only
// through its husband class, the wife's only through her class, and ln c
// not at all.  So the tables hold each spouse's term once per (class,
// bundle), N T and M T of them, and ln c once per bundle; the utility of
// any bundle to any of the N M types is then two additions.  Every pass
// over all ordered pairs of types (the verifier's, the optimum's pair scan)
// reads them, at (N + M) T doubles (8 MB at 80 classes, 66 MB at 160)
// instead of T^2 valuations of three logarithms.
//
// Invariant: utility(i, j, s) is bundle_utility(preferences, w1_i, w2_j,
// bundle s) to the last bit, for every bundle, feasible or not.  Each term
// is the household model's own operation on the same operands (the same
// division into hours, the same test of the feasible set, hours_term and
// std::log), and the utility adds them in the model's order, the spouses
// first.  A term outside the feasible set (hours above 0.99 or below 0 at
// that class's wage, consumption below 0.01) is stored as -infinity and no
// logarithm is taken of it.  The rows therefore give a sum of -infinity
// (or not a number, beside an infinite consumption) for a bundle the couple
// cannot live on, so that a pass that only compares sums never finds it
// envied; utility() returns the model's INFEASIBLE for it instead, so that
// a gain U(other) - U(own) is the model's number.  Only parameters so large
// that a term of a feasible bundle overflows to -infinity would blur the
// two; the tables notice such a term and then ask the model for the
// utility of every bundle that shows -infinity.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "model/bundle.hpp"
#include "model/economy.hpp"

namespace coupletax {

class ClassUtilityTables {
public:
    // bundles[s] is the bundle of type s in grid order (husband class
    // outer), one for every type of the economy.
    ClassUtilityTables(const Economy& economy, std::vector<Bundle> bundles)
        : ClassUtilityTables(economy, std::move(bundles), 1,
                             [](unsigned, const auto& work) { work(0U); }) {}

    // The same tables, built in `blocks` blocks of rows (classes): run(blocks,
    // work) calls work(0) ... work(blocks - 1), each once, in any order or
    // at the same time (each block fills rows of its own), and returns when
    // all have ended.  The tables do not depend on the blocks.
    template <typename Run>
    ClassUtilityTables(const Economy& economy, std::vector<Bundle> bundles, unsigned blocks,
                       const Run& run)
        : ClassUtilityTables(economy, std::move(bundles), Unfilled{}) {
        std::vector<char> infinite(blocks, 0);
        run(blocks, [&](unsigned block) { infinite[block] = fill_rows(block, blocks) ? 1 : 0; });
        for (const char found : infinite) infinite_terms_ = infinite_terms_ || found != 0;
    }

    std::size_t types() const { return bundles_.size(); }

    // The husband's term of every bundle at the wage of husband class i
    // (1..N), in grid order; -infinity where his hours lie outside [0, 0.99].
    const double* husband_terms(int i) const {
        return husband_.data() + static_cast<std::size_t>(i - 1) * types();
    }
    // The wife's term of every bundle at the wage of wife class j (1..M).
    const double* wife_terms(int j) const {
        return wife_.data() + static_cast<std::size_t>(j - 1) * types();
    }
    // ln c of every bundle; -infinity where c lies below 0.01.
    const double* consumption_terms() const { return consumption_.data(); }

    // What a couple of classes (i, j) gets from bundle s: bundle_utility of
    // the economy's preferences at its wages, INFEASIBLE outside its
    // feasible set.
    double utility(int i, int j, std::size_t s) const;

    // utility(i, j, s) for the bundles s in [first, last), into
    // out[0 .. last - first): a block at a time, a pass over every bundle
    // keeps its utilities in the nearest cache.
    void utilities(int i, int j, std::size_t first, std::size_t last, double* out) const;

private:
    // Everything but the spouses' rows, which are made room for.
    struct Unfilled {};
    ClassUtilityTables(const Economy& economy, std::vector<Bundle> bundles, Unfilled rows);
    // Block `block` of `blocks` of the rows, the husband classes' then the
    // wife classes'; true if a term of a feasible bundle is -infinity.
    bool fill_rows(unsigned block, unsigned blocks);
    double model_utility(int i, int j, std::size_t s) const;

    Preferences preferences_;
    std::vector<double> husband_wage_;
    std::vector<double> wife_wage_;
    std::vector<Bundle> bundles_;
    std::vector<double> husband_;  // husband classes x bundles
    std::vector<double> wife_;     // wife classes x bundles
    std::vector<double> consumption_;
    // A term of a feasible bundle came out as -infinity: -infinity no
    // longer means "outside the feasible set" by itself.
    bool infinite_terms_ = false;
};

}  // namespace coupletax
