// Reading an economy file (TOML) into the model's Economy.  The keys are
// those of the schema in models/README.md; every scalar has a dotted path
// (population.correlation, planner.aversion, ...) by which sweeps name it.
//
// Bad input (a TOML syntax error, an unknown key, a wrong type, a value out
// of range, a table whose size does not match the classes) is one line:
//     FILE:LINE: KEY: what is wrong
// and no economy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/economy.hpp"

namespace coupletax {

struct EconomyFile {
    bool ok = false;
    Economy economy;
    std::string error;  // one line, without a line end
};

// A scalar of the schema set by its dotted path, as a sweep varies it
// ("population.correlation", "wages.wife.step", "wages.husband.count").  It
// replaces the file's value, or adds the key, before the file is checked, so
// that an override out of range is refused as the file's own value would be
// (its line is that of its table, or 0 for a table the file does not have).
struct EconomyOverride {
    std::string path;
    double value;
};
// "path = value" with the value in round-trip form ("%.17g").
std::string override_text(const EconomyOverride& o);

// An economy file may have at most this many bytes (a 200 x 200 economy
// with a table of masses and of weights written with 17 digits is about
// 1.6 MB); a larger file, a folder, a device or a pipe is refused before
// anything is parsed.
inline constexpr std::size_t MAX_ECONOMY_FILE_BYTES = std::size_t{8} << 20U;

// Each spouse has at most this many wage classes, by count or by list.
inline constexpr std::size_t MAX_CLASSES = 1000;

// Why `name` cannot be an economy's name, or "": it is written as it is
// into the CSV the optimum writes (economy,<name>,<hash>), a page's title
// and the terminal, so it is one line, holds no control character (no
// escape sequence reaches a terminal) and no comma or quote.
std::string economy_name_problem(std::string_view name);

// Whether the text holds a byte below 0x20 or DEL (a line end, a tab, ESC,
// BEL, NUL).
bool has_control_character(std::string_view text);

// The file's bytes, parsed; the economy's hash is that of the bytes and its
// name the file's `name` (the file's stem when it has none).  With
// overrides the hash is that of the bytes followed, for each override, by a
// line end and override_text: another economy, another hash.
EconomyFile read_economy_file(const std::filesystem::path& path,
                              const std::vector<EconomyOverride>& overrides = {});

// The same from text in memory; `label` names the file in messages.
EconomyFile parse_economy(std::string_view text, std::string_view label,
                          std::string_view default_name = "economy",
                          const std::vector<EconomyOverride>& overrides = {});

// 64-bit FNV-1a of the bytes as 16 lower-case hex digits.
std::string fnv1a_hex(std::string_view bytes);

// The population rule "correlated": a Gaussian copula with correlation r
// between the spouses' wage ranks, discretised on the classes' rank
// midpoints u_i = (i - 1/2) / N and v_j = (j - 1/2) / M: the copula density
// at (u_i, v_j), then rows and columns scaled in turn (200 rounds) so that
// every husband class holds M couples and every wife class N, total N * M.
// At r = 0 every mass is exactly 1, the uniform population.
std::vector<double> correlated_masses(int husband_classes, int wife_classes, double correlation);

}  // namespace coupletax
