// IPOPT's augmented system for a problem with inequality rows solved through
// the normal equations on the primal variables, by sparse Cholesky (CHOLMOD).
//
// IPOPT's system, in its order of unknowns (x; s; y_c; y_d) with n_s = n_d:
//
//     [ A   0    Jc'  Jd' ]        A  = W + D_x + delta_x I  (the Lagrangian's Hessian)
//     [ 0   Ds   0    -I  ]        Ds = Sigma_s + delta_s    (the slacks' barrier, > 0)
//     [ Jc  0   -Dc   0   ]        Dc, Dd >= 0               (IPOPT's regularisation)
//     [ Jd  -I   0   -Dd  ]
//
// The slacks and the multipliers of the sparse inequality rows are
// eliminated: with E = (Ds^-1 + Dd)^-1 (diagonal, positive),
//
//     H0 = A + Jd' E Jd        (over the sparse rows only)
//
// is the matrix factorised.  The equality rows and the few dense inequality
// rows (the budget, which touches every bundle) stay as a border:
//
//     [ H0  B' ]  with C = Dc for an equality row, Ds^-1 + Dd for a dense
//     [ B  -C  ]  inequality row, solved through the k x k Schur complement
//                 S = C + B H0^-1 B' (k solves with H0 per factorisation).
//
// Inertia (Sylvester, Haynsworth): the augmented matrix has exactly
// n_x + n_s positive and n_c + n_d negative eigenvalues, the inertia IPOPT
// asks for, if H0 and S are positive definite.  If either is not, the
// factorisation says so and the caller reports one negative eigenvalue
// more, so that IPOPT raises delta_x and factorises again.
//
// Near the optimum the slacks of binding conditions vanish and their
// weights E grow without bound; summed into H0 they would drown A in
// rounding.  So a sparse row's weight is capped at WEIGHT_CAP times the
// largest curvature of A on its variables over the row's squared length
// (a larger Dd on that row), and each solve is refined against IPOPT's own
// system until its residual is at the level of rounding, by flexible
// GMRES with the capped system as its preconditioner: the capped system
// differs from the true one on the capped rows only, so M^-1 K is the
// identity but for a few directions, which GMRES removes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace coupletax::kkt {

// The blocks of IPOPT's augmented system, in its order of unknowns.
struct AugmentedShape {
    std::size_t x = 0;  // primal variables (after IPOPT removed the fixed ones)
    std::size_t s = 0;  // slacks, one per inequality row
    std::size_t c = 0;  // equality rows
    std::size_t d = 0;  // inequality rows
    std::size_t size() const { return x + s + c + d; }
};

// out_of_memory: an allocation of CHOLMOD's failed (it says so; the BLAS it
// calls does not, so the optimum has the BLAS take its work buffer
// before any solve).
enum class FactorStatus { ok, not_positive_definite, failed, out_of_memory };

struct SolveReport {
    int refinement_steps = 0;
    // ||K z - b||_inf / (||z||_inf + ||b||_inf) at the returned solution:
    // IPOPT's own measure of a solve's residual.
    double residual = 0.0;
};

class NormalEquations {
public:
    NormalEquations();
    ~NormalEquations();
    NormalEquations(const NormalEquations&) = delete;
    NormalEquations& operator=(const NormalEquations&) = delete;

    // Reads the structure (the upper triangle by rows, 1-based columns, as
    // IPOPT hands it to an external solver) and orders H0.  Returns why the
    // structure does not have the blocks of `equalities` and `inequalities`
    // rows, or an empty string.
    std::string analyse(int n, const int* ia, const int* ja, std::size_t equalities,
                        std::size_t inequalities);
    // Whether the structure is the one analysed.
    bool same_structure(int n, const int* ia, const int* ja) const;

    FactorStatus factorise(const double* values, std::string& why);
    // Solves K z = b for the values of the last factorisation, b overwritten
    // by z; an empty string, or why it could not.
    std::string solve(const double* values, double* b, SolveReport& report);

    const AugmentedShape& shape() const { return shape_; }
    // Sparse rows whose weight the last factorisation capped.
    long capped_weights() const { return capped_; }

private:
    struct Factor;    // CHOLMOD's objects
    struct Pattern {  // H0's upper triangle by columns, 0-based
        std::vector<int> column_start;
        std::vector<int> row_index;
    };
    std::string read_blocks(std::vector<long>& count);
    void gather_rows(const std::vector<long>& count);
    void choose_border(const std::vector<long>& count);
    std::string build_pattern(const std::vector<long>& count, Pattern& pattern);
    bool place_pairs(std::size_t i, std::size_t q, const std::vector<long>& slot_in_column);
    std::string order(const Pattern& pattern);
    std::string read_diagonals(const double* values);
    void assemble(const double* values);
    FactorStatus factorise_border(std::string& why);
    bool apply_preconditioner(const double* b, double* z);
    void multiply(const double* values, const double* z, double* y) const;
    // The Krylov refinement's outcome: a correction in correction_, or the
    // goal met by z + correction_ (in trial_), or a preconditioner failed.
    enum class Krylov { corrected, met, failed };
    Krylov krylov_correction(const double* values, const double* z, double rhs_norm, int& steps);
    void form_correction(const std::vector<double>& y);
    bool meets_goal(const double* values, const double* z, double rhs_norm);
    double residual_ratio(const double* values, const double* z, double rhs_norm,
                          double* residual) const;

    AugmentedShape shape_;
    std::vector<int> ia_, ja_;  // the structure as analysed (1-based, IPOPT's)
    // Positions in IPOPT's values of each row's diagonal (-1 where absent)
    // and of each slack's -1 entry.
    std::vector<long> diagonal_;
    std::vector<long> slack_coupling_;
    // The constraint rows' entries over x: row r's entries are
    // [row_start_[r], row_start_[r + 1]); their columns and value positions.
    std::vector<long> row_start_;
    std::vector<int> row_column_;
    std::vector<long> row_value_;
    std::vector<double> row_entry_;  // their values at the last factorisation
    // The rows kept as the border (equalities and dense inequalities), and
    // for every other row its place in pair_slot_start_.
    std::vector<std::size_t> border_;
    std::vector<char> bordered_;
    // Where each product of two entries of a sparse row lands in H0's
    // values: for row r, pairs (e1 <= e2) of its entries in the order
    // e2 * (e2 + 1) / 2 + e1 from pair_slot_start_[r].
    std::vector<long> pair_slot_start_;
    std::vector<int> pair_slot_;
    // A's entries: their row and column, position in IPOPT's values, slot
    // in H0's.
    std::vector<std::size_t> a_row_, a_column_;
    std::vector<long> a_value_;
    std::vector<int> a_slot_;
    // The weights of the last factorisation, per constraint row (E for a
    // sparse inequality row as used, C for a bordered row), and 1 / Ds.
    std::vector<double> weight_;
    std::vector<double> inverse_slack_;
    // The border: B (k x n_x, dense), Y = H0^-1 B', and S's Cholesky factor.
    std::vector<double> border_rows_;
    std::vector<double> border_solutions_;
    std::vector<double> schur_factor_;
    long capped_ = 0;
    std::unique_ptr<Factor> factor_;
    // Scratch of the solves.
    std::vector<double> rhs_, correction_, residual_, work_;
    std::vector<double> basis_, preconditioned_;  // the Krylov space's vectors
    std::vector<double> trial_, trial_residual_;
    double trial_ratio_ = 0.0;
};

}  // namespace coupletax::kkt
