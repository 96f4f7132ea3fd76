// Whether two names are the same file: directly, through links, through
// "." and "..", and for files that do not exist yet.

#include "output/same_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;
using testing::write_bytes;

TEST(ReportOutputPath, RecognisesTheSameFileUnderAnyName) {
    const TemporaryDirectory dir;
    const std::filesystem::path d = dir.path();
    write_bytes(d / "result.txt", "x");
    write_bytes(d / "other.txt", "y");
    std::filesystem::create_symlink(d / "result.txt", d / "symlink.txt");
    std::filesystem::create_hard_link(d / "result.txt", d / "hardlink.txt");
    std::filesystem::create_directory(d / "sub");
    std::filesystem::create_directory_symlink(d, d / "sub" / "up");
    const struct {
        std::filesystem::path a;
        std::filesystem::path b;
        bool same;
    } cases[] = {
        {d / "result.txt", d / "result.txt", true},
        {d / "symlink.txt", d / "result.txt", true},
        {d / "hardlink.txt", d / "result.txt", true},
        {d / "sub" / ".." / "result.txt", d / "result.txt", true},
        {d / "sub" / "up" / "result.txt", d / "result.txt", true},
        {d / "other.txt", d / "result.txt", false},
        // A file that does not exist yet: compared by its resolved name.
        {d / "new.html", d / "result.txt", false},
        {d / "sub" / "up" / "new.html", d / "new.html", true},
        {d / "new.html", d / "new.csv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.string() + " vs " + c.b.string());
        EXPECT_EQ(same_file(c.a, c.b), c.same);
    }
    // Relative to the current directory.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(d);
    EXPECT_TRUE(same_file("result.txt", d / "result.txt"));
    EXPECT_TRUE(same_file("./new.html", d / "new.html"));
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace coupletax
