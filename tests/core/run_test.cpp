// The built program, run as a user runs it: in a fresh directory, with its
// console output captured.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/process_support.hpp"
#include "result_file/result_writer.hpp"
#include "test_support.hpp"

namespace coupletax {
namespace {

namespace fs = std::filesystem;
using testing::crlf_lines;
using testing::in_child;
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
    int signal = 0;  // the signal that ended the program, 0 if it exited
};

const fs::path DATA = COUPLETAX_TEST_DATA;

// The built-in run's result file, as the regression data holds it.
const std::string& expected_result() {
    static const std::string bytes = read_bytes(DATA / "result_file.txt");
    return bytes;
}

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

// How spawn_program starts the program.
struct Launch {
    enum class Output { file, pipe_without_reader, closed, full_device };
    Output output = Output::file;
    bool remove_directory = false;  // remove the directory once the program is in it
    bool unprivileged = false;      // run as an ordinary user, if the tests run as root
    int signal = 0;                 // send this signal after `delay`
    std::chrono::microseconds delay{0};
    const char* program = COUPLETAX_EXECUTABLE;  // a copy of it, for another user
    long failing_call = -1;                      // a system call made to fail with EPERM
};

// Runs the program in `directory` without a shell, started as `launch`
// says; standard output (when it goes to a file) and standard error are
// captured in files outside the directory.
RunOutcome spawn_program(const fs::path& directory, const Launch& launch) {
    TemporaryDirectory console;
    const fs::path out = console.path() / "stdout";
    const fs::path err = console.path() / "stderr";
    int pipe_ends[2] = {-1, -1};
    if (launch.output == Launch::Output::pipe_without_reader) {
        if (::pipe(pipe_ends) != 0) return {-1, "", "pipe failed"};
        ::close(pipe_ends[0]);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int out_fd = -1;
        switch (launch.output) {
            case Launch::Output::file:
                out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                break;
            case Launch::Output::pipe_without_reader:
                out_fd = pipe_ends[1];
                break;
            case Launch::Output::closed:
                break;
            case Launch::Output::full_device:
                out_fd = ::open("/dev/full", O_WRONLY);
                break;
        }
        if (err_fd < 0 || ::dup2(err_fd, 2) < 0) ::_exit(120);
        if (out_fd >= 0 ? ::dup2(out_fd, 1) < 0 : ::close(1) != 0) ::_exit(121);
        if (::chdir(directory.c_str()) != 0) ::_exit(122);
        if (launch.remove_directory && ::rmdir(directory.c_str()) != 0) ::_exit(123);
        if (launch.unprivileged && !testing::drop_root()) ::_exit(124);
        // Signal dispositions as a shell leaves them for a command.
        for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        if (launch.failing_call >= 0 && !testing::fail_system_call(launch.failing_call, EPERM)) {
            ::_exit(126);
        }
        ::execl(launch.program, launch.program, static_cast<char*>(nullptr));
        ::_exit(125);
    }
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    if (pid < 0) return {-1, "", "fork failed"};
    if (launch.signal != 0) {
        std::this_thread::sleep_for(launch.delay);
        ::kill(pid, launch.signal);
    }
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    RunOutcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_bytes(out), read_bytes(err)};
    outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return outcome;
}

