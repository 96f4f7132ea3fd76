// The built program, run as a user runs it: in a fresh directory, with its
// console output captured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "core/result_writer.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

namespace fs = std::filesystem;
using testing::crlf_lines;
using testing::read_bytes;
using testing::snapshot;
using testing::TemporaryDirectory;
using testing::write_bytes;

// "計算中です。しばらくお待ちください。" in Shift_JIS, without a line end.
const std::string PROGRESS_MESSAGE =
    "\x8c\x76\x8e\x5a\x92\x86\x82\xc5\x82\xb7\x81\x42\x82\xb5\x82\xce\x82\xe7\x82\xad"
    "\x82\xa8\x91\xd2\x82\xbf\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";

struct RunOutcome {
    int status;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with `arguments` (shell words) in `directory`.  The
// console output goes to files outside that directory, so that the program's
// own file is the only thing it can leave there.
RunOutcome run_program(const fs::path& directory, const std::string& arguments = "") {
    TemporaryDirectory console;
    const fs::path out = console.path() / "stdout";
    const fs::path err = console.path() / "stderr";
    const std::string command = "cd '" + directory.string() + "' && '" COUPLETAX_EXECUTABLE "' " +
                                arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    const int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, read_bytes(out), read_bytes(err)};
}

TEST(ProgramRun, WritesTheResultAndIgnoresArgumentsAndEarlierFiles) {
    TemporaryDirectory plain;
    const RunOutcome first = run_program(plain.path());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, PROGRESS_MESSAGE);
    EXPECT_EQ(first.err, "");
    const auto entries = snapshot(plain.path());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries.begin()->first, RESULT_FILE_NAME);
    const std::string result = read_bytes(plain.path() / RESULT_FILE_NAME);

    const std::vector<std::string> lines = crlf_lines(result);
    ASSERT_EQ(lines.size(), 102u);
    // Type (1, 1): the wife of the lowest class does not work.
    const std::string& row = lines[2];
    EXPECT_EQ(row.substr(0, 4), "0.17") << row;
    EXPECT_EQ(row.substr(row.rfind(',') + 1), "0.000000") << row;

    TemporaryDirectory again;
    write_bytes(again.path() / RESULT_FILE_NAME, "earlier run");
    const RunOutcome second = run_program(again.path(), "a \"b c\" --help -x");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, PROGRESS_MESSAGE);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(snapshot(again.path()), entries);
}

// A directory where the result belongs: the run fails with a message and
// status 1, after the usual progress message, and touches nothing.
TEST(ProgramRun, ResultThatCannotBeWrittenFailsWithAMessage) {
    TemporaryDirectory dir;
    const fs::path in_the_way = dir.path() / RESULT_FILE_NAME;
    fs::create_directory(in_the_way);
    write_bytes(in_the_way / "kept.txt", "kept");
    const auto before = snapshot(dir.path());

    const RunOutcome run = run_program(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, PROGRESS_MESSAGE);
    EXPECT_EQ(run.err, std::string(write_error_message(WriteError::cannot_replace)) + "\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
}  // namespace coupletax
