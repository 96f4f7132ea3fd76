// The order in which a machine's workers take the points of a sweep: each
// free worker takes the point nearest to one already solved, so that its
// solve can start from that optimum (warm_start.hpp); while nothing is
// solved yet, the workers start far apart (each next point as far as
// possible from those already started and from the edges of the sweep), so
// that every later point has a solved neighbour soon and the extreme values
// of the parameters, where solves from the benchmark tend to be hardest,
// start warm.  Ties go to the lowest point number.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "sweep/sweep_file.hpp"

namespace coupletax {

enum class PointState { pending, running, solved, failed };

class Schedule {
public:
    // `states` as found in the folder: solved and failed points are not
    // taken again this run (a failed point is solved again by the next run).
    Schedule(const Sweep& sweep, std::vector<PointState> states);

    std::optional<std::size_t> take();                 // pending -> running
    void finish(std::size_t point, PointState state);  // running -> solved or failed
    void release(std::size_t point);                   // running -> pending (interrupted)
    PointState state(std::size_t point) const { return states_[point]; }
    std::size_t count(PointState state) const;

private:
    static constexpr std::size_t FAR = std::numeric_limits<std::size_t>::max();
    void update(std::vector<std::size_t>& nearest, std::size_t point);
    // Whether pending point p comes before pending point `than` (which is
    // lower-numbered).
    bool better(std::size_t p, std::size_t than) const;

    const Sweep& sweep_;
    std::vector<PointState> states_;
    std::vector<std::size_t> to_solved_;  // distance to the nearest solved point
    // to the nearest point started or finished, or to the sweep's edge
    std::vector<std::size_t> to_started_;
    bool any_solved_ = false;
};

}  // namespace coupletax
