// The MUSIC-family direction estimators.
#include "estimators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Spectrum {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Eigen-decomposition of a covariance; eigenvalues ascending.
Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> decompose(const Eigen::MatrixXcd& R)
{
    return Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(R);
}

// Largest over second-largest eigenvalue; NaN when there is no second one.
double eigen_ratio(const Eigen::VectorXd& ev)
{
    const Eigen::Index M = ev.size();
    if (M < 2)
        return std::nan("");
    // Eigenvalues ascend, so these are the two largest: [0.1, 0.5, 20] gives 40.
    return ev(M - 1) / ev(M - 2);
}

// The covariance of the listed antennas; false, with the report's quality
// 0, when the samples give none.
bool report_covariance(AngleSpectrum& estimator, const SampleMap& samples, const std::vector<uint8_t>& ids,
                       Eigen::MatrixXcd& R)
{
    if (covariance_matrix(samples, ids, R))
        return true;
    // Quality 0 marks that no covariance was formed. A report turned away by the eigen check
    // instead keeps its eigenvalue ratio.
    estimator.quality = 0;
    return false;
}

// The antennas of the samples, the reference first, and their covariance.
bool ordered_covariance(AngleSpectrum& estimator, const SampleMap& samples, uint8_t reference_id,
                        std::vector<uint8_t>& ids, Eigen::MatrixXcd& R)
{
    ids = antenna_order(samples, reference_id);
    return report_covariance(estimator, samples, ids, R);
}

// Eigen-decomposition of R, the estimator's eigen check (the number of
// signal eigenvalues, -1 rejecting the report) and the pseudo-spectrum scan
// of the grid into `spectrum`. Clears `failed` when the check passes; a
// rejected report keeps the previous spectrum.
template <class Estimator>
void music_spectrum(Estimator& estimator, GridScan& scan, std::vector<double>& spectrum, const Eigen::MatrixXcd& R,
                    const std::vector<uint8_t>& ids, const Steering& steering, double frequency)
{
    const auto es = decompose(R);
    const int r = estimator.EigenQuality(es.eigenvalues());
    // The signal subspace must leave at least one noise eigenvector. An r equal to the matrix size
    // leaves none to scan with.
    if (r == -1 || r >= (int)R.rows())
        return;
    // `failed` is cleared before the scan, so a report that passes the check counts as done even
    // though its peak is found later.
    estimator.failed = false;
    scan.Scan(es.eigenvectors(), r, ids, steering, frequency, spectrum);
}

// A count of points for a scan of `steps` whole steps (1 for a scan that
// cannot be counted), and the same capped where a grid is built.
long double count_of(long double steps)
{
    // NaN, infinite or negative step counts, such as come from a zero or negative step or from
    // reversed ends, give a single point.
    return std::isfinite(steps) && steps >= 0 ? steps + 1 : 1;
}

long long capped(long double count)
{
    // The cap keeps the conversion to long long in range; grid_count gives the uncapped count.
    return count > 1e15L ? (long long)1e15 : (long long)count;
}

}  // namespace

long double grid_count(double from, double to, double step)
{
    // From 0 to 1 with step 0.4, the 2.5 steps round to 3, giving 4 points with the last at 1.2,
    // past the end.
    return count_of(std::round((long double)(to - from) / step));
}

long long grid_points(double from, double to, double step)
{
    return capped(grid_count(from, to, step));
}

long double closed_grid_count(double from, double to, double step)
{
    // The same scan closed: floor(2.5 + 0.001) is 2, giving 3 points from 0 to 0.8. A ratio of
    // 2.9995 steps still gives 4 points, the last within rounding of `to`.
    return count_of(std::floor((long double)(to - from) / step + kStepRounding));
}

long long closed_grid_points(double from, double to, double step)
{
    return capped(closed_grid_count(from, to, step));
}

// ---------------------------------------------------------------------------
// One dimension

