// Pooling: types that share one bundle, exactly.

#include "analysis/pooling.hpp"

#include <gtest/gtest.h>

#include "analysis/structure_fixture.hpp"

namespace coupletax {
namespace {

using testing::type;

TEST(ReportPooling, GroupsTypesWithExactlyEqualBundles) {
    const std::vector<TypeFigures> figures{
        type(1, 1, 0.2, 0.1, 0.0), type(1, 2, 0.2, 0.1, 0.0),        type(2, 1, 0.3, 0.2, 0.1),
        type(2, 2, 0.2, 0.1, 0.0), type(3, 1, 0.3, 0.2, 0.1 + 1e-6), type(3, 2, 0.3, 0.2, 0.1)};
    const Pooling p = find_pooling(figures);
    EXPECT_EQ(p.distinct_bundles, 3);
    ASSERT_EQ(p.shared.size(), 2u);
    EXPECT_EQ(p.shared[0], (std::vector<CoupleType>{{1, 1}, {1, 2}, {2, 2}}));
    EXPECT_EQ(p.shared[1], (std::vector<CoupleType>{{2, 1}, {3, 2}}))
        << "a millionth apart is apart";
    EXPECT_EQ(p.pooled_types(), 5);
}

TEST(ReportPooling, NoGroupsWhenEveryBundleDiffers) {
    const Pooling p = find_pooling({type(1, 1, 0.2, 0.1, 0.0), type(1, 2, 0.2, 0.1, 1e-12)});
    EXPECT_EQ(p.distinct_bundles, 2);
    EXPECT_TRUE(p.shared.empty());
    EXPECT_EQ(p.pooled_types(), 0);
}

// An exact optimum's pooled types agree to the solver's precision, about
// 1e-9: within POOLING_DISTANCE they are one bundle, a millionth apart
// they are not.
TEST(ReportPooling, WithinTheSolversDistanceBundlesAreOne) {
    const std::vector<TypeFigures> figures{
        type(1, 1, 0.2, 0.1, 0.0), type(1, 2, 0.2 + 1e-9, 0.1, 0.0),
        type(2, 1, 0.2, 0.1 - 2e-9, 3e-10), type(2, 2, 0.2 + 1e-6, 0.1, 0.0)};
    const Pooling p = find_pooling(figures, POOLING_DISTANCE);
    EXPECT_EQ(p.distinct_bundles, 2);
    ASSERT_EQ(p.shared.size(), 1u);
    EXPECT_EQ(p.shared[0], (std::vector<CoupleType>{{1, 1}, {1, 2}, {2, 1}}));
    EXPECT_EQ(find_pooling(figures).distinct_bundles, 4) << "exactly: all apart";
}

}  // namespace
}  // namespace coupletax
