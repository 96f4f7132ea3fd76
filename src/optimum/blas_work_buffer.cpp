#include "optimum/blas_work_buffer.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);

namespace coupletax {

namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
// OpenBLAS's buffer on x86-64 (measured: 128 MiB and 8 KiB, mapped by the
// first dpotrf or dgemm of a solve; builds for other processors map less),
// and a margin for the pages the allocators round to.
constexpr std::size_t BLAS_WORK_BUFFER = 128 * MIB;
constexpr std::size_t MARGIN = 8 * MIB;

std::mutex buffer_lock;
bool buffer_taken = false;  // under buffer_lock

std::string megabytes(std::size_t bytes) { return std::to_string((bytes + MIB / 2) / MIB) + " MB"; }

}  // namespace

std::optional<std::size_t> address_space_left() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // The kernel holds the size mapped (statm's first field, in pages) to
    // the limit.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return std::nullopt;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    const long page = sysconf(_SC_PAGESIZE);
    if (!read || page <= 0) return std::nullopt;
    const std::size_t mapped = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
    const auto cap = static_cast<std::size_t>(limit.rlim_cur);
    return mapped < cap ? cap - mapped : 0;
}

std::string take_blas_work_buffer() {
    const std::lock_guard<std::mutex> lock(buffer_lock);
    if (buffer_taken) return {};
    if (const std::optional<std::size_t> left = address_space_left();
        left && *left < BLAS_WORK_BUFFER + MARGIN) {
        return "the address space left under its limit (" + megabytes(*left) +
               ") cannot hold the BLAS's work buffer (" + megabytes(BLAS_WORK_BUFFER) + ")";
    }
    // The Cholesky factorisation of [1]: the BLAS maps its buffer.
    const char upper = 'U';
    const int one = 1;
    double a = 1.0;
    int info = 0;
    dpotrf_(&upper, &one, &a, &one, &info);
    buffer_taken = true;
    return {};
}

}  // namespace coupletax
