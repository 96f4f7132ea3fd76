#include "kkt_solver/normal_equations.hpp"

#include <suitesparse/cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace coupletax::kkt {

namespace {

// A sparse row's weight E is at most WEIGHT_CAP times the largest curvature
// of A on its variables over its squared length.  The cap trades the
// factor's accuracy against the preconditioner's closeness to the true
// system; with the Krylov refinement below, measured (IPOPT iterations,
// refinement steps a solve) at 40 and 80 classes: 1e7 21 and 2.4, 26 and
// 5.0; 3e7 21 and 2.1, 23 and 3.3; 1e8 21 and 1.8, 23 and 3.1; 3e8 21 and
// 1.7, 26 and 4.7; 1e9 24 and 1.6, 26 and 4.1; 1e10 24 and 1.7, 30 and
// 3.8 (MUMPS: 21 and 26).  With the plain refinement of earlier versions
// (z += M^-1 r while each step took a tenth off the residual) 1e7 took 42
// iterations at 80 classes and 1e8 failed at 40.  The cap of the smallest
// curvature instead of the largest held the weights so low that the
// refinement stalled (thousands of iterations).
constexpr double WEIGHT_CAP = 1e8;
// A row is dense (kept in the border, not summed into H0) when it has more
// than DENSE_ROW_ENTRIES entries and touches more than a DENSE_ROW_SHARE
// of the variables; at most MAX_BORDER rows are.
constexpr long DENSE_ROW_ENTRIES = 64;
constexpr double DENSE_ROW_SHARE = 0.1;
constexpr std::size_t MAX_BORDER = 32;
// Refinement: flexible GMRES on the true system, preconditioned by the
// capped one, until the residual is at RESIDUAL_GOAL in IPOPT's measure
// (IPOPT asks for 1e-10 of its whole system), at most MAX_REFINEMENT
// preconditioner applications a solve, restarted every KRYLOV_DIMENSION.
// Each capped row moves M^-1 K's spectrum away from 1 on its own
// direction; the plain iteration z += M^-1 r converges at the rate of the
// farthest of them and stalled at 80 classes (4.6 steps a solve to an
// inexact step, 42 IPOPT iterations against MUMPS's 26; at 160 classes no
// optimum in 80), where GMRES takes those directions out a few at a time.
// A goal of 1e-10 or 1e-11 in the residual's 2-norm (fewer steps) took 29
// iterations at 80 classes, against 26 with 1e-13.
constexpr double RESIDUAL_GOAL = 1e-13;
constexpr int MAX_REFINEMENT = 20;
constexpr int KRYLOV_DIMENSION = 20;
// A solve whose residual stays above this is no solve: the caller reports
// an error and the optimum falls back to MUMPS.  Below it IPOPT's own
// refinement takes over (and treats the matrix as singular above 1e-5).
constexpr double RESIDUAL_FAILURE = 1e-3;

double norm_inf(const double* v, std::size_t n) {
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

double dot(const double* a, const double* b, std::size_t n) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// GMRES's Hessenberg matrix, kept upper triangular by Givens rotations as
// its columns come, and the rotated right-hand side g (||r|| e_1): |g[j+1]|
// is the residual's 2-norm after j + 1 directions.
class Hessenberg {
public:
    Hessenberg(std::size_t columns, double beta)
        : m_(columns),
          h_((columns + 1) * columns, 0.0),
          cs_(columns, 0.0),
          sn_(columns, 0.0),
          g_(columns + 1, 0.0) {
        g_[0] = beta;
    }
    double& at(std::size_t row, std::size_t column) { return h_[row * m_ + column]; }
    // Column j is in (with h(j+1, j) = norm): rotates it, returns |g[j+1]|.
    double rotate(std::size_t j) {
        for (std::size_t i = 0; i < j; ++i) {  // the earlier rotations
            const double a = at(i, j);
            const double c = at(i + 1, j);
            at(i, j) = cs_[i] * a + sn_[i] * c;
            at(i + 1, j) = -sn_[i] * a + cs_[i] * c;
        }
        const double a = at(j, j);
        const double norm = at(j + 1, j);
        const double r = std::hypot(a, norm);
        cs_[j] = r > 0.0 ? a / r : 1.0;
        sn_[j] = r > 0.0 ? norm / r : 0.0;
        at(j, j) = r;
        at(j + 1, j) = 0.0;
        g_[j + 1] = -sn_[j] * g_[j];
        g_[j] = cs_[j] * g_[j];
        return std::fabs(g_[j + 1]);
    }
    // The coefficients of the first `count` directions.
    std::vector<double> coefficients(std::size_t count) {
        std::vector<double> y(count, 0.0);
        for (std::size_t i = count; i-- > 0;) {
            double s = g_[i];
            for (std::size_t k = i + 1; k < count; ++k) s -= at(i, k) * y[k];
            y[i] = at(i, i) != 0.0 ? s / at(i, i) : 0.0;
        }
        return y;
    }

private:
    std::size_t m_;
    std::vector<double> h_, cs_, sn_, g_;
};

// Modified Gram-Schmidt of w against the first `count` basis vectors (each
// `size` long, one after another in `basis`), their coefficients into
// column j of h; returns ||w||_2 after.  Each pass that takes a vector's
// component out of w also sums w's product with the next vector (or with
// itself after the last): the same operations in the same order as a dot
// product after each update, with one pass over w less a vector.
double orthogonalise(double* w, const double* basis, std::size_t size, std::size_t count,
                     Hessenberg& h, std::size_t j) {
    double d = dot(w, basis, size);
    for (std::size_t i = 0; i < count; ++i) {
        h.at(i, j) = d;
        const double* v = basis + i * size;
        const double* next = i + 1 < count ? v + size : w;
        double s = 0.0;
        for (std::size_t t = 0; t < size; ++t) {
            w[t] -= d * v[t];
            s += w[t] * next[t];
        }
        d = s;
    }
    return std::sqrt(d);
}

}  // namespace

struct NormalEquations::Factor {
    cholmod_common common{};
    cholmod_sparse* h0 = nullptr;
    cholmod_factor* l = nullptr;
    cholmod_dense* x = nullptr;  // solve2's solution and workspaces
    cholmod_dense* y = nullptr;
    cholmod_dense* e = nullptr;
    cholmod_dense* b = nullptr;
    bool factorised = false;

