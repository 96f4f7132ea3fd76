// The BLAS's work buffer, taken before the sparse Cholesky's first
// factorisation, where running out of memory can be said.
//
// CHOLMOD does its dense work in the BLAS.  OpenBLAS maps a work buffer at
// its first level-3 call (128 MiB and two pages in Debian 12's 0.3.21, its
// x86-64 BUFFER_SIZE) and keeps it for the process's life; when the
// mapping fails, its allocator tries again without end and never returns.
// Under a limit on the address space (RLIMIT_AS, `ulimit -v`) that is what
// happened at 80 classes under 256 MB with the Cholesky: the process ran
// on at full CPU in OpenBLAS's allocator inside CHOLMOD's dpotrf, where
// CHOLMOD's own allocations fail and say so.
//
// So where the Cholesky solves, the BLAS takes its buffer before anything
// else of the run (the Cholesky factorisation of a 1 x 1 matrix), and under
// a limit only if the address space left holds it with a margin; otherwise
// memory ran out, said as such.  Every later BLAS call reuses the buffer,
// so what CHOLMOD allocates afterwards is its own, and fails safely.
//
// MUMPS meets the same loop in its dgemm (10 to 40 classes under 256 MB),
// but a run with MUMPS is left as it was: with the buffer taken first, the
// limit is met earlier, in MUMPS's analysis, which then writes through a
// null pointer (80 classes under 256 MB) instead of failing.
//
// The solves run one at a time in the process (a second BLAS call at the
// same time would map a second buffer), on the serial OpenBLAS the install
// page names (a threaded build maps a buffer for each of its threads as it
// first uses it, which this does not cover).  No number changes: the
// buffer is the one the BLAS would have mapped a moment later.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace coupletax {

// The bytes the limit on the address space leaves the process now (the
// limit less the size mapped), or nothing when there is no limit or the
// size cannot be read.
std::optional<std::size_t> address_space_left();

// Has the BLAS take its work buffer (once a process): an empty string, or
// why memory ran out.
std::string take_blas_work_buffer();

}  // namespace coupletax
