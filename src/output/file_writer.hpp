// The one way any of the tools writes a file: complete or not at all.
//
// A regular file (or a new name) is replaced by rename: the bytes go to a
// temporary file beside the target, which is synced to disk and renamed over
// it, and the directory is synced after the rename.  An existing character
// device or named pipe (/dev/null, /dev/stdout on a terminal or a pipe, a
// FIFO a user made) is written to directly and never replaced; any other
// special file is refused.
//
// Writing needs no heap: names are built in fixed buffers and the content
// writes itself into the descriptor, so a run that is short of memory still
// writes its file or says why it could not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace coupletax {

// A file name as the file system takes it: UTF-16 on Windows, bytes
// elsewhere.
#if defined(_WIN32)
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif
using NativeChar = NativePath::value_type;

// The step of the write that failed.
enum class WriteError {
    none,
    cannot_create,            // the temporary file (or the device) could not be opened
    cannot_write,             // a write or the flush to disk failed
    cannot_keep_permissions,  // the earlier file's permission bits could not be given to the new
                              // one
    cannot_close,             // closing the file reported an error
    cannot_replace,           // the complete file could not be put in the target's place
};

// Why it failed, in the terms the user is told: the common causes by name,
// anything else by the system's own description of the error.
enum class WriteReason {
    none,
    no_space,                // ENOSPC, EDQUOT: the disk or the user's quota is full
    permission_denied,       // EACCES, EPERM
    read_only_file_system,   // EROFS
    too_many_open_files,     // EMFILE, ENFILE
    out_of_memory,           // ENOMEM
    directory_in_the_way,    // a directory has the target's name
    special_file,            // a block device, a socket: nothing to write to or replace
    working_directory_gone,  // the current directory was removed while the program ran
    other,                   // see system_error
};

struct WriteResult {
    WriteError error = WriteError::none;
    WriteReason reason = WriteReason::none;
    int system_error = 0;  // errno of the call that failed, 0 if none
    // False when the file is complete and in place but its directory could
    // not be synced, so that the rename may not survive a crash; reason and
    // system_error then say why.
    bool directory_synced = true;
    // True when the target was a character device or a named pipe, written
    // to directly (no temporary file, no rename).
    bool written_directly = false;

    friend bool operator==(const WriteResult& result, WriteError step) {
        return result.error == step;
    }
};

// What a file is to hold.  It writes itself into an open descriptor, in as
// many pieces as it likes, without the heap.  A function pointer rather than
// a virtual function: nothing of the type's run-time information is needed
// (the sanitizers' checks of a virtual call may themselves need a file
// descriptor, which a write with none left must not).
class FileContent {
public:
    // Every byte into `fd`; returns 0 or the errno of the failure.
    int write_into(int fd) const { return write_(*this, fd); }

protected:
    using WriteFunction = int (*)(const FileContent& self, int fd);
    explicit FileContent(WriteFunction write) : write_(write) {}

private:
    WriteFunction write_;
};

// Writes all of `bytes` to `fd`, however many calls the system needs;
// returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes);

// A text as it stands.
class TextContent final : public FileContent {
public:
    explicit TextContent(std::string_view text) : FileContent(&write), text_(text) {}

private:
    static int write(const FileContent& self, int fd) {
        return write_all(fd, static_cast<const TextContent&>(self).text_);
    }
    std::string_view text_;
};

// How the temporary file is made.  Where the system can (Linux's O_TMPFILE)
// it is created without a name and linked into the directory only once it is
// complete, so that even a killed run leaves nothing behind; elsewhere, or
// when asked, it has a hidden name (leading dot) from the start.
enum class TemporaryFile { unnamed_where_supported, hidden_name };

// What stands at a target's name decides how it is written.
enum class TargetKind {
    replaced,          // nothing, a regular file or a symbolic link: a new file by rename
    written_directly,  // a character device or a named pipe, or a descriptor of the process
    directory,         // refused
    special,           // a block device, a socket: refused
};

TargetKind target_kind(const NativeChar* target);

// Writes `content` to `target`.  An earlier file is replaced only once the
// new one is complete; the new file keeps the permission bits of the regular
// file it replaces and fails rather than publish them more open; a symbolic
// link at the target is replaced by the file itself, never written through,
// unless it leads to a device or a pipe (/dev/stdout) or into /proc (a
// descriptor of the process), which are written directly.  On any failure
// the temporary file is removed and the earlier file stays as it was.
WriteResult write_file(const FileContent& content, const NativeChar* target,
                       TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

WriteResult write_text_file(std::string_view text, const NativeChar* target,
                            TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// Finishes a write into a temporary file that is already open as `fd` at
// `temporary_path`: content, sync, close, rename.  The descriptor is always
// closed and, on failure, the temporary file removed.
WriteResult finish_file(int fd, const NativeChar* temporary_path, const FileContent& content,
                        const NativeChar* target);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of a write in
// progress before the process ends by the signal, with the usual status.  A
// signal that is ignored (as under nohup) stays ignored.  Nothing on Windows.
void remove_temporary_file_on_interrupt();

}  // namespace coupletax
