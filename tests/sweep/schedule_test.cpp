// The order of the points: spread out while nothing is solved, then each
// next point beside one already solved, so that its solve starts warm.

#include "sweep/schedule.hpp"

#include <gtest/gtest.h>

#include "sweep/warm_start.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;

Sweep line_of(std::size_t points) {
    Sweep sweep;
    SweepParameter p;
    p.path = "planner.aversion";
    for (std::size_t k = 0; k < points; ++k) p.values.push_back(static_cast<double>(k));
    sweep.parameters.push_back(p);
    return sweep;
}

// 32 points on 8 workers: the first eight are spread over the line (each as
// far as it can be from those before it); every later point is at most two
// steps from a solved one, and most are one step (two steps only where
// both neighbours of the solved points are being solved already).
TEST(Schedule, SpreadsTheFirstPointsThenTakesNeighboursOfSolvedOnes) {
    const Sweep sweep = line_of(32);
    Schedule schedule(sweep, std::vector<PointState>(32, PointState::pending));
    std::vector<std::size_t> first;
    for (int w = 0; w < 8; ++w) first.push_back(*schedule.take());
    EXPECT_EQ(first, (std::vector<std::size_t>{0, 31, 15, 23, 7, 11, 19, 27}));
    std::vector<std::size_t> running = first;
    std::size_t taken = 8;
    int beside = 0;  // later points one step from a solved one
    while (!running.empty()) {
        const std::size_t done = running.front();
        running.erase(running.begin());
        schedule.finish(done, PointState::solved);
        const std::optional<std::size_t> next = schedule.take();
        if (!next) continue;
        ++taken;
        std::size_t nearest = 99;
        for (std::size_t p = 0; p < 32; ++p) {
            if (schedule.state(p) == PointState::solved) {
                nearest = std::min(nearest, point_distance(sweep, p, *next));
            }
        }
        EXPECT_LE(nearest, 2U) << "point " << *next;
        beside += nearest == 1 ? 1 : 0;
        running.push_back(*next);
    }
    EXPECT_EQ(taken, 32U);
    EXPECT_GE(beside, 20) << "of 24";
    EXPECT_EQ(schedule.count(PointState::solved), 32U);
}

// Points solved by an earlier run are not taken again; failed ones are.
TEST(Schedule, TakesFailedPointsAgainButNotSolvedOnes) {
    const Sweep sweep = line_of(4);
    Schedule schedule(
        sweep, {PointState::solved, PointState::failed, PointState::pending, PointState::solved});
    std::vector<std::size_t> taken;
    while (const auto p = schedule.take()) taken.push_back(*p);
    EXPECT_EQ(taken, (std::vector<std::size_t>{1, 2}));
}

// Two parameters: distance counts the steps along both.
TEST(Schedule, DistanceCountsStepsAlongEveryParameter) {
    Sweep sweep = line_of(3);
    sweep.parameters.push_back(sweep.parameters[0]);
    sweep.parameters[1].path = "budget.revenue";
    EXPECT_EQ(point_distance(sweep, sweep.point_of({0, 0}), sweep.point_of({2, 1})), 3U);
    EXPECT_EQ(point_distance(sweep, sweep.point_of({1, 2}), sweep.point_of({1, 0})), 2U);
}

}  // namespace
}  // namespace coupletax
