// Reading a tax regime file (TOML) into a schedule; the keys are those of
// models/README.md:
//
//     name = "joint, two brackets"
//     base = "joint"          # "individual", "joint" or "splitting"
//     transfer = "balance"    # a lump sum per couple, or "balance"
//     thresholds = [0.635]    # where each next rate starts, in the base's income
//     rates = [0.35, 0.13]    # one more rate than thresholds
//     fixed = ["thresholds"]  # what --optimise keeps as written
//
// With base = "individual", husband_thresholds / husband_rates and
// wife_thresholds / wife_rates give each spouse a schedule of his or her own
// (a gender-based schedule); thresholds / rates alone are the same for both.
//
// Bad input is one line `FILE:LINE: KEY: problem` and no regime.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/tax_schedule.hpp"

namespace coupletax {

struct Regime {
    std::string name;
    TaxSchedule schedule;
    bool balance = true;        // the transfer is set so that the budget is met
    bool gender_based = false;  // individual: the spouses' brackets may differ
    // What the optimiser keeps as written.
    bool fixed_husband_rates = false;
    bool fixed_husband_thresholds = false;
    bool fixed_wife_rates = false;
    bool fixed_wife_thresholds = false;
};

struct RegimeFile {
    bool ok = false;
    Regime regime;
    std::string error;  // one line, without a line end
};

// The largest regime file read: a regime is a few lines.
inline constexpr std::size_t MAX_REGIME_FILE_BYTES = std::size_t{1} << 20U;

RegimeFile parse_regime(std::string_view text, std::string_view label,
                        std::string_view default_name = "regime");
RegimeFile read_regime_file(const std::filesystem::path& path);

}  // namespace coupletax
