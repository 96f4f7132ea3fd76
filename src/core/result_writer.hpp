// The result file: one row per couple type with its consumption and the two
// spouses' earnings, as Shift_JIS (code page 932) text with CR LF line ends.
//
// Writing it needs no heap: names are built in fixed buffers and the rows
// are formatted into a buffer on the stack, so a run that is short of memory
// still writes its result or says why it could not.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/result_file.hpp"
#include "model/builtin_economy.hpp"

namespace coupletax {

// A file name as the file system takes it: UTF-16 on Windows, bytes
// elsewhere.
using NativeChar = NativePath::value_type;

// The step of the write that failed.
enum class WriteError {
    none,
    cannot_create,   // the temporary file next to the target could not be made
    cannot_write,    // a write or the flush to disk failed
    cannot_close,    // closing the file reported an error
    cannot_replace,  // the complete file could not be renamed over the target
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
    directory_in_the_way,    // a directory has the result's name
    working_directory_gone,  // the current directory was removed while the program ran
    other,                   // see system_error
};

struct WriteResult {
    WriteError error = WriteError::none;
    WriteReason reason = WriteReason::none;
    int system_error = 0;  // errno of the call that failed, 0 if none
    // False when the result is complete and in place but its directory could
    // not be synced, so that the rename may not survive a crash; reason and
    // system_error then say why.
    bool directory_synced = true;

    friend bool operator==(const WriteResult& result, WriteError step) {
        return result.error == step;
    }
};

// How the temporary file is made.  Where the system can (Linux's O_TMPFILE)
// it is created without a name and linked into the directory only once it is
// complete, so that even a killed run leaves nothing behind; elsewhere, or
// when asked, it has a hidden name (leading dot) from the start.
enum class TemporaryFile { unnamed_where_supported, hidden_name };

// Writes the title, the header and the 100 rows ("%f,%f,%f", husband class
// outer, wife class inner), every line ended by CR LF, to `target`.  An
// earlier file is replaced only once the new one is complete: the rows go to
// a temporary file in the same directory, which is synced to disk and then
// renamed over the target, and the directory is synced after the rename.
// The new file keeps the permission bits of the regular file it replaces; a
// symbolic link at the target is replaced by the file itself, never written
// through.  On any failure the temporary file is removed and the earlier file
// stays as it was.
WriteResult write_result_file(const Allocation& allocation,
                              const NativeChar* target = RESULT_FILE_NAME,
                              TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

inline WriteResult write_result_file(
    const Allocation& allocation, const NativePath& target,
    TemporaryFile temporary = TemporaryFile::unnamed_where_supported) {
    return write_result_file(allocation, target.c_str(), temporary);
}

// The same safe replacement for a text of the caller's, written as it
// stands (the exact optimum's CSV on grids other than 10 x 10).
WriteResult write_text_file(std::string_view text, const NativeChar* target,
                            TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

// Finishes a write into a temporary file that is already open as `fd` at
// `temporary_path`: rows, sync, close, rename.  The descriptor is always
// closed and, on failure, the temporary file removed.
WriteResult finish_result_file(int fd, const NativeChar* temporary_path,
                               const Allocation& allocation, const NativeChar* target);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of a write in
// progress before the process ends by the signal, with the usual status.  A
// signal that is ignored (as under nohup) stays ignored.  Nothing on Windows.
void remove_temporary_file_on_interrupt();

// One sentence of Shift_JIS text that names the failed step and the result
// file; "" for none.
const char* write_error_message(WriteError error);

// One sentence of Shift_JIS text for a named reason; "" for none and other.
const char* write_reason_message(WriteReason reason);

inline constexpr std::size_t WRITE_MESSAGE_CAPACITY = 512;

// The line for standard error, as Shift_JIS without line end, written into
// `buffer`: the failed step and its reason (the system's own text,
// parenthesised, for reasons without a name of their own), or the warning
// that the result is complete but not known to be on disk; "" when there is
// nothing to say.
const char* format_write_message(const WriteResult& result, std::span<char> buffer);

}  // namespace coupletax
