// The processes of a sweep: a worker killed on its own is a failed point and
// the run goes on; workers end with their run however it ends; two runs on
// one folder solve each point once and keep every point's log; of two
// different sweeps claiming one empty folder at once, one is refused; a job
// array's task waits for a point that another process holds, and removes a
// write's temporary file when it is stopped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "sweep/runner.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep_support.hpp"

namespace coupletax {
namespace {

using testing::TemporaryDirectory;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

const std::string SIX_POINTS =
    "[[parameter]]\npath = \"population.correlation\"\n"
    "values = [-0.5, -0.3, -0.1, 0.1, 0.3, 0.5]\n";

// A worker script in `dir`: `body`, then (unless it has ended) the real
// worker with the script's arguments.
std::filesystem::path worker_script(const std::filesystem::path& dir, const std::string& body) {
    const std::filesystem::path worker = dir / "worker.sh";
    testing::write_bytes(worker,
                         "#!/bin/sh\n" + body + "\nexec '" COUPLETAX_SWEEP_EXECUTABLE "' \"$@\"\n");
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    return worker;
}

RunOptions options_for(const std::filesystem::path& worker, const std::filesystem::path& out,
                       int workers) {
    RunOptions options;
    options.executable = worker;
    options.folder = out;
    options.workers = workers;
    return options;
}

// Runs `body` in a child process, whose status is body's result.
template <typename Body>
pid_t in_child(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        _exit(body());
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

template <typename Condition>
bool wait_for(Condition condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// SIGTERM (or SIGHUP) to one worker, from outside the run: that point is
// failed with the signal as its reason, the others are solved, and the run
// is not taken for interrupted.
TEST(SweepProcesses, AWorkerKilledOnItsOwnIsAFailedPointAndTheRunGoesOn) {
    for (const int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::testing::Message() << "signal " << signal_number);
        const TemporaryDirectory dir;
        const auto sweep = testing::write_sweep(
            dir.path(),
            "[[parameter]]\npath = \"population.correlation\"\nvalues = [-0.5, 0.0, 0.5]\n");
        const std::filesystem::path out = dir.path() / "out";
        const auto worker =
            worker_script(dir.path(), "if [ \"$3\" = 1 ]; then kill -" +
                                          std::to_string(signal_number) + " $$; fi");
        const SweepRead read = read_sweep_file(sweep);
        ASSERT_TRUE(read.sweep);
        ASSERT_EQ(claim_folder(*read.sweep, out), "");
        std::ostringstream err;
        const RunOutcome outcome = run_points(*read.sweep, options_for(worker, out, 2), err);
        EXPECT_FALSE(outcome.interrupted);
        EXPECT_EQ(outcome.solved, 2U);
        EXPECT_EQ(outcome.failed, 1U);
        const Json row = Json::parse(testing::read_bytes(point_path(out, 1, PointFile::row)));
        EXPECT_EQ(row["status"], "failed");
        EXPECT_EQ(row["reason"].get<std::string>().rfind(
                      "the worker was killed by signal " + std::to_string(signal_number), 0),
                  0U)
            << row["reason"];
    }
}

// kill -9 of the run: its workers end with it (the parent-death signal), so
// that no point goes on being solved by a worker nobody waits for.
TEST(SweepProcesses, WorkersEndWithTheirRun) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(dir.path(), SIX_POINTS);
    const std::filesystem::path out = dir.path() / "out";
    const auto worker = worker_script(dir.path(), "echo $$ > \"$5/../pid_$3\"\nexec sleep 60");
    const SweepRead read = read_sweep_file(sweep);
    ASSERT_TRUE(read.sweep);
    ASSERT_EQ(claim_folder(*read.sweep, out), "");
    const pid_t run = in_child([&] {
        std::ostringstream err;
        run_points(*read.sweep, options_for(worker, out, 3), err);
        return 0;
    });
    ASSERT_GT(run, 0);
    std::vector<pid_t> workers;
    ASSERT_TRUE(wait_for(
        [&] {
            int found = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                if (entry.path().filename().string().rfind("pid_", 0) == 0 &&
                    std::filesystem::file_size(entry.path()) > 0) {
                    ++found;
                }
            }
            return found == 3;
        },
        20.0));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("pid_", 0) == 0) {
            workers.push_back(std::stoi(testing::read_bytes(entry.path())));
        }
    }
    kill(run, SIGKILL);
    EXPECT_EQ(exit_status(run), 128 + SIGKILL);
    for (const pid_t pid : workers) {
        EXPECT_TRUE(wait_for([&] { return ended(pid); }, 5.0)) << "worker " << pid << " runs on";
        if (!ended(pid)) kill(pid, SIGKILL);
    }
}