    Factor() {
        cholmod_start(&common);
        common.print = 0;  // no messages on standard output
        common.quick_return_if_not_posdef = 1;
        common.final_ll = 1;  // LL' also where the factor is simplicial: it fails on a
                              // matrix that is not positive definite (LDL' would not)
    }
    ~Factor() {
        cholmod_free_dense(&x, &common);
        cholmod_free_dense(&y, &common);
        cholmod_free_dense(&e, &common);
        cholmod_free_dense(&b, &common);
        cholmod_free_factor(&l, &common);
        cholmod_free_sparse(&h0, &common);
        cholmod_finish(&common);
    }
    Factor(const Factor&) = delete;
    Factor& operator=(const Factor&) = delete;

    // x = H0^-1 rhs for one right-hand side of H0's size.
    bool solve(const double* rhs, double* out) {
        std::memcpy(b->x, rhs, sizeof(double) * b->nrow);
        if (cholmod_solve2(CHOLMOD_A, l, b, nullptr, &x, nullptr, &y, &e, &common) == 0)
            return false;
        std::memcpy(out, x->x, sizeof(double) * b->nrow);
        return true;
    }
};

NormalEquations::NormalEquations() = default;
NormalEquations::~NormalEquations() = default;

bool NormalEquations::same_structure(int n, const int* ia, const int* ja) const {
    if (n < 0 || static_cast<std::size_t>(n) != shape_.size() || ia_.empty()) return false;
    const std::size_t entries = static_cast<std::size_t>(ia[n] - 1);
    return ia_.size() == static_cast<std::size_t>(n) + 1 && ja_.size() == entries &&
           std::equal(ia_.begin(), ia_.end(), ia) && std::equal(ja_.begin(), ja_.end(), ja);
}

std::string NormalEquations::analyse(int n, const int* ia, const int* ja, std::size_t equalities,
                                     std::size_t inequalities) {
    factor_.reset();
    if (n <= 0 || ia == nullptr || ja == nullptr) return "an empty matrix";
    const std::size_t size = static_cast<std::size_t>(n);
    const std::size_t rows = equalities + inequalities;
    if (size <= inequalities + rows) {
        return "a matrix of " + std::to_string(size) + " rows cannot hold " + std::to_string(rows) +
               " constraint rows, their slacks and a variable";
    }
    shape_ = {size - inequalities - rows, inequalities, equalities, inequalities};
    if (ia[0] != 1) return "the row pointers do not start at 1";
    for (std::size_t r = 0; r < size; ++r) {
        if (ia[r + 1] < ia[r]) return "the row pointers decrease";
    }
    ia_.assign(ia, ia + size + 1);
    ja_.assign(ja, ja + (ia[size] - 1));
    std::vector<long> count(rows, 0);
    if (std::string why = read_blocks(count); !why.empty()) return why;
    gather_rows(count);
    choose_border(count);
    if (border_.size() > MAX_BORDER) {
        return std::to_string(border_.size()) + " equality rows, more than the " +
               std::to_string(MAX_BORDER) + " the border takes";
    }
    Pattern pattern;
    if (std::string why = build_pattern(count, pattern); !why.empty()) return why;
    if (std::string why = order(pattern); !why.empty()) return why;
    const std::size_t nx = shape_.x;
    weight_.assign(rows, 0.0);
    inverse_slack_.assign(shape_.s, 0.0);
    border_rows_.assign(border_.size() * nx, 0.0);
    border_solutions_.assign(border_.size() * nx, 0.0);
    schur_factor_.assign(border_.size() * border_.size(), 0.0);
    rhs_.assign(size, 0.0);
    trial_.assign(size, 0.0);
    trial_residual_.assign(size, 0.0);
    correction_.assign(size, 0.0);
    residual_.assign(size, 0.0);
    work_.assign(std::max(nx, size), 0.0);
    return {};
}

// The blocks, entry by entry: where each row's diagonal and each slack's
// -1 are, and how many entries over x each constraint row has.
std::string NormalEquations::read_blocks(std::vector<long>& count) {
    const std::size_t size = shape_.size();
    const std::size_t nx = shape_.x;
    const std::size_t first_c = nx + shape_.s;
    diagonal_.assign(size, -1);
    slack_coupling_.assign(shape_.s, -1);
    for (std::size_t r = 0; r < size; ++r) {
        for (long p = ia_[r] - 1; p < ia_[r + 1] - 1; ++p) {
            const long j1 = ja_[static_cast<std::size_t>(p)];
            if (j1 < 1 || static_cast<std::size_t>(j1) > size)
                return "a column outside the matrix in row " + std::to_string(r + 1);
            const std::size_t j = static_cast<std::size_t>(j1 - 1);
            const std::string where = std::to_string(r + 1);
            if (j < r) return "an entry below the diagonal in row " + where;
            if (j == r) {
                if (diagonal_[r] >= 0) return "row " + where + " repeats a column";
                diagonal_[r] = p;
            } else if (r < nx) {
                if (j < first_c) {
                    if (j >= nx) return "a primal variable coupled to a slack in row " + where;
                } else {
                    ++count[j - first_c];
                }
            } else if (r < first_c) {
                // Slack k of inequality row k: its -1 in that row's column.
                const std::size_t k = r - nx;
                if (j != first_c + shape_.c + k || slack_coupling_[k] >= 0)
                    return "slack " + std::to_string(k + 1) + " is not its inequality row's alone";
                slack_coupling_[k] = p;
            } else {
                return "constraint row " + std::to_string(r + 1 - first_c) +
                       " has entries off the diagonal";
            }
        }
    }
    for (std::size_t k = 0; k < shape_.s; ++k) {
        if (slack_coupling_[k] < 0)
            return "slack " + std::to_string(k + 1) + " is not coupled to its inequality row";
    }
    return {};
}

// The constraint rows' entries (the transpose of the x rows' entries in
// constraint columns), and A's entries.
void NormalEquations::gather_rows(const std::vector<long>& count) {
    const std::size_t nx = shape_.x;
    const std::size_t first_c = nx + shape_.s;
    const std::size_t rows = count.size();
    row_start_.assign(rows + 1, 0);
    for (std::size_t i = 0; i < rows; ++i) row_start_[i + 1] = row_start_[i] + count[i];
    const auto entries = static_cast<std::size_t>(row_start_[rows]);
    row_column_.assign(entries, 0);
    row_value_.assign(entries, 0);
    row_entry_.assign(entries, 0.0);
    std::vector<long> fill(row_start_.begin(), row_start_.end() - 1);
    a_row_.clear();
    a_column_.clear();
    a_value_.clear();
    for (std::size_t r = 0; r < nx; ++r) {
        for (long p = ia_[r] - 1; p < ia_[r + 1] - 1; ++p) {
            const auto j = static_cast<std::size_t>(ja_[static_cast<std::size_t>(p)] - 1);
            if (j >= first_c) {
                const auto at = static_cast<std::size_t>(fill[j - first_c]++);
                row_column_[at] = static_cast<int>(r);
                row_value_[at] = p;
            } else {
                a_row_.push_back(r);
                a_column_.push_back(j);
                a_value_.push_back(p);
            }
        }
    }
}

// The border: every equality row, and the dense inequality rows.
void NormalEquations::choose_border(const std::vector<long>& count) {
    border_.clear();
    bordered_.assign(count.size(), 0);
    for (std::size_t i = 0; i < count.size(); ++i) {
        const bool dense =
            count[i] > DENSE_ROW_ENTRIES &&
            static_cast<double>(count[i]) > DENSE_ROW_SHARE * static_cast<double>(shape_.x);
        if (i < shape_.c || (dense && border_.size() < MAX_BORDER)) {
            border_.push_back(i);
            bordered_[i] = 1;
        }
    }
}

// H0's pattern, column by column (the upper triangle: rows p <= q of
// column q): A's entries and every pair of entries of a sparse row, and
// where each lands.
std::string NormalEquations::build_pattern(const std::vector<long>& count, Pattern& pattern) {
    const std::size_t nx = shape_.x;
    const std::size_t rows = count.size();
    std::vector<std::vector<std::size_t>> rows_of_column(nx);
    for (std::size_t i = 0; i < rows; ++i) {
        if (bordered_[i]) continue;
        for (long e = row_start_[i]; e < row_start_[i + 1]; ++e)
            rows_of_column[static_cast<std::size_t>(row_column_[e])].push_back(i);
    }
    std::vector<std::vector<std::size_t>> a_of_column(nx);
    for (std::size_t k = 0; k < a_row_.size(); ++k) a_of_column[a_column_[k]].push_back(k);
    pair_slot_start_.assign(rows + 1, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        const long length = bordered_[i] ? 0 : count[i];
        pair_slot_start_[i + 1] = pair_slot_start_[i] + length * (length + 1) / 2;
    }
    pair_slot_.assign(static_cast<std::size_t>(pair_slot_start_[rows]), -1);
    a_slot_.assign(a_value_.size(), -1);

    pattern.column_start.assign(nx + 1, 0);
    pattern.row_index.clear();
    std::vector<long> slot_in_column(nx, -1);
    std::vector<std::size_t> members;
    for (std::size_t q = 0; q < nx; ++q) {
        members.clear();
        members.push_back(q);  // the diagonal, always
        for (const std::size_t k : a_of_column[q]) members.push_back(a_row_[k]);
        for (const std::size_t i : rows_of_column[q]) {
            for (long e = row_start_[i]; e < row_start_[i + 1]; ++e) {
                const auto p = static_cast<std::size_t>(row_column_[e]);
                if (p <= q) members.push_back(p);
            }
        }
        std::sort(members.begin(), members.end());
        members.erase(std::unique(members.begin(), members.end()), members.end());
        for (std::size_t k = 0; k < members.size(); ++k)
            slot_in_column[members[k]] = static_cast<long>(pattern.row_index.size() + k);
        for (const std::size_t p : members) pattern.row_index.push_back(static_cast<int>(p));
        pattern.column_start[q + 1] = static_cast<int>(pattern.row_index.size());
        for (const std::size_t k : a_of_column[q])
            a_slot_[k] = static_cast<int>(slot_in_column[a_row_[k]]);
        for (const std::size_t i : rows_of_column[q]) {
            if (!place_pairs(i, q, slot_in_column)) return "a constraint row repeats a column";
        }
    }
    return {};
}

// Where the products of row i's entry in column q with its entries in
// columns p <= q land in column q; false if the row has column q twice.
bool NormalEquations::place_pairs(std::size_t i, std::size_t q,
                                  const std::vector<long>& slot_in_column) {
    const long first = row_start_[i];
    long eq = -1;
    for (long e = first; e < row_start_[i + 1]; ++e) {
        if (static_cast<std::size_t>(row_column_[e]) != q) continue;
        if (eq >= 0) return false;
        eq = e - first;
    }
    for (long e = first; e < row_start_[i + 1]; ++e) {
        const auto p = static_cast<std::size_t>(row_column_[e]);
        if (p > q) continue;
        const long lo = std::min(e - first, eq);
        const long hi = std::max(e - first, eq);
        pair_slot_[static_cast<std::size_t>(pair_slot_start_[i] + hi * (hi + 1) / 2 + lo)] =
            static_cast<int>(slot_in_column[p]);
    }
    return true;
}

// H0's pattern to CHOLMOD, and its fill-reducing ordering.
std::string NormalEquations::order(const Pattern& pattern) {
    const std::size_t nx = shape_.x;
    factor_ = std::make_unique<Factor>();
    Factor& f = *factor_;
    f.h0 =
        cholmod_allocate_sparse(nx, nx, pattern.row_index.size(), 1, 1, 1, CHOLMOD_REAL, &f.common);
    f.b = cholmod_allocate_dense(nx, 1, nx, CHOLMOD_REAL, &f.common);
    if (f.h0 == nullptr || f.b == nullptr) {
        factor_.reset();
        return "out of memory for the normal equations";
    }
    std::copy(pattern.column_start.begin(), pattern.column_start.end(), static_cast<int*>(f.h0->p));
    std::copy(pattern.row_index.begin(), pattern.row_index.end(), static_cast<int*>(f.h0->i));
    std::fill_n(static_cast<double*>(f.h0->x), pattern.row_index.size(), 0.0);
    f.l = cholmod_analyze(f.h0, &f.common);
    if (f.l == nullptr) {
        const int status = f.common.status;
        factor_.reset();
        return "the ordering of the normal equations failed (CHOLMOD status " +
               std::to_string(status) + ")";
    }
    return {};
}

FactorStatus NormalEquations::factorise(const double* values, std::string& why) {
    if (!factor_) {
        why = "no structure analysed";
        return FactorStatus::failed;
    }
    Factor& f = *factor_;
    f.factorised = false;
    why = read_diagonals(values);
    if (!why.empty()) return FactorStatus::failed;
    assemble(values);
    cholmod_factorize(f.h0, f.l, &f.common);
    if (f.common.status == CHOLMOD_NOT_POSDEF) return FactorStatus::not_positive_definite;
    if (f.common.status == CHOLMOD_OUT_OF_MEMORY) {
        why = "memory ran out in CHOLMOD's factorisation";
        return FactorStatus::out_of_memory;
    }
    if (f.common.status != CHOLMOD_OK) {
        why = "CHOLMOD's factorisation failed (status " + std::to_string(f.common.status) + ")";
        return FactorStatus::failed;
    }
    const FactorStatus status = factorise_border(why);
    f.factorised = status == FactorStatus::ok;
    return status;
}

// 1 / Ds of every slack, and each constraint row's weight: C for a row of
// the border, E (capped) for a sparse inequality row.
std::string NormalEquations::read_diagonals(const double* values) {
    const std::size_t nx = shape_.x;
    const std::size_t rows = shape_.c + shape_.d;
    const std::size_t first_c = nx + shape_.s;
    const auto value_at = [&](long p) { return p < 0 ? 0.0 : values[p]; };
    for (std::size_t k = 0; k < shape_.s; ++k) {
        const double ds = value_at(diagonal_[nx + k]);
        if (!(ds > 0.0) || !std::isfinite(ds)) return "a slack's diagonal is not positive";
        if (values[slack_coupling_[k]] != -1.0) return "a slack's coupling to its row is not -1";
        inverse_slack_[k] = 1.0 / ds;
    }
    // The largest curvature of A on each variable, for the weights' caps.
    std::vector<double>& curvature = work_;
    double largest = 0.0;
    for (std::size_t v = 0; v < nx; ++v) {
        curvature[v] = std::fabs(value_at(diagonal_[v]));
        largest = std::max(largest, curvature[v]);
    }
    const double floor = largest * std::numeric_limits<double>::epsilon();
    for (std::size_t e = 0; e < row_value_.size(); ++e) row_entry_[e] = values[row_value_[e]];
    capped_ = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const double regularisation = -value_at(diagonal_[first_c + i]);
        if (!(regularisation >= 0.0) || !std::isfinite(regularisation))
            return "a constraint row's diagonal is positive";
        if (i < shape_.c) {
            weight_[i] = regularisation;  // C of an equality row
            continue;
        }
        const double w = inverse_slack_[i - shape_.c] + regularisation;
        if (bordered_[i]) {
            weight_[i] = w;  // C of a dense inequality row
            continue;
        }
        double length = 0.0;
        double curve = floor;
        for (long p = row_start_[i]; p < row_start_[i + 1]; ++p) {
            length += row_entry_[p] * row_entry_[p];
            curve = std::max(curve, curvature[static_cast<std::size_t>(row_column_[p])]);
        }
        weight_[i] = 1.0 / w;
        const double cap = length > 0.0 && curve > 0.0 ? WEIGHT_CAP * curve / length : weight_[i];
        if (weight_[i] > cap) {
            weight_[i] = cap;
            ++capped_;
        }
    }
    return {};
}

