/*
 * Solves a sweep's points on this machine by running one worker process per point, up to a set
 * number at once. run_points installs the signal handlers and hands over to LocalRun, whose loop
 * takes points from the schedule, locks each, forks a worker and waits for one to end before
 * filling its place. Parent and worker share no memory: results come back through the row file,
 * and the exit status is used only when there is no row. Points locked by another sweep are set
 * aside and looked at again. A stop request sets one flag, which ends the starting of workers and
 * is passed on to those running.
 */
#include "sweep/runner.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "economy_file/economy_file.hpp"
#include "sweep/point_economy.hpp"
#include "sweep/point_row.hpp"
#include "sweep/schedule.hpp"
#include "sweep/sweep_folder.hpp"

namespace coupletax {

namespace {

// Set by the signal handler and by start_workers when it cannot go on; the loop reads it between
// steps. A handler may portably write little more than a volatile sig_atomic_t.
volatile std::sig_atomic_t stop_requested = 0;

// The run's process id, in its workers' environment.
constexpr const char* RUN_VARIABLE = "COUPLETAX_SWEEP_RUN";

extern "C" void request_stop(int /*signal*/) { stop_requested = 1; }

// The workers' environment: ours, with the BLAS and OpenMP held to one
// thread each.
std::vector<std::string> worker_environment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Old entries are dropped before ours are added, since a name that stood twice in the
        // environment could be read with either value. The run's own variable may be present if
        // this process was itself started by a run.
        if (entry.rfind("OPENBLAS_NUM_THREADS=", 0) == 0 ||
            entry.rfind("OMP_NUM_THREADS=", 0) == 0 ||
            entry.rfind(std::string(RUN_VARIABLE) + "=", 0) == 0) {
            continue;
        }
        environment.push_back(entry);
    }
    environment.emplace_back("OPENBLAS_NUM_THREADS=1");
    environment.emplace_back("OMP_NUM_THREADS=1");
    environment.emplace_back(std::string(RUN_VARIABLE) + "=" + std::to_string(getpid()));
    return environment;
}

// execve wants an array of char pointers ending in null. The pointers lead into the given strings,
// which must therefore outlive the result and stay unchanged while it is used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts `executable SWEEP --point K --output FOLDER [--cold]` with its
// output going to the point's log; the pid, or -1.
pid_t start_worker(const Sweep& sweep, const RunOptions& options, std::size_t point,
                   std::vector<std::string>& environment) {
    // Absolute paths, so the worker's arguments do not depend on the directory it finds itself in.
    // All strings and arrays are built before the fork, because allocating memory in the child is
    // not async-signal-safe.
    std::vector<std::string> arguments{options.executable.string(),
                                       std::filesystem::absolute(sweep.file).string(),
                                       "--point",
                                       std::to_string(point),
                                       "--output",
                                       std::filesystem::absolute(options.folder).string()};
    if (options.start == StartRule::cold) arguments.emplace_back("--cold");
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const std::string log = point_path(options.folder, point, PointFile::log).string();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.  The worker
        // ends with its parent (the setting survives exec); a parent gone
        // before it was set is seen by getppid.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, the death signal would never come; the
        // changed parent id shows this and the child leaves.
        if (getppid() != parent) _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        // Until execve the child still has the run's handler, which would only set the child's own
        // copy of the flag. With the default action a SIGTERM in that gap ends it.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed. The parent then finds no row from this worker and can
        // report status 127.
        _exit(127);
    }
    return pid;
}

