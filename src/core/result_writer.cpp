#include "core/result_writer.hpp"

#include <cerrno>
#include <cstdio>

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

constexpr const char* LINE_END = "\r\n";  // written as bytes: the stream is binary

bool put(std::FILE* out, const char* text) { return std::fputs(text, out) >= 0; }

bool put_number(std::FILE* out, double value) { return std::fprintf(out, "%f", value) > 0; }

// ---- platform layer: temporary file, sync, rename, remove ----------------

#if defined(_WIN32)

NativePath temporary_name(const NativePath& target, unsigned attempt) {
    return target + L"." + std::to_wstring(_getpid()) + L"." + std::to_wstring(attempt) + L".tmp";
}

int open_exclusive(const NativePath& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

std::FILE* stream_of(int fd) { return _fdopen(fd, "wb"); }
void close_descriptor(int fd) { _close(fd); }
bool sync_stream(std::FILE* f) { return _commit(_fileno(f)) == 0; }
bool replace_file(const NativePath& from, const NativePath& to) {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
void remove_file(const NativePath& path) { _wremove(path.c_str()); }
void sync_directory_of(const NativePath&) {}

#else

NativePath temporary_name(const NativePath& target, unsigned attempt) {
    return target + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
}

int open_exclusive(const NativePath& path) {
    // 0666 before the umask, like any file the user's programs create.
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

std::FILE* stream_of(int fd) { return fdopen(fd, "wb"); }
void close_descriptor(int fd) { close(fd); }
bool sync_stream(std::FILE* f) { return fsync(fileno(f)) == 0; }
bool replace_file(const NativePath& from, const NativePath& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
void remove_file(const NativePath& path) { unlink(path.c_str()); }

// Makes the rename itself durable.  Best effort: the file is already in
// place and complete, so a failure here is not a failure of the run.
void sync_directory_of(const NativePath& target) {
    const std::size_t slash = target.find_last_of('/');
    const NativePath directory = slash == NativePath::npos ? "." : target.substr(0, slash + 1);
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

#endif

}  // namespace

bool write_result_rows(std::FILE* out, const Allocation& a) {
    bool ok = put(out, RESULT_TITLE) && put(out, LINE_END) && put(out, RESULT_HEADER) &&
              put(out, LINE_END);
    for (int i = 1; ok && i <= CLASS_COUNT; ++i) {
        for (int j = 1; ok && j <= CLASS_COUNT; ++j) {
            ok = put_number(out, a.consumption[i][j]) && put(out, ",") &&
                 put_number(out, a.husband_income[i][j]) && put(out, ",") &&
                 put_number(out, a.wife_income[i][j]) && put(out, LINE_END);
        }
    }
    return ok && std::fflush(out) == 0 && std::ferror(out) == 0;
}

WriteError finish_result_file(std::FILE* temporary, const NativePath& temporary_path,
                              const Allocation& allocation, const NativePath& target) {
    const bool written = write_result_rows(temporary, allocation) && sync_stream(temporary);
    const bool closed = std::fclose(temporary) == 0;
    if (!written || !closed) {
        remove_file(temporary_path);
        return written ? WriteError::cannot_close : WriteError::cannot_write;
    }
    if (!replace_file(temporary_path, target)) {
        remove_file(temporary_path);
        return WriteError::cannot_replace;
    }
    sync_directory_of(target);
    return WriteError::none;
}

WriteError write_result_file(const Allocation& allocation, const NativePath& target) {
    // A fresh name next to the target, so that the rename stays within one
    // file system and never touches another run's temporary file.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const NativePath temporary_path = temporary_name(target, attempt);
        const int fd = open_exclusive(temporary_path);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return WriteError::cannot_create;
        }
        std::FILE* temporary = stream_of(fd);
        if (temporary == nullptr) {
            close_descriptor(fd);
            remove_file(temporary_path);
            return WriteError::cannot_create;
        }
        return finish_result_file(temporary, temporary_path, allocation, target);
    }
    return WriteError::cannot_create;
}

const char* write_error_message(WriteError error) {
    // Each names the result file "夫婦の最適所得税.txt" in Shift_JIS.
    switch (error) {
        case WriteError::none:
            return "";
        case WriteError::cannot_create:  // 結果ファイル「…」を作成できません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_write:  // 結果ファイル「…」に書き込めません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_close:  // 結果ファイル「…」を保存できません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xf0\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_replace:  // 結果ファイル「…」を置き換えられません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xf0\x92\x75\x82\xab\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xdc\x82\xb9"
                   "\x82\xf1\x81\x42";
    }
    return "";
}

}  // namespace coupletax
