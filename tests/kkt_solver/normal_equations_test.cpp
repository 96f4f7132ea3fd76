// The normal equations' solver on augmented systems of IPOPT's shape, built
// here with known blocks: its solutions held to a dense Gaussian
// elimination of the whole system, its inertia to the blocks', and the
// entry points IPOPT calls, phase by phase.
#include "kkt_solver/normal_equations.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "kkt_solver/kkt_solver.hpp"

extern "C" {
void pardisoinit(void* pt, const int* mtype, const int* solver, int* iparm, double* dparm,
                 int* error);
void pardiso(void** pt, const int* maxfct, const int* mnum, const int* mtype, const int* phase,
             const int* n, const double* a, const int* ia, const int* ja, const int* perm,
             const int* nrhs, int* iparm, const int* msglvl, double* b, double* x, int* error,
             double* dparm);
}

namespace coupletax::kkt {
namespace {

// An augmented system [A 0 Jc' Jd'; 0 Ds 0 -I; Jc 0 -Dc 0; Jd -I 0 -Dd] as
// IPOPT hands it over: the upper triangle by rows, 1-based.
struct System {
    std::size_t nx = 0, nc = 0, nd = 0;
    std::map<std::pair<std::size_t, std::size_t>, double> upper;  // (row, column), row <= column
    std::size_t size() const { return nx + nd + nc + nd; }
    std::vector<int> ia, ja;
    std::vector<double> a;

    void add(std::size_t r, std::size_t c, double v) {
        upper[{std::min(r, c), std::max(r, c)}] += v;
    }
    void finish() {
        ia.assign(size() + 1, 0);
        ja.clear();
        a.clear();
        for (const auto& [rc, v] : upper) {
            ++ia[rc.first + 1];
            ja.push_back(static_cast<int>(rc.second + 1));
            a.push_back(v);
        }
        ia[0] = 1;
        for (std::size_t r = 0; r < size(); ++r) ia[r + 1] += ia[r];
    }
    std::vector<double> dense() const {
        std::vector<double> k(size() * size(), 0.0);
        for (const auto& [rc, v] : upper) {
            k[rc.first * size() + rc.second] = v;
            k[rc.second * size() + rc.first] = v;
        }
        return k;
    }
};

struct Blocks {
    std::size_t nx, sparse_rows, dense_rows, equalities;
    double slack_weight;  // Ds of the first half of the inequality rows (binding: large)
    double curvature;     // A's diagonal (negative: A indefinite)
};

System build(const Blocks& b, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    System s;
    s.nx = b.nx;
    s.nc = b.equalities;
    s.nd = b.sparse_rows + b.dense_rows;
    // A: 3 x 3 blocks with a dominant diagonal.
    for (std::size_t v = 0; v < b.nx; ++v) s.add(v, v, b.curvature * (2.0 + u(rng)));
    for (std::size_t v = 0; v + 1 < b.nx; v += 3) s.add(v, v + 1, 0.3 * u(rng));
    const std::size_t first_c = b.nx + s.nd;
    const std::size_t first_d = first_c + s.nc;
    std::uniform_int_distribution<std::size_t> column(0, b.nx - 1);
    const auto sparse_row = [&](std::size_t row) {
        for (int e = 0; e < 6; ++e) s.add(column(rng), row, u(rng));
    };
    for (std::size_t i = 0; i < s.nc; ++i) {
        sparse_row(first_c + i);
        s.add(first_c + i, first_c + i, -1e-8 * static_cast<double>(i));  // -Dc
    }
    for (std::size_t i = 0; i < s.nd; ++i) {
        const std::size_t row = first_d + i;
        if (i < b.dense_rows) {
            for (std::size_t v = 0; v < b.nx; ++v) s.add(v, row, 1.0 + 0.5 * u(rng));
        } else {
            sparse_row(row);
        }
        const double ds = i % 2 == 0 ? b.slack_weight : 1e-3 * (1.5 + u(rng));
        s.add(b.nx + i, b.nx + i, ds);  // Ds
        s.add(b.nx + i, row, -1.0);     // -I
        s.add(row, row, 0.0);           // -Dd: present, zero
    }
    s.finish();
    return s;
}

// Gaussian elimination with partial pivoting of the whole dense system.
std::vector<double> dense_solve(std::vector<double> k, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(k[r * n + c]) > std::fabs(k[p * n + c])) p = r;
        for (std::size_t j = 0; j < n; ++j) std::swap(k[c * n + j], k[p * n + j]);
        std::swap(b[c], b[p]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = k[r * n + c] / k[c * n + c];
            for (std::size_t j = c; j < n; ++j) k[r * n + j] -= f * k[c * n + j];
            b[r] -= f * b[c];
        }
    }
    for (std::size_t c = n; c-- > 0;) {
        for (std::size_t j = c + 1; j < n; ++j) b[c] -= k[c * n + j] * b[j];
        b[c] /= k[c * n + c];
    }
    return b;
}

