/*
 * Condenses the wife's side of the jointness measurement into one correlation and a few counts,
 * after passing the allocation's numbers through six-decimal text when asked.
 */
#include "optimum/wedge_pattern.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "analysis/jointness.hpp"
#include "analysis/type_figures.hpp"

namespace coupletax {

namespace {

double six_decimals(double value) {
    // The longest finite double takes 317 characters in "%f" (sign, 309 digits, point, six
    // decimals), so 512 never cuts one short; 1e-10 comes back as 0.
    std::array<char, 512> text{};
    std::snprintf(text.data(), text.size(), "%f", value);
    return std::strtod(text.data(), nullptr);
}

}  // namespace

TypeGrid as_written(const TypeGrid& allocation) {
    TypeGrid written = allocation;
    for (Bundle& b : written.bundles) {
        b = {six_decimals(b.consumption), six_decimals(b.husband_income),
             six_decimals(b.wife_income)};
    }
    return written;
}

WedgePattern wife_wedge_pattern(const TypeGrid& allocation, bool as_in_result_file) {
    const TypeGrid read = as_in_result_file ? as_written(allocation) : allocation;
    // The figure source has to agree with the rounding of `read`, so one flag picks both.
    const SpouseJointness wife =
        measure_jointness(type_figures(read), allocation.husband_classes(),
                          as_in_result_file ? FigureSource::six_decimals : FigureSource::solver)
            .wife;
    WedgePattern pattern;
    pattern.rank_correlation = wife.rank_correlation;
    pattern.working_wives = wife.workers;
    pattern.column_steps = wife.steps.total();
    pattern.falling_steps = wife.steps.fall;
    pattern.rising_steps = wife.steps.rise;
    pattern.level_steps = wife.steps.stay;
    return pattern;
}

}  // namespace coupletax
