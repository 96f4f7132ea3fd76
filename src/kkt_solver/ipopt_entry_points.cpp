// The entry points by which IPOPT reaches an external sparse solver.
//
// IPOPT 3.11 offers no way to plug a linear solver into it from outside but
// one: with `linear_solver pardiso` it opens a shared library by the fixed
// name libpardiso.so and looks up the functions `pardisoinit` and `pardiso`
// in it (and `pardiso_ipopt_newinterface`, whose presence selects the
// calling convention with a DPARM array, the one used here).  This library
// therefore carries that file name and soname and exports those three
// symbols, with IPOPT's conventions for them: an opaque handle of 64
// pointers (PT), the phases 11 (analysis), 22 (numeric factorisation), 33
// (solve) and -1 (release), the matrix as the upper triangle by rows with
// 1-based indices, the inertia returned in IPARM(22) and IPARM(23), the
// number of perturbed pivots in IPARM(14) (always 0: nothing is perturbed)
// and a status in ERROR (0; -4 a zero pivot, which IPOPT treats as a
// singular matrix; any other value stops IPOPT's solve).  What is behind
// them is this project's own solver of the planning problem's systems
// (normal_equations.hpp); the tool links this library, so IPOPT's dlopen
// finds the copy already loaded.
//
// The functions are C++ behind a C interface: every exception is caught
// here and answered with an error status.
#include <exception>
#include <new>
#include <string>

#include "kkt_solver/kkt_solver.hpp"
#include "kkt_solver/normal_equations.hpp"

namespace coupletax::kkt {

namespace {

// The matrix type IPOPT asks for: real symmetric indefinite.
constexpr int REAL_SYMMETRIC_INDEFINITE = -2;
constexpr int HANDLE_SLOTS = 64;

constexpr int STATUS_OK = 0;
constexpr int STATUS_INCONSISTENT = -1;
constexpr int STATUS_NO_MEMORY = -2;
constexpr int STATUS_FAILED = -3;

struct ThreadState {
    bool rows_given = false;
    std::size_t equalities = 0;
    std::size_t inequalities = 0;
    long fail_after = -1;
    Statistics statistics;
};
thread_local ThreadState state;

void fail(int* error, int status, const std::string& why) {
    *error = status;
    ++state.statistics.failures;
    if (status == STATUS_NO_MEMORY) ++state.statistics.out_of_memory;
    state.statistics.last_failure = why;
}

NormalEquations*& solver_of(void** handle) { return *reinterpret_cast<NormalEquations**>(handle); }

void release(void** handle) {
    delete solver_of(handle);
    solver_of(handle) = nullptr;
}

void analyse(void** handle, int n, const int* ia, const int* ja, int* error) {
    if (!state.rows_given) {
        fail(error, STATUS_INCONSISTENT, "the problem's rows were not given before the solve");
        return;
    }
    if (solver_of(handle) == nullptr) solver_of(handle) = new NormalEquations;
    ++state.statistics.analyses;
    const std::string why =
        solver_of(handle)->analyse(n, ia, ja, state.equalities, state.inequalities);
    if (!why.empty()) fail(error, STATUS_INCONSISTENT, "the matrix's shape: " + why);
}

void factorise(void** handle, int n, const double* a, const int* ia, const int* ja, int* iparm,
               int* error) {
    NormalEquations* solver = solver_of(handle);
    if (solver == nullptr || !solver->same_structure(n, ia, ja)) {
        analyse(handle, n, ia, ja, error);
        if (*error != STATUS_OK) return;
        solver = solver_of(handle);
    }
    Statistics& s = state.statistics;
    ++s.factorisations;
    if (state.fail_after >= 0 && s.factorisations > state.fail_after) {
        fail(error, STATUS_FAILED, "the factorisation was made to fail (a test)");
        return;
    }
    std::string why;
    const FactorStatus status = solver->factorise(a, why);
    s.capped_weights += solver->capped_weights();
    if (status == FactorStatus::failed || status == FactorStatus::out_of_memory) {
        fail(error, status == FactorStatus::failed ? STATUS_FAILED : STATUS_NO_MEMORY, why);
        return;
    }
    const AugmentedShape& shape = solver->shape();
    long negative = static_cast<long>(shape.c + shape.d);
    if (status == FactorStatus::not_positive_definite) {
        // One negative eigenvalue more than IPOPT wants: it raises delta_x.
        ++s.not_positive_definite;
        ++negative;
    }
    iparm[13] = 0;                               // IPARM(14): no perturbed pivots
    iparm[21] = n - static_cast<int>(negative);  // IPARM(22): positive eigenvalues
    iparm[22] = static_cast<int>(negative);      // IPARM(23): negative eigenvalues
}

void solve(void** handle, int n, const double* a, int nrhs, int* iparm, double* b, double* x,
           int* error) {
    NormalEquations* solver = solver_of(handle);
    if (solver == nullptr) {
        fail(error, STATUS_INCONSISTENT, "a solve before any factorisation");
        return;
    }
    // IPARM(6) = 1: the solution overwrites the right-hand side.
    double* out = iparm[5] == 1 ? b : x;
    int steps = 0;
    for (int r = 0; r < nrhs; ++r) {
        double* column = out + static_cast<long>(r) * n;
        if (out != b)
            std::copy(b + static_cast<long>(r) * n, b + static_cast<long>(r + 1) * n, column);
        SolveReport report;
        const std::string why = solver->solve(a, column, report);
        Statistics& s = state.statistics;
        ++s.solves;
        s.refinement_steps += report.refinement_steps;
        if (report.residual > s.worst_residual) s.worst_residual = report.residual;
        steps += report.refinement_steps;
        if (!why.empty()) {
            fail(error, STATUS_FAILED, why);
            return;
        }
    }
    iparm[6] = steps;  // IPARM(7): the refinement steps taken
}

void run_phase(void** handle, int phase, int n, const double* a, const int* ia, const int* ja,
               int nrhs, int* iparm, double* b, double* x, int* error) {
    *error = STATUS_OK;
    if (phase <= 0) {
        release(handle);
        return;
    }
    // A phase of two digits: from its first to its last stage (11 to 33).
    const int first = phase / 10;
    const int last = phase % 10;
    if (first < 1 || first > 3 || last < first || last > 3) {
        fail(error, STATUS_INCONSISTENT, "phase " + std::to_string(phase) + " is not offered");
        return;
    }
    if (first <= 1 && last >= 1) analyse(handle, n, ia, ja, error);
    if (*error == STATUS_OK && first <= 2 && last >= 2)
        factorise(handle, n, a, ia, ja, iparm, error);
    if (*error == STATUS_OK && last >= 3) solve(handle, n, a, nrhs, iparm, b, x, error);
}

}  // namespace

void expect_rows(std::size_t equalities, std::size_t inequalities) {
    state.rows_given = true;
    state.equalities = equalities;
    state.inequalities = inequalities;
}

Statistics statistics() { return state.statistics; }
void reset_statistics() { state.statistics = {}; }
void fail_factorisations_after(long count) { state.fail_after = count; }

}  // namespace coupletax::kkt

