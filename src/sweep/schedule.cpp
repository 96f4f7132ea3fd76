#include "sweep/schedule.hpp"

#include <algorithm>

#include "sweep/warm_start.hpp"

namespace coupletax {

Schedule::Schedule(const Sweep& sweep, std::vector<PointState> states)
    : sweep_(sweep),
      states_(std::move(states)),
      to_solved_(states_.size(), FAR),
      to_started_(states_.size(), FAR) {
    // The edges of the sweep count as started, one step beyond its first
    // and last values: the first points taken are then spread inside it,
    // and its ends, often its hardest economies, start warm.
    for (std::size_t p = 0; p < states_.size(); ++p) {
        const PointIndex index = sweep_.index_of(p);
        for (std::size_t k = 0; k < index.size(); ++k) {
            const std::size_t n = sweep_.parameters[k].values.size();
            to_started_[p] = std::min({to_started_[p], index[k] + 1, n - index[k]});
        }
    }
    for (std::size_t p = 0; p < states_.size(); ++p) {
        if (states_[p] == PointState::solved) {
            update(to_solved_, p);
            any_solved_ = true;
        }
        if (states_[p] != PointState::pending) {
            update(to_started_, p);
        }
        // A failed point of an earlier run is tried again.
        if (states_[p] == PointState::failed) states_[p] = PointState::pending;
    }
}

void Schedule::update(std::vector<std::size_t>& nearest, std::size_t point) {
    for (std::size_t p = 0; p < nearest.size(); ++p) {
        const std::size_t d = point_distance(sweep_, p, point);
        if (d < nearest[p]) nearest[p] = d;
    }
}

bool Schedule::better(std::size_t p, std::size_t than) const {
    if (any_solved_) return to_solved_[p] < to_solved_[than];
    return to_started_[p] > to_started_[than];
}

std::optional<std::size_t> Schedule::take() {
    std::optional<std::size_t> best;
    for (std::size_t p = 0; p < states_.size(); ++p) {
        if (states_[p] != PointState::pending) continue;
        if (!best || better(p, *best)) best = p;
    }
    if (best) {
        states_[*best] = PointState::running;
        update(to_started_, *best);
    }
    return best;
}

void Schedule::finish(std::size_t point, PointState state) {
    states_[point] = state;
    if (state == PointState::solved) {
        update(to_solved_, point);
        any_solved_ = true;
    }
}

void Schedule::release(std::size_t point) { states_[point] = PointState::pending; }

std::size_t Schedule::count(PointState state) const {
    std::size_t n = 0;
    for (const PointState s : states_) n += s == state ? 1 : 0;
    return n;
}

}  // namespace coupletax