// H0 = A + the sum over the sparse rows of E_i J_i' J_i.
void NormalEquations::assemble(const double* values) {
    double* h = static_cast<double*>(factor_->h0->x);
    std::fill_n(h, factor_->h0->nzmax, 0.0);
    // A's entries, its diagonal among them.
    for (std::size_t k = 0; k < a_value_.size(); ++k) h[a_slot_[k]] += values[a_value_[k]];
    const std::size_t rows = shape_.c + shape_.d;
    for (std::size_t i = 0; i < rows; ++i) {
        if (bordered_[i]) continue;
        const double e = weight_[i];
        const long first = row_start_[i];
        const long length = row_start_[i + 1] - first;
        const int* slot = pair_slot_.data() + pair_slot_start_[i];
        for (long hi = 0; hi < length; ++hi) {
            const double ehi = e * row_entry_[first + hi];
            for (long lo = 0; lo <= hi; ++lo) h[*slot++] += ehi * row_entry_[first + lo];
        }
    }
}

// The border: Y = H0^-1 B', S = C + B Y, and S's Cholesky factor.
FactorStatus NormalEquations::factorise_border(std::string& why) {
    const std::size_t nx = shape_.x;
    const std::size_t k = border_.size();
    std::fill(border_rows_.begin(), border_rows_.end(), 0.0);
    for (std::size_t b = 0; b < k; ++b) {
        const std::size_t i = border_[b];
        for (long p = row_start_[i]; p < row_start_[i + 1]; ++p)
            border_rows_[b * nx + static_cast<std::size_t>(row_column_[p])] = row_entry_[p];
        if (!factor_->solve(&border_rows_[b * nx], &border_solutions_[b * nx])) {
            why = "CHOLMOD's solve failed";
            return FactorStatus::failed;
        }
    }
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b <= a; ++b) {
            double s = a == b ? weight_[border_[a]] : 0.0;
            for (std::size_t v = 0; v < nx; ++v)
                s += border_rows_[a * nx + v] * border_solutions_[b * nx + v];
            schur_factor_[a * k + b] = s;
        }
    }
    for (std::size_t a = 0; a < k; ++a) {  // in place, lower triangle
        for (std::size_t b = 0; b <= a; ++b) {
            double s = schur_factor_[a * k + b];
            for (std::size_t j = 0; j < b; ++j)
                s -= schur_factor_[a * k + j] * schur_factor_[b * k + j];
            if (a == b) {
                if (!(s > 0.0) || !std::isfinite(s)) return FactorStatus::not_positive_definite;
                schur_factor_[a * k + a] = std::sqrt(s);
            } else {
                schur_factor_[a * k + b] = s / schur_factor_[b * k + b];
            }
        }
    }
    return FactorStatus::ok;
}

