/*
 * Turns the outcome of a write into one line for the user, or an empty string when all went well.
 * The failed step and its reason are looked up as separate phrases and joined around the printable
 * name and the caller's word for the content. A failed write is reported ahead of a directory that
 * could not be synced, because the second message says the file was written.
 */
#include "output/write_message.hpp"

#include <cstring>

#include "output/printable_name.hpp"

namespace coupletax {

namespace {

// Each phrase must read on into the caller's `what`, which follows after a space.
const char* step_text(WriteError step) {
    switch (step) {
        case WriteError::none:
            return "";
        case WriteError::cannot_create:
            return "cannot create";
        case WriteError::cannot_write:
            return "cannot write";
        case WriteError::cannot_keep_permissions:
            return "cannot give the earlier file's permission bits to";
        case WriteError::cannot_close:
            return "cannot save";
        case WriteError::cannot_replace:
            return "cannot replace the earlier file with";
    }
    return "";
}

std::string reason_text(const WriteResult& result) {
    switch (result.reason) {
        case WriteReason::none:
            return "";
        case WriteReason::no_space:
            return "the disk is full";
        case WriteReason::permission_denied:
            return "permission denied";
        case WriteReason::read_only_file_system:
            return "the file system is read-only";
        case WriteReason::too_many_open_files:
            return "too many open files";
        case WriteReason::out_of_memory:
            return "memory ran out";
        case WriteReason::directory_in_the_way:
            return "a directory has that name";
        case WriteReason::special_file:
            return "a special file (neither a regular file, a device nor a pipe) has that name";
        case WriteReason::working_directory_gone:
            return "the working directory has been removed";
        case WriteReason::other:
            // Only this case uses the errno value; the named reasons have fixed wording.
            return std::strerror(result.system_error);
    }
    return "";
}

}  // namespace

std::string describe_write(const WriteResult& result, std::string_view what,
                           std::string_view name) {
    const std::string reason = reason_text(result);
    const std::string shown = printable_label(name);
    if (result.error != WriteError::none) {
        // For example, cannot_write with no_space, the name "a.csv" and the content "the table"
        // give "a.csv: cannot write the table: the disk is full", followed by the note on the
        // earlier file.
        std::string line = shown + ": " + step_text(result.error) + " " + std::string(what);
        if (!reason.empty()) line += ": " + reason;
        // A device or pipe may already have taken part of the bytes, and there is no earlier file
        // to keep, so the assurance is left out.
        if (!result.written_directly) line += "; the earlier file, if any, is as it was";
        return line;
    }
    // Reached only when the write itself succeeded, so the reason here is that of the failed
    // directory sync.
    if (!result.directory_synced) {
        return shown + ": " + std::string(what) +
               " written, but its directory could not be synced" +
               (reason.empty() ? std::string() : " (" + reason + ")") +
               ": the new file may not survive a crash";
    }
    return "";
}

}  // namespace coupletax