// Two runs of one sweep on one folder at once: each point is solved by one
// worker (the other run leaves it and counts it once its row is there), and
// each point's log is the log of its solve.
TEST(SweepProcesses, TwoRunsOnOneFolderSolveEachPointOnce) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(dir.path(), SIX_POINTS);
    const std::filesystem::path out = dir.path() / "out";
    const auto worker = worker_script(dir.path(), "echo \"$3\" >> \"$5/../solves\"");
    const SweepRead read = read_sweep_file(sweep);
    ASSERT_TRUE(read.sweep);
    const auto run = [&] {
        if (!claim_folder(*read.sweep, out).empty()) return 2;
        std::ostringstream err;
        const RunOutcome outcome = run_points(*read.sweep, options_for(worker, out, 2), err);
        return outcome.solved == 6 ? 0 : 1;
    };
    const pid_t first = in_child(run);
    const pid_t second = in_child(run);
    EXPECT_EQ(exit_status(first), 0);
    EXPECT_EQ(exit_status(second), 0);
    std::map<std::string, int> solves;
    std::istringstream lines(testing::read_bytes(dir.path() / "solves"));
    for (std::string line; std::getline(lines, line);) ++solves[line];
    EXPECT_EQ(solves.size(), 6U);
    for (const auto& [point, count] : solves) EXPECT_EQ(count, 1) << "point " << point;
    for (std::size_t p = 0; p < 6; ++p) {
        const std::string log = testing::read_bytes(point_path(out, p, PointFile::log));
        EXPECT_EQ(log.rfind("point " + std::to_string(p) + ": ", 0), 0U) << log;
    }
}

// Two different sweeps claiming one empty folder at the same moment: one
// takes it and the other is refused, every time.
TEST(SweepProcesses, OfTwoSweepsClaimingAnEmptyFolderAtOnceOneIsRefused) {
    const TemporaryDirectory dir;
    const SweepRead a = read_sweep_file(testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nvalues = [2]\n", "a.toml"));
    const SweepRead b = read_sweep_file(testing::write_sweep(
        dir.path(), "[[parameter]]\npath = \"classes\"\nvalues = [3]\n", "b.toml"));
    ASSERT_TRUE(a.sweep && b.sweep);
    for (int round = 0; round < 20; ++round) {
        const std::filesystem::path out = dir.path() / ("out" + std::to_string(round));
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        const auto claim = [&](const Sweep& sweep) {
            close(go[1]);
            char c = 0;
            (void)read(go[0], &c, 1);  // both start when the pipe closes
            return claim_folder(sweep, out).empty() ? 0 : 2;
        };
        const pid_t first = in_child([&] { return claim(*a.sweep); });
        const pid_t second = in_child([&] { return claim(*b.sweep); });
        close(go[0]);
        close(go[1]);
        const int s1 = exit_status(first);
        const int s2 = exit_status(second);
        EXPECT_EQ(s1 + s2, 2) << "round " << round << ": " << s1 << ", " << s2;
    }
}

// A job array's task (a --point not started by a run) takes the point's
// lock itself: it waits while another process holds it, and a signal while
// it waits or writes ends it through the writer's clean-up (the sweep
// catches SIGINT, SIGTERM and SIGHUP) with no temporary file left.
TEST(SweepProcesses, AJobArrayTaskWaitsForThePointsLockAndEndsCleanlyOnASignal) {
    const TemporaryDirectory dir;
    const auto sweep = testing::write_sweep(dir.path(), SIX_POINTS);
    const std::filesystem::path out = dir.path() / "out";
    const SweepRead read = read_sweep_file(sweep);
    ASSERT_TRUE(read.sweep);
    ASSERT_EQ(claim_folder(*read.sweep, out), "");
    std::optional<FolderLock> held(std::in_place, point_lock_path(out, 2), FolderLock::Wait::no);
    ASSERT_TRUE(held->held());
    const auto task = [&] {
        return in_child([&] {
            unsetenv("COUPLETAX_SWEEP_RUN");
            execl(COUPLETAX_SWEEP_EXECUTABLE, COUPLETAX_SWEEP_EXECUTABLE, sweep.c_str(), "--point",
                  "2", "--output", out.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
    };
    const auto caught = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
        }
        return 0ULL;
    };
    const pid_t waiting = task();
    const auto mask = [](int s) { return 1ULL << static_cast<unsigned>(s - 1); };
    const unsigned long long wanted = mask(SIGINT) | mask(SIGTERM) | mask(SIGHUP);
    ASSERT_TRUE(wait_for([&] { return (caught(waiting) & wanted) == wanted; }, 10.0))
        << "the task does not catch SIGINT, SIGTERM and SIGHUP";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended(waiting)) << "the task did not wait for the point's lock";
    EXPECT_FALSE(std::filesystem::exists(point_path(out, 2, PointFile::economy)));
    kill(waiting, SIGTERM);
    EXPECT_EQ(exit_status(waiting), 128 + SIGTERM);
    held.reset();
    const pid_t solving = task();
    EXPECT_EQ(exit_status(solving), 0);
    const Json row = Json::parse(testing::read_bytes(point_path(out, 2, PointFile::row)));
    EXPECT_EQ(row["status"], "solved");
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

}  // namespace
}  // namespace coupletax