// z = M^-1 b, M the augmented system with the capped weights.
bool NormalEquations::apply_preconditioner(const double* b, double* z) {
    Factor& f = *factor_;
    const std::size_t nx = shape_.x;
    const std::size_t first_c = nx + shape_.s;
    const std::size_t rows = shape_.c + shape_.d;
    const std::size_t k = border_.size();
    const double* bs = b + nx;
    // Each constraint row's right-hand side with its slack eliminated:
    // rd + Ds^-1 rs for an inequality row, rc for an equality row.
    double* shifted = z + first_c;  // z's multiplier part, as scratch
    for (std::size_t i = 0; i < rows; ++i) {
        shifted[i] = i < shape_.c
                         ? b[first_c + i]
                         : b[first_c + i] + inverse_slack_[i - shape_.c] * bs[i - shape_.c];
    }
    // r1 = rx + sum over the sparse rows of J_i' E_i shifted_i.
    double* r1 = work_.data();
    std::copy(b, b + nx, r1);
    for (std::size_t i = 0; i < rows; ++i) {
        if (bordered_[i]) continue;
        const double t = weight_[i] * shifted[i];
        for (long p = row_start_[i]; p < row_start_[i + 1]; ++p)
            r1[row_column_[p]] += t * row_entry_[p];
    }
    double* dx = z;
    if (!f.solve(r1, dx)) return false;
    // The border: S y = B t - r2, then dx = t - Y y.
    double y[MAX_BORDER];
    for (std::size_t a = 0; a < k; ++a) {
        double s = -shifted[border_[a]];
        for (std::size_t v = 0; v < nx; ++v) s += border_rows_[a * nx + v] * dx[v];
        y[a] = s;
    }
    for (std::size_t a = 0; a < k; ++a) {  // S = L L'
        for (std::size_t j = 0; j < a; ++j) y[a] -= schur_factor_[a * k + j] * y[j];
        y[a] /= schur_factor_[a * k + a];
    }
    for (std::size_t a = k; a-- > 0;) {
        for (std::size_t j = a + 1; j < k; ++j) y[a] -= schur_factor_[j * k + a] * y[j];
        y[a] /= schur_factor_[a * k + a];
    }
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t v = 0; v < nx; ++v) dx[v] -= border_solutions_[a * nx + v] * y[a];
    }
    // The multipliers: the border's from y, a sparse row's from
    // E_i (J_i dx - shifted_i); then the slacks ds = Ds^-1 (rs + dy_d).
    for (std::size_t a = 0; a < k; ++a) shifted[border_[a]] = y[a];
    for (std::size_t i = 0; i < rows; ++i) {
        if (bordered_[i]) continue;
        double s = 0.0;
        for (long p = row_start_[i]; p < row_start_[i + 1]; ++p)
            s += row_entry_[p] * dx[row_column_[p]];
        shifted[i] = weight_[i] * (s - shifted[i]);
    }
    for (std::size_t j = 0; j < shape_.s; ++j)
        z[nx + j] = inverse_slack_[j] * (bs[j] + shifted[shape_.c + j]);
    return true;
}

