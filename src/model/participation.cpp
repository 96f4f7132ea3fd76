/*
 * Turns the utility difference between working and not working into the share of couples that
 * work, the expected gain and their slopes, and builds the welfare term and its derivatives on top
 * of these. Both steps standardise the difference by the same mean and scale, so the scale must
 * not be zero. With positive aversion the welfare formulas are the normal law's, whatever law the
 * distribution names.
 */
#include "model/participation.hpp"

#include <cmath>

namespace coupletax {

namespace {

constexpr double INVERSE_SQRT_TWO = 0.70710678118654752440;
constexpr double INVERSE_SQRT_TWO_PI = 0.39894228040143267794;

ParticipationTerms logistic_terms(double z, double s) {
    // e = exp(-|z|) in (0, 1]: the share and its complement are 1 / (1 + e)
    // and e / (1 + e), one way round or the other, and ln(1 + e^z) is
    // max(z, 0) + ln(1 + e).
    const double e = std::exp(-std::fabs(z));
    // At z = 2, e is 0.1353, larger 0.8808 and smaller 0.1192; z = -2 gives the same pair and the
    // sign test swaps them.
    const double larger = 1.0 / (1.0 + e);
    const double smaller = e / (1.0 + e);
    const double share = z >= 0.0 ? larger : smaller;
    const double non_share = z >= 0.0 ? smaller : larger;
    const double softplus = (z > 0.0 ? z : 0.0) + std::log1p(e);
    const double spread = share * non_share;
    return {share, non_share, s * softplus, spread / s, (spread * (non_share - share)) / (s * s)};
}

ParticipationTerms normal_terms(double z, double s) {
    // Each tail gets its own erfc, because 1 - share would round to 0 far above the mean: at z =
    // 10 non_share is still about 7.6e-24.
    const double share = 0.5 * std::erfc(-z * INVERSE_SQRT_TWO);
    const double non_share = 0.5 * std::erfc(z * INVERSE_SQRT_TWO);
    const double phi = INVERSE_SQRT_TWO_PI * std::exp(-0.5 * (z * z));
    return {share, non_share, s * (z * share + phi), phi / s, -(z * phi) / (s * s)};
}

}  // namespace

ParticipationTerms participation_terms(const CostDistribution& cost, double difference) {
    const double z = (difference - cost.mean) / cost.scale;
    return cost.law == CostLaw::logistic ? logistic_terms(z, cost.scale)
                                         : normal_terms(z, cost.scale);
}

ExpectedWelfare expected_welfare(const CostDistribution& cost, double aversion, double u_working,
                                 double u_idle) {
    const ParticipationTerms p = participation_terms(cost, u_working - u_idle);
    // The averse value divides by rho, so zero aversion needs its own branch.
    if (aversion == 0.0) {
        return {u_idle + p.gain, p.share, p.non_share, p.density, p.density, -p.density};
    }
    const double rho = aversion;
    const double s = cost.scale;
    const double z = (u_working - u_idle - cost.mean) / s;
    const double idle_weight = std::exp(-rho * u_idle);
    // B = e^{-rho U_n} e^{rho s (rho s / 2 - z)} Phi(z - rho s), in logarithms
    // so that a vanishing Phi cannot meet an overflowing exponential.
    const double lower = 0.5 * std::erfc(-(z - rho * s) * INVERSE_SQRT_TWO);
    // Once lower has underflowed to 0 its logarithm is minus infinity, so the weight is set to 0
    // directly.
    const double working_weight =
        lower > 0.0
            ? std::exp((-rho * u_idle + (rho * s) * (0.5 * (rho * s) - z)) + std::log(lower))
            : 0.0;
    const double idle_term = idle_weight * p.non_share;  // A
    const double bend =
        idle_weight * (INVERSE_SQRT_TWO_PI * std::exp(-0.5 * (z * z))) / s;  // C / s
    // expm1 keeps the digits that 1 - exp(-rho U_n) would lose when rho U_n is small.
    return {(-std::expm1(-rho * u_idle) + (idle_weight * p.share - working_weight)) / rho,
            working_weight,
            idle_term,
            -rho * working_weight + bend,
            -rho * idle_term + bend,
            -bend};
}

std::string_view cost_law_name(CostLaw law) {
    return law == CostLaw::logistic ? "logistic" : "normal";
}

std::optional<CostLaw> cost_law_of(std::string_view name) {
    if (name == "logistic") return CostLaw::logistic;
    if (name == "normal") return CostLaw::normal;
    return std::nullopt;
}

}  // namespace coupletax
