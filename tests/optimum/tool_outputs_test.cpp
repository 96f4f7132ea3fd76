// Every file a tool writes has the guarantees of the program's own result:
// one table of situations at the output's name, run against each way a tool
// writes a file (the report's page, CSV and JSON; the optimum's file), by
// the executables themselves.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "result_file/result_writer.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::snapshot;
using testing::TemporaryDirectory;
using testing::write_bytes;

// Runs the built executables through the shell and checks their exit status, their two output
// streams and what they leave on disk. A command comes from a TOOL_PATHS entry or is put together
// in the test, and run_in turns it into an Outcome. The table test gives each pairing of tool path
// and case two new directories. prepare has to come before a run, because the commands name the
// input relative to the directory that run_in enters. The other tests run the report alone: two
// processes writing one name, and one device given twice.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs `command` with bash in `dir`, standard output and error captured.
Outcome run_in(const fs::path& dir, const std::string& command) {
    // The captured streams get a directory of their own, so they do not show up in the snapshots
    // of `dir` that the cases compare.
    TemporaryDirectory console;
    const fs::path out = console.path() / "out";
    const fs::path err = console.path() / "err";
    // The redirections belong to the last command of the line. In a chain joined by && only the
    // final program is captured, so commands that are to be captured together need parentheses
    // around them.
    const std::string line = "cd " + quoted(dir.string()) + " && " + command + " > " +
                             quoted(out.string()) + " 2> " + quoted(err.string());
    const int raw = std::system(("bash -c " + quoted(line)).c_str());
    // A shell that did not exit normally gives -1, which matches neither the 0 nor the 2 that the
    // tests expect.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_bytes(out), read_bytes(err)};
}

// One way a tool writes a file: the command that writes `output` from
// within the run's directory.
struct ToolPath {
    const char* name;
    // The name is passed on as given, because the refusals are matched with it in front, as in
    // "out: is a directory".
    std::function<std::string(const std::string& output)> command;
};

const std::string INPUT = "input.txt";

// An entry added here is run against every case of the table test.
const ToolPath TOOL_PATHS[] = {
    {"report --html",
     [](const std::string& o) {
         return quoted(COUPLETAX_REPORT_EXECUTABLE) + " " + INPUT + " --html " + quoted(o);
     }},
    {"report --csv",
     [](const std::string& o) {
         return quoted(COUPLETAX_REPORT_EXECUTABLE) + " " + INPUT + " --csv " + quoted(o);
     }},
    {"report --json",
     [](const std::string& o) {
         return quoted(COUPLETAX_REPORT_EXECUTABLE) + " " + INPUT + " --json " + quoted(o);
     }},
    {"optimum --output",
     [](const std::string& o) {
         return quoted(COUPLETAX_OPTIMUM_EXECUTABLE) + " --classes 3 --output " + quoted(o);
     }},
};

// A directory with the input every tool path reads.
void prepare(const fs::path& dir) {
    ASSERT_EQ(write_result_file(testing::builtin_improved_run().allocation, (dir / INPUT).string()),
              WriteError::none);
}

fs::perms mode_of(const fs::path& path) {
    // symlink_status looks at the entry itself, not at what a link leads to. fs::perms::all is
    // 0777, so set-ID and sticky bits drop out of the comparison.
    return fs::symlink_status(path).permissions() & fs::perms::all;
}

