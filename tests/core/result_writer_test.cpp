#include "core/result_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_support.hpp"

namespace coupletax {
namespace {

namespace fs = std::filesystem;
using testing::crlf_lines;
using testing::read_bytes;
using testing::snapshot;
using testing::TemporaryDirectory;
using testing::write_bytes;

const std::string TITLE_LINE =
    "\x95\x76\x95\x77\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x0d\x0a";
const std::string HEADER_LINE =
    "\x8f\xc1\x94\xef\x2c\x95\x76\x82\xcc\x8f\x8a\x93\xbe\x2c\x8d\xc8\x82\xcc\x8f\x8a\x93\xbe"
    "\x0d\x0a";

// Each row names its type: consumption i + j/100, husband's income
// -(10 i + j)/1000 (negative, to see the sign), wife's income 0 or one half.
Allocation labelled_allocation() {
    Allocation a;
    for (int i = 1; i <= CLASS_COUNT; ++i) {
        for (int j = 1; j <= CLASS_COUNT; ++j) {
            a.consumption[i][j] = i + j / 100.0;
            a.husband_income[i][j] = -(10 * i + j) / 1000.0;
            a.wife_income[i][j] = j % 2 == 0 ? 0.5 : 0.0;
        }
    }
    return a;
}

fs::path target_in(const fs::path& dir) { return dir / RESULT_FILE_NAME; }

TEST(ResultFile, ExactBytesAndRowOrder) {
    TemporaryDirectory dir;
    ASSERT_EQ(write_result_file(labelled_allocation(), target_in(dir.path())), WriteError::none);
    const std::string bytes = read_bytes(target_in(dir.path()));

    ASSERT_EQ(bytes.substr(0, TITLE_LINE.size() + HEADER_LINE.size()), TITLE_LINE + HEADER_LINE);
    const std::vector<std::string> lines = crlf_lines(bytes);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[2], "1.010000,-0.011000,0.000000");
    EXPECT_EQ(lines[3], "1.020000,-0.012000,0.500000");
    EXPECT_EQ(lines[12], "2.010000,-0.021000,0.000000");
    EXPECT_EQ(lines[101], "10.100000,-0.110000,0.500000");
    for (int r = 1; r <= 100; ++r) {
        const int i = (r - 1) / 10 + 1;
        const int j = (r - 1) % 10 + 1;
        EXPECT_NEAR(std::strtod(lines[static_cast<std::size_t>(r + 1)].c_str(), nullptr),
                    i + j / 100.0, 1e-6)
            << "row " << r;
    }
}

// The new file takes the place of the old one whole, leaves nothing else
// behind, and is created like any other file of the user's: 0666 less the
// umask.
TEST(ResultFile, ReplacesAnEarlierFileAndHonoursTheUmask) {
    struct Case {
        mode_t umask;
        fs::perms mode;
    };
    const Case cases[] = {{022, fs::perms(0644)}, {002, fs::perms(0664)}};
    const Allocation allocation = labelled_allocation();
    TemporaryDirectory fresh;
    ASSERT_EQ(write_result_file(allocation, target_in(fresh.path())), WriteError::none);
    const std::string expected = read_bytes(target_in(fresh.path()));

    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << k.umask);
        TemporaryDirectory dir;
        const fs::path target = target_in(dir.path());
        write_bytes(target, std::string(10000, 'x'));
        fs::permissions(target, fs::perms(0600));
        const mode_t saved = ::umask(k.umask);
        const WriteError error = write_result_file(allocation, target);
        ::umask(saved);
        ASSERT_EQ(error, WriteError::none);
        EXPECT_EQ(read_bytes(target), expected);
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, k.mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// A write that cannot happen reports why and leaves the directory exactly
// as it was: no temporary file, an earlier entry at the target untouched.
TEST(ResultFile, FailuresLeaveTheDirectoryAsItWas) {
    struct Case {
        const char* what;
        // Prepares the directory and returns the target to write.
        std::function<fs::path(const fs::path&)> prepare;
        WriteError expected;
    };
    const Case cases[] = {
        {"directory does not exist",
         [](const fs::path& dir) { return dir / "missing" / RESULT_FILE_NAME; },
         WriteError::cannot_create},
        {"target is a directory",
         [](const fs::path& dir) {
             const fs::path target = target_in(dir);
             fs::create_directory(target);
             write_bytes(target / "inside.txt", "kept");
             return target;
         },
         WriteError::cannot_replace},
        {"directory cannot be written",
         [](const fs::path& dir) {
             // Permission bits do not stop root; nothing can be created in
             // /proc by anyone.
             if (::geteuid() == 0) return fs::path("/proc/coupletax-test-result.txt");
             write_bytes(target_in(dir), "earlier result");
             fs::permissions(dir, fs::perms(0500));
             return target_in(dir);
         },
         WriteError::cannot_create},
    };
    const Allocation allocation = labelled_allocation();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TemporaryDirectory dir;
        const fs::path target = k.prepare(dir.path());
        const auto before = snapshot(dir.path());
        EXPECT_EQ(write_result_file(allocation, target), k.expected);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// The disk fills up part-way through the rows: the earlier result must
// survive byte for byte and the half-written temporary file must go.
TEST(ResultFile, WriteFailingPartWayKeepsTheEarlierFile) {
    TemporaryDirectory dir;
    const fs::path target = target_in(dir.path());
    const std::string earlier = "earlier result\r\n";
    write_bytes(target, earlier);
    const fs::path temporary = dir.path() / "partial.tmp";
    write_bytes(temporary, "half");

    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(finish_result_file(full, temporary, labelled_allocation(), target),
              WriteError::cannot_write);
    EXPECT_EQ(read_bytes(target), earlier);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{RESULT_FILE_NAME, "file:" + earlier}}));
}

TEST(ResultFile, EveryErrorHasItsOwnOneLineMessage) {
    EXPECT_STREQ(write_error_message(WriteError::none), "");
    std::set<std::string> messages;
    for (const WriteError error : {WriteError::cannot_create, WriteError::cannot_write,
                                   WriteError::cannot_close, WriteError::cannot_replace}) {
        const std::string message = write_error_message(error);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
        messages.insert(message);
    }
    EXPECT_EQ(messages.size(), 4u);
}

}  // namespace
}  // namespace coupletax