double relative_residual(const System& s, const std::vector<double>& z,
                         const std::vector<double>& b) {
    const std::vector<double> k = s.dense();
    const std::size_t n = b.size();
    double r = 0.0, zn = 0.0, bn = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double y = 0.0;
        for (std::size_t j = 0; j < n; ++j) y += k[i * n + j] * z[j];
        r = std::max(r, std::fabs(y - b[i]));
        zn = std::max(zn, std::fabs(z[i]));
        bn = std::max(bn, std::fabs(b[i]));
    }
    return r / (zn + bn);
}

struct Case {
    const char* name;
    Blocks blocks;
};

const Case CASES[] = {
    {"sparse rows only", {12, 10, 0, 0, 1.0, 1.0}},
    {"a dense row in the border", {90, 70, 1, 0, 1.0, 1.0}},
    {"equalities and a dense row", {90, 70, 1, 2, 1.0, 1.0}},
    // Half the rows nearly binding: their weights are capped and the solve
    // is refined against the true system.
    {"binding rows, capped weights", {90, 70, 1, 0, 1e16, 1.0}},
};

// The solver's solution of a random right-hand side: its residual at the
// level of rounding, within `steps` refinement steps, and the dense
// elimination's solution to `tolerance` of its largest entry.
void expect_dense_solution(const Case& c, int steps, double tolerance) {
    SCOPED_TRACE(c.name);
    const System s = build(c.blocks, 7);
    NormalEquations solver;
    ASSERT_EQ(solver.analyse(static_cast<int>(s.size()), s.ia.data(), s.ja.data(), s.nc, s.nd), "");
    std::string why;
    ASSERT_EQ(solver.factorise(s.a.data(), why), FactorStatus::ok) << why;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(s.size());
    for (double& v : b) v = u(rng);
    std::vector<double> z = b;
    SolveReport report;
    ASSERT_EQ(solver.solve(s.a.data(), z.data(), report), "");
    EXPECT_LT(relative_residual(s, z, b), 1e-13);
    EXPECT_LE(report.refinement_steps, steps);
    const std::vector<double> expected = dense_solve(s.dense(), b);
    double scale = 0.0;
    for (const double v : expected) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < z.size(); ++i)
        EXPECT_NEAR(z[i], expected[i], tolerance * scale) << i;
}

TEST(NormalEquations, SolvesTheAugmentedSystemAsADenseEliminationDoes) {
    for (const Case& c : CASES) expect_dense_solution(c, 3, 1e-9);
}

// More binding rows than variables they touch (pooled types at the last
// iterates): the rows are dependent, and on the dependent combinations of
// their multipliers the capped weights are far off the true ones, with
// nothing in H0 to make up for it.  The plain refinement z += M^-1 r
// stalled there far above rounding; the Krylov refinement reaches it.
// The systems' condition (about 1e10) bounds the agreement of the two
// solutions, not the residual.
TEST(NormalEquations, DependentBindingRowsAreSolvedToRounding) {
    const Case dependent[] = {
        {"20 binding rows on 12 variables", {12, 40, 0, 0, 1e10, 1.0}},
        {"60 binding rows on 30 variables and a dense row", {30, 120, 1, 0, 1e10, 1.0}},
    };
    for (const Case& c : dependent) expect_dense_solution(c, 19, 1e-3);
}

TEST(NormalEquations, AnIndefiniteHessianIsNotPositiveDefinite) {
    // A with negative curvature and weak conditions: the system has more
    // negative eigenvalues than its constraint rows.
    const System s = build({90, 10, 1, 0, 1e-3, -1.0}, 5);
    NormalEquations solver;
    ASSERT_EQ(solver.analyse(static_cast<int>(s.size()), s.ia.data(), s.ja.data(), 0, s.nd), "");
    std::string why;
    EXPECT_EQ(solver.factorise(s.a.data(), why), FactorStatus::not_positive_definite);
}

TEST(NormalEquations, RefusesAMatrixOfAnotherShape) {
    const System s = build({12, 10, 0, 0, 1.0, 1.0}, 7);
    NormalEquations solver;
    // Told one row fewer, or an equality more: the slacks do not line up.
    EXPECT_NE(solver.analyse(static_cast<int>(s.size()), s.ia.data(), s.ja.data(), 0, 9), "");
    EXPECT_NE(solver.analyse(static_cast<int>(s.size()), s.ia.data(), s.ja.data(), 0, 11), "");
    EXPECT_NE(solver.analyse(static_cast<int>(s.size()), s.ia.data(), s.ja.data(), 0, 40), "");
    EXPECT_EQ(solver.analyse(static_cast<int>(s.size()), s.ia.data(), s.ja.data(), 0, 10), "");
}

