// Reading an input file the user names: the bytes of a regular file up to
// its cap; a folder, a device, a pipe without a writer and a file over the
// cap refused in their own words and at once; a file that cannot be opened
// with the system's reason.  And the one rule that makes a name part of a
// file's name.

#include "output/input_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/file_name_part.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;
using testing::write_bytes;

TEST(InputFile, ReadsARegularFileAndRefusesEverythingElseWithoutWaiting) {
    const TemporaryDirectory dir;
    const std::filesystem::path d = dir.path();
    write_bytes(d / "small.toml", std::string("a\0b\r\n", 5));
    write_bytes(d / "at_cap.toml", std::string(100, 'x'));
    write_bytes(d / "over_cap.toml", std::string(101, 'x'));
    write_bytes(d / "empty.toml", "");
    ASSERT_EQ(mkfifo((d / "pipe").c_str(), 0600), 0);  // no writer: open would block
    write_bytes(d / "locked.toml", "x");
    std::filesystem::permissions(d / "locked.toml", std::filesystem::perms::none);
    const struct {
        std::filesystem::path path;
        const char* problem;  // "" for a file that is read
        std::size_t size;
    } cases[] = {
        {d / "small.toml", "", 5},
        {d / "at_cap.toml", "", 100},
        {d / "empty.toml", "", 0},
        {d / "over_cap.toml", "is larger than the 100 bytes such a file may have", 0},
        {d, "is a folder, not a file", 0},
        {d / "pipe", "is a pipe, not a file", 0},
        {"/dev/zero", "is a device, not a file", 0},
        {d / "absent.toml", "cannot be read: No such file or directory", 0},
        {d / "absent" / "x.toml", "cannot be read: No such file or directory", 0},
        {d / "small.toml" / "x", "cannot be read: Not a directory", 0},
    };
    for (const auto& c : cases) {
        const InputFile file = read_input_file(c.path.string(), 100);
        EXPECT_EQ(file.ok, std::string(c.problem).empty()) << c.path;
        EXPECT_EQ(file.problem, c.problem) << c.path;
        EXPECT_EQ(file.bytes.size(), c.size) << c.path;
    }
    EXPECT_EQ(read_input_file((d / "small.toml").string(), 100).bytes, std::string("a\0b\r\n", 5));
    if (geteuid() != 0) {  // root reads a file whatever its permissions
        EXPECT_EQ(read_input_file((d / "locked.toml").string(), 100).problem,
                  "cannot be read: Permission denied");
    }
    EXPECT_EQ(size_text(std::size_t{8} << 20U), "8 MiB");
    EXPECT_EQ(size_text(std::size_t{64} << 10U), "64 KiB");
}

// Whatever the name, the part is one component of a path: no separator, not
// "." or "..", no hidden file, no control character; UTF-8 kept.
TEST(FileNamePart, KeepsTheFileInItsFolder) {
    const struct {
        std::string name;
        std::string part;
    } cases[] = {
        {"assortative", "assortative"},
        {"correlated 10 x 10", "correlated 10 x 10"},
        {"x/../../escaped", "x_.._.._escaped"},
        {"..", "_."},
        {".", "_"},
        {".hidden", "_hidden"},
        {"a\\b", "a_b"},
        {"bell\a esc\x1b[2J del\x7f", "bell_ esc_[2J del_"},
        {std::string("nul\0x", 5), "nul_x"},
        {"", "_"},
        {"夫婦", "夫婦"},
    };
    for (const auto& c : cases) {
        const std::string part = file_name_part(c.name);
        EXPECT_EQ(part, c.part) << c.name;
        EXPECT_EQ(std::filesystem::path(part).filename().string(), part) << c.name;
    }
}

}  // namespace
}  // namespace coupletax
