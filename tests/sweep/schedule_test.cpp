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

// The distance from `point` to the nearest solved point.
std::size_t to_solved(const Sweep& sweep, const Schedule& schedule, std::size_t point) {
    std::size_t nearest = 1000;
    for (std::size_t p = 0; p < sweep.points(); ++p) {
        if (schedule.state(p) == PointState::solved) {
            nearest = std::min(nearest, point_distance(sweep, p, point));
        }
    }
    return nearest;
}

// 32 points on 8 workers: the first eight are spread inside the line (the
// middle first, none at an end, none next to another); once a point is
// solved, each point taken is one of the pending points nearest to a
// solved one, and every point is taken once.
TEST(Schedule, SpreadsTheFirstPointsThenTakesNeighboursOfSolvedOnes) {
    const Sweep sweep = line_of(32);
    Schedule schedule(sweep, std::vector<PointState>(32, PointState::pending));
    std::vector<std::size_t> first;
    for (int w = 0; w < 8; ++w) first.push_back(*schedule.take());
    EXPECT_EQ(first.front(), 15U);
    for (std::size_t a = 0; a < first.size(); ++a) {
        EXPECT_NE(first[a], 0U);
        EXPECT_NE(first[a], 31U);
        for (std::size_t b = 0; b < a; ++b)
            EXPECT_GE(point_distance(sweep, first[a], first[b]), 2U);
    }
    std::vector<std::size_t> running = first;
    std::vector<int> taken(32, 0);
    for (const std::size_t p : first) ++taken[p];
    while (!running.empty()) {
        schedule.finish(running.front(), PointState::solved);
        running.erase(running.begin());
        std::size_t nearest = 1000;
        for (std::size_t p = 0; p < 32; ++p) {
            if (schedule.state(p) == PointState::pending) {
                nearest = std::min(nearest, to_solved(sweep, schedule, p));
            }
        }
        const std::optional<std::size_t> next = schedule.take();
        if (!next) continue;
        EXPECT_EQ(to_solved(sweep, schedule, *next), nearest) << "point " << *next;
        ++taken[*next];
        running.push_back(*next);
    }
    EXPECT_EQ(taken, std::vector<int>(32, 1));
    EXPECT_EQ(schedule.count(PointState::solved), 32U);
}

// One worker walks out from the middle: every point after the first is
// next to a solved one, the ends included.
TEST(Schedule, OneWorkerWalksOutFromTheMiddle) {
    const Sweep sweep = line_of(9);
    Schedule schedule(sweep, std::vector<PointState>(9, PointState::pending));
    std::vector<std::size_t> order;
    while (const auto p = schedule.take()) {
        if (!order.empty()) {
            EXPECT_EQ(to_solved(sweep, schedule, *p), 1U) << *p;
        }
        order.push_back(*p);
        schedule.finish(*p, PointState::solved);
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 3, 2, 1, 0, 5, 6, 7, 8}));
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