// The last line of a file without its trailing newlines: "a\nb\n\n" gives "b". A file that cannot
// be read, or holds only newlines, gives "".
std::string last_line(const std::filesystem::path& path) {
    std::string text;
    if (!read_text(path, text)) return "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// What became of a worker: its row says, or, if it wrote none, how it ended.
PointState outcome_of(const Sweep& sweep, const RunOptions& options, std::size_t point,
                      int status) {
    if (const std::optional<Row> row = point_row(sweep, options.folder, point)) {
        return row_solved(*row) ? PointState::solved : PointState::failed;
    }
    // A process killed by a signal has no exit status, so the two cases have to be told apart
    // before WTERMSIG or WEXITSTATUS is used.
    std::string reason = WIFSIGNALED(status)
                             ? "the worker was killed by signal " +
                                   std::to_string(WTERMSIG(status)) + " (" +
                                   strsignal(WTERMSIG(status)) + ")"
                             : "the worker ended with status " +
                                   std::to_string(WEXITSTATUS(status)) + " and wrote no row";
    const std::string line = last_line(point_path(options.folder, point, PointFile::log));
    if (!line.empty()) reason += "; its last words: " + line;
    // The context is worked out anew from the sweep, as solve_point does, since nothing of the
    // worker's memory is left. The row then carries the same name and hash as one the worker would
    // have written.
    PointContext context;
    context.point = point;
    context.values = sweep.values_of(point);
    const std::string economy = point_economy_text(sweep, point);
    context.economy_name =
        read_point_economy(economy, point_file_name(point, PointFile::economy)).name;
    context.economy_hash = fnv1a_hex(economy);
    write_file(point_path(options.folder, point, PointFile::row),
               failed_row(sweep, context, reason).dump(2) + "\n");
    return PointState::failed;
}

// Rebuilds the states from the folder alone, which is how a run picks up where an earlier one
// ended. A point without a row of its own stays pending.
std::vector<PointState> states_in(const Sweep& sweep, const std::filesystem::path& folder) {
    std::vector<PointState> states(sweep.points(), PointState::pending);
    for (std::size_t p = 0; p < states.size(); ++p) {
        if (const std::optional<Row> row = point_row(sweep, folder, p)) {
            states[p] = row_solved(*row) ? PointState::solved : PointState::failed;
        }
    }
    return states;
}

// Rounds to whole seconds first and then picks the unit, so 59.6 gives "1 min 0 s" and not "60 s".
// 3725 gives "1 h 2 min"; seconds are dropped from an hour on.
std::string duration_text(double seconds) {
    const long s = std::lround(seconds);
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string((s % 3600) / 60) + " min";
}

}  // namespace

// The variable alone would not do, as it is inherited by further descendants too. Comparing it
// with the parent's id makes the answer true only for a process whose direct parent is the run
// that set it.
bool started_by_run() {
    const char* run = std::getenv(RUN_VARIABLE);
    return run != nullptr && std::to_string(getppid()) == run;
}

// The affinity mask comes first because it respects limits such as taskset's, which the count of
// online processors ignores. The call can fail where the kernel's mask is larger than cpu_set_t;
// the online count then serves, and at least 1.
int available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string progress_text(std::size_t done, std::size_t failed, std::size_t running,
                          std::size_t total, double seconds_left) {
    std::string text = std::to_string(done) + " of " + std::to_string(total) + " points done, " +
                       std::to_string(failed) + " failed, " + std::to_string(running) + " running";
    // Nothing is said of time once each point is either done or failed. A NaN for the seconds
    // means that no estimate exists yet.
    if (done + failed < total) {
        text += std::isfinite(seconds_left) ? ", about " + duration_text(seconds_left) + " left"
                                            : ", time left not known yet";
    }
    return text;
}

namespace {

// One run of the points on this machine: the schedule, the workers and
// the progress line.
class LocalRun {
public:
    LocalRun(const Sweep& sweep, const RunOptions& options, std::ostream& err)
        : sweep_(sweep),
          options_(options),
          err_(err),
          schedule_(sweep, states_in(sweep, options.folder)),
          environment_(worker_environment()),
          began_(std::chrono::steady_clock::now()) {
        // Counted before any worker starts, so that points solved by earlier runs can be kept out
        // of the estimate of the time left.
        already_ = schedule_.count(PointState::solved);
    }

