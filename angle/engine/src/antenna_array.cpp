// Antenna array geometries.
#include "antenna_array.h"

#include <cmath>
#include <cstring>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kLight = 299792458.0;

// Switching pattern of ids 0 to n-1; n never exceeds 256 here, so every id fits in a byte.
std::vector<uint8_t> ascending(int n)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < n; ++i)
        p.push_back((uint8_t)i);
    return p;
}
}  // namespace

// Each phase is 2π/λ times the projection of the element's offset from ids[0] onto the arrival
// direction, so out[0] is always 0. Example at 2.402 GHz (λ ≈ 0.1248 m): an element 0.04 m further
// along +x, at azimuth 0 and elevation 0, gets 2π · 0.04 / 0.1248 ≈ 2.01 rad.
void AntennaArray::Phases(double frequency, float azimuth, float elevation, std::vector<double>& out,
                          const std::vector<uint8_t>& ids)
{
    // out takes the size of ids even when ids is empty, so callers can index it one-to-one.
    out.resize(ids.size());
    if (ids.empty())
        return;
    const double lambda = kLight / frequency;
    const double ce = std::cos(elevation);
    const double ca = std::cos(azimuth);
    const double sa = std::sin(azimuth);
    // An id without an element has no position; it gets the reference's.
    const AntennaElement origin{0.0, 0.0, 0.0};
    // When ids[0] itself has no element, the origin serves as the reference position.
    const AntennaElement& e0 = HasElement(ids[0]) ? elements[ids[0]] : origin;
    for (size_t k = 0; k < ids.size(); ++k) {
        const AntennaElement& e = HasElement(ids[k]) ? elements[ids[k]] : e0;
        out[k] = (2 * kPi / lambda) * ((e.x - e0.x) * ce * ca + (e.y - e0.y) * ce * sa);
    }
}

// Elevation is held at zero, so the angle is read as an azimuth in the array plane.
void AntennaArray::Phases1D(double frequency, float angle, std::vector<double>& out,
                            const std::vector<uint8_t>& ids)
{
    Phases(frequency, angle, 0.0f, out, ids);
}

// Phase from the difference in feed length, converted with 2π/λ; it is 0 when either id has no
// element.
double AntennaArray::PairPhase(double frequency, int reference_id, int id)
{
    if (!HasElement(reference_id) || !HasElement(id))
        return 0.0;
    const double lambda = kLight / frequency;
    return (elements[id].feed - elements[reference_id].feed) * 2 * kPi / lambda;
}

// The debug array has no elements or feeds, so it adds no fixed phase.
double DbgArray::PairPhase(double, int, int)
{
    return 0.0;
}

// The count is clamped to 2..256, and the single pattern lists ids in ascending order. Elements
// stay empty, so HasElement is false for every id.
void DbgArray::SetAntennaCount(int n)
{
    if (n < 2)
        n = 2;
    if (n > kMaxDbgAntennas)
        n = kMaxDbgAntennas;
    patterns = {ascending(n)};
}

// The mask is read row-major as a 4x4 grid, and each '1' places an element; a mask shorter than 16
// characters is padded with '0' and any extra characters are ignored. Positions are centred on the
// grid, so k = 5 (row 1, column 1) lands at (-0.5, +0.5) × spacing. Ids number only the present
// elements, in mask order.
SILabsArrayGen::SILabsArrayGen(const char* mask, double spacing)
{
    char grid[17] = "0000000000000000";
    size_t len = std::strlen(mask);
    std::memcpy(grid, mask, len < 16 ? len : 16);
    for (int k = 0; k < 16; ++k) {
        if (grid[k] != '1')
            continue;
        int r = k / 4, c = k % 4;
        elements.push_back({(c - 1.5) * spacing, (1.5 - r) * spacing, 0.0});
    }
    patterns.push_back(ascending((int)elements.size()));
}

