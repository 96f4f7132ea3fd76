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
    const double larger = 1.0 / (1.0 + e);
    const double smaller = e / (1.0 + e);
    const double share = z >= 0.0 ? larger : smaller;
    const double non_share = z >= 0.0 ? smaller : larger;
    const double softplus = (z > 0.0 ? z : 0.0) + std::log1p(e);
    const double spread = share * non_share;
    return {share, non_share, s * softplus, spread / s, (spread * (non_share - share)) / (s * s)};
}

ParticipationTerms normal_terms(double z, double s) {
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

std::string_view cost_law_name(CostLaw law) {
    return law == CostLaw::logistic ? "logistic" : "normal";
}

std::optional<CostLaw> cost_law_of(std::string_view name) {
    if (name == "logistic") return CostLaw::logistic;
    if (name == "normal") return CostLaw::normal;
    return std::nullopt;
}

}  // namespace coupletax
