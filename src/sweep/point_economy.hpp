// The economy of one point of a sweep: the base economy file with the
// sweep's numbers set, as the text of an economy file, and that text read
// the way a single solve reads its --model file, so that a value out of a
// parameter's range is refused with the same words as a single solve.
#pragma once

#include <cstddef>
#include <string>

#include "model/economy.hpp"
#include "optimum/optimum_run.hpp"
#include "sweep/sweep_file.hpp"

namespace coupletax {

// The base economy's table with the point's values set (counts as TOML
// integers, everything else as floats) and its name extended by them, e.g.
// "builtin (population.correlation = 0.5)" (the base's name as a single
// solve of it gives it: its `name`, or its file's stem), serialised again: an economy's
// name holds no commas or quotes, so that it can stand in a CSV field and a
// file's header as it is.  Floats are
// written with 17 significant digits, so they read back to the same bits.
std::string point_economy_text(const Sweep& sweep, std::size_t point);

// "population.correlation = 0.5; planner.aversion = 2": the point's values.
std::string point_label(const Sweep& sweep, std::size_t point);

struct PointEconomy {
    bool ok = false;    // the economy file's reader took it
    std::string error;  // one line
    Economy economy;
    std::string name;
    int husband_classes = 0;
    int wife_classes = 0;
    OptimumRequest request;  // what compute_optimum solves for this economy
};

// `label` names the text in the reader's messages: the point's file name,
// so that a message reads as a single solve of that file would give it.
PointEconomy read_point_economy(const std::string& text, const std::string& label);

// One point's economy read as above; "" or the problem, naming the point
// and its values.
std::string check_point_economy(const Sweep& sweep, std::size_t point);

// Every point's, in order; "" or the first problem.
std::string check_point_economies(const Sweep& sweep);

}  // namespace coupletax
