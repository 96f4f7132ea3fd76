// Writing the result file: the title, the header and the 100 rows, through
// the tools' one safe writer, and the program's messages about it.
//
// No heap: the rows are formatted into a buffer on the stack and written
// straight to the descriptor, so a run that is short of memory still writes
// its result or says why it could not.
#pragma once

#include <cstddef>
#include <span>

#include "model/builtin_economy.hpp"
#include "output/file_writer.hpp"
#include "result_file/result_file.hpp"

namespace coupletax {

// The bytes of the result file of an allocation: title, header and one row
// per couple type ("%f,%f,%f", husband class outer, wife class inner),
// every line ended by CR LF.
class ResultRows final : public FileContent {
public:
    explicit ResultRows(const Allocation& allocation)
        : FileContent(&write), allocation_(allocation) {}

private:
    static int write(const FileContent& self, int fd);
    const Allocation& allocation_;
};

// Writes the result file to `target` with write_file's guarantees.
WriteResult write_result_file(const Allocation& allocation,
                              const NativeChar* target = RESULT_FILE_NAME,
                              TemporaryFile temporary = TemporaryFile::unnamed_where_supported);

inline WriteResult write_result_file(
    const Allocation& allocation, const NativePath& target,
    TemporaryFile temporary = TemporaryFile::unnamed_where_supported) {
    return write_result_file(allocation, target.c_str(), temporary);
}

// finish_file with the rows of `allocation`.
WriteResult finish_result_file(int fd, const NativeChar* temporary_path,
                               const Allocation& allocation, const NativeChar* target);

// One sentence of Shift_JIS text that names the failed step and the result
// file; "" for none.
const char* write_error_message(WriteError error);

// One sentence of Shift_JIS text for a named reason; "" for none and other.
const char* write_reason_message(WriteReason reason);

inline constexpr std::size_t WRITE_MESSAGE_CAPACITY = 512;

// The program's line for standard error, as Shift_JIS without line end,
// written into `buffer`: the failed step and its reason (the system's own
// text, parenthesised, for reasons without a name of their own), or the
// warning that the result is complete but not known to be on disk; "" when
// there is nothing to say.
const char* format_write_message(const WriteResult& result, std::span<char> buffer);

}  // namespace coupletax
