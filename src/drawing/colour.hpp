// Colours of the drawings: RGB triples, palettes as stops interpolated
// linearly, and their hex form for SVG.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace coupletax {

struct Rgb {
    double r, g, b;
};

// Perceptually even low-to-high colours, and a blue-white-red scale for
// signed figures: blue for net transfers and negative rates, red for taxes.
constexpr std::array<Rgb, 5> SEQUENTIAL{
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};
constexpr std::array<Rgb, 7> DIVERGING{{{33, 102, 172},
                                        {103, 169, 207},
                                        {209, 229, 240},
                                        {247, 247, 247},
                                        {253, 219, 199},
                                        {239, 138, 98},
                                        {178, 24, 43}}};

template <std::size_t N>
Rgb interpolate(const std::array<Rgb, N>& stops, double t) {
    // t is clamped before it is scaled, so NaN and the infinities land on
    // an end of the scale instead of reaching the conversion to an index.
    if (!(t >= 0.0)) t = 0.0;
    if (!(t <= 1.0)) t = 1.0;
    const double position = t * static_cast<double>(N - 1);
    const auto lower = std::min(static_cast<std::size_t>(position), N - 2);
    const double f = position - static_cast<double>(lower);
    const Rgb& a = stops[lower];
    const Rgb& b = stops[lower + 1];
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

inline std::string hex(const Rgb& c) {
    const auto channel = [](double v) {
        return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", channel(c.r), channel(c.g),
                  channel(c.b));
    return text.data();
}

}  // namespace coupletax
