// The extensive margin: a wife's decision to work at all.
//
// Working costs a couple a fixed amount q of utility, the same whatever the
// hours; q differs among couples of the same wage type and is distributed
// by a continuous law F (logistic or normal, mean m, scale s > 0).  A couple
// offered a bundle with a working wife worth U_w and one with a non-working
// wife worth U_n works when U_w - q > U_n, so the share of working couples
// is F(D), D = U_w - U_n, and the couples' expected utility is
//     E max(U_w - q, U_n) = U_n + G(D),   G(D) = E (D - q)^+,
// with G'(D) = F(D) and G''(D) = f(D), the law's density.  In closed form:
//   logistic: F = sigmoid(z), z = (D - m) / s,  G = s ln(1 + e^z),
//             f = F (1 - F) / s,  f' = F (1 - F) (1 - 2F) / s^2;
//   normal:   F = Phi(z),  G = (D - m) Phi(z) + s phi(z) = s (z Phi(z) + phi(z)),
//             f = phi(z) / s,  f' = -z phi(z) / s^2.
// The law covers negative costs as well (a taste for work): the mean and
// the scale set how many couples would work even at a net loss in goods.
#pragma once

#include <optional>
#include <string_view>

namespace coupletax {

enum class CostLaw { logistic, normal };

struct CostDistribution {
    CostLaw law = CostLaw::logistic;
    double mean = 0.0;   // m
    double scale = 1.0;  // s > 0
};

// The law's terms at D: the share F(D), the expected gain G(D), the density
// f(D) = F'(D) and its slope f'(D).  Every term is computed without
// overflow or cancellation for any finite D: the logistic's from
// exp(-|z|) only; the normal's share and its complement from erfc (G by
// s (z Phi(z) + phi(z)), which loses about log10(z^2) digits of its
// relative accuracy far below the mean, where G is below 1e-20 s).
struct ParticipationTerms {
    double share;          // F(D)
    double non_share;      // 1 - F(D), computed as such (no cancellation)
    double gain;           // G(D) = E (D - q)^+
    double density;        // f(D)
    double density_slope;  // f'(D)
};
ParticipationTerms participation_terms(const CostDistribution& cost, double difference);

// A type's expected welfare term over the cost, E Phi(max(U_w - q, U_n)),
// with the planner's transform Phi (model/economy.hpp), and its first and
// second derivatives in U_w and U_n.
//   aversion 0 (either law):  U_n + G(D); d_w = F, d_n = 1 - F,
//                             dd_ww = dd_nn = f, dd_wn = -f.
//   aversion rho > 0 (normal law only): with K = E exp(-rho V),
//     K = e^{-rho U_n} Phi(-z) + B,  B = e^{-rho U_w + rho m + rho^2 s^2 / 2} Phi(z - rho s),
//     the value (1 - K) / rho, computed as (-expm1(-rho U_n) + (e^{-rho U_n} F - B)) / rho;
//     d_w = B, d_n = A = e^{-rho U_n} Phi(-z), and with C = e^{-rho U_n} phi(z):
//     dd_ww = -rho B + C / s, dd_nn = -rho A + C / s, dd_wn = -C / s.
//   (The logistic's truncated exponential moment has no closed form; the
//   economy file refuses it with an averse planner.)
struct ExpectedWelfare {
    double value;
    double d_working;
    double d_idle;
    double dd_working;
    double dd_idle;
    double dd_cross;
};
ExpectedWelfare expected_welfare(const CostDistribution& cost, double aversion, double u_working,
                                 double u_idle);

// "logistic" or "normal", and back.
std::string_view cost_law_name(CostLaw law);
std::optional<CostLaw> cost_law_of(std::string_view name);

}  // namespace coupletax
