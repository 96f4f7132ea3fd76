// Running a sweep's points on this machine: one worker process per point
// at a time, as many at once as asked.  Each worker is this program again
// with --point K, started with exec, so that every solve has a process of
// its own: IPOPT, MUMPS and the BLAS keep global state (MUMPS's Fortran
// module variables, the BLAS's thread pool and buffers) that two solves in
// one process would share.  Workers run with OPENBLAS_NUM_THREADS=1 and
// OMP_NUM_THREADS=1: the parallelism is across points, and a BLAS that
// started its own threads in every worker would oversubscribe the cores.
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>

#include "sweep/point_solve.hpp"
#include "sweep/sweep_file.hpp"

namespace coupletax {

struct RunOptions {
    std::filesystem::path executable;  // this program
    std::filesystem::path folder;
    int workers = 1;
    StartRule start = StartRule::nearest_solved;
    bool progress_in_place = false;  // rewrite one progress line (a terminal)
};

struct RunOutcome {
    std::size_t solved = 0;  // including points solved by earlier runs
    std::size_t failed = 0;
    std::size_t already = 0;  // solved before this run, not solved again
    bool interrupted = false;
};

// Solves every point that has no solved row in the folder, showing
// progress on `err`.  SIGINT and SIGTERM stop it: the running workers are
// told to stop and their points stay unsolved for the next run.  A worker
// that dies while the run goes on (killed by any signal, its own SIGTERM
// included) gives its point a failed row with the reason, and the next run
// solves it again.
//
// The run holds each point's lock (sweep_folder.hpp) while its worker
// runs, so that a point being solved by another sweep on the same folder is
// left to it and counted once that sweep has written its row.  Workers end
// with the run: each is started with the parent-death signal SIGTERM
// (Linux), and ends at once if its parent is gone before that is set.
RunOutcome run_points(const Sweep& sweep, const RunOptions& options, std::ostream& err);

// Whether this process is a worker of a run on this machine (its parent,
// holding the point's lock, named itself in the environment).
bool started_by_run();

// The number of processors this process may run on (its affinity mask).
int available_processors();

// "3 of 32 points done, 1 failed, 8 running, about 1 min 20 s left".
std::string progress_text(std::size_t done, std::size_t failed, std::size_t running,
                          std::size_t total, double seconds_left);

}  // namespace coupletax
