// Shared steps of the MUSIC estimators: antenna order, sample covariance and
// the pseudo-spectrum scan over a grid of directions.
#ifndef ANGLELIB_SPECTRUM_MUSIC_H
#define ANGLELIB_SPECTRUM_MUSIC_H

#include <Eigen/Dense>
#include <cstddef>
#include <list>
#include <utility>
#include <vector>

#include "angle_spectrum.h"

namespace Spectrum {

// The reference id first, then every id of the map in ascending order.
std::vector<uint8_t> antenna_order(const SampleMap& samples, uint8_t reference_id);

// R = X * X^H / N, the k-th visit of every antenna forming one snapshot. N is
// the smallest sample count of the map's antennas and of the listed ids (an
// id without samples makes it 0); false when N is 0 (no covariance exists).
bool covariance_matrix(const SampleMap& samples, const std::vector<uint8_t>& ids, Eigen::MatrixXcd& R);

// Scans the MUSIC pseudo-spectrum Re(a^H a) / Re(a^H P a), P the projection
// onto the noise subspace, over a fixed list of directions.
//
// The steering vectors of the grid do not change between reports, so they
// are kept per (frequency, ids) within a memory budget. With a rank-r signal
// subspace Es, a^H P a = a^H a - |Es^H a|^2, which needs r instead of M
// products per antenna; wherever that difference is small (close to the
// peaks, where cancellation would cost precision) the point is recomputed
// with the full projection, exactly as the plain scan does. Plain mode
// computes every steering vector and every projection afresh.
class GridScan {
public:
    // Directions (azimuth, elevation) in radians as handed to the steering.
    void SetGrid(std::vector<std::pair<double, double>> directions);
    size_t Size() const { return directions_.size(); }

    void Scan(const Eigen::MatrixXcd& eigenvectors, int signal_count, const std::vector<uint8_t>& ids,
              const Steering& steering, double frequency, std::vector<double>& values);

    void ClearTables();
    void SetPlain(bool plain) { plain_ = plain; }
    bool Plain() const { return plain_; }

    static constexpr size_t kTableBudgetBytes = 96u << 20;

private:
    struct Table {
        double frequency;
        std::vector<uint8_t> ids;
        Eigen::MatrixXcd vectors;   // one steering vector per column
        std::vector<double> norms;  // Re(a^H a) per column
    };
    const Table& TableFor(const std::vector<uint8_t>& ids, const Steering& steering, double frequency);
    void Fill(Table& t, const Steering& steering) const;

    std::vector<std::pair<double, double>> directions_;
    std::list<Table> tables_;
    Table scratch_;
    size_t bytes_ = 0;
    bool plain_ = false;
};

}  // namespace Spectrum

#endif
