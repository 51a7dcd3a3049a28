// Shared steps of the MUSIC estimators.
#include "music.h"

#include <algorithm>
#include <limits>

namespace Spectrum {

namespace {

// Below this share of Re(a^H a) the short form loses digits to cancellation.
constexpr double kRecomputeShare = 1e-2;

// Returns Re(a^H P a); for a Hermitian P the imaginary part is only rounding, so it is dropped.
double projection(const Eigen::MatrixXcd& P, const Eigen::VectorXcd& a)
{
    const Eigen::VectorXcd pa = P * a;
    return a.dot(pa).real();
}

}  // namespace

// The reference id is listed first even when the map holds no samples for it, and
// covariance_matrix then returns false; every other id of the map follows once, so the reference
// never appears twice.
std::vector<uint8_t> antenna_order(const SampleMap& samples, uint8_t reference_id)
{
    std::vector<uint8_t> ids{reference_id};
    for (const auto& entry : samples) {
        const uint8_t id = (uint8_t)entry.first;
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

bool covariance_matrix(const SampleMap& samples, const std::vector<uint8_t>& ids, Eigen::MatrixXcd& R)
{
    const Eigen::Index M = (Eigen::Index)ids.size();
    // Starting at the largest size_t lets the minimum run over the map; an empty map starts at 0.
    // Example: antennas with 5, 7 and 6 samples give N = 5, and the later samples are dropped.
    size_t n = samples.empty() ? 0 : std::numeric_limits<size_t>::max();
    for (const auto& [id, list] : samples)
        n = std::min(n, list.size());
    for (uint8_t id : ids) {
        auto it = samples.find(id);
        // An id that the map lacks forces n to 0, which returns false before samples.at below is
        // reached.
        n = std::min(n, it == samples.end() ? 0 : it->second.size());
    }
    if (M == 0 || n == 0)
        return false;
    Eigen::MatrixXcd X(M, (Eigen::Index)n);
    for (Eigen::Index m = 0; m < M; ++m) {
        const auto& list = samples.at(ids[m]);
        for (size_t k = 0; k < n; ++k)
            X(m, (Eigen::Index)k) = list[k];
    }
    R = X * X.adjoint() / (double)n;
    return true;
}

void GridScan::SetGrid(std::vector<std::pair<double, double>> directions)
{
    directions_ = std::move(directions);
    // The cached steering tables are built per grid direction, so any change of grid drops them.
    ClearTables();
}

void GridScan::ClearTables()
{
    tables_.clear();
    bytes_ = 0;
}

void GridScan::Fill(Table& t, const Steering& steering) const
{
    const Eigen::Index M = (Eigen::Index)t.ids.size();
    // Column g holds the steering vector of directions_[g], with its entries in t.ids order, and
    // norms[g] its squared length, which the fast scan reuses.
    t.vectors.resize(M, (Eigen::Index)directions_.size());
    t.norms.resize(directions_.size());
    std::vector<Sample> a;
    Eigen::VectorXcd v(M);
    for (size_t g = 0; g < directions_.size(); ++g) {
        steering(t.frequency, directions_[g].first, directions_[g].second, t.ids, a);
        for (Eigen::Index m = 0; m < M; ++m)
            v(m) = a[(size_t)m];
        t.vectors.col((Eigen::Index)g) = v;
        t.norms[g] = v.dot(v).real();
    }
}

const GridScan::Table& GridScan::TableFor(const std::vector<uint8_t>& ids, const Steering& steering,
                                          double frequency)
{
    // A table is matched only on an exactly equal frequency and the same ids in the same order.
    for (const Table& t : tables_)
        if (t.frequency == frequency && t.ids == ids)
            return t;
    const size_t bytes = ids.size() * directions_.size() * sizeof(Sample);
    // Once the budget is spent the tables kept so far stay; others are built
    // for the report at hand only.
    Table& t = bytes_ + bytes <= kTableBudgetBytes ? tables_.emplace_back() : scratch_;
    if (&t != &scratch_)
        bytes_ += bytes;
    t.frequency = frequency;
    t.ids = ids;
    Fill(t, steering);
    return t;
}

void GridScan::Scan(const Eigen::MatrixXcd& eigenvectors, int signal_count, const std::vector<uint8_t>& ids,
                    const Steering& steering, double frequency, std::vector<double>& values)
{
    const Eigen::Index M = eigenvectors.rows();
    // The first M - signal_count eigenvector columns are taken as the noise subspace and the last
    // signal_count as the signal subspace.
    const Eigen::MatrixXcd En = eigenvectors.leftCols(M - signal_count);
    const Eigen::MatrixXcd P = En * En.adjoint();
    values.resize(directions_.size());

    if (plain_) {
        std::vector<Sample> a;
        Eigen::VectorXcd v(M);
        for (size_t g = 0; g < directions_.size(); ++g) {
            steering(frequency, directions_[g].first, directions_[g].second, ids, a);
            for (Eigen::Index m = 0; m < M; ++m)
                v(m) = a[(size_t)m];
            values[g] = v.dot(v).real() / projection(P, v);
        }
        return;
    }

    const Table& t = TableFor(ids, steering, frequency);
    const Eigen::MatrixXcd Es = eigenvectors.rightCols(signal_count);
    // Column g of W is Es^H a_g, for all grid directions in one product.
    const Eigen::MatrixXcd W = Es.adjoint() * t.vectors;  // signal_count x G
    Eigen::VectorXcd v(M);
    for (size_t g = 0; g < directions_.size(); ++g) {
        const double norm = t.norms[g];
        // den = a^H a - |Es^H a|^2, which equals a^H P a when the eigenvector columns are
        // orthonormal.
        const double den = norm - W.col((Eigen::Index)g).squaredNorm();
        // Example: norm 16 and den 0.1 is below 0.16, so that point takes the full projection
        // instead.
        if (den > kRecomputeShare * norm) {
            values[g] = norm / den;
        } else {
            v = t.vectors.col((Eigen::Index)g);
            values[g] = norm / projection(P, v);
        }
    }
}

}  // namespace Spectrum