std::string message_of(const WriteResult& result) {
    char buffer[WRITE_MESSAGE_CAPACITY];
    return format_write_message(result, buffer);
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
    EXPECT_EQ(
        run.err,
        message_of({WriteError::cannot_replace, WriteReason::directory_in_the_way, EISDIR}) + "\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A standard output that cannot take the progress message changes nothing:
// the run computes, writes its result, stays silent and exits with 0.
TEST(ProgramRun, StandardOutputThatFailsDoesNotStopTheRun) {
    struct Case {
        const char* what;
        Launch::Output output;
    };
    const Case cases[] = {
        {"a pipe whose reader has gone (coupletax | true)", Launch::Output::pipe_without_reader},
        {"no standard output at all (coupletax >&-)", Launch::Output::closed},
        {"a full device (coupletax > /dev/full)", Launch::Output::full_device},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TemporaryDirectory dir;
        const RunOutcome run = spawn_program(dir.path(), {.output = k.output});
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(
            snapshot(dir.path()),
            (std::map<std::string, std::string>{{RESULT_FILE_NAME, "file:" + expected_result()}}));
    }
}

// Where the result cannot be written, standard error says why, in one line;
// where it is complete but its directory could not be synced, the run still
// succeeds and says that its durability is not confirmed.
TEST(ProgramRun, MessagesGiveTheReason) {
    struct Case {
        const char* what;
        Launch launch;
        int status;
        WriteResult reported;
        bool result_written;
    };
    const Case cases[] = {
        {"working directory removed",
         {.remove_directory = true},
         1,
         {WriteError::cannot_create, WriteReason::working_directory_gone, ENOENT},
         false},
        {"directory that cannot be read, so not synced",
         {.unprivileged = true},
         0,
         {WriteError::none, WriteReason::permission_denied, EACCES, false},
         true},
    };
    // The ordinary user must reach the program wherever the checkout lives
    // (a clone in a directory of mode 0700 is out of its reach): a copy in
    // a directory of its own, open to all.
    TemporaryDirectory copy_dir;
    fs::permissions(copy_dir.path(), fs::perms(0755));
    const fs::path program = copy_dir.path() / "coupletax";
    fs::copy_file(COUPLETAX_EXECUTABLE, program);
    fs::permissions(program, fs::perms(0755));
    const std::string program_name = program.string();
    const auto reachable = in_child<bool>(
        [&] { return testing::drop_root() && ::access(program_name.c_str(), X_OK) == 0; });
    if (!reachable.value_or(false)) {
        GTEST_SKIP() << program_name << " cannot be run by the ordinary user ("
                     << testing::UNPRIVILEGED_ID << "): its temporary directory is out of reach";
    }
    for (Case k : cases) {
        SCOPED_TRACE(k.what);
        k.launch.program = program_name.c_str();
        TemporaryDirectory parent;
        fs::permissions(parent.path(), fs::perms(0755));
        const fs::path dir = parent.path() / "run";
        fs::create_directory(dir);
        if (k.launch.unprivileged) {
            ASSERT_EQ(::chown(dir.c_str(), testing::unprivileged_owner(), static_cast<gid_t>(-1)),
                      0);
            fs::permissions(dir, fs::perms(0300));
        }
        const RunOutcome run = spawn_program(dir, k.launch);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(run.out, PROGRESS_MESSAGE);
        EXPECT_EQ(run.err, message_of(k.reported) + "\n");
        if (k.result_written) {
            fs::permissions(dir, fs::perms(0700));
            EXPECT_EQ(read_bytes(dir / RESULT_FILE_NAME), expected_result());
        }
    }
}

// A result kept private (chmod 600) is never replaced by one that others
// can read: when the earlier file's permission bits cannot be given to the
// new one (fchmod fails), the run fails with the reason and the earlier
// result stays as it was.
TEST(ProgramRun, PrivateResultIsNeverPublishedMoreOpen) {
    TemporaryDirectory dir;
    const fs::path result = dir.path() / RESULT_FILE_NAME;
    write_bytes(result, "earlier result");
    fs::permissions(result, fs::perms(0600));
    const RunOutcome run = spawn_program(dir.path(), {.failing_call = SYS_fchmod});
    if (run.status == 126) GTEST_SKIP() << "this system does not allow a seccomp filter";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, message_of({WriteError::cannot_keep_permissions,
                                   WriteReason::permission_denied, EPERM}) +
                           "\n");
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{RESULT_FILE_NAME, "file:earlier result"}}));
    EXPECT_EQ(fs::status(result).permissions() & fs::perms::all, fs::perms(0600));
}

// Runs interrupted at moments spread over a whole run, by the signals a
// user sends (Ctrl-C, kill, a closed terminal) and by SIGKILL: each ends by
// its signal, or completes, and leaves either no file or the complete
// result, never anything else a user could take for a result.  A caught
// signal leaves no hidden file either; SIGKILL cannot be caught, and where
// the file system has no unnamed files it may leave a hidden one.
TEST(ProgramRun, InterruptedRunsLeaveOnlyACompleteResult) {
    TemporaryDirectory timing;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(spawn_program(timing.path(), {}).status, 0);
    const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // The result is written in the last hundredths of a run: most moments
    // lie near its end, where run-to-run variation scatters them.
    const int percent_of_run[] = {30, 80, 90, 95, 100, 105};
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (const int percent : percent_of_run) {
            SCOPED_TRACE(::testing::Message() << "signal " << signal_number << " at " << percent
                                              << " % of a " << run_time.count() << " us run");
            TemporaryDirectory dir;
            const RunOutcome run = spawn_program(
                dir.path(), {.signal = signal_number, .delay = run_time * percent / 100});
            EXPECT_TRUE(run.signal == signal_number || (run.signal == 0 && run.status == 0))
                << "signal " << run.signal << ", status " << run.status;
            for (const auto& [name, content] : snapshot(dir.path())) {
                if (name == RESULT_FILE_NAME) {
                    EXPECT_EQ(content, "file:" + expected_result());
                } else {
                    EXPECT_TRUE(signal_number == SIGKILL && name[0] == '.') << name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace coupletax
