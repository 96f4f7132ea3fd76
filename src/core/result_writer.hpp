// The result file: one row per couple type with its consumption and the two
// spouses' earnings, as Shift_JIS (code page 932) text with CR LF line ends.
#pragma once

#include <cstdio>
#include <string>

#include "core/economy.hpp"
#include "core/result_file.hpp"

namespace coupletax {

enum class WriteError {
    none,
    cannot_create,   // the temporary file next to the target could not be made
    cannot_write,    // a write or the flush to disk failed
    cannot_close,    // closing the file reported an error
    cannot_replace,  // the complete file could not be renamed over the target
};

// Writes the title, the header and the 100 rows ("%f,%f,%f", husband class
// outer, wife class inner), every line ended by CR LF.  The stream must be
// open in binary mode.  Returns false if any write or the final flush fails.
bool write_result_rows(std::FILE* out, const Allocation& allocation);

// Writes the result to `target`, replacing an earlier file only once the new
// one is complete: the rows go to a temporary file in the same directory,
// which is flushed, synced to disk and then renamed over the target.  On any
// failure the temporary file is removed and the earlier file stays as it was.
WriteError write_result_file(const Allocation& allocation,
                             const NativePath& target = RESULT_FILE_NAME);

// Finishes a write into a temporary file that is already open as `temporary`
// (binary mode) at `temporary_path`: rows, flush, sync, close, rename.  The
// stream is always closed and, on failure, the temporary file removed.
WriteError finish_result_file(std::FILE* temporary, const NativePath& temporary_path,
                              const Allocation& allocation, const NativePath& target);

// One line of Shift_JIS text, without line end, that names the failure.
const char* write_error_message(WriteError error);

}  // namespace coupletax