    RunOutcome run() {
        if (already_ > 0) {
            err_ << already_ << " of " << sweep_.points()
                 << " points are solved in the folder already; solving the rest\n";
        }
        start_workers();
        while (!running_.empty() || !elsewhere_.empty()) {
            show(false);
            if (running_.empty()) {
                // Only points that another sweep is solving are left: look
                // again now and then whether it is done with them.
                const timespec pause{0, 200'000'000};
                nanosleep(&pause, nullptr);
                if (stop_requested) break;
                look_elsewhere();
                start_workers();
                continue;
            }
            int status = 0;
            const pid_t pid = waitpid(-1, &status, 0);
            // The handlers are installed without SA_RESTART, so a signal breaks off the wait with
            // EINTR. That is where a stop is passed on; the loop then goes on waiting until the
            // workers have ended.
            if (pid < 0 && errno == EINTR) {
                if (stop_requested) stop_workers();
                continue;
            }
            if (pid < 0) break;
            reap(pid, status);
            // This has to come before start_workers, so that a point another sweep gave up can be
            // taken again in the same pass.
            look_elsewhere();
            start_workers();
        }
        // Left over only when the loop was broken off. Given back, these points count as neither
        // solved nor failed.
        for (const std::size_t point : elsewhere_) schedule_.release(point);
        elsewhere_.clear();
        show(true);
        RunOutcome outcome;
        outcome.already = already_;
        outcome.solved = schedule_.count(PointState::solved);
        outcome.failed = schedule_.count(PointState::failed);
        outcome.interrupted = stop_requested != 0;
        return outcome;
    }

private:
    // A worker's point together with its lock, kept in the map under its pid so that the lock
    // lasts as long as the entry.
    struct Running {
        std::size_t point;
        FolderLock lock;
    };

    void start_workers() {
        while (!stop_requested && static_cast<int>(running_.size()) < options_.workers) {
            const std::optional<std::size_t> point = schedule_.take();
            if (!point) return;
            FolderLock lock(point_lock_path(options_.folder, *point), FolderLock::Wait::no);
            // The lock is tried without waiting, since waiting here would keep the finished
            // workers from being collected and their places from being filled.
            if (lock.busy()) {
                elsewhere_.push_back(*point);  // another sweep is solving it
                continue;
            }
            if (!lock.held()) {
                err_ << "coupletax-sweep: cannot lock point " << *point << ": " << lock.problem()
                     << '\n';
                schedule_.release(*point);
                // A lock that fails for another reason than being busy ends the run: no more
                // workers start, those running are still waited for, and the outcome counts as
                // interrupted.
                stop_requested = 1;
                return;
            }
            // Another sweep may have solved it since this run looked (a
            // failed point is solved again, as every run does).
            if (const std::optional<Row> row = point_row(sweep_, options_.folder, *point);
                row && row_solved(*row)) {
                schedule_.finish(*point, PointState::solved);
                continue;
            }
            const pid_t pid = start_worker(sweep_, options_, *point, environment_);
            if (pid < 0) {
                err_ << "coupletax-sweep: cannot start a worker: " << std::strerror(errno) << '\n';
                schedule_.release(*point);
                stop_requested = 1;
                return;
            }
            // The lock moves into the map; left in the local variable it would end with this pass
            // of the loop while the worker was still solving.
            running_.emplace(pid, Running{*point, std::move(lock)});
        }
    }

    // The points another sweep held: those it has let go are counted by
    // their rows, or given back to the schedule.
    void look_elsewhere() {
        std::vector<std::size_t> still;
        for (const std::size_t point : elsewhere_) {
            const FolderLock lock(point_lock_path(options_.folder, point), FolderLock::Wait::no);
            // Not getting the lock means the other sweep may still be at work, so its row is not
            // read yet. Once held, the lock lasts to the end of this pass, while the row is read.
            if (!lock.held()) {
                still.push_back(point);
                continue;
            }
            if (const std::optional<Row> row = point_row(sweep_, options_.folder, point)) {
                schedule_.finish(point, row_solved(*row) ? PointState::solved : PointState::failed);
            } else {
                schedule_.release(point);
            }
        }
        elsewhere_ = std::move(still);
    }

