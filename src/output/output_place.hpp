// Whether a name can take an output, checked before a tool does its work:
// a solve of minutes must not end in "cannot create" for a place that was
// never writable.
#pragma once

#include <string>

namespace coupletax {

// "" when `name` can be written by write_file; otherwise why not, one line
// of UTF-8 that starts with the name (as printable_label shows it): an
// empty name, a directory or a special file at the name, a directory that
// does not exist or is not a directory, a directory the user cannot create
// files in (permission, a read-only file system), a removed working
// directory.  A device or a named pipe at the name is fine (it is written
// directly; a pipe is not opened here, which would wait for its reader).
std::string output_place_problem(const std::string& name);

}  // namespace coupletax
