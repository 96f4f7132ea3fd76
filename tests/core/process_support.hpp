// Helpers for tests that need a process of their own: another working
// directory, resource limits, another user, a mount, a signal.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace coupletax::testing {

// The user that tests running as root switch to, so that permission bits
// apply to them: "nobody" on Debian and Ubuntu.
inline constexpr uid_t UNPRIVILEGED_ID = 65534;

// The owner that files created after drop_root() will have.
inline uid_t unprivileged_owner() { return ::geteuid() == 0 ? UNPRIVILEGED_ID : ::geteuid(); }

// In a child process: gives up root, if the test runs as root.
inline bool drop_root() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(UNPRIVILEGED_ID) == 0 &&
           ::setuid(UNPRIVILEGED_ID) == 0;
}

// In a child process: mounts a fresh tmpfs over `directory`, visible to this
// process only (a mount namespace of its own).  False where the system does
// not allow it (no CAP_SYS_ADMIN).
inline bool mount_private_tmpfs(const std::string& directory, unsigned long flags,
                                const char* options) {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", directory.c_str(), "tmpfs", flags, options) == 0;
}

// In a child process: makes every later call of the system call `number`
// fail with `error` (a seccomp filter, inherited across exec), so that a
// fault the file system cannot be made to produce, such as a failing
// fchmod, is real to the code under test.  False where the system does not
// allow it.  Async-signal-safe: two system calls on a filter built on the
// stack.
inline bool fail_system_call(long number, int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

inline bool read_exactly(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Runs `body` in a forked child and returns the value it returned, or
// nothing if the child did not get as far as handing it back.  The child
// ends with _exit, so no test state of the parent is touched twice.
template <typename T>
std::optional<T> in_child(const std::function<T()>& body) {
    static_assert(std::is_trivially_copyable_v<T>);
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const T value = body();
        const bool sent = ::write(channel[1], &value, sizeof value) == sizeof value;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    T value{};
    const bool received = pid > 0 && read_exactly(channel[0], &value, sizeof value);
    ::close(channel[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return value;
}

}  // namespace coupletax::testing