    void stop_workers() {
        for (const auto& [worker, running] : running_) kill(worker, SIGTERM);
    }

    void reap(pid_t pid, int status) {
        const auto it = running_.find(pid);
        // waitpid(-1) returns any child of the process, so a pid that is not one of the workers is
        // passed over.
        if (it == running_.end()) return;
        // The point's lock is held until its row is written.
        const Running worker = std::move(it->second);
        running_.erase(it);
        const std::size_t point = worker.point;
        if (stop_requested && !point_row(sweep_, options_.folder, point)) {
            // Interrupted with the run, not failed: the next run solves it.
            schedule_.release(point);
            // The stop may be noticed only here and not through an interrupted wait, so the
            // workers still running are told again.
            stop_workers();
            return;
        }
        const PointState state = outcome_of(sweep_, options_, point, status);
        schedule_.finish(point, state);
        // Counts the workers that came to an end by themselves, not points found solved or
        // released, because the average time rests on it.
        ++finished_;
        if (state == PointState::failed) report_failure(point);
    }

    void report_failure(std::size_t point) {
        // In this mode the progress line stands without a newline, so the cursor returns to its
        // start and the line is cleared before the message.
        if (options_.progress_in_place) err_ << "\r\x1b[K";
        std::string text;
        read_text(point_path(options_.folder, point, PointFile::row), text);
        // With exceptions turned off, text that is not JSON gives a discarded value, which is
        // tested before the row is asked for its reason.
        const Row row = Row::parse(text, nullptr, false);
        const bool has_reason =
            !row.is_discarded() && row.contains("reason") && row["reason"].is_string();
        err_ << "point " << point << " (" << point_label(sweep_, point) << ") failed: "
             << (has_reason ? row["reason"].get<std::string>() : std::string("no reason recorded"))
             << '\n';
    }

    // The time left: this run's average time per point so far, times the
    // points still to solve.
    void show(bool final_line) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
        const std::size_t to_solve = sweep_.points() - already_;
        // With 10 points, 2 solved before and 2 finished in 60 seconds, the average is 30 and 6
        // remain, so 180 seconds are left. It is time per point of the whole run, so workers
        // running side by side are already allowed for. NaN before the first point avoids dividing
        // by zero.
        const double left = finished_ == 0 ? std::nan("")
                                           : elapsed / static_cast<double>(finished_) *
                                                 static_cast<double>(to_solve - finished_);
        const std::string text =
            progress_text(schedule_.count(PointState::solved), schedule_.count(PointState::failed),
                          running_.size(), sweep_.points(), left);
        if (options_.progress_in_place) {
            err_ << "\r\x1b[K" << text << (final_line ? "\n" : "") << std::flush;
        } else {
            err_ << text << '\n' << std::flush;
        }
    }

    const Sweep& sweep_;
    const RunOptions& options_;
    std::ostream& err_;
    Schedule schedule_;
    std::vector<std::string> environment_;
    std::map<pid_t, Running> running_;
    std::vector<std::size_t> elsewhere_;  // taken, but being solved by another sweep
    std::size_t already_ = 0;
    std::size_t finished_ = 0;  // by this run
    std::chrono::steady_clock::time_point began_;
};

}  // namespace

RunOutcome run_points(const Sweep& sweep, const RunOptions& options, std::ostream& err) {
    // Cleared before the handlers are installed, so that a stop from an earlier call does not end
    // this one and a signal arriving from then on is not lost.
    stop_requested = 0;
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {};
    struct sigaction old_term {};
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    // The temporary LocalRun, and any locks it holds, is gone by the end of this statement, before
    // the caller's own handlers are put back.
    const RunOutcome outcome = LocalRun(sweep, options, err).run();
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    return outcome;
}

}  // namespace coupletax
