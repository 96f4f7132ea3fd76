// The one rule by which a name from an input (an economy's name) becomes
// part of a file's name: the part stays one component of a path in the
// folder it is written into.
#pragma once

#include <string>
#include <string_view>

namespace coupletax {

// `name` with every '/' and '\\' and every control character (below 0x20,
// DEL) replaced by '_', and a leading '.' too, so that the part holds no
// separator, cannot be "." or "..", never makes a hidden file and moves no
// terminal's cursor when the file's name is shown; "_" for an empty name.
// Every other byte is kept (UTF-8 names stay as they are).
std::string file_name_part(std::string_view name);

}  // namespace coupletax