// The symbols IPOPT's loader looks up (see the top of this file).
extern "C" {

__attribute__((visibility("default"))) void pardiso_ipopt_newinterface() {}

__attribute__((visibility("default"))) void pardisoinit(void* pt, const int* mtype,
                                                        const int* /*solver*/, int* iparm,
                                                        double* dparm, int* error) {
    void** handle = static_cast<void**>(pt);
    for (int k = 0; k < coupletax::kkt::HANDLE_SLOTS; ++k) handle[k] = nullptr;
    for (int k = 0; k < coupletax::kkt::HANDLE_SLOTS; ++k) {
        iparm[k] = 0;
        if (dparm != nullptr) dparm[k] = 0.0;
    }
    iparm[0] = 1;
    iparm[5] = 1;
    *error = *mtype == coupletax::kkt::REAL_SYMMETRIC_INDEFINITE
                 ? coupletax::kkt::STATUS_OK
                 : coupletax::kkt::STATUS_INCONSISTENT;
}

__attribute__((visibility("default"))) void pardiso(void** pt, const int* /*maxfct*/,
                                                    const int* /*mnum*/, const int* mtype,
                                                    const int* phase, const int* n, const double* a,
                                                    const int* ia, const int* ja,
                                                    const int* /*perm*/, const int* nrhs,
                                                    int* iparm, const int* /*msglvl*/, double* b,
                                                    double* x, int* error, double* /*dparm*/) {
    using namespace coupletax::kkt;
    try {
        if (*mtype != REAL_SYMMETRIC_INDEFINITE) {
            *error = STATUS_INCONSISTENT;
            return;
        }
        run_phase(pt, *phase, *n, a, ia, ja, *nrhs, iparm, b, x, error);
    } catch (const std::bad_alloc&) {
        fail(error, STATUS_NO_MEMORY, "out of memory");
    } catch (...) {
        *error = STATUS_FAILED;
        state.statistics.last_failure = "an unexpected error";
        ++state.statistics.failures;
    }
}

}  // extern "C"