// y = K z, K the symmetric matrix whose upper triangle IPOPT gave.
void NormalEquations::multiply(const double* values, const double* z, double* y) const {
    const std::size_t size = shape_.size();
    std::fill(y, y + size, 0.0);
    for (std::size_t r = 0; r < size; ++r) {
        double sum = y[r];
        const double zr = z[r];
        for (int p = ia_[r] - 1; p < ia_[r + 1] - 1; ++p) {
            const std::size_t j = static_cast<std::size_t>(ja_[p] - 1);
            sum += values[p] * z[j];
            if (j != r) y[j] += values[p] * zr;
        }
        y[r] = sum;
    }
}

std::string NormalEquations::solve(const double* values, double* b, SolveReport& report) {
    report = {};
    if (!factor_ || !factor_->factorised) return "no factorisation to solve with";
    const std::size_t size = shape_.size();
    std::copy(b, b + size, rhs_.begin());
    double* z = b;
    if (!apply_preconditioner(rhs_.data(), z)) return "CHOLMOD's solve failed";
    const double rhs_norm = norm_inf(rhs_.data(), size);
    const auto ratio = [&]() { return residual_ratio(values, z, rhs_norm, residual_.data()); };
    double current = ratio();
    while (std::isfinite(current) && current > RESIDUAL_GOAL &&
           report.refinement_steps < MAX_REFINEMENT) {
        const int before = report.refinement_steps;
        const Krylov outcome = krylov_correction(values, z, rhs_norm, report.refinement_steps);
        if (outcome == Krylov::failed) return "CHOLMOD's solve failed";
        if (outcome == Krylov::met) {  // z + d, its residual measured already
            std::copy(trial_.begin(), trial_.end(), z);
            current = trial_ratio_;
            break;
        }
        for (std::size_t i = 0; i < size; ++i) work_[i] = z[i];  // keep, in case it is worse
        for (std::size_t i = 0; i < size; ++i) z[i] += correction_[i];
        const double next = ratio();
        if (!(next < current)) {  // no better: the last solution stands
            for (std::size_t i = 0; i < size; ++i) z[i] = work_[i];
            break;
        }
        current = next;
        if (report.refinement_steps == before) break;
    }
    report.residual = current;
    if (!std::isfinite(current) || current > RESIDUAL_FAILURE) {
        return "the solve's residual stays at " + std::to_string(current) + " after " +
               std::to_string(report.refinement_steps) + " refinement steps";
    }
    return {};
}