OneDimension::OneDimension(const char* name_, double from_, double to_, double step_)
    : AngleSpectrum(name_), from(from_), to(to_), step(step_)
{
    // Each grid point is (azimuth, elevation 0). Point k is from + k * step, which FindPeak uses
    // to turn an index back into an angle.
    const int n = (int)grid_points(from, to, step);
    std::vector<std::pair<double, double>> directions;
    directions.reserve((size_t)n);
    for (int k = 0; k < n; ++k)
        directions.emplace_back(from + k * step, 0.0);
    scan.SetGrid(std::move(directions));
}

void OneDimension::Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency)
{
    // The one-dimensional steering is fed at elevation 0. The azimuth passes through float, so it
    // is rounded to single precision.
    Steering1D one = [&steering](double f, double angle, const std::vector<uint8_t>& ids,
                                 std::vector<Sample>& out) { steering(f, (float)angle, 0.0, ids, out); };
    ComputeSpectrum(reference_id, one, samples, frequency);
}

int OneDimension::EigenQuality(const Eigen::VectorXd& eigenvalues)
{
    quality = eigen_ratio(eigenvalues);
    // The limit here is a fixed ratio of 10, not `threshold`: the largest eigenvalue must be at
    // least ten times the next.
    if (std::isnan(quality) || quality < 10)
        return -1;
    return 1;
}

void OneDimension::SetQuality2Range(float first, float)
{
    // The second width is ignored, since one dimension has no elevation window.
    half_width = first;
}

void OneDimension::FindPeak(std::vector<double>& angles)
{
    if (spectrum.empty()) {
        failed = true;
        return;
    }
    size_t b = 0;
    // The strict comparison keeps the first of equal maxima.
    for (size_t k = 1; k < spectrum.size(); ++k)
        if (spectrum[k] > spectrum[b])
            b = k;
    angles.resize(2);
    angles[0] = from + (double)b * step;
    angles[1] = 0;
    // The half-width in degrees becomes a count of grid steps, truncated: 10 degrees at a step of
    // 0.5 degrees gives about 20.
    const long w = (long)(half_width * kPi / 180 / step);
    // A scan over the whole circle (a planar array scanned in one angle)
    // wraps like the two-dimensional one; a half-circle scan has two
    // distinct ends and does not.
    const long n = (long)spectrum.size();
    // A scan covers the circle when its point count times its step lies within half a step of
    // 2*pi, as 360 points of 1 degree do.
    const bool circle = std::fabs((double)n * step - 2 * kPi) < step / 2;
    double h = -1;
    for (long k = 0; k < n; ++k) {
        long distance = std::labs(k - (long)b);
        if (circle)
            distance = std::min(distance, n - distance);
        if (distance > w)
            h = std::max(h, spectrum[(size_t)k]);
    }
    // quality2 is the peak over the highest value outside the window. With nothing outside the
    // window, or no positive value there, it is 1e12.
    quality2 = h > 0 ? spectrum[b] / h : 1e12;
}

void OneDimensionMUSIC::ComputeSpectrum(uint8_t reference_id, Steering1D steering, SampleMap& samples,
                                        double frequency)
{
    // This is set first so that every early return below leaves the report failed.
    failed = true;
    std::vector<uint8_t> ids;
    Eigen::MatrixXcd R;
    if (!ordered_covariance(*this, samples, reference_id, ids, R))
        return;
    // music_spectrum takes a full steering, so the one-dimensional one is wrapped back and the
    // elevation dropped.
    Steering full = [&steering](double f, double az, double, const std::vector<uint8_t>& i,
                                std::vector<Sample>& out) { steering(f, az, i, out); };
    // The one-dimensional check passes with one signal eigenvalue only.
    music_spectrum(*this, scan, spectrum, R, ids, full, frequency);
}

// ---------------------------------------------------------------------------
// Two dimensions

