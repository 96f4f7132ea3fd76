// Participation: which spouses work, counted per type.

#include "analysis/participation.hpp"

#include <gtest/gtest.h>

#include "analysis/structure_fixture.hpp"

namespace coupletax {
namespace {

using testing::type;

TEST(ReportParticipation, CountsEachCombinationOfWorkingSpouses) {
    // The last two arguments are the husband's and the wife's income, so the first four types give
    // one case each: neither, he alone, she alone, both.
    const std::vector<TypeFigures> figures{type(1, 1, 0.2, 0.0, 0.0), type(1, 2, 0.2, 0.1, 0.0),
                                           type(2, 1, 0.2, 0.0, 0.05), type(2, 2, 0.3, 0.1, 0.05),
                                           type(3, 3, 0.3, 1e-9, 1e-9)};
    const Participation p = count_participation(figures);
    EXPECT_EQ(p.neither, 1);
    EXPECT_EQ(p.husband_only, 1);
    EXPECT_EQ(p.wife_only, 1);
    // Type (2,2) and type (3,3), whose spouses earn just 1e-9 each.
    EXPECT_EQ(p.both, 2) << "any positive income counts as working";
}

}  // namespace
}  // namespace coupletax