// IPOPT's side of the entry points for one system: the handle, IPARM and
// DPARM, initialised as IPOPT does, and a call of one phase (the solution
// written over `b` where one is given).
struct EntryPointCaller {
    const System& s;
    void* pt[64] = {};
    int iparm[64] = {};
    double dparm[64] = {};
    int error = 1;

    explicit EntryPointCaller(const System& system) : s(system) {
        const int mtype = MATRIX_TYPE, zero = 0;
        pardisoinit(pt, &mtype, &zero, iparm, dparm, &error);
        iparm[5] = 1;
    }
    int call(int phase, double* b = nullptr) {
        const int mtype = MATRIX_TYPE, one = 1, zero = 0;
        const int n = static_cast<int>(s.size());
        double x = 0.0;
        int perm = 0;
        pardiso(pt, &one, &one, &mtype, &phase, &n, s.a.data(), s.ia.data(), s.ja.data(), &perm,
                &one, iparm, &zero, b != nullptr ? b : &x, &x, &error, dparm);
        return error;
    }
    // The real symmetric indefinite matrices IPOPT hands over.
    static constexpr int MATRIX_TYPE = -2;
};

// IPOPT's calls: init, analysis, factorisation with the inertia in
// IPARM(22)/(23), a solve into the right-hand side, release; and the errors
// it sees when the shape was not promised or a factorisation is made to fail.
TEST(EntryPoints, AnswerIpoptsPhases) {
    const System s = build({90, 70, 1, 0, 1.0, 1.0}, 11);
    const int n = static_cast<int>(s.size());
    EntryPointCaller ipopt(s);
    ASSERT_EQ(ipopt.error, 0);
    const auto call = [&](int phase, double* b) { return ipopt.call(phase, b); };
    const int* iparm = ipopt.iparm;
    // No rows promised on this thread yet: refused, no exception.
    reset_statistics();
    EXPECT_EQ(call(11, nullptr), -1);
    EXPECT_EQ(statistics().failures, 1);

    expect_rows(0, s.nd);
    ASSERT_EQ(call(11, nullptr), 0);
    ASSERT_EQ(call(22, nullptr), 0);
    EXPECT_EQ(iparm[13], 0);
    EXPECT_EQ(iparm[22], static_cast<int>(s.nd));
    EXPECT_EQ(iparm[21], n - static_cast<int>(s.nd));
    std::vector<double> b(s.size(), 1.0);
    const std::vector<double> rhs = b;
    ASSERT_EQ(call(33, b.data()), 0);
    EXPECT_LT(relative_residual(s, b, rhs), 1e-13);

    fail_factorisations_after(statistics().factorisations);
    EXPECT_EQ(call(22, nullptr), -3);
    fail_factorisations_after(-1);
    EXPECT_EQ(call(22, nullptr), 0);
    EXPECT_EQ(call(-1, nullptr), 0);
    EXPECT_EQ(ipopt.pt[0], nullptr);
}

// CHOLMOD's running out of memory reaches IPOPT as such (its -2, out of
// memory, not -3, a numerical failure), and once there is room again the
// same matrix factorises: a limit on the address space a few MB above what
// the process maps, against a factor of tens of MB (CHOLMOD allocates the
// factor before its first BLAS call, so the BLAS's work buffer, which does
// not fail safely, is never asked for under the limit).
TEST(EntryPoints, MemoryThatRunsOutInCholmodIsSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#endif
#endif
    // 2,000 variables, each row of 6 entries on random ones: H0 fills in
    // to about 2,000^2 / 2 entries (16 MB) or more.
    const System s = build({2000, 6000, 0, 0, 1.0, 1.0}, 13);
    EntryPointCaller ipopt(s);
    const auto call = [&](int phase) { return ipopt.call(phase); };
    const int* iparm = ipopt.iparm;
    expect_rows(0, s.nd);
    reset_statistics();
    ASSERT_EQ(call(11), 0);

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    unsigned long pages = 0;
    ASSERT_EQ(std::fscanf(statm, "%lu", &pages), 1);
    std::fclose(statm);
    rlimit tight = before;
    tight.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (4UL << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const int under_limit = call(22);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_EQ(under_limit, -2);
    EXPECT_EQ(statistics().last_failure, "memory ran out in CHOLMOD's factorisation");

    EXPECT_EQ(call(22), 0);
    EXPECT_EQ(iparm[22], static_cast<int>(s.nd));
    EXPECT_EQ(call(-1), 0);
}

}  // namespace
}  // namespace coupletax::kkt
