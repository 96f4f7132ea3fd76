#include "output/file_writer.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace coupletax {

namespace {

// Room for any path the system accepts (PATH_MAX on Linux is 4096) and the
// temporary file's additions to it.
constexpr std::size_t NAME_CAPACITY = 4096 + 64;

// ---- names in fixed buffers -------------------------------------------------

#if defined(_WIN32)
#define NATIVE(text) L##text
bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }
unsigned process_id() { return static_cast<unsigned>(_getpid()); }
#else
#define NATIVE(text) text
bool is_separator(char c) { return c == '/'; }
unsigned process_id() { return static_cast<unsigned>(getpid()); }
#endif

// A bounded string; an append that does not fit marks it as too long.
class Name {
public:
    Name& operator<<(const NativeChar* text) {
        while (*text != 0) push(*text++);
        return *this;
    }
    Name& operator<<(unsigned number) {
        NativeChar digits[16];
        int count = 0;
        do {
            digits[count++] = static_cast<NativeChar>(NATIVE('0') + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) push(digits[--count]);
        return *this;
    }
    // The first `count` characters of `text`.
    Name& append(const NativeChar* text, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) push(text[k]);
        return *this;
    }
    void clear() {
        length_ = 0;
        too_long_ = false;
        text_[0] = 0;
    }
    bool too_long() const { return too_long_; }
    const NativeChar* c_str() const { return text_; }

private:
    void push(NativeChar c) {
        if (length_ + 1 >= NAME_CAPACITY) {
            too_long_ = true;
            return;
        }
        text_[length_++] = c;
        text_[length_] = 0;
    }

    NativeChar text_[NAME_CAPACITY] = {};
    std::size_t length_ = 0;
    bool too_long_ = false;
};

