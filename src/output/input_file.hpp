// Reading an input file the user names (an economy file, a sweep file, the
// solver's options, an allocation to report on) as untrusted bytes: only a
// regular file, never more than a stated size, and never a wait.  A folder,
// a device (/dev/zero would be read for ever), a pipe with no writer (it
// would block the open) or a socket is refused in its own words, a file that
// cannot be opened with the system's reason.
#pragma once

#include <cstddef>
#include <string>

namespace coupletax {

struct InputFile {
    bool ok = false;
    std::string bytes;
    // Without the file's name: "is a folder, not a file", "cannot be read:
    // No such file or directory", "is 3000000 bytes, more than the 1048576
    // such a file may have", ...
    std::string problem;
};

// The whole file at `path`, of at most `max_bytes` bytes.  The file is
// opened without blocking and checked on the open descriptor (fstat), so
// that what is checked is what is read.
InputFile read_input_file(const std::string& path, std::size_t max_bytes);

// "1 MiB", "64 KiB", or the bytes: a cap as documentation states it.
std::string size_text(std::size_t bytes);

}  // namespace coupletax