// The correction d that minimises ||residual_ - K d||_2 over the Krylov
// space of K M^-1 (flexible GMRES, right-preconditioned by the capped
// system M), into correction_; steps counts the preconditioner's
// applications.  Stops when z + d meets RESIDUAL_GOAL in IPOPT's measure
// (the largest entry of the residual over ||z + d||_inf + ||b||_inf),
// checked once the residual's 2-norm, which GMRES tracks and which is at
// most sqrt(size) times that entry, says it may; or after MAX_REFINEMENT
// steps in all.
NormalEquations::Krylov NormalEquations::krylov_correction(const double* values, const double* z,
                                                           double rhs_norm, int& steps) {
    const std::size_t size = shape_.size();
    std::fill(correction_.begin(), correction_.end(), 0.0);
    const int room = std::min(KRYLOV_DIMENSION, MAX_REFINEMENT - steps);
    const double beta = std::sqrt(dot(residual_.data(), residual_.data(), size));
    if (room <= 0 || !(beta > 0.0) || !std::isfinite(beta)) return Krylov::corrected;
    const auto m = static_cast<std::size_t>(room);
    basis_.resize((m + 1) * size);
    preconditioned_.resize(m * size);
    Hessenberg h(m, beta);
    for (std::size_t i = 0; i < size; ++i) basis_[i] = residual_[i] / beta;
    // The goal in the residual's 2-norm from which z + d is checked.
    const double candidate =
        RESIDUAL_GOAL * (norm_inf(z, size) + rhs_norm) * std::sqrt(static_cast<double>(size));
    std::size_t used = 0;
    for (std::size_t j = 0; j < m; ++j) {
        double* zj = &preconditioned_[j * size];
        if (!apply_preconditioner(&basis_[j * size], zj)) return Krylov::failed;
        ++steps;
        double* w = &basis_[(j + 1) * size];
        multiply(values, zj, w);
        const double norm = orthogonalise(w, basis_.data(), size, j + 1, h, j);
        h.at(j + 1, j) = norm;
        const double estimate = h.rotate(j);
        used = j + 1;
        if (!(norm > 0.0)) break;  // the space holds the exact correction
        if (!(estimate > candidate)) {
            form_correction(h.coefficients(used));
            if (meets_goal(values, z, rhs_norm)) return Krylov::met;
        }
        for (std::size_t t = 0; t < size; ++t) w[t] /= norm;
    }
    form_correction(h.coefficients(used));
    return Krylov::corrected;
}

