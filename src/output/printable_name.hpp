// A file name or an argument as a message, a page or a summary shows it.
#pragma once

#include <string>
#include <string_view>

namespace coupletax {

// `label` as given where it is valid UTF-8, control characters shown as '?'
// (so that a message stays on one line and moves no cursor), and every byte
// that is not part of a valid UTF-8 character as "\xNN" (a Shift_JIS name
// from an archive made on Windows), so that the text it goes into stays
// valid UTF-8.
std::string printable_label(std::string_view label);

}  // namespace coupletax