std::size_t length_of(const NativeChar* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Where the last path separator of `target` ends: the length of its
// directory part, 0 for a bare name.
std::size_t directory_length(const NativeChar* target) {
    std::size_t end = 0;
    for (std::size_t k = 0; target[k] != 0; ++k) {
        if (is_separator(target[k])) end = k + 1;
    }
    return end;
}

// The target's directory, "." for a bare name.
void directory_of(const NativeChar* target, Name& directory) {
    directory.clear();
    const std::size_t length = directory_length(target);
    if (length == 0) {
        directory << NATIVE(".");
    } else {
        directory.append(target, length);
    }
}

// ".NAME.PID.ATTEMPT.tmp" next to the target: hidden in listings, and never
// the name of another run's temporary file.
void hidden_name_of(const NativeChar* target, unsigned attempt, Name& hidden) {
    hidden.clear();
    const std::size_t length = directory_length(target);
    hidden.append(target, length) << NATIVE(".") << target + length << NATIVE(".") << process_id()
                                  << NATIVE(".") << attempt << NATIVE(".tmp");
}

// ---- removal on interrupt ---------------------------------------------------

// The temporary file to remove if a signal ends the run, and whether there
// is one.  The handler reads the name only while the flag is set, and the
// flag is set only once the name is complete.
NativeChar interrupt_path[NAME_CAPACITY];
volatile std::sig_atomic_t interrupt_path_set = 0;

bool is_armed_with(const NativeChar* path) {
    if (interrupt_path_set == 0) return false;
    std::size_t k = 0;
    while (path[k] != 0 && path[k] == interrupt_path[k]) ++k;
    return path[k] == interrupt_path[k];
}

void arm_interrupt_removal(const NativeChar* path) {
    // Already armed with this name: the file must stay covered throughout.
    if (is_armed_with(path)) return;
    interrupt_path_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path != interrupt_path) {
        std::size_t k = 0;
        for (; path[k] != 0 && k + 1 < NAME_CAPACITY; ++k) interrupt_path[k] = path[k];
        interrupt_path[k] = 0;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    interrupt_path_set = 1;
}

void disarm_interrupt_removal() {
    interrupt_path_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

#if !defined(_WIN32)
// Async-signal-safe: unlink, sigaction and raise only.  The signal is
// blocked while its handler runs, so the raised one is delivered, with the
// default action, as the handler returns.
void remove_temporary_and_end(int signal_number) {
    if (interrupt_path_set != 0) unlink(interrupt_path);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}
#endif

// ---- platform layer ---------------------------------------------------------

#if defined(_WIN32)

int open_new(const wchar_t* path) {
    return _wopen(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const char* bytes, std::size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(count));
}
bool sync_file(int fd) { return _commit(fd) == 0; }
bool close_file(int fd) { return _close(fd) == 0; }
void remove_file(const wchar_t* path) { _wunlink(path); }
int keep_permissions(int, const wchar_t*) { return 0; }

int errno_of_windows_error(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        default:
            return EIO;
    }
}

bool replace_file(const wchar_t* from, const wchar_t* to) {
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    errno = errno_of_windows_error(GetLastError());
    return false;
}

bool is_directory(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A working directory cannot be removed on Windows while a process is in it.
bool working_directory_removed() { return false; }

// MOVEFILE_WRITE_THROUGH already waited for the rename to reach the disk.
int sync_directory(const wchar_t*) { return 0; }

#else

int open_new(const char* path) {
    // 0666 before the umask, like any file the user's programs create.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int write_some(int fd, const char* bytes, std::size_t count) {
    return static_cast<int>(write(fd, bytes, count));
}
bool sync_file(int fd) { return fsync(fd) == 0; }
bool close_file(int fd) { return close(fd) == 0; }
void remove_file(const char* path) { unlink(path); }

// The earlier file's permission bits, if the target is a regular file; a
// new file, and one that replaces a symbolic link, keeps 0666 less the
// umask.  Returns 0 or the errno of the failure.  A file kept private
// (chmod 600) must never come back readable by all: when the bits cannot be
// set, the new file may stand only if what it has is no more open than the
// earlier file's (a file system without modes gives every file the same).
int keep_permissions(int fd, const char* target) {
    struct stat earlier {};
    if (lstat(target, &earlier) != 0 || !S_ISREG(earlier.st_mode)) return 0;
    const mode_t wanted = earlier.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (fchmod(fd, wanted) == 0) return 0;
    const int error = errno;
    struct stat now {};
    if (fstat(fd, &now) == 0 && (now.st_mode & 0777 & ~wanted) == 0) return 0;
    return error;
}

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool is_directory(const char* path) {
    struct stat entry {};
    return lstat(path, &entry) == 0 && S_ISDIR(entry.st_mode);
}

// A removed directory stays usable as the working directory, with no links.
bool working_directory_removed() {
    struct stat here {};
    return stat(".", &here) == 0 && here.st_nlink == 0;
}

// Makes the rename itself durable; returns 0 or the errno of the failure.
int sync_directory(const char* directory) {
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

#endif

WriteReason reason_for(WriteError step, int error, const NativeChar* target) {
    if (error == 0) return WriteReason::none;
    // Nothing can be created in a removed directory; Linux says ENOENT or,
    // for an unnamed file, EPERM.
    if (!is_separator(target[0]) && working_directory_removed()) {
        return WriteReason::working_directory_gone;
    }
    if (step == WriteError::cannot_replace && is_directory(target)) {
        return WriteReason::directory_in_the_way;
    }
    switch (error) {
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
            return WriteReason::no_space;
        case EACCES:
        case EPERM:
            return WriteReason::permission_denied;
        case EROFS:
            return WriteReason::read_only_file_system;
        case EMFILE:
        case ENFILE:
            return WriteReason::too_many_open_files;
        case ENOMEM:
            return WriteReason::out_of_memory;
        case EISDIR:
            return WriteReason::directory_in_the_way;
        default:
            return WriteReason::other;
    }
}

WriteResult failure(WriteError step, int error, const NativeChar* target) {
    return {step, reason_for(step, error, target), error, true};
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int written = write_some(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

namespace {

// The step that failed and its errno.
struct StepError {
    WriteError step = WriteError::none;
    int error = 0;
};

// Content, permission bits and sync.
StepError fill(int fd, const FileContent& content, const NativeChar* target) {
    if (const int error = content.write_into(fd); error != 0) {
        return {WriteError::cannot_write, error};
    }
    if (const int error = keep_permissions(fd, target); error != 0) {
        return {WriteError::cannot_keep_permissions, error};
    }
    if (!sync_file(fd)) return {WriteError::cannot_write, errno};
    return {};
}

// Renames the complete, closed temporary file over the target and syncs the
// directory.
WriteResult replace_target(const NativeChar* temporary_path, const NativeChar* target) {
    if (!replace_file(temporary_path, target)) {
        const int error = errno;
        remove_file(temporary_path);
        disarm_interrupt_removal();
        return failure(WriteError::cannot_replace, error, target);
    }
    disarm_interrupt_removal();
    WriteResult result;
    Name directory;
    directory_of(target, directory);
    const int error = sync_directory(directory.c_str());
    if (error != 0) {
        result.directory_synced = false;
        result.reason = reason_for(WriteError::none, error, target);
        result.system_error = error;
    }
    return result;
}

#if defined(O_TMPFILE) && !defined(_WIN32)

// Writes into an unnamed file `fd` and, once it is complete, gives it a
// hidden name and renames that over the target.  Returns false, with `fd`
// closed and nothing left behind, when the file could not be given a name
// (no /proc, and no privilege for AT_EMPTY_PATH): the caller then writes a
// named file instead.
bool finish_unnamed(int fd, const FileContent& content, const char* target, WriteResult& result) {
    const StepError filled = fill(fd, content, target);
    if (filled.step != WriteError::none) {
        close(fd);
        result = failure(filled.step, filled.error, target);
        return true;
    }
    char descriptor_path[32];
    std::snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", fd);
    Name hidden;
    bool linked = false;
    for (unsigned attempt = 0; attempt < 100 && !linked; ++attempt) {
        hidden_name_of(target, attempt, hidden);
        if (hidden.too_long()) break;
        arm_interrupt_removal(hidden.c_str());
        int status = linkat(AT_FDCWD, descriptor_path, AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW);
        if (status != 0 && errno != EEXIST) {
            status = linkat(fd, "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH);
        }
        linked = status == 0;
        if (!linked) {
            const int link_error = errno;
            disarm_interrupt_removal();
            if (link_error != EEXIST) break;
        }
    }
    if (!linked) {
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        const int close_error = errno;
        unlink(hidden.c_str());
        disarm_interrupt_removal();
        result = failure(WriteError::cannot_close, close_error, target);
        return true;
    }
    result = replace_target(hidden.c_str(), target);
    return true;
}

#endif

// Into the temporary file `fd` at `temporary_path`: content, sync, close,
// rename.
WriteResult finish_named(int fd, const NativeChar* temporary_path, const FileContent& content,
                         const NativeChar* target) {
    arm_interrupt_removal(temporary_path);
    const StepError filled = fill(fd, content, target);
    if (filled.step != WriteError::none) {
        close_file(fd);
        remove_file(temporary_path);
        disarm_interrupt_removal();
        return failure(filled.step, filled.error, target);
    }
    if (!close_file(fd)) {
        const int close_error = errno;
        remove_file(temporary_path);
        disarm_interrupt_removal();
        return failure(WriteError::cannot_close, close_error, target);
    }
    return replace_target(temporary_path, target);
}

WriteResult write_content(const FileContent& content, const NativeChar* target,
                          TemporaryFile temporary) {
    Name directory;
    directory_of(target, directory);
    if (directory.too_long() || length_of(target) + 1 >= NAME_CAPACITY) {
        return failure(WriteError::cannot_create, ENAMETOOLONG, target);
    }
#if defined(O_TMPFILE) && !defined(_WIN32)
    if (temporary == TemporaryFile::unnamed_where_supported) {
        const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            WriteResult result;
            if (finish_unnamed(fd, content, target, result)) return result;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            // EOPNOTSUPP: the file system has no unnamed files; EISDIR and
            // EINVAL: the kernel or the C library does not know the flag.
            return failure(WriteError::cannot_create, errno, target);
        }
    }
#else
    (void)temporary;
#endif
    // A fresh hidden name next to the target, so that the rename stays
    // within one file system and never touches another run's temporary file.
    Name hidden;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        hidden_name_of(target, attempt, hidden);
        if (hidden.too_long()) return failure(WriteError::cannot_create, ENAMETOOLONG, target);
        arm_interrupt_removal(hidden.c_str());
        const int fd = open_new(hidden.c_str());
        if (fd < 0) {
            const int error = errno;
            disarm_interrupt_removal();
            if (error == EEXIST) continue;
            return failure(WriteError::cannot_create, error, target);
        }
        return finish_named(fd, hidden.c_str(), content, target);
    }
    return failure(WriteError::cannot_create, EEXIST, target);
}

#if defined(_WIN32)

TargetKind target_kind_of(const wchar_t* target) {
    return is_directory(target) ? TargetKind::directory : TargetKind::replaced;
}

int open_directly(const wchar_t* target) {
    return _wopen(target, _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

#else

bool is_written_directly(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

// A link into /proc, such as /dev/stdout (to /proc/self/fd/1), stands for
// a descriptor of the process, whatever it leads to.
bool leads_into_proc(const char* link) {
    char destination[16];
    const ssize_t length = readlink(link, destination, sizeof destination);
    constexpr char PROC[] = "/proc/";
    return length >= static_cast<ssize_t>(sizeof PROC - 1) &&
           std::memcmp(destination, PROC, sizeof PROC - 1) == 0;
}

TargetKind target_kind_of(const char* target) {
    struct stat entry {};
    if (lstat(target, &entry) != 0 || S_ISREG(entry.st_mode)) return TargetKind::replaced;
    if (S_ISDIR(entry.st_mode)) return TargetKind::directory;
    if (is_written_directly(entry.st_mode)) return TargetKind::written_directly;
    if (!S_ISLNK(entry.st_mode)) return TargetKind::special;
    // A link: replaced, never written through, unless it leads to a device
    // or a pipe, or stands for a descriptor of the process.
    struct stat destination {};
    if (stat(target, &destination) == 0 && is_written_directly(destination.st_mode)) {
        return TargetKind::written_directly;
    }
    return leads_into_proc(target) ? TargetKind::written_directly : TargetKind::replaced;
}

// A device or a pipe is opened as it is; a regular file reached through a
// descriptor's link is emptied first, as a shell's redirection does.
int open_directly(const char* target) {
    return open(target, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_TRUNC);
}

#endif

// Into the device or the pipe itself: nothing to sync, rename or remove.
WriteResult write_directly(const FileContent& content, const NativeChar* target) {
    const int fd = open_directly(target);
    if (fd < 0) return failure(WriteError::cannot_create, errno, target);
    if (const int error = content.write_into(fd); error != 0) {
        close_file(fd);
        WriteResult result = failure(WriteError::cannot_write, error, target);
        result.written_directly = true;
        return result;
    }
    WriteResult result;
    if (!close_file(fd)) result = failure(WriteError::cannot_close, errno, target);
    result.written_directly = true;
    return result;
}

}  // namespace

TargetKind target_kind(const NativeChar* target) { return target_kind_of(target); }

WriteResult finish_file(int fd, const NativeChar* temporary_path, const FileContent& content,
                        const NativeChar* target) {
    return finish_named(fd, temporary_path, content, target);
}

WriteResult write_file(const FileContent& content, const NativeChar* target,
                       TemporaryFile temporary) {
    switch (target_kind(target)) {
        case TargetKind::replaced:
            return write_content(content, target, temporary);
        case TargetKind::written_directly:
            return write_directly(content, target);
        case TargetKind::directory:
            return {WriteError::cannot_replace, WriteReason::directory_in_the_way, EISDIR, true};
        case TargetKind::special:
            return {WriteError::cannot_replace, WriteReason::special_file, EINVAL, true};
    }
    return write_content(content, target, temporary);
}

WriteResult write_text_file(std::string_view text, const NativeChar* target,
                            TemporaryFile temporary) {
    return write_file(TextContent(text), target, temporary);
}

void remove_temporary_file_on_interrupt() {
#if !defined(_WIN32)
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_end;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
#endif
}

}  // namespace coupletax