// correction_ = the sum of y_j M^-1 v_j.
void NormalEquations::form_correction(const std::vector<double>& y) {
    const std::size_t size = shape_.size();
    std::fill(correction_.begin(), correction_.end(), 0.0);
    for (std::size_t j = 0; j < y.size(); ++j) {
        const double* zj = &preconditioned_[j * size];
        for (std::size_t t = 0; t < size; ++t) correction_[t] += y[j] * zj[t];
    }
}

// Whether z + correction_ (into trial_) meets RESIDUAL_GOAL in IPOPT's
// measure, which is left in trial_ratio_.
bool NormalEquations::meets_goal(const double* values, const double* z, double rhs_norm) {
    const std::size_t size = shape_.size();
    for (std::size_t t = 0; t < size; ++t) trial_[t] = z[t] + correction_[t];
    trial_ratio_ = residual_ratio(values, trial_.data(), rhs_norm, trial_residual_.data());
    return trial_ratio_ <= RESIDUAL_GOAL;
}

// IPOPT's measure of a solve's residual at z: ||K z - b||_inf over
// ||z||_inf + ||b||_inf, with b - K z left in `residual`.
double NormalEquations::residual_ratio(const double* values, const double* z, double rhs_norm,
                                       double* residual) const {
    const std::size_t size = shape_.size();
    multiply(values, z, residual);
    for (std::size_t i = 0; i < size; ++i) residual[i] = rhs_[i] - residual[i];
    const double scale = norm_inf(z, size) + rhs_norm;
    return scale > 0.0 ? norm_inf(residual, size) / scale : 0.0;
}

}  // namespace coupletax::kkt
