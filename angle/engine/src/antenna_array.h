// Antenna array geometries: element positions, feed lengths and switching
// patterns, and the phases a plane wave produces across the array.
#ifndef ANGLELIB_ANTENNA_ARRAY_H
#define ANGLELIB_ANTENNA_ARRAY_H

#include <cstdint>
#include <string>
#include <vector>

// Antenna array kinds, numbered as the option "-array" chooses them.
enum class ArrayKind : int {
    Debug = 0,        // "dbgN": N antennas, no geometry of its own
    LantongV1 = 2,    // "lantong_v1"
    Grid4x4 = 3,      // "4x4", the default
    Row1x4 = 4,       // "1x4"
    Row1x3 = 5,       // "1x3", no geometry
    Grid2x2 = 6,      // "2x2"
    Grid3x3 = 7,      // "3x3"
    Pair1100 = 8,     // "1100"
    Pair1010 = 9,     // "1010"
    Pair1001 = 10,    // "1001"
    DualPol4x4 = 11,  // "dp4x4"
    DualPol3x3 = 12,  // "dp3x3", no geometry
    Open3x3 = 13,     // "o3x3"
};

struct AntennaElement {
    double x;     // metres, in the plane of the array
    double y;
    double feed;  // extra electrical path length behind the antenna, metres
};

class AntennaArray {
public:
    // Steering phases (radians) for the ids, relative to ids[0]; azimuth from
    // +x towards +y, elevation from the array plane.
    virtual void Phases(double frequency, float azimuth, float elevation, std::vector<double>& out,
                        const std::vector<uint8_t>& ids);
    virtual void Phases1D(double frequency, float angle, std::vector<double>& out,
                          const std::vector<uint8_t>& ids);
    // Fixed phase between two antennas caused by their feed lengths.
    virtual double PairPhase(double frequency, int reference_id, int id);

    // Arrays live as long as the library; they are never destroyed through
    // the base.
    bool HasElement(int id) const { return id >= 0 && id < (int)elements.size(); }

    std::vector<std::vector<uint8_t>> patterns;
    std::vector<AntennaElement> elements;

protected:
    ~AntennaArray() = default;
};

class DbgArray : public AntennaArray {
public:
    explicit DbgArray(int n = 4) { SetAntennaCount(n); }
    double PairPhase(double frequency, int reference_id, int id) override;
    void SetAntennaCount(int n);
};

class SILabsArrayGen : public AntennaArray {
public:
    SILabsArrayGen(const char* mask, double spacing);
};

class SILabsArray1x4 : public SILabsArrayGen {
public:
    SILabsArray1x4() : SILabsArrayGen("1111", 0.04) {}
};
class SILabsArray2x2 : public SILabsArrayGen {
public:
    SILabsArray2x2() : SILabsArrayGen("11001100", 0.04) {}
};
class SILabsArray3x3 : public SILabsArrayGen {
public:
    SILabsArray3x3() : SILabsArrayGen("111011101110", 0.04) {}
};
class SILabsArray1100 : public SILabsArrayGen {
public:
    SILabsArray1100() : SILabsArrayGen("1100", 0.04) {}
};
class SILabsArray1010 : public SILabsArrayGen {
public:
    SILabsArray1010() : SILabsArrayGen("1010", 0.04) {}
};
class SILabsArray1001 : public SILabsArrayGen {
public:
    SILabsArray1001() : SILabsArrayGen("1001", 0.04) {}
};

class SILabsArray4x4 : public AntennaArray {
public:
    SILabsArray4x4();
};

class SILabsArrayDP4x4 : public AntennaArray {
public:
    SILabsArrayDP4x4();
};

class LantongV1Array : public AntennaArray {
public:
    LantongV1Array();
};

// The one geometry object of an array kind, built on first use; null for
// kinds without a geometry (1, 5, 12) and unknown kinds. Arrays are shared by
// all contexts and only read while reports are processed.
AntennaArray* array_for_kind(ArrayKind kind);

// Largest antenna count of the debug array (antenna ids are 8-bit).
constexpr int kMaxDbgAntennas = 256;

#endif