TEST(ToolOutputs, EveryToolWritesEveryFileAsTheProgramWritesItsResult) {
    struct Case {
        const char* what;
        int status;
        // Sets up the name "out" in `dir` (and what it leads to in
        // `outside`), runs, and checks what is there after.
        std::function<void(const fs::path& dir, const fs::path& outside, const ToolPath& tool)> run;
    };
    const Case cases[] = {
        {"an earlier private file keeps its mode and is replaced whole", 0,
         [](const fs::path& dir, const fs::path&, const ToolPath& tool) {
             write_bytes(dir / "out", "earlier");
             // 0600 is narrower than what a new file gets under a common umask (0666 less 022 is
             // 0644), so a tool that lost the earlier mode would show.
             fs::permissions(dir / "out", fs::perms(0600));
             const Outcome r = run_in(dir, tool.command("out"));
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_NE(read_bytes(dir / "out"), "earlier");
             EXPECT_EQ(mode_of(dir / "out"), fs::perms(0600));
         }},
        {"a symbolic link is replaced, its target untouched", 0,
         [](const fs::path& dir, const fs::path& outside, const ToolPath& tool) {
             write_bytes(outside / "theirs", "someone else's file");
             fs::create_symlink(outside / "theirs", dir / "out");
             const Outcome r = run_in(dir, tool.command("out"));
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out")));
             EXPECT_EQ(read_bytes(outside / "theirs"), "someone else's file");
         }},
        {"a named pipe is written to and stays a pipe", 0,
         [](const fs::path& dir, const fs::path&, const ToolPath& tool) {
             ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0600), 0);
             std::string received;
             // Opening a pipe for writing waits for a reader, so the reader has to be started
             // before the tool, in a thread of its own.
             std::thread reader([&] { received = read_bytes(dir / "out"); });
             const Outcome r = run_in(dir, tool.command("out"));
             // `received` belongs to the reader until the join. Only after it may the test look at
             // the bytes.
             reader.join();
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_FALSE(received.empty());
             EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "out")));
         }},
        {"a directory at the name is refused before any work", 2,
         [](const fs::path& dir, const fs::path&, const ToolPath& tool) {
             fs::create_directory(dir / "out");
             // Taken after the directory is made, so that the comparison covers only what the tool
             // does.
             const auto before = snapshot(dir);
             const Outcome r = run_in(dir, tool.command("out"));
             EXPECT_EQ(r.status, 2) << r.err;
             EXPECT_EQ(r.out, "");
             EXPECT_NE(r.err.find("out: is a directory"), std::string::npos) << r.err;
             EXPECT_EQ(snapshot(dir), before);
         }},
        {"a missing directory is refused before any work", 2,
         [](const fs::path& dir, const fs::path&, const ToolPath& tool) {
             const auto before = snapshot(dir);
             const Outcome r = run_in(dir, tool.command("missing/out"));
             EXPECT_EQ(r.status, 2) << r.err;
             EXPECT_EQ(r.out, "");
             EXPECT_NE(r.err.find("the directory missing does not exist"), std::string::npos)
                 << r.err;
             EXPECT_EQ(snapshot(dir), before);
         }},
        {"a removed working directory is said as such before any work", 2,
         [](const fs::path& dir, const fs::path&, const ToolPath& tool) {
             // The shell enters `gone` and removes it from under itself, so the tool starts in a
             // directory that no longer has a name. With && the tool runs only if each step before
             // it worked.
             const Outcome r =
                 run_in(dir, "mkdir gone && cd gone && rmdir ../gone && " + tool.command("out"));
             EXPECT_EQ(r.status, 2) << r.err;
             EXPECT_EQ(r.out, "");
             EXPECT_NE(r.err.find("out: the working directory has been removed"), std::string::npos)
                 << r.err;
         }},
        {"\"-\" is refused: standard output carries the summary", 2,
         [](const fs::path& dir, const fs::path&, const ToolPath& tool) {
             const auto before = snapshot(dir);
             const Outcome r = run_in(dir, tool.command("-"));
             EXPECT_EQ(r.status, 2) << r.err;
             EXPECT_NE(r.err.find("-: standard output carries the summary"), std::string::npos)
                 << r.err;
             // A tool that took "-" for an ordinary file name would leave a file called that here.
             EXPECT_EQ(snapshot(dir), before);
         }},
    };
    // Four tool paths and seven cases make 28 runs, each traced by tool and case.
    for (const ToolPath& tool : TOOL_PATHS) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << tool.name << ": " << k.what);
            TemporaryDirectory dir;
            TemporaryDirectory outside;
            prepare(dir.path());
            k.run(dir.path(), outside.path(), tool);
            // No temporary file is left behind in any case.
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                // The writer's temporary names start with a dot, in the form ".NAME.PID.0.tmp",
                // while the names the cases use do not. A leading dot therefore marks a leftover.
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
            }
        }
    }
}

// Two reports writing one page at once: the page is one of the two,
// complete, never a mixture.
TEST(ToolOutputs, TwoRunsWritingOneNameLeaveOneCompleteFile) {
    TemporaryDirectory dir;
    prepare(dir.path());
    // The copy has the same bytes under another name, so the two pages can differ only through the
    // names given to the report.
    fs::copy_file(dir.path() / INPUT, dir.path() / "other.txt");
    // Makes a reference page with one report running alone, for example page-input.txt.html.
    // Comparing it with page.html later relies on the page not depending on its output's name.
    const auto page_of = [&](const std::string& input) {
        const Outcome r = run_in(dir.path(), quoted(COUPLETAX_REPORT_EXECUTABLE) + " " + input +
                                                 " --html page-" + input + ".html");
        EXPECT_EQ(r.status, 0) << r.err;
        return read_bytes(dir.path() / ("page-" + input + ".html"));
    };
    const std::string first = page_of(INPUT);
    const std::string second = page_of("other.txt");
    // If the two pages were equal, a mixture of them could not be told from either one.
    ASSERT_NE(first, second);
    // How far the two runs overlap depends on scheduling, so the race is tried several times.
    for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(trial);
        const std::string report = quoted(COUPLETAX_REPORT_EXECUTABLE);
        // The first report runs in the background beside the second. `wait` holds the subshell
        // until both have ended, so the page is not read while one is still writing.
        const Outcome r = run_in(dir.path(), "(" + report + " " + INPUT + " --html page.html & " +
                                                 report + " other.txt --html page.html; wait)");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string page = read_bytes(dir.path() / "page.html");
        EXPECT_TRUE(page == first || page == second);
    }
}

// A device given as several outputs is no conflict: each is written to it.
TEST(ToolOutputs, ReportWritesSeveralOutputsToOneDevice) {
    TemporaryDirectory dir;
    prepare(dir.path());
    const Outcome r = run_in(dir.path(), quoted(COUPLETAX_REPORT_EXECUTABLE) + " " + INPUT +
                                             " --html /dev/null --csv /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    // Replacing the name by a rename, as is done for a regular file, would turn the device into a
    // regular file.
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/null")));
}

}  // namespace
}  // namespace coupletax
