// The output folder of a sweep: one set of files per point, written by
// whichever process solved it, and the record of which sweep the folder
// belongs to, so that the points of two different sweeps never mix.
//
//   sweep.id          the sweep file's and the base economy's hashes (and the
//                     regime file's, when the sweep names one)
//   point_0007.toml   the point's economy (coupletax-optimum --model reads it)
//   point_0007.csv    the optimum's allocation, one row per couple type
//   point_0007.warm   the solver's multipliers there, for warm starts
//   point_0007.json   the point's row of figures, or its failure and reason;
//                     written last, so the point counts as done once it exists
//   point_0007.log    what the solve of the point printed
//   sweep.csv, sweep.json, sweep.html   the table and the page (--merge)
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "sweep/sweep_file.hpp"

namespace coupletax {

enum class PointFile { economy, allocation, multipliers, row, log };
std::string point_file_name(std::size_t point, PointFile file);
std::filesystem::path point_path(const std::filesystem::path& folder, std::size_t point,
                                 PointFile file);

// An exclusive lock (flock) on a hidden file of the folder, held as long as
// the object lives and let go when the process ends, however it ends: the
// folder's (.sweep.lock), held while its record is checked or written, so
// that of two sweeps claiming an empty folder at once one is refused; and a
// point's (.point_0007.lock), held by whichever process solves the point, so
// that two sweeps on one folder never solve a point twice nor write one
// point's files at once.
class FolderLock {
public:
    enum class Wait { no, yes };
    FolderLock(const std::filesystem::path& path, Wait wait);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Without Wait::yes: another process holds it.
    bool busy() const { return busy_; }
    // Why it could not be taken (neither held nor busy), without the name.
    const std::string& problem() const { return problem_; }

private:
    int fd_ = -1;
    bool busy_ = false;
    std::string problem_;
};

std::filesystem::path point_lock_path(const std::filesystem::path& folder, std::size_t point);

// The text of sweep.id for this sweep.
std::string folder_id(const Sweep& sweep);

// Makes the folder if need be and records the sweep in it, or checks the
// record that is there.  Refuses a folder that holds another sweep's
// record, or that holds files but no record.  Safe when several processes
// claim the same folder at once: the check and the record are made under
// the folder's lock.
// Returns "" or one line naming the problem.
std::string claim_folder(const Sweep& sweep, const std::filesystem::path& folder);

// The same check without making anything: the folder must exist and be
// this sweep's.
std::string check_folder(const Sweep& sweep, const std::filesystem::path& folder);

// Writes the text to the path complete or not at all (a temporary file
// beside it, synced and renamed over it).  "" or one line.
std::string write_file(const std::filesystem::path& path, const std::string& text);

bool read_text(const std::filesystem::path& path, std::string& text);

}  // namespace coupletax