TwoDimension::TwoDimension(const char* name_, double az_from_, double az_to_, double az_step_,
                           double el_from_, double el_to_, double el_step_, double threshold_)
    : AngleSpectrum(name_), az_from(az_from_), az_to(az_to_), az_step(az_step_), el_from(el_from_),
      el_to(el_to_), el_step(el_step_)
{
    // Set after the base constructor, which starts it at 0.
    threshold = threshold_;
    rows = (int)grid_points(az_from, az_to, az_step);
    // Elevation uses the closed count, so the last column reaches el_to but never passes it;
    // azimuth uses the rounded count.
    columns = (int)closed_grid_points(el_from, el_to, el_step);
    std::vector<std::pair<double, double>> directions;
    directions.reserve((size_t)rows * columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            directions.emplace_back(az_from + i * az_step, Elevation(j));
    scan.SetGrid(std::move(directions));
}

// The clamp catches a last point up to kStepRounding of a step past el_to. From 0 to 1 with step
// 0.33334 there are 4 columns, and the last is clamped from 1.00002 to 1.
double TwoDimension::Elevation(int column) const { return std::min(el_from + column * el_step, el_to); }

int TwoDimension::EigenQuality(const Eigen::VectorXd& eigenvalues)
{
    quality = eigen_ratio(eigenvalues);
    // The limit is the estimator's threshold, which each subclass sets. A ratio equal to it
    // passes, and one below it fails.
    if (std::isnan(quality) || threshold > quality)
        return -1;
    return 1;
}

void TwoDimension::SetQuality2Range(float first, float second)
{
    az_half_width = first;
    el_half_width = second;
}

void TwoDimension::FindPeak(std::vector<double>& angles)
{
    if (spectrum.empty()) {
        failed = true;
        return;
    }
    int bi = 0, bj = 0;
    // The search starts at cell (0, 0); the strict comparison keeps the first of equal maxima in
    // row order.
    double peak = spectrum[0];
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            if (Value(i, j) > peak) {
                peak = Value(i, j);
                bi = i;
                bj = j;
            }
    angles.resize(2);
    angles[0] = az_from + bi * az_step;
    angles[1] = Elevation(bj);
    // Both half-widths become step counts, truncated, as in the one-dimensional search.
    const int wa = (int)(az_half_width * kPi / 180 / az_step);
    const int we = (int)(el_half_width * kPi / 180 / el_step);
    // Azimuth is a circle when the scan covers it: the window then wraps, so
    // that the main lobe of a peak near 0 degrees is not taken for a sidelobe.
    const bool circle = std::fabs(rows * az_step - 2 * kPi) < az_step / 2;
    double h = -1;
    for (int i = 0; i < rows; ++i) {
        int distance = std::abs(i - bi);
        if (circle)
            distance = std::min(distance, rows - distance);
        const bool row_out = distance > wa;
        for (int j = 0; j < columns; ++j)
            if (row_out || j < bj - we || j > bj + we)
                h = std::max(h, Value(i, j));
    }
    // As in one dimension, this is 1e12 when no positive value lies outside the window.
    quality2 = h > 0 ? peak / h : 1e12;
}

void TwoDimension::music_spectrum_2d(const Eigen::MatrixXcd& R, const std::vector<uint8_t>& ids,
                                     const Steering& steering, double frequency)
{
    music_spectrum(*this, scan, spectrum, R, ids, steering, frequency);
}

void TwoDimensionMUSIC::Process(uint8_t reference_id, Steering steering, SampleMap& samples, double frequency)
{
    // Plain MUSIC: the covariance of all antennas in reference-first order, scanned as it is.
    failed = true;
    std::vector<uint8_t> ids;
    Eigen::MatrixXcd R;
    if (!ordered_covariance(*this, samples, reference_id, ids, R))
        return;
    music_spectrum_2d(R, ids, steering, frequency);
}

// ---------------------------------------------------------------------------
// Forward-backward

TwoDimensionFBMUSIC::TwoDimensionFBMUSIC(double az_from_, double az_to_, double az_step_, double el_from_,
                                         double el_to_, double el_step_)
    : TwoDimension("FB-MUSIC", az_from_, az_to_, az_step_, el_from_, el_to_, el_step_, 1)
{
}

void TwoDimensionFBMUSIC::Process(uint8_t reference_id, Steering steering, SampleMap& samples,
                                  double frequency)
{
    failed = true;
    std::vector<uint8_t> ids;
    Eigen::MatrixXcd R;
    if (!ordered_covariance(*this, samples, reference_id, ids, R))
        return;
    // Backward matrix J conj(R) J: B(a, b) = conj(R(M-1-a, M-1-b)).
    const Eigen::Index M = R.rows();
    Eigen::MatrixXcd B(M, M);
    for (Eigen::Index a = 0; a < M; ++a)
        for (Eigen::Index b = 0; b < M; ++b)
            B(a, b) = std::conj(R(M - 1 - a, M - 1 - b));
    // The average of the forward and backward matrices is scanned with the same ids in the same
    // order.
    music_spectrum_2d((R + B) / 2.0, ids, steering, frequency);
}

// ---------------------------------------------------------------------------
// Sub-arrays of the 4x4 array

TwoDimensionSpatialMUSIC4x4::TwoDimensionSpatialMUSIC4x4(double az_from_, double az_to_, double az_step_,
                                                         double el_from_, double el_to_, double el_step_)
    : TwoDimension("Spatial4x4", az_from_, az_to_, az_step_, el_from_, el_to_, el_step_, 2500)
{
}

void TwoDimensionSpatialMUSIC4x4::Process(uint8_t reference_id, Steering steering, SampleMap& samples,
                                          double frequency)
{
    failed = true;
    // Every antenna from 0 to 15 must be present; otherwise the report stays failed and its
    // quality is not touched.
    for (int id = 0; id < 16; ++id)
        if (!samples.count(id))
            return;
    // Each row is one 2x2 block of the 4x4 grid, numbered row by row, with its top-left antenna
    // listed first.
    static const int groups[9][4] = {{0, 1, 4, 5},   {1, 2, 5, 6},   {2, 3, 6, 7},
                                     {4, 5, 8, 9},   {5, 6, 9, 10},  {6, 7, 10, 11},
                                     {8, 9, 12, 13}, {9, 10, 13, 14}, {10, 11, 14, 15}};
    SampleMap summed;
    for (const auto& g : groups) {
        // The sum runs over the samples that all four antennas hold.
        size_t n = samples[g[0]].size();
        for (int k = 1; k < 4; ++k)
            n = std::min(n, samples[g[k]].size());
        // The block's sum is stored under its top-left antenna, so the virtual 3x3 array has ids
        // 0, 1, 2, 4, 5, 6, 8, 9 and 10.
        std::vector<Sample>& out = summed[g[0]];
        out.assign(n, Sample(0.0, 0.0));
        for (size_t s = 0; s < n; ++s)
            out[s] = samples[g[0]][s] + samples[g[1]][s] + samples[g[2]][s] + samples[g[3]][s];
    }
    std::vector<uint8_t> ids;
    Eigen::MatrixXcd R;
    // The covariance and the steering then use those top-left ids, reference first.
    if (!ordered_covariance(*this, summed, reference_id, ids, R))
        return;
    music_spectrum_2d(R, ids, steering, frequency);
}

// ---------------------------------------------------------------------------
// Spatial smoothing of the 3x3 array

TwoDimensionSpatialMUSIC3x3::TwoDimensionSpatialMUSIC3x3(double az_from_, double az_to_, double az_step_,
                                                         double el_from_, double el_to_, double el_step_)
    : TwoDimension("Spatial3x3", az_from_, az_to_, az_step_, el_from_, el_to_, el_step_, 10)
{
}

void TwoDimensionSpatialMUSIC3x3::Process(uint8_t, Steering steering, SampleMap& samples, double frequency)
{
    failed = true;
    // Every antenna from 0 to 8 must be present; otherwise the report stays failed.
    for (int id = 0; id < 9; ++id)
        if (!samples.count(id))
            return;
    // These are the four overlapping 2x2 blocks of the 3x3 grid, numbered row by row; each gives a
    // 4x4 covariance.
    static const std::vector<uint8_t> groups[4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {3, 4, 6, 7}, {4, 5, 7, 8}};
    Eigen::MatrixXcd R = Eigen::MatrixXcd::Zero(4, 4);
    for (const auto& g : groups) {
        Eigen::MatrixXcd part;
        if (!report_covariance(*this, samples, g, part))
            return;
        R += part;
    }
    // A common scale leaves the eigenvectors and the eigenvalue ratio unchanged, so the divisor
    // affects neither the check nor the scan.
    R /= 2.0;
    // The smoothed matrix is steered as the first block, antennas 0, 1, 3 and 4; the reference id
    // is not used.
    music_spectrum_2d(R, groups[0], steering, frequency);
}

// ---------------------------------------------------------------------------
// Dual-polarised array

TwoDimensionSpatialMUSICDP::TwoDimensionSpatialMUSICDP(int positions_, int history_length_, double az_from_,
                                                       double az_to_, double az_step_, double el_from_,
                                                       double el_to_, double el_step_)
    : TwoDimension("Spatial DP", az_from_, az_to_, az_step_, el_from_, el_to_, el_step_, 15),
      positions(positions_), history_length(history_length_)
{
}

TwoDimensionSpatialMUSICDP::~TwoDimensionSpatialMUSICDP() = default;

void TwoDimensionSpatialMUSICDP::Process(uint8_t reference_id, Steering steering, SampleMap& samples,
                                         double frequency)
{
    failed = true;
    // Snapshots are kept per channel, keyed by the frequency truncated to whole Hz. The entry is
    // created even when the report is then turned away.
    SampleMap& kept = history[(long long)frequency];
    // Both antennas of every position, ids 0 to 2 * positions - 1, must be present.
    for (int id = 0; id < 2 * positions; ++id)
        if (!samples.count(id))
            return;
    size_t c = SIZE_MAX;
    // c is the length of the shortest list of any antenna in the report, so the sums below stay in
    // range for every position.
    for (const auto& [id, list] : samples)
        c = std::min(c, list.size());

    const long long trim = (long long)history_length - (long long)c;
    // Position t adds its two antennas, 2t and 2t + 1, sample by sample. Every position gets the
    // same c and the same trimming, so all their lists keep one length.
    for (int t = 0; t < positions; ++t) {
        std::vector<Sample>& list = kept[t];
        if (trim > 0 && (long long)list.size() > trim)
            list.erase(list.begin(), list.begin() + trim);
        const auto& a = samples[2 * t];
        const auto& b = samples[2 * t + 1];
        for (size_t k = 0; k < c; ++k)
            list.push_back(a[k] + b[k]);
        // Only the newest samples stay, whatever a report carries.
        if ((long long)list.size() > history_length)
            list.erase(list.begin(), list.end() - history_length);
    }
    // No spectrum is formed until the history holds history_length snapshots. kept[0] stands for
    // all positions because their lengths match.
    if ((long long)kept[0].size() < history_length)
        return;

    std::vector<uint8_t> ids = antenna_order(kept, reference_id);
    // The first id of the reference-first order is left out of the covariance.
    ids.erase(ids.begin());
    Eigen::MatrixXcd R;
    if (!report_covariance(*this, kept, ids, R))
        return;
    // A position is steered at its first antenna's element.
    std::vector<uint8_t> elements;
    for (uint8_t p : ids)
        elements.push_back((uint8_t)(2 * p));
    music_spectrum_2d(R, elements, steering, frequency);
}

}  // namespace Spectrum