// Full 4x4 grid at 0.04 m spacing with row 0 at y = +0.06. Pattern 1 is the same sequence without
// id 4.
SILabsArray4x4::SILabsArray4x4()
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            elements.push_back({-0.06 + 0.04 * c, 0.06 - 0.04 * r, 0.0});
    patterns.push_back(ascending(16));
    std::vector<uint8_t> skip4;
    for (int i = 0; i < 16; ++i)
        if (i != 4)
            skip4.push_back((uint8_t)i);
    patterns.push_back(skip4);
}

// Every grid position gives two ids with the same position, one per polarisation, at 0.036 m
// spacing. Ids 32 and 33 are extra elements. The single pattern starts at id 32, then lists the
// even ids and then the odd ones, 33 entries in all, so id 33 is never switched.
SILabsArrayDP4x4::SILabsArrayDP4x4()
{
    for (int p = 0; p < 16; ++p) {
        int r = p / 4, c = p % 4;
        AntennaElement e{-0.054 + 0.036 * c, 0.054 - 0.036 * r, 0.0};
        elements.push_back(e);  // id 2p
        elements.push_back(e);  // id 2p + 1, the other polarisation
    }
    elements.push_back({-0.018, 0.018, 0.0});
    elements.push_back({-0.054, -0.054, 0.0});
    std::vector<uint8_t> p{32};
    for (int i = 0; i < 32; i += 2)
        p.push_back((uint8_t)i);
    for (int i = 1; i < 32; i += 2)
        p.push_back((uint8_t)i);
    patterns.push_back(p);
}

// Id 0 is a raised centre element. Ids 1 to 12 form six pairs at 30°, 90°, … on a 0.061 m circle.
// Each pair shares a position but has different feed lengths.
LantongV1Array::LantongV1Array()
{
    static const double feeds[6][2] = {{0.078596, 0.072234}, {0.078596, 0.072234},
                                       {0.133465, 0.127102}, {0.133465, 0.127102},
                                       {0.074047, 0.080409}, {0.074047, 0.080409}};
    const double radius = 0.061;
    elements.push_back({0.0, 0.0, 0.003377});
    for (int i = 0; i < 6; ++i) {
        double theta = i * kPi / 3 + kPi / 6;
        for (int k = 0; k < 2; ++k)
            elements.push_back({radius * std::cos(theta), radius * std::sin(theta), feeds[i][k]});
    }
    patterns.push_back(ascending(13));
}

namespace {
// One object per array class, built on first use (safely, from any thread)
// and kept for the life of the library.
template <typename Array, typename... Args>
AntennaArray* the_one(Args... args)
{
    // A function-local static is initialised once, even under concurrent first calls; the
    // arguments of the first call fix the object for good, per template instantiation.
    static Array* array = new Array(args...);
    return array;
}
}  // namespace

AntennaArray* array_for_kind(ArrayKind kind)
{
    // The debug array is built here with 4 antennas. Kinds without a geometry fall through to
    // null.
    switch (kind) {
    case ArrayKind::Debug: return the_one<DbgArray>(4);
    case ArrayKind::LantongV1: return the_one<LantongV1Array>();
    case ArrayKind::Grid4x4: return the_one<SILabsArray4x4>();
    case ArrayKind::Row1x4: return the_one<SILabsArray1x4>();
    case ArrayKind::Grid2x2: return the_one<SILabsArray2x2>();
    case ArrayKind::Grid3x3: return the_one<SILabsArray3x3>();
    case ArrayKind::Pair1100: return the_one<SILabsArray1100>();
    case ArrayKind::Pair1010: return the_one<SILabsArray1010>();
    case ArrayKind::Pair1001: return the_one<SILabsArray1001>();
    case ArrayKind::DualPol4x4: return the_one<SILabsArrayDP4x4>();
    case ArrayKind::Open3x3: return the_one<SILabsArrayGen>("1110111011100000", 0.036);
    case ArrayKind::Row1x3:
    case ArrayKind::DualPol3x3: return nullptr;
    }
    return nullptr;
}
